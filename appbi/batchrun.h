// The batch module runner (appbi/batchrun.cpp).
#pragma once

// Runs the batch module "BAT." + name; mode "1" shows a count window. 0 done, 1 stopped or
// failed (a missing module, an error in an expression or a row, a lock refused).
int batrun(const char* name, const char* mode);

// Seconds a batch run waits for its target's table lock (or the source record's).
struct BATSET {
  int lockwait = 18;
};
extern BATSET batset;
