// Colour codes: specification texts ("W+/B,N/W") into the colour word and back, numbered
// colour settings, and the palette colours of the current pairs.
#pragma once
#include <cstdint>

#include "core/ctype.h"
#include "platform/pwin.h"

int colorcode(const char* text, int which);   // which 1 foreground, 2 background
const char* colorname(int code);              // three characters of entry code ("W+ ")
CTYPE setcolor(const char* spec);             // answers the former specification (15 characters)
int setcolorno(int n);                        // answers the former setting number
PCOLOR stdfgcolor();
PCOLOR stdbgcolor();
PCOLOR enhfgcolor();
PCOLOR enhbgcolor();
PCOLOR curfgcolor();   // the pair STD_MODE chooses: 0 standard, otherwise enhanced
PCOLOR curbgcolor();
PCOLOR palettecolor(int index);
