// The key macro file: replayed without waiting until its last record, each record read as the
// next key or mouse event.
#include <cstddef>
#include <cstdint>

#include "console/keys.h"
#include "console/winstate.h"
#include "core/report.h"
#include "fuzz/fuzzfile.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "platform/pwin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pfuiheadless();
  winstatereset();
  sysvarreset();
  sysvar.sleep = 0;   // the headless backend would sleep a millisecond a look
  hlreset();
  pmsgclear();
  keysreset();
  std::string path = fuzzwrite("KEYS.MAC", data, size);
  if (!keymacroword(("AR:" + path + ",0").c_str()) || keymacroopen() != 0) std::abort();
  for (size_t i = 0; i <= size / 2; ++i) getkey(-1);
  keymacroclose();
  keysreset();
  reportlogreset();
  return 0;
}
