// The statement tokenizer of both runtimes.
#include "langcore/stmtwords.h"

#include <cstring>

#include "langcore/opwords.h"

namespace {

bool isquote(char c) { return c == '\'' || c == '"'; }

bool startsnocase(std::string_view s, const char* w) {
  size_t n = std::strlen(w);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != w[i]) return false;
  }
  return true;
}

// After these a minus begins a new word (a negative value), not a subtraction.
bool minusstarts(std::string_view piece) {
  for (const char* w : {"SAY", "WITH", "RETU", "SEEK", "KEY", "SKIP"})
    if (startsnocase(piece, w)) return true;
  return false;
}

bool equalnocase(std::string_view s, const char* w) { return s.size() == std::strlen(w) && startsnocase(s, w); }

struct Tokenizer {
  std::string_view s;
  std::vector<std::string>& list;
  const SYNPOLICY& policy;
  bool embeds = true;        // a double quote after "=><$" may open an embedded literal
  std::string word{};
  bool afterblank = false;   // the word just ended at a blank and nothing has begun since
  bool trail = false;        // the last byte taken was the second byte of a Big5 character
  bool sawembedded = false;  // an embedded literal was opened
  bool balanced = true;      // brackets outside quotes closed in order, none left open

  void take(std::string_view bytes, bool big5 = false) {
    word.append(bytes);
    afterblank = false;
    trail = big5;
  }
  void end() {
    list.push_back(std::move(word));
    word.clear();
    trail = false;
  }
  // The word is a statement's head after which a value begins, a negative one too: "?", "??",
  // IF and CASE as the first word, WHILE after DO.
  bool valuehead() const {
    if (list.empty())
      return word == "?" || word == "??" || equalnocase(word, "IF") || equalnocase(word, "CASE");
    if (list.size() != 1 || word.size() < 4 || word.size() > 5) return false;
    return equalnocase(list[0], "DO") && startsnocase(word, std::string("WHILE", word.size()).c_str());
  }
  size_t skipblanks(size_t i) const {
    while (i < s.size() && s[i] == ' ') i++;
    return i;
  }
  size_t blank(size_t i);
  size_t separator(size_t i);
  bool run();
};

// Handles the blank run at i; returns where scanning goes on.
size_t Tokenizer::blank(size_t i) {
  size_t j = skipblanks(i);
  if (j >= s.size()) return j;   // trailing blanks end the line
  char before = (i > 0 && !trail) ? s[i - 1] : 0;   // a Big5 second byte is no operator
  char next = s[j];
  if (before == '!' && s[0] != '!') {   // "! x" keeps its blank
    take(s.substr(i, 1));
    return i + 1;
  }
  if (next == '-') {
    size_t k = word.rfind(' ');
    std::string_view piece = std::string_view(word).substr(k == std::string::npos ? 0 : k + 1);
    if (minusstarts(piece) || valuehead()) {
      end();
      return j;
    }
    size_t after = skipblanks(j + 1);   // a minus between operands: blanks, minus, blanks
    take(s.substr(i, after - i));
    return after;
  }
  bool keepapart = (next == '*' && j + 1 < s.size() && s[j + 1] == '.') ||
                   (next == '!' && before != '^' && before != '|');
  bool glue = !keepapart && (isopchar(next) || (isopchar(before) && before != '=' && s[0] != '?'));
  if (policy.opjoin && isopchar(before) && !list.empty() && list[0].find('=') == std::string::npos)
    glue = true;   // an assignment's value stays its second word
  if (!glue && next == '.') {
    char c = j + 1 < s.size() ? s[j + 1] : 0;
    // ".AND." goes on; ".T.", ".F." and a number (".5") do not
    glue = !(c && (std::strchr("TtFf.", c) || (c >= '0' && c <= '9')));
  }
  if (glue) {
    take(s.substr(i, j - i));
    return j;
  }
  end();
  afterblank = true;
  return j;
}

// A TAB or "," at depth 0 at i; returns where scanning goes on (past the blanks after it).
size_t Tokenizer::separator(size_t i) {
  if (policy.enginecomma) {
    if (s[i] == ',' && (word.empty() || s[i - 1] == ' ')) {   // the comma begins the next word
      take(s.substr(i, 1));
      return i + 1;
    }
    end();
  } else if (!afterblank) {
    end();
  }
  afterblank = false;
  return skipblanks(i + 1);
}

bool Tokenizer::run() {
  char q = 0;
  bool embedded = false;   // inside a literal embedded in a double-quoted part
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (q) {
      if (q == '\'' && c == '\'') q = 0;
      else if (q == '"' && c == '"') {
        bool comma = policy.enginecomma && i + 1 < s.size() && s[i + 1] == ',';
        if (embedded) embedded = false;
        else if (embeds && i > 0 && !comma && std::strchr("=><$", s[i - 1]) &&
                 s.find('"', i + 1) != std::string_view::npos)
          embedded = sawembedded = true;
        else q = 0;
      }
      take(s.substr(i++, 1));
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < s.size()) {   // a Big5 character
      take(s.substr(i, 2), true);
      i += 2;
      continue;
    }
    if (isquote(c)) q = c;
    else if (c == '(' || c == '[') depth++;
    else if (c == ')' || c == ']') {
      if (--depth < 0) balanced = false;
    } else if (depth <= 0 && (c == '\t' || c == ',')) {
      i = separator(i);
      continue;
    } else if (depth <= 0 && c == ' ') {
      i = blank(i);
      continue;
    }
    take(s.substr(i++, 1));
  }
  if (!word.empty()) end();
  if (depth != 0) balanced = false;
  return q != 0;
}

}  // namespace

bool stmtwords(std::string_view line, std::vector<std::string>& words, const SYNPOLICY& policy) {
  words.clear();
  size_t b = line.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  line = line.substr(b, line.find_last_not_of(' ') - b + 1);
  Tokenizer t{line, words, policy};
  bool open = t.run();
  if (!t.sawembedded || (!open && t.balanced)) return open;
  // A quote after "=" that closes its text ("e=" + F(a, b, c)) read as an embedded literal
  // leaves the brackets or a quote open: the line read without embedded literals, when that
  // reading closes everything.
  std::vector<std::string> plain;
  Tokenizer p{line, plain, policy};
  p.embeds = false;
  if (p.run() || !p.balanced) return open;
  words = std::move(plain);
  return false;
}
