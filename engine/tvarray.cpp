// Array built-ins over engine arrays ("A", which may nest one level of arrays) and host arrays
// ("a", reached only through the host's element callbacks). Element numbers are 1-based; the
// host's element key is "[" and the 0-based index as 32 bits, little-endian.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/tvint.h"
#include "langcore/textrules.h"

namespace tv {

namespace {

// Serves the array built-ins: each takes its arguments by number and uses the type letter of the
// array argument to choose between working on an engine array directly and calling the host.
// Script element numbers drop by one on the way, and an element number of 0 either means a default
// or is refused. Nested forms first fetch the inner array, then run the same steps on it. Host
// elements are addressed by a packed key: index 258 becomes "[" and the bytes 2, 1, 0, 0, so a key
// can hold zero bytes before its end.
struct Key {
  char b[6];
  explicit Key(long i) {
    uint32_t v = uint32_t(i);
    b[0] = '[';
    for (int k = 0; k < 4; k++) b[1 + k] = char((v >> (8 * k)) & 0xFF);
    b[5] = 0;
  }
};

// Truncates toward zero, so 2.9 gives 2 and -0.5 gives 0. Clamping to a billion either way keeps
// the cast defined and leaves callers room to subtract one without overflow.
long whole(THREADCTX* ctx, int i, long def = 0) {
  double x = std::trunc(argnum(ctx, i, double(def)));
  // Only a NaN differs from itself; it would pass both range tests below and reach the cast.
  if (!(x == x)) return 0;
  return x > 1e9 ? long(1e9) : x < -1e9 ? long(-1e9) : long(x);
}

TVHANDLE handle(THREADCTX* ctx, int i) { return TVHANDLE(argv(ctx)[i]); }

// The engine array of argument i: an "A" value, or a memory variable named by a text.
Array* arrayarg(THREADCTX* ctx, int i) {
  if (argt(ctx, i) == 'A') return static_cast<Array*>(argv(ctx)[i]);
  if (argt(ctx, i) != 'C') return nullptr;
  Memvar* m = memvarof(ctx);
  // The name is uppercased before the lookup, and position 0 means not found, so an unknown name
  // ends as a null array, which callers must test.
  int32_t pos = memvarfind(m, big5upper(argtext(ctx, i)));
  return pos ? arraynest(m->values, pos) : nullptr;
}

int32_t hostcount(THREADCTX* ctx, TVHANDLE h) { return TV_CALL(ctx, hostitemcount)(ctx, h); }

void hostset(THREADCTX* ctx, TVHANDLE h, long i, char t, const void* v) {
  Key k(i);
  if (t == 'N') {
    double x = 0;
    // A number arrives as a pointer to a double and is handed over by value; a null pointer stores
    // 0.
    if (v) std::memcpy(&x, v, sizeof x);
    TV_CALL(ctx, hostitemsetnum)(ctx, h, k.b, x);
  } else {
    TV_CALL(ctx, hostitemset)(ctx, h, k.b, v);
  }
}

// An undefined element inserted before index p (appended past the end); 106 past the limit.
void arrayinsert(THREADCTX* ctx, Array* a, long p) {
  // The test is made before growing, so an array of exactly ARRAYMAX elements still takes one
  // more, and ARRAYMAX itself is a usable index.
  if (long(a->e.size()) > ARRAYMAX) {
    report(ctx, TVM_TOOLONG, "ARRAY");
    return;
  }
  if (p < 0) p = 0;
  arraytouch(a);
  // arraygrow takes the last index wanted, not a count, so a p past the end also creates the
  // elements between.
  if (p >= long(a->e.size())) arraygrow(ctx, a, p);
  else a->e.insert(a->e.begin() + p, Elem{});
}

// n elements from index p (0: to the end).
void arraydelete(Array* a, long p, long n) {
  long size = long(a->e.size());
  if (p < 0 || p >= size || n < 0) return;
  // With 5 elements, p 3 and n 10, n is cut to 2. A start outside the array has already returned,
  // so emptying an empty array does nothing.
  if (n == 0 || n > size - p) n = size - p;
  arraytouch(a);
  for (long i = p; i < p + n; i++) elemclear(a->e[size_t(i)]);
  a->e.erase(a->e.begin() + p, a->e.begin() + p + n);
}

}  // namespace

// ARRAY(name, n, m): the memory variable name becomes an array of n undefined elements (each a
// nested array of m with a third argument).
void h_array(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "ARRAY")) return;
  long n = whole(ctx, 2);
  if (n > ARRAYMAX) {
    report(ctx, TVM_TOOLONG, "ARRAY");
    // An oversized request is reported, yet the array is still made at the limit.
    n = ARRAYMAX;
  }
  if (argv(ctx)[1]) big5case(static_cast<char*>(argv(ctx)[1]), true);
  std::string name = argtext(ctx, 1);
  if (name.empty()) return report(ctx, TVM_BADARG, "ARRAY");
  if (name[0] == '@' || name[0] == '%') {   // a local or temporary
    return report(ctx, TVM_NOTARRAY, name);
  }
  Memvar* m = memvarof(ctx);
  int32_t pos = memvarfind(m, name);
  if (!pos) {
    // A new variable goes in at the end of the value array, whose current count is its position.
    pos = int32_t(arraycount(m->values));
    memvarset(ctx, pos, name.c_str(), nullptr, 'U');
    if (memvarfind(m, name) != pos) return;   // the store is full (reported)
  }
  Array* a = arraynew();
  arrayadopt(ctx, m->values, pos, a);
  // Three elements means growing to index 2; n below 1 leaves the array empty.
  if (n >= 1) arraygrow(ctx, a, n - 1);
  if (ctx->argc >= 3 && n >= 1) {
    long k = whole(ctx, 3);
    for (long i = 0; i < n; i++) {
      Array* inner = arraynew();
      arrayadopt(ctx, a, i, inner);
      if (k >= 1) arraygrow(ctx, inner, std::min(k, long(ARRAYMAX)) - 1);
    }
  }
}

void h_aread(THREADCTX* ctx) {
  char t = argt(ctx, 1);
  long i = whole(ctx, 2);
  Array* a = arrayarg(ctx, 1);
  if (a && i != 0) {
    long k = i - 1;
    if (ctx->argc >= 3) {
      long j = whole(ctx, 3);
      Array* inner = arraynest(a, k);
      if (!inner || j == 0) return report(ctx, TVM_NOTARRAY, "NEST ARRAY READ");
      a = inner;
      k = j - 1;
    }
    return membuffset(ctx, arraytype(a, k), arrayvalue(a, k), ctx->resultslot);
  }
  if ((t == 'a' || t == 'P') && i != 0) {
    // The record's first byte is its type: after "C" comes the text, otherwise the bytes of a
    // handle. No record gives handle 0.
    const char* rec = TV_CALL(ctx, hostmember)(ctx, handle(ctx, 1), Key(i - 1).b);
    if (rec && rec[0] == 'C') return setresult(ctx, rec + 1, 'C');
    TVHANDLE h = 0;
    // Copied bytewise because the handle starts one byte into the record and may be unaligned.
    if (rec) std::memcpy(&h, rec + 1, sizeof h);
    return membuffset(ctx, 'P', reinterpret_cast<void*>(h), ctx->resultslot);
  }
  report(ctx, TVM_NOTARRAY, "ARRAY READ");
}

void h_aset(THREADCTX* ctx) {
  long i = whole(ctx, 2);
  Array* a = arrayarg(ctx, 1);
  // The value is the last argument: third for a plain element, fourth when the third is the inner
  // element number.
  int vi = ctx->argc >= 4 ? 4 : 3;
  if (a && i != 0 && ctx->argc >= 3) {
    long k = i - 1;
    if (k < 0) return report(ctx, TVM_NOTARRAY, "ARRAY SET");
    if (ctx->argc >= 4) {
      // An undefined element turns into a nested array on its first nested write; one holding a
      // plain value is refused below.
      if (arraytype(a, k) == 'U' && k <= ARRAYMAX) arrayadopt(ctx, a, k, arraynew());
      Array* inner = arraynest(a, k);
      long j = whole(ctx, 3);
      if (!inner || j == 0) return report(ctx, TVM_NOTARRAY, "NEST ARRAY SET");
      a = inner;
      k = j - 1;
    }
    // Tested again because k may now come from the inner number: j of -1 gives -2.
    if (k < 0) return report(ctx, TVM_NOTARRAY, "ARRAY SET");
    return arrayset(ctx, a, k, argt(ctx, vi), argv(ctx)[vi]);
  }
  if (argt(ctx, 1) == 'a' && i != 0 && ctx->argc >= 3)
    return hostset(ctx, handle(ctx, 1), i - 1, argt(ctx, 3), argv(ctx)[3]);
  report(ctx, TVM_NOTARRAY, "ARRAY SET");
}

void h_ains(THREADCTX* ctx) {
  char t = argt(ctx, 1);
  Array* a = t == 'A' ? static_cast<Array*>(argv(ctx)[1]) : nullptr;
  if (!a && t != 'a') return report(ctx, TVM_NOTARRAY, "AINS");
  long i = whole(ctx, 2);
  // For an engine array of 3, i becomes 4 and p 3, which appends.
  if (i == 0) i = a ? arraycount(a) + 1 : hostcount(ctx, handle(ctx, 1));
  long p = i - 1;
  if (!a) return TV_CALL(ctx, hostiteminsert)(ctx, handle(ctx, 1), int32_t(p));
  if (ctx->argc < 3) return arrayinsert(ctx, a, p);
  Array* inner = arraynest(a, p);
  if (!inner) return report(ctx, TVM_NOTARRAY, "NEST AINS");
  long j = whole(ctx, 3);
  if (j == 0) j = arraycount(inner) + 1;
  arrayinsert(ctx, inner, j - 1);
}

void h_adel(THREADCTX* ctx) {
  char t = argt(ctx, 1);
  Array* a = t == 'A' ? static_cast<Array*>(argv(ctx)[1]) : nullptr;
  long i = whole(ctx, 2);
  if (ctx->argc < 2 || (!a && t != 'a') || i == 0) return report(ctx, TVM_NOTARRAY, "ADEL");
  if (ctx->argc < 4 || !a) {
    // A missing count deletes one element, while an explicit 0 on an engine array deletes to the
    // end.
    long n = whole(ctx, 3, 1);
    if (!a) return TV_CALL(ctx, hostitemdelete)(ctx, handle(ctx, 1), int32_t(i - 1), int32_t(n));
    return arraydelete(a, i - 1, n);
  }
  Array* inner = arraynest(a, i - 1);
  long j = whole(ctx, 3);
  if (!inner || j == 0) return report(ctx, TVM_NOTARRAY, "NEST AINS");
  arraydelete(inner, j - 1, whole(ctx, 4));
}

void h_afill(THREADCTX* ctx) {
  char t = argt(ctx, 1);
  Array* a = t == 'A' ? static_cast<Array*>(argv(ctx)[1]) : nullptr;
  long start = whole(ctx, 3, 1);
  if ((!a && t != 'a') || start == 0) return report(ctx, TVM_NOTARRAY, "AFILL()");
  // The end is fixed before the loop, so filling never lengthens the array.
  long end = a ? arraycount(a) : hostcount(ctx, handle(ctx, 1));
  long count = ctx->argc >= 4 ? whole(ctx, 4) : end;
  char vt = argt(ctx, 2);
  const void* v = ctx->argc >= 2 ? argv(ctx)[2] : nullptr;
  // Places before the first element use up the count: start -1 with count 4 skips two and fills
  // elements 1 and 2.
  for (long p = start - 1, done = 0; p < end && done < count; p++, done++) {
    if (p < 0) continue;
    if (!a) {
      hostset(ctx, handle(ctx, 1), p, vt, v);
    } else if (Array* inner = arraynest(a, p)) {
      // A nested array is filled throughout but counts as one element.
      for (long k = 0; k < arraycount(inner); k++) arrayset(ctx, inner, k, vt, v);
    } else {
      arrayset(ctx, a, p, vt, v);
    }
  }
}

void h_mtoa(THREADCTX* ctx) {
  char t = argt(ctx, 2);
  if (ctx->argc < 2 || argt(ctx, 1) != 'C' || (t != 'A' && t != 'a')) {
    return report(ctx, TVM_NOTARRAY, "MTOA()");
  }
  std::vector<std::string> lines = textsplitlines(argtext(ctx, 1), 512);
  if (t == 'A') {
    Array* a = static_cast<Array*>(argv(ctx)[2]);
    arraydelete(a, 0, 0);
    // Stops after index ARRAYMAX; further lines are dropped and reported.
    for (size_t i = 0; i < lines.size() && i <= size_t(ARRAYMAX); i++) arraysetstr(ctx, a, long(i), lines[i].c_str());
    if (lines.size() > size_t(ARRAYMAX) + 1) report(ctx, TVM_TOOLONG, "ARRAY");
    return;
  }
  TVHANDLE h = handle(ctx, 2);
  TV_CALL(ctx, hostitemdelete)(ctx, h, 0, hostcount(ctx, h));
  for (size_t i = 0; i < lines.size(); i++) TV_CALL(ctx, hostitemset)(ctx, h, Key(long(i)).b, lines[i].c_str());
}

// ATOM: the element texts, each followed by CR LF (an element without a text gives none).
void h_atom(THREADCTX* ctx) {
  char t = argt(ctx, 1);
  if (t != 'A' && t != 'a') return report(ctx, TVM_NOTARRAY, "ATOM()");
  std::string out;
  if (t == 'A') {
    Array* a = static_cast<Array*>(argv(ctx)[1]);
    for (long i = 0; i < arraycount(a); i++) {
      char et = arraytype(a, i);
      if (et == 'C' || et == 'D') out += arraytext(a, i);   // a handle's word is no text
      out += "\r\n";
    }
  } else {
    TVHANDLE h = handle(ctx, 1);
    for (long i = 0, n = hostcount(ctx, h); i < n; i++) {
      const char* rec = TV_CALL(ctx, hostmember)(ctx, h, Key(i).b);
      if (rec && rec[0] == 'C') out += rec + 1;   // a handle's bytes are no text
      out += "\r\n";
    }
  }
  // Text over the limit is not cut: the fault is reported and the result is empty.
  if (out.size() > size_t(TEXTMAX)) {
    report(ctx, TVM_TOOLONG, "ATOM()");
    out.clear();
  }
  setresult(ctx, out.c_str(), 'C');
}

}  // namespace tv
