// The pop-up calculator and calendar: CALCULATOR and CALENDAR run their own key loop on the
// screen modules SCR.CALCUTOR and SCR.CALENDAR of the catalogue. Run from a hot key pressed
// while input was edited, Enter types the result into it (the pending keyboard text).
#pragma once
#include <string>

#include "langcore/dates.h"

// What the tools keep between calls.
struct CALCSTATE {
  std::string acc;          // the calculator's accumulator text (empty before the first use)
  double memory = 0;        // its memory register
  DTYPE date = dateblank(); // the calendar's date (blank: today at the next call)
};
extern CALCSTATE calcstate;

constexpr int CALCWIDTH = 18;   // the display's characters

// The display text of a number: STR(x, 26, 8) cut to 18 characters right-aligned, the trailing
// zeros of the decimals (and a point left alone) dropped; "ERROR" and 13 blanks on overflow.
std::string calcdisplay(double x);

// Runs the calculator; the calendar. Nothing when the module is missing (the loader's message).
void calculatorrun();
void calendarrun();
