// Settings the core helpers read: the system variables behind dates, number texts and text
// files. KESTRA keeps one process-wide instance that its system variables write; the script
// engine passes its own per context, so the helpers stay free of hidden state.
#pragma once

struct CORESET {
  int datetype = 1;       // DATE_TYPE: display layout of dates, 1 to 8
  int century = 30;       // CENTURY: two-digit years above it are 19yy, else 20yy
  int decimals = 8;       // DECIMAL: decimals of STR() with width 0
  bool bell = true;       // BELL_SWT
  int edittabsize = 8;    // EDIT_TAB_SIZE: blanks per TAB when lines are expanded
  int ffcode = 12;        // REP_FF_CODE: the form-feed code of report text
};

extern CORESET coreset;   // KESTRA's settings
