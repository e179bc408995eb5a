// Typed argument getters and results of the built-ins.
#include "lang/args.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"

namespace {

bool istext(char t) { return t == 'C' || t == 'P'; }

const void* argvalue(uint32_t i) { return callframe.argv[i]; }

}  // namespace

int32_t numtoint(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;   // NaN too
  return static_cast<int32_t>(x);
}

// On success out is not null: a value without a pointer reads as the shared empty text.
bool argstr(uint32_t i, const char*& out) {
  if (!istext(argtype(i))) {
    argbad();
    return false;
  }
  const char* v = static_cast<const char*>(argvalue(i));
  out = v ? v : emptytext;
  return true;
}

// Only a missing argument takes the default, passed on unchanged even if null; a wrong type is
// still reported by the plain getter.
bool argstr(uint32_t i, const char*& out, const char* dflt) {
  if (argtype(i) == 'U') {
    out = dflt;
    return true;
  }
  return argstr(i, out);
}

bool argreal(uint32_t i, double& out) {
  if (argtype(i) != 'N') {
    argbad();
    return false;
  }
  // Copying the bytes asks no double alignment of the value pointer.
  std::memcpy(&out, argvalue(i), sizeof out);
  return true;
}

bool argreal(uint32_t i, double& out, double dflt) {
  if (argtype(i) == 'U') {
    out = dflt;
    return true;
  }
  return argreal(i, out);
}

bool argint(uint32_t i, int32_t& out) {
  double x = 0;
  if (!argreal(i, x)) return false;
  out = numtoint(x);
  return true;
}

bool argint(uint32_t i, int32_t& out, int32_t dflt) {
  if (argtype(i) == 'U') {
    out = dflt;
    return true;
  }
  return argint(i, out);
}

bool argsize(uint32_t i, int64_t& out) {
  double x = 0;
  if (!argreal(i, x)) return false;
  constexpr double most = 9007199254740992.0;   // 2^53
  // Clamping comes before the cast, since converting NaN or an out-of-range double to an integer
  // is undefined. So -2.7 gives -2 and 1e300 gives 9007199254740992.
  out = std::isnan(x) ? 0 : int64_t(std::clamp(std::trunc(x), -most, most));
  return true;
}

bool argsize(uint32_t i, int64_t& out, int64_t dflt) {
  if (argtype(i) == 'U') {
    out = dflt;
    return true;
  }
  return argsize(i, out);
}

// Without dflt, a missing argument falls through to the type check and is reported as bad.
bool argdate(uint32_t i, DTYPE& out, bool dflt) {
  char t = argtype(i);
  if (t == 'U' && dflt) {
    out = dateblank();
    return true;
  }
  if (t != 'D' && !istext(t)) {
    argbad();
    return false;
  }
  const char* v = static_cast<const char*>(argvalue(i));
  out = datecopy(v ? v : emptytext);
  return true;
}

// The letter is checked first, so a text or number pointer is never cast to ARRAY.
ARRAY* argarray(uint32_t i) { return argtype(i) == 'A' ? arrayvalue(callframe.argv[i]) : nullptr; }

ARRAY* arrayvalue(void* v) {
  // an "A" that carries no list of its own points at the shared empty text or a slot cell
  if (!v || v == static_cast<const void*>(emptytext)) return nullptr;
  const auto& cells = memvar.slots.cells;
  auto* c = static_cast<const VALCELL*>(v);
  // Recognises a slot cell by its address lying within the vector's storage; the pointer is not
  // dereferenced.
  if (!cells.empty() && c >= cells.data() && c < cells.data() + cells.size()) return nullptr;
  return static_cast<ARRAY*>(v);
}

// The display switch silences only the message; the empty result is set either way.
void argbad() {
  if (lang.errordisplay) kwbadarg();
  emptyresult();
}

void argoverlimit() {
  std::string name = keywordname(callframe.keyword);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (lang.errordisplay) errorreport(MSG_OVERLIMIT, (name + "()").c_str());
  emptyresult();
}

// Follows the result letter declared for the running call, so a failed built-in still answers with
// its usual type.
void emptyresult() {
  switch (callframe.declared) {
    case 'C': resulttext(""); return;
    case 'N': resultnum(0); return;
    case 'D': resultdate(dateblank()); return;
    case 'L': resultlog(false); return;
    default: setresult(nullptr, 'U'); return;
  }
}

void resulttext(const char* s) { setresult(s ? s : "", 'C'); }

void resultnum(double x) { setresult(&x, 'N'); }

// Logicals travel as the text "T" or "F", not as a bool.
void resultlog(bool b) { setresult(b ? "T" : "F", 'L'); }

void resultdate(const DTYPE& d) { setresult(d.d, 'D'); }

// A "P" text is answered as "C", and an array without a list behind it as no value. For "U" the
// argv entry is not read, as the number may lie past the count.
void resultarg(uint32_t i) {
  char t = argtype(i);
  if (t == 'A') {
    ARRAY* a = argarray(i);
    setresult(a, a ? 'A' : 'U');
    return;
  }
  if (t == 'P') t = 'C';
  setresult(t == 'U' ? nullptr : callframe.argv[i], t);
}
