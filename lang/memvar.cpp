// The variable pool: memory variables, name resolution, positions, module release and field
// values by name.
#include "lang/memvar.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ctext.h"
#include "langcore/dates.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/bi/bi_sys.h"
#include "lang/getlist.h"
#include "lang/langstate.h"
#include "lang/modreg.h"
#include "table/cur.h"

MEMVAR memvar;

namespace {

[[maybe_unused]] const bool g_started = (memvarinit(), true);   // the pool exists from start-up

// The entry text of a name: cut to 10, blank-padded, then ",".
void entryof(const char* name, char* out) {
  int k = 0;
  if (name)
    for (; k < MEMNAMEW && name[k]; k++) out[k] = name[k];
  for (; k < MEMNAMEW; k++) out[k] = ' ';
  out[MEMNAMEW] = ',';
}

void* emptyvalue() { return const_cast<char*>(emptytext); }

// A field's value from fieldvalue into the next free slot; its position.
int32_t fieldslot(const char* name, char* v, int n, char type) {
  int32_t slot = memvar.slots.nextfree;
  switch (type) {
    case 'C': membuffset('C', v, slot, uint32_t(n)); break;
    case 'N': case 'F': {
      double x = v ? strtodn(v, n) : 0;
      membuffset('N', &x, slot);
      break;
    }
    case 'D': membuffset('D', v, slot); break;
    case 'L': membuffset('L', v, slot); break;
    case 'M': {
      if (v && n > 0) {   // the block is ours: the slot takes it over
        v = static_cast<char*>(memresize(v, size_t(n) + 1));
        v[n] = 0;
        membuffset('M', v, slot, uint32_t(n));
      } else {
        memfree(v);
        membuffset('M', nullptr, slot);
      }
      break;
    }
    case 'B':
      membuffset('B', nullptr, slot);
      std::memset(memvar.binname, 0, sizeof memvar.binname);
      std::memcpy(memvar.binname, name, strnlen(name, MEMNAMEW));
      break;
    default: membuffset(type, nullptr, slot); break;
  }
  return -slot;
}

// Number cells of released variables, taken again by the next new number variable (a call's
// parameters): no allocation per call. A plain array: never destroyed, so never a leak.
constexpr int NUMCELLS = 64;
void* numcells[NUMCELLS];
int numcellcount = 0;

// "@n": the number after "@", or -1 when none follows.
int32_t markoffset(const char* name) {
  int n = 0;
  return digitsread(name + 1, &n) > 0 ? n : -1;
}

}  // namespace

void memvarinit() {
  ctypeset(memvar.names, "__null    ,");
  arrayinit(memvar.values, 1);
  memvar.mark = 0;
  memvar.releasemark = 1;
  arrayinit(memvar.modnames, 0);
  arrayinit(memvar.modobjects, 0);
  arrayinit(memvar.modextras, 0);
  arrayinit(memvar.layoutkeys, 0);
  arrayinit(memvar.layouts, 0);
  memvar.stackbase = 0;
  getlistfree(memvar.getlist);
  memvar.breakline = -1;
  memvar.breakoffset = -1;
  memvar.breakrow = -1;
  ctypefree(memvar.breakmodule);
  memvar.keepopen = 0;
  memvar.binname[0] = 0;
  memvar.namegen++;
  membuffreset();
}

int32_t memvarcount() { return int32_t(memvar.values.count); }

CTYPE memvarname(int32_t pos) {
  if (pos <= 0 || pos >= memvarcount()) return CTYPE();
  const char* e = memvar.names.text + size_t(pos) * MEMENTRYW;
  int n = MEMNAMEW;
  while (n > 0 && e[n - 1] == ' ') n--;
  return ctypesubstr(e, 1, n);
}

void memvarset(int32_t pos, const char* name, const void* value, char type) {
  if (pos <= 0) return;
  int32_t count = memvarcount();
  if (pos > count) {
    errorreport(MSG_NOROOM, "MEMVAR");
    return;   // only when the reporter did not end the program
  }
  if (pos == count) {
    uint32_t need = uint32_t(count + 1) * MEMENTRYW;
    char* at = memvar.names.text;
    if (at && malloc_usable_size(at) > need) {   // the block a release left: no realloc
      memvar.names.length = need;
      at[need] = 0;
    } else {
      at = ctyperesize(memvar.names, need, false);
    }
    entryof(name, at + size_t(count) * MEMENTRYW);
    memvar.namegen++;
  }
  ARRAY& a = memvar.values;
  const char* v = static_cast<const char*>(value);
  switch (type) {
    case 'C': case 'M': arraysetstr(a, v ? v : "", uint32_t(pos)); return;
    case 'D': {
      DTYPE d = dateblank();
      if (v) std::memcpy(d.d, v, strnlen(v, 8));
      arraysetdate(a, d.d, uint32_t(pos));
      return;
    }
    case 'N': {
      double x = 0;
      if (v) std::memcpy(&x, v, sizeof x);
      if (pos < count && a.types[pos] == 'N' && a.words[pos]) {   // stored in place
        std::memcpy(reinterpret_cast<void*>(a.words[pos]), &x, sizeof x);
        return;
      }
      if (pos == count && numcellcount > 0) {   // a new variable in a released one's cell
        void* cell = numcells[--numcellcount];
        std::memcpy(cell, &x, sizeof x);
        arraypush(a, 'N', reinterpret_cast<uintptr_t>(cell));
        return;
      }
      arraysetnum(a, x, uint32_t(pos));
      return;
    }
    default: arrayset(a, type, value, uint32_t(pos)); return;
  }
}

int32_t varresolve(const char* name) {
  if (!name) name = "";
  if (name[0] == '@') {
    int32_t n = markoffset(name);
    if (n >= 0 && n < memvarcount() - memvar.mark) return memvar.mark + n;
    if (n >= 0) {   // damaged object text: a local the module's header row never made
      if (lang.errordisplay) errorreport(MSG_NOVAR, name);
      return 0;
    }
  }
  if (name[0] == '%' && name[1] >= '0' && name[1] <= '9' && biseam.reportparam) {
    // a parameter of the running report: its current data row's cell
    std::string cell;
    if (biseam.reportparam(std::atoi(name + 1), cell)) {
      int32_t slot = memvar.slots.nextfree;
      membuffset('C', cell.c_str(), slot, uint32_t(cell.size()));
      return -slot;
    }
  }
  if (*name) {
    char* v = nullptr;
    char type = 'U';
    int n = fieldvalue(name, &v, &type);
    if (type != 'U') return fieldslot(name, v, n, type);
  }
  if (int32_t i = memvarfind(name)) return i;
  if (lang.errordisplay) errorreport(MSG_NOVAR, name);
  return 0;
}

int32_t memvarfind(const char* name) {
  char key[MEMENTRYW];
  entryof(name, key);
  for (int32_t i = memvarcount() - 1; i > 0; i--)
    if (std::memcmp(memvar.names.text + size_t(i) * MEMENTRYW, key, MEMENTRYW) == 0) return i;
  return 0;
}

char varvalue(int32_t pos, void** value) {
  if (pos <= 0) {
    *value = membuffvalue(-pos);
    return membufftype(-pos);
  }
  const ARRAY& a = memvar.values;
  if (pos >= memvarcount()) {
    *value = emptyvalue();
    return 'U';
  }
  char t = arraytype(a, uint32_t(pos));
  if (t >= 'a' && t <= 'z') t = char(t - 'a' + 'A');
  const void* p = arrayelem(a, uint32_t(pos));
  if (t == 'C' || t == 'P') p = arraytext(a, uint32_t(pos));
  *value = p ? const_cast<void*>(p) : emptyvalue();
  return t;
}

void* varset(char type, const void* value, int32_t pos) {
  if (pos > 0) memvarset(pos, "", value, type);
  else membuffset(type, value, -pos);
  void* v = nullptr;
  varvalue(pos, &v);
  return v;
}

void memvarrelease() {
  uint32_t cut = memvar.mark > 0 ? uint32_t(memvar.mark) : 1;
  if (memvar.values.count > cut) {
    memvar.namegen++;
    ARRAY& a = memvar.values;
    for (uint32_t i = cut; i < a.count && numcellcount < NUMCELLS; i++) {
      if (a.types[i] != 'N' || !a.words[i]) continue;
      numcells[numcellcount++] = reinterpret_cast<void*>(a.words[i]);
      a.words[i] = 0;   // kept for the next number variable, not freed
    }
    arraytruncate(memvar.values, cut);
    // the names' block stays as it is: the next call's variables take it again
    if (memvar.names.text && memvar.names.length > cut * MEMENTRYW) {
      memvar.names.length = cut * MEMENTRYW;
      memvar.names.text[memvar.names.length] = 0;
    } else {
      ctyperesize(memvar.names, cut * MEMENTRYW, false);
    }
  }
  membuffclear(memvar.releasemark);
  uint32_t base = memvar.stackbase > 0 ? uint32_t(memvar.stackbase) : 0;
  if (!memvar.keepopen && memvar.modnames.count > base) {
    // the screen and browse windows among them are closed, the newest first
    for (uint32_t i = memvar.modnames.count; modwinclose && i-- > base;) {
      std::string key = arraytext(memvar.modnames, i);
      if (key.rfind("SCR.", 0) != 0 && key.rfind("TAB.", 0) != 0) continue;
      modwinclose(key.c_str(), i);
      arraysetptr(memvar.modobjects, nullptr, i);   // the closes after it never meet the freed window
    }
    arraytruncate(memvar.modnames, base);
    arraytruncate(memvar.modobjects, base);
    arraytruncate(memvar.modextras, base);
  }
}

char fieldstr(const char* name, CTYPE& out) {
  ctypefree(out);
  char* v = nullptr;
  char type = 'U';
  int n = fieldvalue(name, &v, &type);
  if (type == 'U') {
    errorreport(MSG_NOFIELD, name ? name : "");
    return 'U';
  }
  if (type == 'M') {   // handed over, not copied
    if (v && n > 0) {
      out.text = static_cast<char*>(memresize(v, size_t(n) + 1));
      out.text[n] = 0;
      out.length = uint32_t(n);
    } else {
      memfree(v);
    }
    return type;
  }
  if (v && n > 0) {
    char* t = ctyperesize(out, uint32_t(n), false);
    std::memcpy(t, v, size_t(n));
  }
  return type;
}

CTYPE fieldtext(const char* name) {
  CTYPE out;
  fieldstr(name, out);
  return out;
}

std::string fieldbytes(const char* name) {
  char* v = nullptr;
  char type = 'U';
  int n = fieldvalue(name, &v, &type);
  if (type == 'U' || !v) return "";
  std::string out(v, size_t(n > 0 ? n : 0));
  if (type == 'M') memfree(v);
  return out;
}

double fieldnum(const char* name) {
  char* v = nullptr;
  char type = 'U';
  int n = fieldvalue(name, &v, &type);
  if (type == 'U') {
    errorreport(MSG_NOFIELD, name ? name : "");
    return 0;
  }
  double x = v && n > 0 ? strtodn(v, n) : 0;
  if (type == 'M') memfree(v);
  return x;
}
