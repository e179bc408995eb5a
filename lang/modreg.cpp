// The open-module registry over the variable pool's open-module lists.
#include "lang/modreg.h"

#include <cstring>

#include "lang/intp.h"
#include "lang/memvar.h"

MODWINCLOSE modwinclose = nullptr;

void moduleregister(const char* key, void* object, bool kept) {
  uint32_t n = memvar.modnames.count;
  if (kept && key && memvar.modobjects.count == n && memvar.modextras.count == n) {
    arraypush(memvar.modnames, 'P', reinterpret_cast<uintptr_t>(key));
    arraypush(memvar.modobjects, 'P', reinterpret_cast<uintptr_t>(object));
    arraypush(memvar.modextras, 'I', 0);
    return;
  }
  if (kept && key) arraysetptr(memvar.modnames, key, n);
  else arraysetstr(memvar.modnames, key ? key : "", n);
  arraysetptr(memvar.modobjects, static_cast<const char*>(object), n);
  arraysetint(memvar.modextras, 0, n);
}

int32_t modulefind(const char* key) {
  if (!key) return -1;
  for (uint32_t i = memvar.modnames.count; i-- > 0;)
    if (std::strcmp(arraytext(memvar.modnames, i), key) == 0) return int32_t(i);
  return -1;
}

void moduleclose(const char* key, int /*count*/, const char* /*procedure*/) {
  int32_t i = modulefind(key);
  if (i >= 0) modulecloseat(i, key);
}

namespace {

// key begins with the four bytes of kind ("INT." ...); no byte past key's end is read.
bool kindis(const char* key, const char* kind) {
  for (int k = 0; k < 4; k++)
    if (key[k] != kind[k]) return false;
  return true;
}

}  // namespace

void modulecloseat(int32_t i, const char* key) {
  void* object = const_cast<void*>(arrayelem(memvar.modobjects, uint32_t(i)));
  INTP* p = nullptr;
  if (kindis(key, "SCR.") || kindis(key, "TAB.")) {
    if (modwinclose) modwinclose(key, uint32_t(i));
  } else if (kindis(key, "INT.") && object) {
    p = static_cast<INTP*>(object);
    intpleave(p);
  }
  // leaving released the entries above its base: remove this one only when it is still there
  const char* name = uint32_t(i) < memvar.modnames.count ? arraytext(memvar.modnames, uint32_t(i)) : nullptr;
  if (name && arrayelem(memvar.modobjects, uint32_t(i)) == object &&
      (name == key || std::strcmp(name, key) == 0)) {
    arraydelete(memvar.modnames, uint32_t(i), 1);
    arraydelete(memvar.modobjects, uint32_t(i), 1);
    arraydelete(memvar.modextras, uint32_t(i), 1);
  }
  intpfree(p);   // its key may stand in the entry until here
}
