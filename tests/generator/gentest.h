// The language's process-wide state back to a fresh start, as the generator's tests need it.
#pragma once
#include "core/report.h"
#include "core/resolve.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"

inline void languagereset() {
  resolvereset();
  arealistreset();
  langreset();
  sysvarreset();
  memvarinit();
  keywordreset();
  errorreset();
  errorinit();
  reportlogreset();
  pfuiheadless();
  intpreset();
}
