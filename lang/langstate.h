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

void langreset();                // back to the start-up values
const char* curmodname();        // the running module's key, "" when none
bool stepstopped();              // either step counter has reached STEPSTOP
void stepstopall();              // both step counters to STEPSTOP
