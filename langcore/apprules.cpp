// Rules of the application built-ins both runtimes share.
#include "langcore/apprules.h"

#include <cmath>
#include <cstring>

#include "langcore/numtext.h"
#include "langcore/textrules.h"

double numdivi(double a, double b) { return b == 0 ? 0 : a / b; }

DTYPE datefirstday(const char* text) {
  DTYPE d = datecopy(text ? text : "");   // a short date is blank
  // The day is overwritten before the check, so only year and month decide: 20240231 gives
  // 20240201. A blank text becomes blanks and "01", which datecheck turns blank.
  d.d[6] = '0';
  d.d[7] = '1';
  return datecheck(d.d);
}

bool areapeek(const unsigned char* area, size_t size, int64_t at, int* out) {
  *out = 0;
  if (!area || at < 0 || uint64_t(at) >= size) return false;
  *out = int8_t(area[at]);
  return true;
}

bool areapoke(unsigned char* area, size_t size, int64_t at, int64_t value) {
  if (!area || at < 0 || uint64_t(at) >= size) return false;
  // -1 is stored as 255, which areapeek reads back as -1.
  area[at] = static_cast<unsigned char>(uint64_t(value) & 0xFF);
  return true;
}

uint8_t wcursorflag(double x) {
  // The bound lies just under 2^63, so the conversion to int64_t below stays defined; larger
  // values, infinities and NaN give 0.
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return 0;
  // The fraction is cut first: 2.9 gives 2, -1 gives 255 and 256 gives 0.
  return uint8_t(uint64_t(int64_t(std::trunc(x))) & 0xFF);
}

namespace {

bool blanktext(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// An amount as a line of MEMOSUM holds it: digits, ",", "." and a sign with blanks only around.
bool amounttext(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return true;
  size_t e = s.find_last_not_of(' ');
  // A foreign character counts only up to the last non-blank one: the inner blank of "12 5"
  // refuses the text, trailing blanks do not, and npos exceeds every index.
  return s.find_first_not_of("0123456789,.+-", a) > e;
}

}  // namespace

std::string memosumtext(const std::string& text, const std::string& key, double amount, const std::string& picture,
                        int layout, const std::function<std::string(double)>& format) {
  size_t w = picture.size();
  std::vector<std::string> lines = textsplitlines(text, 512);
  auto build = [&](double x) { return layout == 1 ? key + format(x) : format(x) + " " + key; };
  std::vector<std::string>::iterator found = lines.end();
  std::string part;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    const std::string& l = *it;
    if (layout == 1) {
      if (l.compare(0, key.size(), key) != 0) continue;
      part = l.substr(std::min(key.size(), l.size()));
      // With the key APP, the line "APPLE 5" leaves "LE 5", so the search goes on.
      if (!amounttext(part)) continue;
    } else {
      // The length test comes first so that l[w] and the compares stay inside the line.
      if (l.size() < w + 1 + key.size() || l[w] != ' ' || l.compare(w + 1, key.size(), key) != 0 ||
          !blanktext(l.substr(w + 1 + key.size())))
        continue;
      part = l.substr(0, w);
    }
    found = it;
    break;
  }
  if (found != lines.end()) {
    double sum = amount;
    // A key with no amount beside it counts as 0.
    if (!blanktext(part)) {
      std::string digits;
      for (char c : part)
        if (c != ',') digits += c;
      sum += numread(digits.c_str(), digits.size());
    }
    *found = build(sum);
  } else if (!lines.empty() && blanktext(lines.back())) {
    lines.back() = build(amount);
  } else {
    lines.push_back(build(amount));
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}
