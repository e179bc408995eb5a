// Memory-variable arrays: ARRAY makes a variable an array, AREAD and ASET read and write an
// element (from 1), AINS, ADEL and AFILL insert, remove and fill elements. A bad array or
// element number is message 75, shown only while the error display switch is on; the call
// then does nothing.
#include <cstring>
#include <string>

#include "core/array.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"

namespace {

constexpr int64_t ARRAYMAX = ARRAYSELF;   // elements an array may have

// The call gives no value (the result slot is cleared only once the arguments are used: a
// nested call's value may live there).
void novalue() { setresult(nullptr, 'U'); }

void refuse(const char* what) {
  if (lang.errordisplay) errorreport(MSG_BADELEMENT, what);
  novalue();
}

// Argument 1 as an array and argument k as an element number (not 0 when need is set; else
// 0 when missing). A number of another type is a bad argument (121), reported by argint.
bool target(const char* what, uint32_t k, ARRAY*& a, int32_t& i, bool need) {
  a = argarray(1);
  if (!a) {
    refuse(what);
    return false;
  }
  if (need ? !argint(k, i) : !argint(k, i, 0)) return false;
  if (need && i == 0) {
    refuse(what);
    return false;
  }
  return true;
}

// Stores argument k's value into slot i with its type: "A" makes the slot a list (an empty one
// unless it held one), a type without a value of its own leaves the slot unassigned.
void store(ARRAY& a, uint32_t i, uint32_t k) {
  char t = argtype(k);
  const void* v = callframe.argv[k];
  switch (t) {
    case 'C': case 'P': {
      std::string copy(static_cast<const char*>(v));   // the text may live in this list
      arraysetstr(a, copy.c_str(), i);
      return;
    }
    case 'D': case 'L': case 'N': case 'A': arrayset(a, t, v, i); return;
    default: arrayset(a, 'U', nullptr, i); return;
  }
}

}  // namespace

void biarray() {
  if (argtype(1) != 'C' && argtype(1) != 'P') return novalue();   // no name: nothing to do
  char* name = static_cast<char*>(callframe.argv[1]);
  if (!*name) return novalue();
  int64_t n;
  if (!argsize(2, n, 0)) return;
  if (n > ARRAYMAX) {
    argoverlimit();
    return;
  }
  std::string key(name);
  for (size_t k = 0; k < key.size(); k++) {   // upper-cased, Big5 characters kept whole
    if (static_cast<unsigned char>(key[k]) >= 0x80) k++;
    else if (key[k] >= 'a' && key[k] <= 'z') key[k] = char(key[k] - 'a' + 'A');
  }
  if (argtype(1) == 'C' && key != name) std::memcpy(name, key.data(), key.size());   // in place
  uint8_t shown = lang.errordisplay;
  lang.errordisplay = 0;
  int32_t pos = varresolve(key.c_str());
  lang.errordisplay = shown;
  if (pos < 0) {
    refuse(key.c_str());
    return;
  }
  if (pos == 0) pos = memvarcount();
  memvarset(pos, key.c_str(), nullptr, 'U');   // the old value goes
  memvarset(pos, key.c_str(), nullptr, 'A');
  arrayinit(arraynest(memvar.values, uint32_t(pos)), n > 0 ? uint32_t(n) : 0);
  novalue();
}

void biaread() {
  ARRAY* a;
  int32_t i;
  if (!target("AREAD", 2, a, i, true)) return;
  uint32_t slot = i > 0 ? uint32_t(i - 1) : a->count;   // a negative number reads past the end
  char t = arraytype(*a, slot);
  const void* v = arrayelem(*a, slot);
  switch (t) {
    case 'C': case 'P': setresult(arraytext(*a, slot), 'C'); return;
    case 'D': case 'L': case 'N': setresult(v, t); return;
    case 'A': setresult(v, 'A'); return;
    case 'I': resultnum(arrayint(*a, slot)); return;
    default: setresult(nullptr, 'U'); return;
  }
}

void biaset() {
  ARRAY* a = argarray(1);
  int64_t i;
  if (!a) {
    refuse("ASET");
    return;
  }
  if (!argsize(2, i)) return;
  if (i <= 0) {
    refuse("ASET");
    return;
  }
  if (i > ARRAYMAX) {
    argoverlimit();
    return;
  }
  store(*a, uint32_t(i - 1), 3);
  novalue();
}

void biains() {
  ARRAY* a;
  int32_t i;
  if (!target("AINS", 2, a, i, false)) return;
  if (i == 0) i = int32_t(a->count) + 1;
  if (i > 0 && int64_t(a->count) < ARRAYMAX) arrayinsert(*a, uint32_t(i - 1));
  novalue();
}

void biadel() {
  ARRAY* a;
  int32_t i, n;
  if (!target("ADEL", 2, a, i, true)) return;
  if (!argint(3, n, 1)) return;
  if (i > 0 && n >= 0) arraydelete(*a, uint32_t(i - 1), uint32_t(n));
  novalue();
}

void biafill() {
  ARRAY* a = argarray(1);
  if (!a) {
    refuse("AFILL()");
    return;
  }
  int32_t first, n;
  if (!argint(3, first, 1) || !argint(4, n, int32_t(a->count))) return;
  if (first == 0) {
    refuse("AFILL()");
    return;
  }
  if (first > 0)
    for (uint32_t k = uint32_t(first - 1); k < a->count && n > 0; k++, n--) store(*a, k, 2);
  novalue();
}
