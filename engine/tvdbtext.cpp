// Text-line built-ins: GETLINE and GETPARA take lines and pieces out of texts, DLOCK and
// DUNLOCK scramble a text with the field scrambler, MEMOSUM keeps running totals per key in
// the lines of a text variable.
#include <algorithm>
#include <cstring>

#include "engine/tvdb.h"
#include "langcore/apprules.h"
#include "langcore/pieces.h"

namespace tv {

namespace {

constexpr int LINEWIDTH = 512;

void setc(THREADCTX* ctx, const std::string& s) { setresult(ctx, s.c_str(), 'C'); }

// DLOCK and DUNLOCK differ only in the encode flag. The text is changed in its own buffer by
// fieldcode, and a failed argument check gives an empty text.
void scrambled(THREADCTX* ctx, const char* name, bool encode) {
  if (!checkargs(ctx, 1, "C", name)) return setc(ctx, "");
  std::string text = argtext(ctx, 1);
  // Without a second argument the key is the first six bytes of the context's keypad, copied by
  // length, so the keypad needs no closing zero.
  std::string key = ctx->argc >= 2 ? argtext(ctx, 2)
                                   : std::string(reinterpret_cast<const char*>(ctx->keypad), 6);
  fieldcode(ctx, text.data(), key.c_str(), encode);
  setc(ctx, text);
}

}  // namespace

void h_getline(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "GETLINE")) return setc(ctx, "");
  std::string text = argtext(ctx, 1);
  int first = int(argnum(ctx, 2)), count = int(argnum(ctx, 3, 1));
  std::string out, line;
  // The first line is taken outside the loop so that it gets no line break before it; a count
  // below 1 therefore still gives this one line.
  textline(text, first, LINEWIDTH, 8, out);
  int lines = linecount(text);
  for (long i = long(first) + 1; i <= long(first) + count - 1 && i <= lines; i++) {
    textline(text, int(i), LINEWIDTH, 8, line);
    out += "\r\n" + line;
  }
  setc(ctx, out);
}

void h_getpara(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "GETPARA")) return setc(ctx, "");
  std::string text = argtext(ctx, 1), sep = argtext(ctx, 3);
  int n = int(argnum(ctx, 2));
  // Only the first byte of the separator counts, and a comma stands in for an empty one. Pieces
  // are numbered from 0, and a number outside the list gives an empty text.
  std::vector<std::string_view> ps = pieces(text, sep.empty() ? ',' : sep[0], false);
  setc(ctx, n >= 0 && size_t(n) < ps.size() ? std::string(ps[size_t(n)]) : "");
}

void h_dlock(THREADCTX* ctx) { scrambled(ctx, "DLOCK", true); }
void h_dunlock(THREADCTX* ctx) { scrambled(ctx, "DUNLOCK", false); }

void h_memosum(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "CCN", "MEMOSUM")) return;
  std::string name = big5upper(argtext(ctx, 1)), key = argtext(ctx, 2);
  double amount = argnum(ctx, 3);
  std::string picture = dbgiven(ctx, 4) ? argtext(ctx, 4) : "999,999";
  int mode = int(argnum(ctx, 5, 1));
  int32_t pos = varresolve(ctx, name.c_str(), 2);
  const void* v = nullptr;
  char t = 'U';
  if (pos > 0) varvalue(ctx, pos, &v, &t);
  // A variable still of type 'U' is accepted and counts as empty text, so the totals can start
  // without a prior assignment. Since t also starts as 'U', a failed varresolve shows only in pos.
  if (pos <= 0 || (t != 'C' && t != 'U')) return report(ctx, TVM_BADKIND, "MEMOSUM()");
  std::string text = t == 'C' && v ? static_cast<const char*>(v) : "";
  std::string out = memosumtext(text, key, amount, picture, mode,
                                [&](double a) { return numpicture(ctx, a, picture.c_str(), 0); });
  memvarset(ctx, pos, name.c_str(), out.c_str(), 'C');
}

}  // namespace tv
