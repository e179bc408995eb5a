/*
 * Holds the generator's single shared state and resets it by assigning a fresh GENSTATE.
 */
#include "generator/genstate.h"

GENSTATE gen;

void genstatereset() { gen = GENSTATE(); }
