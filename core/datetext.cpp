// Date layouts as KESTRA's text values.
#include "core/datetext.h"

CTYPE datetotext(const char* text, int mode, const CORESET& set) {
  char out[DATETEXTMAX + 1];
  datelayout(out, text, mode, set);
  return ctypenew(out);
}

CTYPE datedisplay(const char* text, const CORESET& set) { return datetotext(text, 0, set); }
