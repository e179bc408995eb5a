// Message seam of the bottom layers: numbered program messages go to one reporter.
// The language layer installs the real error reporter; until then the default records the
// last message (number and short text) for callers and tests, and ends the program for the
// fatal numbers 70 and 111.
#pragma once
#include <string>

using ERRORHOOK = void (*)(int num, const char* text);

void errorreport(int num, const char* text);   // reports message num with an optional short text
ERRORHOOK errorhook(ERRORHOOK hook);            // installs a reporter, returns the previous one

struct REPORTLOG {        // what the default reporter keeps
  int count = 0;          // messages reported since the last reset
  int num = 0;            // the last message number
  std::string text;       // its short text
};
REPORTLOG& reportlog();
void reportlogreset();
