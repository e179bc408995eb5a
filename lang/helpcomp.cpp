// The help module compiler: the link table of a help text.
#include <cstdio>
#include <cstring>
#include <string>

#include "lang/compile.h"
#include "lang/intp.h"
#include "lang/memvar.h"

namespace {

constexpr int WORDMAX = 26;   // longer runs of word characters are not words

bool isword(char c) { return (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= '@'; }

// The record's own help name: MODULE after "HLP.", trailing blanks cut.
std::string ownname() {
  CTYPE module = fieldtext("MODULE");
  std::string name = ctypetext(module);
  if (name.size() < 4 || name.compare(0, 4, "HLP.") != 0) return std::string();
  name.erase(0, 4);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void linkline(CTYPE& out, int line, int column, const std::string& word) {
  char head[32];
  std::snprintf(head, sizeof head, "\t%3d\t%3d\t%3d\t", line, column, int(word.size()));
  ctypecat(out, head);
  ctypecat(out, word.c_str());
  ctypecat(out, "\n");
}

}  // namespace

void helpcompile(const char* text, CTYPE& out) {
  std::string own = ownname();
  int line = 1;
  for (const char* p = text ? text : ""; *p; line++) {
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    for (const char* w = p; w < end;) {
      if (!isword(*w)) {
        w++;
        continue;
      }
      const char* start = w;
      while (w < end && isword(*w)) w++;
      std::string word(start, w);
      if (word.size() > size_t(WORDMAX) || word == own) continue;
      std::string key = "HLP." + word + " ";
      if (word == "ALLHLP" || modfindcall(key.c_str(), int(key.size())))
        linkline(out, line, int(start - p) + 1, word);
    }
    p = *end ? end + 1 : end;
  }
}
