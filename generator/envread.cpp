// Environment file lines read as data: the four statement forms and their checks, with no
// window, table or catalogue reached (ENVOPEN and the fuzz target share it).
#include "generator/envread.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/resolve.h"
#include "langcore/big5text.h"
#include "langcore/textrules.h"

namespace {

// Parses environment text into ENVLINE records without running any of it. envparse cuts the text
// at its 0x1A, splits it at newlines and hands each line to envline, which walks it with a
// LINEREAD cursor and fills one record. The first line that fits none of the forms ends the read
// and empties the list, so a caller gets the complete list or none of it. envkeynames splits a
// relation key and is also how envline checks the key of GENRELA.
constexpr size_t WINDOWNAMEW = 20;   // a module's key in the catalogue

// A reader over one line of an environment file.
struct LINEREAD {
  const std::string& s;
  size_t at = 0;
  void blanks() {
    while (at < s.size() && s[at] == ' ') at++;
  }
  // Skips no blanks first, so the keyword must stand right at the cursor. The cursor moves only on
  // a match, which lets envline try one form after another from the same place.
  bool word(const char* w) {
    size_t n = std::strlen(w);
    if (s.size() - at < n || strncasecmp(s.c_str() + at, w, n) != 0) return false;
    at += n;
    return true;
  }
  bool ch(char c) {
    blanks();
    if (at >= s.size() || s[at] != c) return false;
    at++;
    return true;
  }
  // The text runs to the next quote of the kind that opened it, with no escapes, so "A'B" in
  // double quotes reads as A'B.
  bool text(std::string& out) {
    blanks();
    if (at >= s.size() || (s[at] != '"' && s[at] != '\'')) return false;
    char q = s[at];
    size_t end = s.find(q, at + 1);
    if (end == std::string::npos) return false;
    out = s.substr(at + 1, end - at - 1);
    at = end + 1;
    return true;
  }
  // Takes unsigned digits, at most the given count; further digits stay unread and fail the next
  // check. With a limit of 2, "123" reads as 12 and end() then refuses the 3.
  bool num(int32_t& out, int most) {
    blanks();
    size_t b = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && at - b < size_t(most)) at++;
    if (at == b) return false;
    out = std::atoi(s.substr(b, at - b).c_str());
    return true;
  }
  bool end() {
    blanks();
    return at == s.size();
  }
};

// A window's module name: at most the catalogue key's width.
bool windowname(const std::string& name) { return !name.empty() && name.size() <= WINDOWNAMEW; }

bool envline(const std::string& s, ENVLINE& out) {
  LINEREAD r{s};
  out = ENVLINE();
  out.line = s;
  if (r.word("SELE ")) {
    out.kind = ENVLINE::SELE;
    int32_t n = 0;
    if (!r.num(n, 2) || !r.end() || n < 1 || n >= QUICKAREAS) return false;
    out.area = n;
    return true;
  }
  if (r.word("SETBOXPOS(")) {
    out.kind = ENVLINE::BOXPOS;
    std::string name;
    if (!r.text(name) || !windowname(name)) return false;
    out.texts.push_back(name);
    for (int32_t& v : out.numbers)
      if (!r.ch(',') || !r.num(v, 3)) return false;
    return r.ch(')') && r.end();
  }
  if (r.word("GENOPEN(")) {
    out.kind = ENVLINE::OPEN;
    std::string alias, tag;
    if (!r.text(alias) || !r.ch(',') || !r.text(tag) || !r.ch(',') || !r.num(out.numbers[0], 1)) return false;
    if (out.numbers[0] < 1 || out.numbers[0] > 4) return false;
    if (!tablenameok(alltrim(alias))) return false;
    out.texts = {alias, tag};
    return r.ch(')') && r.end();
  }
  if (r.word("GENRELA(")) {
    out.kind = ENVLINE::RELATE;
    for (int i = 0; i < 4; i++) {
      std::string t;
      if ((i && !r.ch(',')) || !r.text(t)) return false;
      out.texts.push_back(t);
    }
    std::string mode = big5upper(out.texts[3]);
    if (mode != "ONE2MANY" && mode != "MANY2ONE") return false;
    if (!windowname(out.texts[0]) || !windowname(out.texts[1]) || envkeynames(out.texts[2]).empty()) return false;
    return r.ch(')') && r.end();
  }
  return false;
}

}  // namespace

// The field names of a relation key, upper-cased: names joined by "+", blanks around them
// allowed; none when the key is anything else.
std::vector<std::string> envkeynames(const std::string& key) {
  // "a + b" gives A and B, while "a+" leaves an empty last piece and so gives no names at all.
  // Bytes from 0x80 up pass as parts of double-byte characters.
  std::vector<std::string> names;
  size_t at = 0;
  for (;;) {
    size_t plus = key.find('+', at);
    std::string n = alltrim(key.substr(at, plus == std::string::npos ? std::string::npos : plus - at));
    bool ok = !n.empty() && n.size() <= 10;
    for (char ch : n) {
      unsigned char c = static_cast<unsigned char>(ch);
      ok = ok && (std::isalnum(c) || c == '_' || c >= 0x80);
    }
    if (!ok) return {};
    names.push_back(big5upper(n));
    if (plus == std::string::npos) return names;
    at = plus + 1;
  }
}

bool envparse(const std::string& text, std::vector<ENVLINE>& lines, std::string& badline) {
  lines.clear();
  std::string body = text.substr(0, text.find('\x1A'));
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? body.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line is let through only at the end; one in the middle reaches envline, fits no
    // form and fails the whole text.
    if (line.empty() && at >= body.size()) break;   // the last line's end
    ENVLINE l;
    if (!envline(line, l)) {
      badline = line;
      lines.clear();
      return false;
    }
    lines.push_back(l);
  }
  return true;
}

