// Dates in their layouts as text values (langcore/dates.h has the rules).
#pragma once
#include "core/ctype.h"
#include "langcore/dates.h"

CTYPE datetotext(const char* text, int mode, const CORESET& set = coreset);   // DTOC
CTYPE datedisplay(const char* text, const CORESET& set = coreset);            // mode 0
