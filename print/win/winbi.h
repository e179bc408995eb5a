// The application built-ins that work on windows, and one installer for them and for the value,
// data, system and help built-ins of kst_print.
#pragma once
#include <string>

// What later pieces serve the built-ins here (null until they are installed).
struct APPWINHOOKS {
  // The colour chooser of GETCOLOR and GETCOLORN: mode 0 picks a colour set, 1 a colour
  // definition; the picked value as text, empty after Esc. Null: message 79 "COLORDEFEDIT" and
  // nothing picked.
  std::string (*colordefedit)(int mode) = nullptr;
  // The generator's quick windows of a work area (UICHECK): false when the area has none;
  // else whether they record index tags, a form window, a browse window, a report module and a
  // label report module.
  struct QUICKINFO {
    bool tags = false, form = false, browse = false, report = false, label = false;
  };
  bool (*quickinfo)(int area, QUICKINFO& out) = nullptr;
};
extern APPWINHOOKS appwinhooks;

// Binds the window, chooser, calculator and calendar, clipboard and media built-ins, and those
// of kst_print (values, data, system, help), to their keyword rows.
void appwininstall();

// Each group's own binding (appwininstall calls them all).
void winbiinstall();      // CHANGE DEL GETNAME LASTMODULE FILEEDIT COLORDSP WBOXHANDLE WCURSOR
                          // SETESC UICHECK WHLP
void choosebiinstall();   // GETCOLOR GETCOLORN GETFONT GETFILE WDIR
void calcinstall();       // CALCULATOR CALENDAR
void clipbiinstall();     // WCLIPREAD WCLIPWRITE WSCRSEND WPLAY
