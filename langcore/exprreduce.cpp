// The expression reducer shared by both runtimes.
#include "langcore/exprreduce.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "langcore/opwords.h"

namespace {

constexpr size_t NONE = std::string::npos;

constexpr uint8_t PLAIN = EXPRPLAIN;

// One reduction: the runtime's rules and callbacks, the last temporary handed out.
struct RUN {
  const SYNPOLICY& pol;
  const EXPRHOST& host;
  int temp = -1;

  void error(int num, const char* text) const { host.error(host.ctx, num, text); }
  bool istempchar(char c) const { return c >= pol.temp0 && c < pol.temp0 + pol.temps; }
};

bool isquote(char c) { return c == '\'' || c == '"'; }
bool isdigit8(char c) { return c >= '0' && c <= '9'; }
bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isnamechar(char c) { return isletter(c) || isdigit8(c) || c == '_'; }

// Appends the digits of n (not negative).
void appendnumber(std::string& s, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = char('0' + n % 10);
    n /= 10;
  } while (n);
  while (k) s += digits[--k];
}

int opclass(char c) {
  int code = opcharcode(c);
  if (code <= OC_OR) return 0;
  if (code == OC_NOT) return 1;
  if (code <= OC_EXACT) return 2;
  return code <= OC_SUB ? 3 : 4;
}

// Digits with at most one point from at; false when there is no digit. at moves behind them.
bool mantissa(std::string_view s, size_t& at) {
  bool digit = false, point = false;
  for (; at < s.size(); at++) {
    if (isdigit8(s[at])) digit = true;
    else if (s[at] == '.' && !point) point = true;
    else break;
  }
  return digit;
}

// Whether the sign at i continues a number's exponent ("1e+5", "2.5E-3"): the operand from its
// first character up to an "e" or "E" right before the sign is a mantissa, and a digit follows
// the sign.
bool exponentsign(const std::string& s, const std::vector<uint8_t>& m, size_t first, size_t i, size_t end) {
  if (first == NONE || i < first + 2 || (s[i - 1] != 'e' && s[i - 1] != 'E') || i + 1 >= end ||
      m[i + 1] != PLAIN || !isdigit8(s[i + 1]))
    return false;
  for (size_t k = first; k < i; k++)
    if (m[k] != PLAIN) return false;
  std::string_view before(s.data() + first, i - 1 - first);
  size_t at = 0;
  return mantissa(before, at) && at == before.size();
}

// The next operator in [from, end): operand characters, quoted text, second bytes, "->",
// temporaries and an exponent's sign are passed over; before the first operand character an
// operator character other than "!" is a sign.
size_t nextop(const RUN& r, const std::string& s, const std::vector<uint8_t>& m, size_t from, size_t end) {
  size_t first = NONE;   // the operand's first character
  for (size_t i = from; i < end; i++) {
    char c = s[i];
    if (m[i] != PLAIN) {
      if (first == NONE) first = i;
      continue;
    }
    if (c == ' ') continue;
    if ((c == '-' && i + 1 < end && s[i + 1] == '>') ||
        (c == '\\' && i + 1 < end && m[i + 1] == PLAIN && r.istempchar(s[i + 1]))) {
      if (first == NONE) first = i;
      i++;
      continue;
    }
    if (isopchar(c)) {
      if (first == NONE && c != '!') continue;
      if ((c == '+' || c == '-') && exponentsign(s, m, first, i, end)) continue;
      return i;
    }
    if (first == NONE) first = i;
  }
  return NONE;
}

// The first temporary in [from, end): its character, or 0.
char findtemp(const RUN& r, const std::string& s, const std::vector<uint8_t>& m, size_t from, size_t end) {
  for (size_t i = from; i + 1 < end; i++)
    if (s[i] == '\\' && m[i] == PLAIN && m[i + 1] == PLAIN && r.istempchar(s[i + 1])) return s[i + 1];
  return 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The token of a trimmed operand; false (message 101) for a quote left open or a bracket.
bool operandtoken(const RUN& r, std::string_view op, std::string& out) {
  out.clear();
  if (op.empty()) return true;
  if (r.host.operand) return r.host.operand(r.host.ctx, op, out);
  char c = op[0];
  if (isquote(c)) {
    if (op.size() < 2 || op.back() != c) {
      r.error(MSG_UNBALANCED, c == '\'' ? "'" : "\"");
      return false;
    }
    out = op;
    return true;
  }
  if (c == '(') {
    r.error(MSG_UNBALANCED, "()");
    return false;
  }
  std::string folded = exprsigns(op);
  op = folded;
  c = op[0];
  switch (exprnumber(op, out)) {
    case EXPRNUM_TOKEN: return true;
    case EXPRNUM_BAD: r.error(MSG_SYNTAX, folded.c_str()); return false;
    case EXPRNUM_NONE: break;
  }
  if (c == '-' && op.size() > 1 && exprnegname(op[1])) out = "|";
  out += big5upper(op);
  return true;
}

// The text being compiled with the role of each of its bytes, kept in step through every
// rewrite (a rewrite replaces a part that begins and ends outside quotes).
struct TEXT {
  std::string s;
  std::vector<uint8_t> m;

  explicit TEXT(std::string text) : s(std::move(text)), m(exprmask(s)) {}
  // "&(X).M", the bracket pair at (open, close): to "&(X,"M")", the member name running to the
  // next bracket. The new closing bracket's place.
  size_t macromember(size_t close) {
    s.replace(close, 2, ",\"");
    size_t end = s.find_first_of("()", close + 2);
    if (end == std::string::npos) end = s.size();
    s.insert(end, "\")");
    m = exprmask(s);
    return end + 1;
  }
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

// A new temporary, or message 80 when the expression has used them all (tempwrap: and the
// first again).
bool newtemp(RUN& r, char& t) {
  if (++r.temp >= r.pol.temps) {
    r.error(MSG_OVERLIMIT, "EXP");
    if (!r.pol.tempwrap) return false;
    r.temp = 0;
  }
  t = char(r.pol.temp0 + r.temp);
  return true;
}

// The first temporary in an operand's text (which begins outside quotes), or 0.
char operandtemp(const RUN& r, std::string_view text) {
  std::vector<uint8_t> m = exprmask(text);
  for (size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == '\\' && m[i] == PLAIN && m[i + 1] == PLAIN && r.istempchar(text[i + 1])) return text[i + 1];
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
  bool reduce(RUN& run, int i, std::string& steps) {
    size_t k = size_t(i);
    int code = opcharcode(op[k]);
    std::string& ltext = text[size_t(left[k])];
    const std::string& rtext = text[size_t(right(i))];
    std::string lt, rt;
    std::string_view l = trimmed(ltext), r = trimmed(rtext);
    if ((code != OC_NOT && l.empty()) || r.empty()) {
      run.error(MSG_EMPTYARG, "");
      return false;
    }
    if ((code != OC_NOT && !operandtoken(run, l, lt)) || !operandtoken(run, r, rt)) return false;
    char t = operandtemp(run, ltext);
    if (!t) t = operandtemp(run, rtext);
    if (!t && !newtemp(run, t)) return false;
    steps += '\\';
    steps += t;
    steps += ",1,";
    appendnumber(steps, code);
    if (code != OC_NOT) {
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
bool backslashop(const RUN& r, const PIECE& pc, int i) {
  if (!pc.afterbs[size_t(i)]) return false;
  r.error(MSG_EMPTYARG, "");
  return true;
}

// Reduces the operators of the piece [ps, pe) to one temporary; pe follows the rewrite.
bool reducepiece(RUN& r, TEXT& x, size_t ps, size_t& pe, std::string& steps) {
  const std::string& s = x.s;
  PIECE pc;
  size_t from = ps;
  for (size_t p = nextop(r, s, x.m, ps, pe); p != NONE; p = nextop(r, s, x.m, p + 1, pe)) {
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
    if (backslashop(r, pc, p)) return false;
    for (;;) {
      int q = pc.next[size_t(p)];
      if (q != PIECE::END && backslashop(r, pc, q)) return false;
      if (q != PIECE::END && opclass(pc.op[size_t(p)]) < opclass(pc.op[size_t(q)])) {
        p = q;
        continue;
      }
      if (!pc.reduce(r, p, steps)) return false;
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

// Appends "," and the token of each of the first `count` subscripts in [from, to), empty ones
// too.
bool writesubscripts(const RUN& r, const TEXT& x, size_t from, size_t to, int count,
                     std::string& steps) {
  for (size_t start = from; count--; start++) {
    size_t end = firstcomma(x, start, to);
    std::string tok;
    if (!operandtoken(r, trimmed(std::string_view(x.s).substr(start, end - start)), tok)) return false;
    steps += ',';
    steps += tok;
    if (end >= to) break;
    start = end;
  }
  return true;
}

// Appends "," and the token of each argument in [from, to): an empty argument before a
// non-empty one is message 104; the arguments end after the third empty one.
bool writeargs(const RUN& r, const TEXT& x, size_t from, size_t to, std::string& steps) {
  int empties = 0;
  for (size_t start = from;;) {
    size_t end = firstcomma(x, start, to);
    std::string_view piece = trimmed(std::string_view(x.s).substr(start, end - start));
    if (piece.empty()) {
      if (++empties == 3) break;
    } else {
      if (empties) {
        r.error(MSG_EMPTYARG, "");
        return false;
      }
      std::string tok;
      if (!operandtoken(r, piece, tok)) return false;
      steps += ',';
      steps += tok;
    }
    if (end >= to) break;
    start = end + 1;
  }
  return true;
}

// The call or array element step of name [start, open) with the bracket pair (open, close).
bool writecall(RUN& r, TEXT& x, size_t start, size_t open, size_t close, std::string& steps) {
  std::string name = big5upper(trimmed(std::string_view(x.s).substr(start, open - start)));
  char t = findtemp(r, x.s, x.m, start, close + 1);
  if (!t && !newtemp(r, t)) return false;
  std::string step{'\\', t, ','};
  bool array = x.s[open] == '[';
  int row = r.host.bind ? r.host.bind(r.host.ctx, name, x.s[open]) : 0;
  if (array) {
    step += r.host.names ? "17.AREAD," : "17.,";
    std::string tok;
    if (r.host.bind) tok = name;
    else if (!operandtoken(r, name, tok)) return false;
    step += tok;
    if (r.pol.arrayreads ? !writesubscripts(r, x, open + 1, close, r.pol.arrayreads, step)
                         : !writeargs(r, x, open + 1, close, step))
      return false;
  } else if (r.host.bind || (row = r.host.keyword(r.host.ctx, name.c_str()))) {
    appendnumber(step, row);
    step += '.';
    if (r.host.names) step += name;
    if (!writeargs(r, x, open + 1, close, step)) return false;
  } else if (r.host.errordisplay) {
    r.error(MSG_NOKEYWORD, name.c_str());
  }
  steps += step;
  steps += '\a';
  x.puttemp(start, close + 1, t);
  return true;
}

// A byte of a wide name (widenames): a name character, "." or part of a two-byte character.
bool widenamebyte(const std::string& s, const std::vector<uint8_t>& m, size_t i) {
  if (m[i] == EXPRTRAIL) return uint8_t(s[i]) >= 0x40;
  return m[i] == PLAIN && (isnamechar(s[i]) || s[i] == '.' || big5lead(s[i]));
}

// Start of the name that owns the bracket at open, or NONE for a grouping bracket.
size_t namestart(const RUN& r, const std::string& s, const std::vector<uint8_t>& m, size_t open) {
  if (open == 0) return NONE;
  char c = s[open - 1];
  if (r.pol.widenames) {
    if (m[open - 1] == PLAIN && c == '&') return open - 1;
    if (m[open - 1] == EXPRQUOTED || !(isnamechar(c) || big5lead(c))) return NONE;
    size_t start = open - 1;
    while (start > 0 && widenamebyte(s, m, start - 1)) start--;
    if (start > 0 && m[start - 1] == PLAIN && s[start - 1] == '&') start--;
    return start;
  }
  if (m[open - 1] != PLAIN) return NONE;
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
// The steps go to `steps`, or the lone operand's token.
bool compile(RUN& r, std::string source, std::string& steps) {
  TEXT x(std::move(source));
  const std::string& s = x.s;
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
      if (r.host.errordisplay) r.error(MSG_UNBALANCED, "()");
      return false;
    }
    if (close != NONE) {
      opens.pop_back();
      if (r.pol.macromember && open > 0 && s[open - 1] == '&' && x.m[open - 1] == PLAIN &&
          close + 1 < s.size() && s[close + 1] == '.')
        close = x.macromember(close);
    }
    size_t rs = open == NONE ? 0 : open + 1;
    size_t re = close == NONE ? s.size() : close;
    size_t before = steps.size();
    for (size_t ps = rs;;) {
      size_t pe = firstcomma(x, ps, re);
      size_t oldpe = pe;
      if (!reducepiece(r, x, ps, pe, steps)) return false;
      re -= oldpe - pe;
      if (pe >= re) break;
      ps = pe + 1;
    }
    if (close == NONE) {
      wrote = wrote || steps.size() > before;
      break;
    }
    close = re;
    size_t start = namestart(r, s, x.m, open);
    if (start == NONE) {
      x.erase(close);
      x.erase(open);
      scan = open;
    } else {
      if (!writecall(r, x, start, open, close, steps)) return false;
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
    return true;
  }
  if (!quotesbalanced(s)) {
    if (!r.pol.quietquote || r.host.errordisplay) r.error(MSG_UNBALANCED, "'\"");
    return false;
  }
  return operandtoken(r, trimmed(s), steps);
}

// A number literal begins here: a digit, or a point and a digit (".5").
bool numberstart(std::string_view s) {
  return !s.empty() && (isdigit8(s[0]) || (s[0] == '.' && s.size() > 1 && isdigit8(s[1])));
}

// An exponent from at ("e", a sign, digits) that ends the literal.
bool exponent(std::string_view s, size_t at) {
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
  size_t digits = at;
  while (at < s.size() && isdigit8(s[at])) at++;
  return at > digits && at == s.size();
}

}  // namespace

std::string exprsigns(std::string_view op) {
  size_t k = 0;
  bool minus = false;
  for (; k < op.size() && (op[k] == '-' || op[k] == '+' || op[k] == ' '); k++) minus ^= op[k] == '-';
  if (k == 0 || k == op.size()) return std::string(op);
  return (minus ? "-" : "") + std::string(op.substr(k));
}

EXPRNUM exprnumber(std::string_view op, std::string& out) {
  std::string_view digits = !op.empty() && op[0] == '-' ? op.substr(1) : op;
  if (!numberstart(digits)) return EXPRNUM_NONE;
  size_t at = 0;
  mantissa(digits, at);
  bool exp = at < digits.size() && (digits[at] == 'e' || digits[at] == 'E');
  if (exp ? !exponent(digits, at + 1) : at < digits.size()) return EXPRNUM_BAD;   // "1d5", "0x10"
  bool whole = !exp && op.size() < 5 && op.find('.') == std::string_view::npos;
  double x = 0;   // a real must read as itself: no exponent past what a number holds
  if (!whole && std::from_chars(digits.data(), digits.data() + digits.size(), x).ec == std::errc::result_out_of_range)
    return EXPRNUM_BAD;
  out = whole ? "|" : "#";
  out += op;
  return EXPRNUM_TOKEN;
}

bool exprreduce(std::string_view text, const SYNPOLICY& policy, const EXPRHOST& host,
                std::string& out) {
  RUN r{policy, host};
  std::string steps;
  bool done = compile(r, std::string(text), steps);
  if (done || policy.keepsteps) out += steps;
  return done;
}
