// What the window built-ins of this folder need of later pieces (their rows are bound by
// appbiinstall, appbi/appbi.h).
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
