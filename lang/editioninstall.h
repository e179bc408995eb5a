// The edition's table layer: traits, the index binding factory and the hooks through which
// the table layer compiles and evaluates filter conditions and shows progress.
#pragma once

// "CDX" or "MDX": sets the edition's traits, its index binding factory, the filter compiler,
// the progress window and the index engine's error hook; 0, or -1 for an edition not built in
// (nothing changes then).
int editioninstall(const char* name);
// The filter compiler and progress window alone (the language's part of the table layer).
void filtercompilerinstall();
