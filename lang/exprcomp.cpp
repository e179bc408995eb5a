// The expression compiler: reduces the innermost bracket first, inside it the operators by
// precedence, replacing each reduced part of the text by its temporary until one operand is
// left; writes the steps as compiled object text.
#include "lang/exprcomp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/msgno.h"
#include "core/textlist.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "langcore/opwords.h"

EXPRCOMPSTATE exprcomp;

namespace {

constexpr size_t NONE = std::string::npos;

COMPILEERRHOOK g_errhook = nullptr;

constexpr uint8_t PLAIN = EXPRPLAIN, QUOTED = EXPRQUOTED, TRAIL = EXPRTRAIL;

bool isquote(char c) { return c == '\'' || c == '"'; }
bool isbig5lead(char c) { return uint8_t(c) >= 0x80; }
bool isdigit8(char c) { return c >= '0' && c <= '9'; }
bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isnamechar(char c) { return isletter(c) || isdigit8(c) || c == '_'; }
bool isopchar(char c) { return c && std::strchr(OPCHARS, c); }
bool istempchar(char c) { return c >= '0' && c < '0' + EXPRTEMPS; }

std::vector<uint8_t> bytemask(std::string_view s) { return exprmask(s); }

int opcode(char c) { return int(std::strchr(OPCHARS, c) - OPCHARS) + 1; }

int opclass(char c) {
  int code = opcode(c);
  if (code <= 2) return 0;
  if (code == 3) return 1;
  if (code <= 11) return 2;
  return code <= 13 ? 3 : 4;
}

// The next operator in [from, end): operand characters, quoted text, second bytes, "->" and
// temporaries are passed over; before the first operand character an operator character other
// than "!" is a sign.
size_t nextop(const std::string& s, const std::vector<uint8_t>& m, size_t from, size_t end) {
  bool seen = false;
  for (size_t i = from; i < end; i++) {
    char c = s[i];
    if (m[i] != PLAIN) {
      seen = true;
      continue;
    }
    if (c == ' ') continue;
    if ((c == '-' && i + 1 < end && s[i + 1] == '>') ||
        (c == '\\' && i + 1 < end && m[i + 1] == PLAIN && istempchar(s[i + 1]))) {
      seen = true;
      i++;
      continue;
    }
    if (isopchar(c)) {
      if (!seen && c != '!') continue;
      return i;
    }
    seen = true;
  }
  return NONE;
}

// The first temporary in [from, end): its character, or 0.
char findtemp(const std::string& s, const std::vector<uint8_t>& m, size_t from, size_t end) {
  for (size_t i = from; i + 1 < end; i++)
    if (s[i] == '\\' && m[i] == PLAIN && m[i + 1] == PLAIN && istempchar(s[i + 1])) return s[i + 1];
  return 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Upper case of the ASCII letters, second bytes of two-byte characters left alone.
std::string upper(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); i++) {
    if (isbig5lead(out[i])) i++;
    else if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
  }
  return out;
}

// A number literal begins here: a digit, or a point and a digit (".5").
bool numberstart(std::string_view s) {
  return !s.empty() && (isdigit8(s[0]) || (s[0] == '.' && s.size() > 1 && isdigit8(s[1])));
}

// The token of a trimmed operand; false (message 101) for a quote left open or a bracket.
bool operandtoken(std::string_view op, std::string& out) {
  out.clear();
  if (op.empty()) return true;
  char c = op[0];
  if (isquote(c)) {
    if (op.size() < 2 || op.back() != c) {
      compileerror(MSG_UNBALANCED, c == '\'' ? "'" : "\"");
      return false;
    }
    out = op;
    return true;
  }
  if (c == '(') {
    compileerror(MSG_UNBALANCED, "()");
    return false;
  }
  if (c == '+' && numberstart(op.substr(1))) {   // "+5": the sign says nothing
    op.remove_prefix(1);
    c = op[0];
  }
  if (numberstart(op) || (c == '-' && numberstart(op.substr(1)))) {
    bool whole = op.size() < 5 && op.find('.') == std::string_view::npos;
    out = whole ? "|" : "#";
    out += op;
    return true;
  }
  if (c == '-' && op.size() > 1 && uint8_t(op[1]) >= 'A') out = "|";
  out += upper(op);
  return true;
}

// The text being compiled with the role of each of its bytes, kept in step through every
// rewrite (a rewrite replaces a part that begins and ends outside quotes).
struct TEXT {
  std::string s;
  std::vector<uint8_t> m;

  explicit TEXT(std::string text) : s(std::move(text)), m(bytemask(s)) {}
  // Replaces [from, end) by the temporary t.
  void puttemp(size_t from, size_t end, char t) {
    s.replace(from, end - from, std::string{'\\', t});
    m.erase(m.begin() + std::ptrdiff_t(from) + 2, m.begin() + std::ptrdiff_t(end));
    m[from] = m[from + 1] = PLAIN;
  }
  void erase(size_t at) {
    s.erase(at, 1);
    m.erase(m.begin() + std::ptrdiff_t(at));
  }
};

// A new temporary, or message 80 when the expression has used them all.
bool newtemp(char& t) {
  if (++exprcomp.temp >= EXPRTEMPS) {
    compileerror(MSG_OVERLIMIT, "EXP");
    return false;
  }
  t = char('0' + exprcomp.temp);
  return true;
}

// The first temporary in an operand's text (which begins outside quotes), or 0.
char operandtemp(std::string_view text) {
  std::vector<uint8_t> m = bytemask(text);
  for (size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == '\\' && m[i] == PLAIN && m[i + 1] == PLAIN && istempchar(text[i + 1])) return text[i + 1];
  return 0;
}

// The operators of one piece between its operands, reduced by precedence from the left. The
// piece is taken apart once: each reduction joins an operator's two operands into its
// temporary, so a long piece costs time in proportion to its length.
struct PIECE {
  static constexpr int END = -1;
  std::vector<char> op;            // operator characters, in order
  std::vector<uint8_t> afterbs;    // the operator stands right after a backslash
  std::vector<std::string> text;   // operand texts as written; operand i stands before op i
  std::vector<int> next, prev, left;   // the operators still there; each one's left operand
  int head = END;
  int last = 0;                    // the operand after the last operator

  // The operand to the right of operator i.
  int right(int i) const { return next[size_t(i)] == END ? last : left[size_t(next[size_t(i)])]; }

  // Writes operator i's step, its two operands becoming its temporary.
  bool reduce(int i, std::string& steps) {
    size_t k = size_t(i);
    int code = opcode(op[k]);
    std::string& ltext = text[size_t(left[k])];
    const std::string& rtext = text[size_t(right(i))];
    std::string lt, rt;
    std::string_view l = trimmed(ltext), r = trimmed(rtext);
    if ((code != 3 && l.empty()) || r.empty()) {
      compileerror(MSG_EMPTYARG, "");
      return false;
    }
    if ((code != 3 && !operandtoken(l, lt)) || !operandtoken(r, rt)) return false;
    char t = operandtemp(ltext);
    if (!t) t = operandtemp(rtext);
    if (!t && !newtemp(t)) return false;
    steps += '\\';
    steps += t;
    steps += ",1,";
    steps += std::to_string(code);
    if (code != 3) {
      steps += ',';
      steps += lt;
    }
    steps += ',';
    steps += rt;
    steps += '\a';
    ltext = std::string{'\\', t};
    int n = next[k], p = prev[k];
    if (n != END) {
      left[size_t(n)] = left[k];
      prev[size_t(n)] = p;
    } else {
      last = left[k];
    }
    if (p != END) next[size_t(p)] = n;
    else head = n;
    return true;
  }
};

// An operator written directly after a backslash: message 104.
bool backslashop(const PIECE& pc, int i) {
  if (!pc.afterbs[size_t(i)]) return false;
  compileerror(MSG_EMPTYARG, "");
  return true;
}

// Reduces the operators of the piece [ps, pe) to one temporary; pe follows the rewrite.
bool reducepiece(TEXT& x, size_t ps, size_t& pe, std::string& steps) {
  const std::string& s = x.s;
  PIECE pc;
  size_t from = ps;
  for (size_t p = nextop(s, x.m, ps, pe); p != NONE; p = nextop(s, x.m, p + 1, pe)) {
    pc.op.push_back(s[p]);
    pc.afterbs.push_back(p > 0 && s[p - 1] == '\\' && x.m[p - 1] == PLAIN);
    pc.text.emplace_back(s, from, p - from);
    from = p + 1;
  }
  if (pc.op.empty()) return true;
  pc.text.emplace_back(s, from, pe - from);
  int n = int(pc.op.size());
  pc.next.resize(size_t(n));
  pc.prev.resize(size_t(n));
  pc.left.resize(size_t(n));
  for (int i = 0; i < n; i++) {
    pc.next[size_t(i)] = i + 1 < n ? i + 1 : PIECE::END;
    pc.prev[size_t(i)] = i - 1;
    pc.left[size_t(i)] = i;
  }
  pc.head = 0;
  pc.last = n;
  // from the first operator while precedence rises; an operator whose follower binds no
  // tighter is reduced, then the walk starts again
  for (;;) {
    int p = pc.head;
    if (p == PIECE::END) break;
    if (backslashop(pc, p)) return false;
    for (;;) {
      int q = pc.next[size_t(p)];
      if (q != PIECE::END && backslashop(pc, q)) return false;
      if (q != PIECE::END && opclass(pc.op[size_t(p)]) < opclass(pc.op[size_t(q)])) {
        p = q;
        continue;
      }
      if (!pc.reduce(p, steps)) return false;
      break;
    }
  }
  char t = pc.text[size_t(pc.last)][1];
  x.puttemp(ps, pe, t);
  pe = ps + 2;
  return true;
}

// The first comma of [from, to) outside quotes, else `to`.
size_t firstcomma(const TEXT& x, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (x.s[i] == ',' && x.m[i] == PLAIN) return i;
  return to;
}

// Appends "," and the token of each argument in [from, to): an empty argument before a
// non-empty one is message 104; the arguments end after the third empty one.
bool writeargs(const TEXT& x, size_t from, size_t to, std::string& steps) {
  int empties = 0;
  for (size_t start = from;;) {
    size_t end = firstcomma(x, start, to);
    std::string_view piece = trimmed(std::string_view(x.s).substr(start, end - start));
    if (piece.empty()) {
      if (++empties == 3) break;
    } else {
      if (empties) {
        compileerror(MSG_EMPTYARG, "");
        return false;
      }
      std::string tok;
      if (!operandtoken(piece, tok)) return false;
      steps += ',';
      steps += tok;
    }
    if (end >= to) break;
    start = end + 1;
  }
  return true;
}

// The call or array element step of name [start, open) with the bracket pair (open, close).
bool writecall(TEXT& x, size_t start, size_t open, size_t close, std::string& steps) {
  std::string name = upper(std::string_view(x.s).substr(start, open - start));
  char t = findtemp(x.s, x.m, start, close + 1);
  if (!t && !newtemp(t)) return false;
  steps += '\\';
  steps += t;
  steps += ',';
  if (x.s[open] == '[') {
    steps += exprcomp.names ? "17.AREAD," : "17.,";
    std::string tok;
    if (!operandtoken(name, tok)) return false;
    steps += tok;
    if (!writeargs(x, open + 1, close, steps)) return false;
  } else if (int row = keywordfind(name.c_str())) {
    steps += std::to_string(row);
    steps += '.';
    if (exprcomp.names) steps += name;
    if (!writeargs(x, open + 1, close, steps)) return false;
  } else if (lang.errordisplay) {
    compileerror(MSG_NOKEYWORD, name.c_str());
  }
  steps += '\a';
  x.puttemp(start, close + 1, t);
  return true;
}

// Start of the name that owns the bracket at open, or NONE for a grouping bracket.
size_t namestart(const std::string& s, const std::vector<uint8_t>& m, size_t open) {
  if (open == 0 || m[open - 1] != PLAIN) return NONE;
  char c = s[open - 1];
  if (c == '&') return open - 1;
  if (!isletter(c) && !isdigit8(c)) return NONE;
  size_t start = open - 1;
  while (start > 0 && m[start - 1] == PLAIN && isnamechar(s[start - 1])) start--;
  return start;
}

// A lone operand: unbalanced quotes are message 101 with both quote characters.
bool quotesbalanced(const std::string& s) {
  char q = 0;
  for (char c : s) {
    if (!isquote(c)) continue;
    if (!q) q = c;
    else if (c == q) q = 0;
  }
  return q == 0;
}

// Innermost brackets first, the leftmost first: the scan for the next closing bracket goes on
// from the place of the last rewrite, the opening brackets it passed kept on a stack.
bool compile(std::string source, std::string& out) {
  TEXT x(std::move(source));
  const std::string& s = x.s;
  std::string steps;
  bool wrote = false;
  std::vector<size_t> opens;
  size_t scan = 0;
  for (;;) {
    size_t close = NONE;
    for (size_t i = scan; i < s.size() && close == NONE; i++) {
      if (x.m[i] != PLAIN) continue;
      if (s[i] == '(' || s[i] == '[') opens.push_back(i);
      else if (s[i] == ')' || s[i] == ']') close = i;
    }
    scan = s.size();
    size_t open = opens.empty() ? NONE : opens.back();
    if ((open == NONE) != (close == NONE)) {   // a bracket without its partner
      if (lang.errordisplay) compileerror(MSG_UNBALANCED, "()");
      return false;
    }
    if (close != NONE) opens.pop_back();
    size_t rs = open == NONE ? 0 : open + 1;
    size_t re = close == NONE ? s.size() : close;
    size_t before = steps.size();
    for (size_t ps = rs;;) {
      size_t pe = firstcomma(x, ps, re);
      size_t oldpe = pe;
      if (!reducepiece(x, ps, pe, steps)) return false;
      re -= oldpe - pe;
      if (pe >= re) break;
      ps = pe + 1;
    }
    if (close == NONE) {
      wrote = wrote || steps.size() > before;
      break;
    }
    close = re;
    size_t start = namestart(s, x.m, open);
    if (start == NONE) {
      x.erase(close);
      x.erase(open);
      scan = open;
    } else {
      if (!writecall(x, start, open, close, steps)) return false;
      scan = start;
    }
    wrote = wrote || steps.size() > before;
  }
  if (wrote) {
    // a sign left before the last temporary ("-(A+B)", "-LEN(X)"): the result is negated
    std::string_view rest = trimmed(s);
    if (!rest.empty() && rest[0] == '-') {
      std::string_view t = trimmed(rest.substr(1));
      if (t.size() == 2 && t[0] == '\\') steps += std::string(t) + ",1,13,|0," + std::string(t) + '\a';
    }
    out += steps;
    return true;
  }
  if (!quotesbalanced(s)) {
    compileerror(MSG_UNBALANCED, "'\"");
    return false;
  }
  std::string tok;
  if (!operandtoken(trimmed(s), tok)) return false;
  out += tok;
  return true;
}

// The text's byte mask, or an empty one for a null text.
std::vector<uint8_t> maskof(const char* text) { return bytemask(text ? text : ""); }


}  // namespace

void exprcompreset() { exprcomp = EXPRCOMPSTATE(); }

bool exprsteps(const char* text, CTYPE& out) {
  std::string_view s = trimmed(text ? text : "");
  if (s.empty()) return true;
  exprcomp.temp = -1;
  std::string compiled;
  if (!compile(std::string(s), compiled)) return false;
  if (!compiled.empty()) ctypecat(out, compiled.c_str());
  return true;
}

bool exprcompile(char* text, ARRAY& steps) {
  if (!text || !*text) return false;
  opwords(text);
  CTYPE out;
  if (!exprsteps(text, out) || out.length == 0 || lang.exprstep >= STEPSTOP) return false;
  splitbel(ctypetext(out), steps);
  return true;
}

ARRAY* exprcompilecell(ARRAY& rows, uint32_t row, uint32_t cell) {
  if (arraytype(rows, row) != 'A') return nullptr;
  ARRAY& r = arraynest(rows, row);
  if (arraytype(r, cell) == 'A') return nullptr;
  std::string text = arraytext(r, cell);
  ARRAY steps;
  if (!exprcompile(text.data(), steps)) return nullptr;
  ARRAY& c = arraynest(r, cell);
  c = std::move(steps);
  return &c;
}

COMPILEERRHOOK compileerrorhook(COMPILEERRHOOK hook) {
  COMPILEERRHOOK old = g_errhook;
  g_errhook = hook;
  return old;
}

void compileerror(int num, const char* text) {
  if (g_errhook) {
    g_errhook(num, text);
    return;
  }
  // while the box is up the status line shows the message too: a run without a screen (the
  // echo) keeps it
  bool status = !msgtableempty();
  if (status) errorstatus(0, num, text);
  warnmsg(num, text);
  if (status) errorstatus(0, 0, nullptr);
  stepstopall();
}

int quotefind(const char* text, int from, char c1, char c2) {
  std::vector<uint8_t> m = maskof(text);
  for (size_t i = from < 0 ? 0 : size_t(from); i < m.size(); i++)
    if ((text[i] == c1 || text[i] == c2) && m[i] == PLAIN) return int(i);
  return -1;
}

int quotefindlast(const char* text, int from, char c1, char c2) {
  std::vector<uint8_t> m = maskof(text);
  if (from < 0) return -1;
  for (size_t i = std::min(size_t(from) + 1, m.size()); i-- > 0;)
    if ((text[i] == c1 || text[i] == c2) && m[i] == PLAIN) return int(i);
  return -1;
}

int quotesearch(const char* text, const char* sub, int from) {
  std::vector<uint8_t> m = maskof(text);
  size_t n = sub ? std::strlen(sub) : 0;
  if (!n) return -1;
  for (size_t i = from < 0 ? 0 : size_t(from); i + n <= m.size(); i++) {
    if (m[i] != PLAIN || std::memcmp(text + i, sub, n) != 0) continue;
    return int(i);
  }
  return -1;
}
