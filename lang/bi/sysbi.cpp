// System built-ins without windows: OS answers the system kind, WMESSAGE works the message
// windows, WQUIT ends the program after the exit question. Logging the user off the desktop
// has no counterpart here: WQUIT's modes 1 to 3 end the program as the others do.
#include "lang/bi/sysbi.h"

#include "langcore/msgno.h"
#include "lang/appexit.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/keyword.h"

namespace {

void bios() { resultnum(2); }

// WMESSAGE(value, text, number, number): the message windows, as MESSAGE2 works them.
void biwmessage() {
  int32_t value = 0, total = -1, fourth = -1;
  const char* text = nullptr;
  if (!argint(1, value) || !argstr(2, text, nullptr) || !argint(3, total, -1) || !argint(4, fourth, -1)) return;
  msgwindow(value, text, total, 1);
}

void biwquit() {
  int32_t mode = 0;
  if (!argint(1, mode, 0)) return;
  if (suremsg(MSG_EXIT, 0, "") != 1) return;
  appexit(0);
}

}  // namespace

void sysbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"OS", bios}, {"WMESSAGE", biwmessage}, {"WQUIT", biwquit}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
