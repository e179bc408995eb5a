// Settings the core helpers read: the system variables behind dates, number texts and text
// files. KESTRA keeps one process-wide instance that its system variables write; the script
// engine passes its own per context, so the helpers stay free of hidden state.
#pragma once

// Rules where the script engine's values differ from KESTRA's on purpose (KESTRA's are the
// defaults); each runtime passes its own inside its CORESET.
struct VALRULES {
  // Day numbers: KESTRA's floor((year - 1) * 365.25) + day of the year, which skips a number
  // after 31 December of 1900, 2100 ...; or the engine's, which run without gaps.
  bool daysgapless = false;
  // Two-digit years: 19yy above CENTURY (KESTRA), or from CENTURY up (the engine).
  bool pivotfrom = false;
  // PICTURE: KESTRA's editing functions "@E" "@M" "@P" "@V" "@W" (the engine has none).
  bool editfunctions = true;
  // PICTURE: "@Nw.0" keeps its point with no decimals after it (the engine) or has none.
  bool npointzero = false;
  // PICTURE: "@C" shows a negative number without its minus, as "@Y" does (the engine).
  bool csignless = false;
  // PICTURE: a "!", "L" or "Y" place past the value's end is a blank (the engine) or ends the
  // text there.
  bool convertblank = false;
};
constexpr VALRULES ENGINERULES{true, true, false, true, true, true};

struct CORESET {
  int datetype = 1;       // DATE_TYPE: display layout of dates, 1 to 8
  int century = 30;       // CENTURY: two-digit years above it are 19yy, else 20yy
  int decimals = 8;       // DECIMAL: decimals of STR() with width 0
  bool bell = true;       // BELL_SWT
  int edittabsize = 8;    // EDIT_TAB_SIZE: blanks per TAB when lines are expanded
  int ffcode = 12;        // REP_FF_CODE: the form-feed code of report text
  VALRULES rules;         // KESTRA's
};

extern CORESET coreset;   // KESTRA's settings
