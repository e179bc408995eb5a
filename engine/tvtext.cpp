// Text built-ins: trims, case, codes, searches, cuts, padding, replacements, number texts and
// back, word wrapping, GETENV, TYPE and EMPTY. Positions and lengths count bytes; searches and
// case changes keep Big5 characters whole, by the rules KESTRA's language shares
// (langcore/textrules).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/tvint.h"
#include "langcore/textrules.h"

namespace tv {

// Carries out the text built-ins: a handler checks its arguments against a signature, reads them
// from the context, applies the shared text rules and leaves its result in the context. The
// helpers text, number and logical set that result, and argwhole makes numeric arguments fit for
// lengths and positions. VAL and GETENV work on the argument's own buffer rather than a copy.
// Where a result could grow large, its size is held to a limit before it is built.
constexpr long CUTMAX = 0x40000;   // the longest cut, count or repetition a text built-in makes

static void text(THREADCTX* ctx, const std::string& s) { setresult(ctx, s.c_str(), 'C'); }
static void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }
static void logical(THREADCTX* ctx, bool b) { setresult(ctx, b ? "T" : "F", 'L'); }

// A whole-number argument: cut toward zero, held to the range of a long.
static long argwhole(THREADCTX* ctx, int i, long def = 0) {
  // Cutting comes first, so 2.9 gives 2 and -2.9 gives -2. The tests below must precede the cast,
  // because converting a NaN or an out-of-range double is undefined.
  double x = std::trunc(argnum(ctx, i, double(def)));
  if (!(x == x)) return 0;
  if (x > 1e15) return long(1e15);
  if (x < -1e15) return long(-1e15);
  return long(x);
}
static bool hasvalue(THREADCTX* ctx, int i) { return i <= ctx->argc && argv(ctx)[i]; }

// Argument 1's text through change into the result; an empty text after a failed check.
template <typename F>
static void textchange(THREADCTX* ctx, const char* name, F change) {
  if (!checkargs(ctx, 1, "C", name)) return text(ctx, "");
  std::string t = argtext(ctx, 1);
  change(t);
  text(ctx, t);
}

void h_alltrim(THREADCTX* ctx) {
  textchange(ctx, "ALLTRIM", [](std::string& t) { t = trim(t); });
}
void h_ltrim(THREADCTX* ctx) {
  // For blanks alone the search gives npos, which min turns into the text's size, so everything is
  // erased.
  textchange(ctx, "LTRIM", [](std::string& t) { t.erase(0, std::min(t.find_first_not_of(' '), t.size())); });
}
void h_trim(THREADCTX* ctx) {
  // For blanks alone npos + 1 wraps to 0 and the whole text goes; in "ab  " the last letter is at
  // 1, so erasing starts at 2.
  textchange(ctx, "TRIM", [](std::string& t) { t.erase(t.find_last_not_of(' ') + 1); });
}
void h_upper(THREADCTX* ctx) {
  textchange(ctx, "UPPER", [](std::string& t) { big5case(t.data(), true); });
}
void h_lower(THREADCTX* ctx) {
  textchange(ctx, "LOWER", [](std::string& t) { big5case(t.data(), false); });
}
void h_descend(THREADCTX* ctx) {
  textchange(ctx, "DESCEND", [](std::string& t) {
    // Flipping the bits reverses the byte order: 'A' (0x41) becomes 0xBE and 'B' (0x42) becomes
    // 0xBD.
    for (char& c : t) c = char(~static_cast<unsigned char>(c));
    t.resize(strnlen(t.c_str(), t.size()));   // an inverted 0xFF ends the text
  });
}

void h_asc(THREADCTX* ctx) {
  bool ok = checkargs(ctx, 1, "C", "ASC");
  // An empty text yields its terminating zero, hence 0. The cast keeps bytes from 0x80 up at 128
  // to 255 instead of negative.
  number(ctx, ok ? static_cast<unsigned char>(argtext(ctx, 1)[0]) : 0);
}

void h_chr(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "CHR")) return text(ctx, "");
  // Just the low byte counts: 321 gives 65, the letter A. A low byte of 0 gives an empty text.
  char c[2] = {char(argwhole(ctx, 1) & 0xFF), 0};
  text(ctx, c);
}

static void search(THREADCTX* ctx, const char* name, bool fromright) {
  if (!checkargs(ctx, 2, "CCN", name) || !hasvalue(ctx, 1) || !hasvalue(ctx, 2)) return number(ctx, 0);
  long n = argwhole(ctx, 3, 1);
  // Held to the range of int, since plain narrowing could turn a huge occurrence number into a
  // small valid one.
  int occ = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int(n);
  std::string a = argtext(ctx, 1), s = argtext(ctx, 2);
  number(ctx, fromright ? textrat(a.c_str(), s.c_str(), occ)
                        : textat(a.c_str(), s.c_str(), occ));
}
void h_at(THREADCTX* ctx) { search(ctx, "AT", false); }
void h_rat(THREADCTX* ctx) { search(ctx, "RAT", true); }

void h_len(THREADCTX* ctx) {
  double n = 0;
  char t = argt(ctx, 1);
  if (t == 'A') n = double(arraycount(static_cast<Array*>(argv(ctx)[1])));
  else if (t == 'a') n = TV_CALL(ctx, hostitemcount)(ctx, TVHANDLE(argv(ctx)[1]));
  else if ((t == 'C' || t == 'D' || t == 'L') && hasvalue(ctx, 1)) n = double(argtext(ctx, 1).size());
  number(ctx, n);
}

void h_csubstr(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CNN", "CSUBSTR")) return;
  long start = argwhole(ctx, 2), count = ctx->argc >= 3 ? argwhole(ctx, 3) : -1;
  if (start > CUTMAX || count > CUTMAX) return report(ctx, TVM_TOOLONG, "CSUBSTR");
  std::string s = argtext(ctx, 1);
  text(ctx, count == 0 ? "" : textcsubstr(s.c_str(), start, count < 0 ? -1 : count));
}

void h_substr(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CNN", "SUBSTR")) return text(ctx, "");
  text(ctx, textsubstr(argtext(ctx, 1), argwhole(ctx, 2), argwhole(ctx, 3, 65530)));
}

void h_right(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "RIGHT")) return text(ctx, "");
  std::string s = argtext(ctx, 1);
  long n = argwhole(ctx, 2);
  // An n equal to the size returns the whole text, but a larger one returns an empty text; "abcd"
  // with 3 gives "bcd".
  text(ctx, n <= 0 || size_t(n) > s.size() ? "" : s.substr(s.size() - size_t(n)));
}

void h_strmid(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "STDMID")) return text(ctx, "");
  long w = argwhole(ctx, 2);
  if (w > CUTMAX) {
    report(ctx, TVM_TOOLONG, "STDMID");
    return text(ctx, "");
  }
  text(ctx, textcenter(argtext(ctx, 1), w));
}

void h_stuff(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "CNNC", "STUFF")) return text(ctx, "");
  std::string s = argtext(ctx, 1), ins = argtext(ctx, 4);
  long len = long(s.size());
  // The 1-based position becomes an offset from 0 to len, and the cut stays within what follows
  // it. "abcdef" with 3, 2 and "XY" gives pos 2, cut 2 and "abXYef"; a position past the end
  // appends.
  long pos = std::min(std::max(argwhole(ctx, 2) - 1, 0L), len);
  long cut = std::min(std::max(argwhole(ctx, 3), 0L), len - pos);
  if (len - cut + long(ins.size()) > TEXTMAX) {
    report(ctx, TVM_TOOLONG, "STUFF");
    return text(ctx, "");
  }
  text(ctx, s.replace(size_t(pos), size_t(cut), ins));
}

void h_strrepl(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "STRREPL")) return text(ctx, "");
  std::string s = argtext(ctx, 1), from = argtext(ctx, 2), to = argtext(ctx, 3);
  // The first test guards the unsigned subtraction, which would wrap for a shorter replacement. A
  // 10-byte text with 3 hits growing from 1 to 4 bytes counts as 10 + 3 * 3 = 19.
  if (to.size() > from.size() &&
      s.size() + uint64_t(textcount(s.c_str(), from.c_str())) * (to.size() - from.size()) > uint64_t(TEXTMAX)) {
    report(ctx, TVM_TOOLONG, "STRREPL");
    return text(ctx, "");
  }
  text(ctx, textreplace(s.c_str(), from.c_str(), to.c_str()));
}

static void count(THREADCTX* ctx, const char* name) {
  if (!checkargs(ctx, 2, "CC", name) || !hasvalue(ctx, 1)) return number(ctx, 0);
  number(ctx, textcount(argtext(ctx, 1).c_str(), argtext(ctx, 2).c_str()));
}
void h_strcount(THREADCTX* ctx) { count(ctx, "STRCOUNT"); }
void h_getrepl(THREADCTX* ctx) { count(ctx, "GETREPL"); }

void h_space(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "SPACE")) return text(ctx, "");
  long n = argwhole(ctx, 1);
  if (n > CUTMAX) {
    report(ctx, TVM_TOOLONG, "SPACE");
    return text(ctx, "");
  }
  text(ctx, std::string(size_t(std::max(n, 0L)), ' '));
}

void h_replicate(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "REPLICATE")) return text(ctx, "");
  std::string s = argtext(ctx, 1);
  long n = argwhole(ctx, 2);
  // The product is taken in double so it cannot overflow. The separate test of n bounds the loop
  // for an empty text, whose product is 0.
  if (n > CUTMAX || (n > 0 && double(s.size()) * double(n) > double(CUTMAX))) {
    report(ctx, TVM_TOOLONG, "strreplicate");
    return text(ctx, "");
  }
  std::string out;
  for (long i = 0; i < n; i++) out += s;
  text(ctx, out);
}

void h_strzero(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "NNN", "STRZERO")) return text(ctx, "");
  std::string s = numtostr(ctx, argnum(ctx, 1), int(std::min(argwhole(ctx, 2), 255L)),
                           int(std::min(argwhole(ctx, 3), 255L)));
  // Blanks before the first other character become zeros, so "  42" turns into "0042".
  for (char& c : s) {
    if (c != ' ') break;
    c = '0';
  }
  text(ctx, s);
}

// VAL: the argument's own text loses its commas first.
void h_val(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "VAL") || !hasvalue(ctx, 1)) return number(ctx, 0);
  char* s = static_cast<char*>(argv(ctx)[1]);
  char* w = s;
  // Compacts in place: w never passes r, so no byte is overwritten before it is read.
  for (const char* r = s; *r; r++)
    if (*r != ',') *w++ = *r;
  *w = 0;
  // Counts what is left without commas: 35 characters still convert, 36 are refused.
  if (w - s >= 36) {
    report(ctx, TVM_NUMRANGE, "VAL");
    return number(ctx, 0);
  }
  number(ctx, texttonum(s));
}

void h_reform(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "REFORM")) return text(ctx, "");
  long w = std::min(argwhole(ctx, 2, 40), long(TEXTMAX));
  // Without a third argument the flag passed below is false; an empty one, or one not starting
  // with a capital F, makes it true.
  std::string join = ctx->argc >= 3 ? argtext(ctx, 3) : "F";
  text(ctx, reformtext(argtext(ctx, 1), w, join.empty() || join[0] != 'F', 0, REFORMPOLICY{true}));
}

void h_mlqty(THREADCTX* ctx) {
  number(ctx, checkargs(ctx, 1, "C", "MLQTY") ? textlines(argtext(ctx, 1)) : 0);
}

// GETENV: the argument's own text is upper-cased first.
void h_getenv(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "GETENV") || !hasvalue(ctx, 1)) return text(ctx, "");
  char* s = static_cast<char*>(argv(ctx)[1]);
  big5case(s, true);
  const char* v = std::getenv(s);
  text(ctx, v ? v : "");
}

// TYPE: the letter of the value the text yields, evaluated with error reporting off; the slot
// store's top is put back.
void h_type(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "TYPE")) return text(ctx, "U");
  Memvar* m = memvarof(ctx);
  int top = m->slots.next;
  std::string expr = argtext(ctx, 1);
  // The expression runs in this same context, so these are kept and put back; otherwise its
  // changes to them would carry over into the caller.
  uint16_t slot = ctx->resultslot, stmt = ctx->stmtindex, abort = ctx->abortstate;
  uint8_t rep = ctx->errreport;
  ctx->errreport = 0;
  int32_t pos = exprunany(ctx, expr.c_str(), '&');
  ctx->errreport = rep;
  ctx->resultslot = slot;
  ctx->stmtindex = stmt;
  ctx->abortstate = abort;
  char t = 'U';
  // Position 0 means no value and leaves U. The letter is read before the store's top drops back,
  // while the value's slot still counts as in use.
  if (pos) {
    const void* v;
    varvalue(ctx, pos, &v, &t);
  }
  m->slots.next = top;
  char r[2] = {t, 0};
  text(ctx, r);
}

void h_empty(THREADCTX* ctx) {
  const char* v = ctx->argc >= 1 ? static_cast<const char*>(argv(ctx)[1]) : nullptr;
  bool empty = false;
  switch (argt(ctx, 1)) {
    case 'C': {
      empty = true;
      for (const char* p = v; p && *p; p++)
        if (*p != ' ') empty = false;
      break;
    }
    case 'N': empty = argnum(ctx, 1) == 0; break;
    case 'D': empty = !v || std::strncmp(v, "        ", 8) == 0; break;
    case 'L': empty = !v || *v == 'F' || *v == 'f'; break;
    case 'P': empty = v == nullptr; break;
    case 'U': empty = true; break;
    // Lists and other types not named above count as not empty, whatever they hold.
    default: break;
  }
  logical(ctx, empty);
}

}  // namespace tv
