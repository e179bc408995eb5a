// The generator's process-wide cells (one instance, gen; the designers' own in generator/tabdef.h, the debugger's in generator/debugger.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ctype.h"

// A return point: where a window of the generator stood when the generator unwound to run the
// application (a menu's item, a text window's line and text, a catalogue browse's module key).
struct GENMARK {
  int item = 0;
  CTYPE* text = nullptr;   // not owned
  std::string key;
};

struct GENSTATE {
  bool running = false;          // set while the generator's entry runs
  bool syshlpopened = false;     // the entry opened SYSHLP.DBF in area 52
  std::vector<GENMARK> marks;    // return points, the newest first
  std::vector<std::string> areamap;   // the program call list's work-area lines (GENSTAT)
};
extern GENSTATE gen;

// Back to the start-up values (tests).
void genstatereset();
