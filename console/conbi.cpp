// Console built-ins that programs read keys and clear the screen with: INKEY, LASTKEY and CLEAR.
#include "console/conbi.h"

#include "console/keys.h"
#include "console/output.h"
#include "lang/keyword.h"

namespace {

// INKEY([wait]): getkey(wait); without an argument it does not wait (0 when no key is there).
void biinkey() {
  int wait = callframe.argc >= 1 && argtype(1) == 'N' ? int(argnum(1)) : -1;
  double k = getkey(wait);
  setresult(&k, 'N');
}

void bilastkey() {
  double k = keys.lastkey;
  setresult(&k, 'N');
}

// CLEAR([top, left, bottom, right]): without arguments rows 0 to 24, columns 0 to 79.
void biclear() {
  if (callframe.argc == 0) clearregion(0, 0, 24, 79);
  else clearregion(int(argnum(1)), int(argnum(2)), int(argnum(3)), int(argnum(4)));
}

}  // namespace

void conbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"INKEY", biinkey}, {"LASTKEY", bilastkey}, {"CLEAR", biclear}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
