// The one instance of the shared interpreter state.
#include "lang/langstate.h"

LANGSTATE lang;

void langreset() { lang = LANGSTATE(); }

const char* curmodname() { return lang.modname.c_str(); }

bool stepstopped() { return lang.modstep >= STEPSTOP || lang.exprstep >= STEPSTOP; }

void stepstopall() {
  lang.modstep = STEPSTOP;
  lang.exprstep = STEPSTOP;
}
