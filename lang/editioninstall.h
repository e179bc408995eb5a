// The edition's table layer: traits, the index binding factory and the hooks through which
// the table layer compiles and evaluates filter conditions, keys and rules, reaches the
// language's settings and boxes, and shows progress.
#pragma once
#include "core/array.h"

// "CDX" or "MDX": sets the edition's traits, its index binding factory, the filter compiler,
// the progress window and the index engine's error hook; 0, or -1 for an edition not built in
// (nothing changes then).
int editioninstall(const char* name);
// The MTX edition: its traits, its binding factory, the key and filter compilers.
void mtxbindinstall();
// The filter compiler, the key and rule evaluation and the progress windows alone (the
// language's part of the table layer).
void filtercompilerinstall();

// The text compiled into a new step list (free with arraydispose); null when it does not
// compile or is empty.
ARRAY* exprnew(const char* text);
