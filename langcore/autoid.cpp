#include "langcore/autoid.h"

std::string autoidfirst(int width) { return width < 1 ? "" : std::string(size_t(width - 1), '0') + "1"; }

void autoidnext(std::string& c, bool letters) {
  for (size_t i = c.size(); i-- > 0;) {
    char& ch = c[i];
    if (ch == '9') {
      if (letters) {
        ch = 'A';
        return;
      }
      ch = '0';
    } else if (ch == 'Z') {
      ch = '0';
    } else if (static_cast<unsigned char>(ch) < 'Z') {
      ch = char(ch + 1);
      return;
    } else {
      ch = '0';   // a byte above "Z" carries like "Z"
    }
  }
  c = autoidfirst(int(c.size()));
}
