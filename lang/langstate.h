// Interpreter state shared by the language core: the two step counters, the operation in
// progress (errorcontext), the error display switch, the running module's name and ERRORLEVEL.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t STEPSTOP = 65530;   // a step counter at or above it stops the run

// errorcontext codes: the tag errorreport puts before its short text.
enum : uint8_t {
  CTX_NONE = 0,
  CTX_RELA = 1,    // "<RELA>"
  CTX_TOSUB = 2,   // "<TOSUB>"
  CTX_POST = 3,    // "<POST>"
  CTX_REPL = 4,    // "<REPL>"
  CTX_SYS = 5,     // "<SYS>"
  CTX_MENU = 6,    // "<MENU>"
  CTX_RUN = 7,     // "<RUN>"
  CTX_RSCR = 8,    // "<RSCR>"
  CTX_PWHIL = 9,   // "<PWHIL>"
};

struct LANGSTATE {
  int32_t modstep = 0;          // module step counter: index of the running statement
  int32_t exprstep = 0;         // expression step counter: index of the running step
  uint8_t errorcontext = CTX_NONE;
  uint8_t errordisplay = 1;     // error display switch: 0 keeps messages 75, 79, 82 ... quiet
  std::string modname;          // key of the running module ("INT.MAIN"), empty when none
  int errorlevel = 0;           // ERRORLEVEL: the program's exit code
};

extern LANGSTATE lang;

// What kind of step list is being processed (set by the runner doing the work, put back when it
// ends): 0 program statements, 1 screen items, 2 browse cells, 3 report bands, 4 batch steps,
// 5 relation and dictionary rules of a table.
enum : uint8_t { RUN_PROGRAM = 0, RUN_SCREEN = 1, RUN_BROWSE = 2, RUN_REPORT = 3, RUN_BATCH = 4, RUN_RULES = 5 };
extern uint8_t runkind;

// runkind set for a scope and put back at its end.
struct RUNKIND {
  uint8_t keep;
  explicit RUNKIND(uint8_t kind) : keep(runkind) { runkind = kind; }
  ~RUNKIND() { runkind = keep; }
  RUNKIND(const RUNKIND&) = delete;
  RUNKIND& operator=(const RUNKIND&) = delete;
};

// The module step counter holds step (a screen item, browse cell or report row) for a scope, so
// that an error names it; put back at the end unless a stop reached it. Nothing changes while
// the run is already stopped.
struct STEPAT {
  int32_t keep;
  explicit STEPAT(int32_t step);
  ~STEPAT();
  STEPAT(const STEPAT&) = delete;
  STEPAT& operator=(const STEPAT&) = delete;
};

// The current window as the open-module lists hold it (the console installs it; null: no
// window is current, and no screen or browse module is in context).
extern const void* (*curwindowobject)();

void langreset();                // back to the start-up values
// The key of the module in context, "" when none: while rules run "DBF." and the current area's
// alias; else the innermost open module that fits runkind (a program, the module of the
// current window, a report, a batch job). Valid until the next call.
const char* curmodname();
// Before step (an item, cell, band row, batch step or rule index) of a step list other than a
// program: the debugger, in step mode or when step is the break row; the module step counter
// holds step meanwhile.
void debugbefore(int32_t step);
bool stepstopped();              // either step counter has reached STEPSTOP
void stepstopall();              // both step counters to STEPSTOP
