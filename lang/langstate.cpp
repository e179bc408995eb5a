// The one instance of the shared interpreter state, and the module in context.
#include "lang/langstate.h"

#include <cstring>

#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "table/arealist.h"

LANGSTATE lang;
uint8_t runkind = RUN_PROGRAM;
const void* (*curwindowobject)() = nullptr;

void langreset() { lang = LANGSTATE(); }

namespace {

// Whether the open module at index i fits the kind of work that runs.
bool fits(uint32_t i, const void* window) {
  const char* key = arraytext(memvar.modnames, i);
  switch (runkind) {
    case RUN_SCREEN:
    case RUN_BROWSE:
      return window && arrayelem(memvar.modobjects, i) == window;
    case RUN_REPORT:
      return std::strncmp(key, "REP.", 4) == 0;
    case RUN_BATCH:
      return std::strncmp(key, "BAT.", 4) == 0;
    default:   // a procedure of the running module ("INT.") goes on under the module's name
      return std::strncmp(key, "INT.", 4) == 0 && key[4];
  }
}

}  // namespace

const char* curmodname() {
  static std::string name;
  if (runkind == RUN_RULES) {
    const char* alias = curaliastext();
    name = *alias ? std::string("DBF.") + alias : std::string();
    return name.c_str();
  }
  const void* window = curwindowobject ? curwindowobject() : nullptr;
  uint32_t n = memvar.modnames.count < memvar.modobjects.count ? memvar.modnames.count : memvar.modobjects.count;
  for (uint32_t i = n; i-- > 0;)
    if (fits(i, window)) {
      name = arraytext(memvar.modnames, i);
      return name.c_str();
    }
  // a text run as a program outside any module (an environment file, a one-line program)
  name = runkind == RUN_PROGRAM ? lang.modname : std::string();
  return name.c_str();
}

void debugbefore(int32_t step) {
  if (step < 0 || !errorstate.debugrun || (!intpstate.stepmode && step != memvar.breakrow)) return;
  int32_t keep = lang.modstep;
  lang.modstep = step;
  errorstate.debugrun();
  if (lang.modstep < STEPSTOP) lang.modstep = keep;
}

STEPAT::STEPAT(int32_t step) : keep(lang.modstep) {
  if (lang.modstep < STEPSTOP && step >= 0) lang.modstep = step;
}

STEPAT::~STEPAT() {
  if (lang.modstep < STEPSTOP) lang.modstep = keep;
}

bool stepstopped() { return lang.modstep >= STEPSTOP || lang.exprstep >= STEPSTOP; }

void stepstopall() {
  lang.modstep = STEPSTOP;
  lang.exprstep = STEPSTOP;
}
