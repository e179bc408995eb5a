/*
 * Puts the language's process-wide state back to its start in two layers, modulestart running
 * enginereset before it resets the module side. A test therefore calls one of them before it adds
 * variables, bindings or hooks of its own.
 */
#include "tests/lang/langreset.h"

#include "core/report.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"

void enginereset() {
  keywordreset();
  dispatchreset();
  langreset();
  sysvarreset();
  memvarinit();
  evalstate = EVALSTATE();
  exprcompreset();
  errorhook(nullptr);
  reportlogreset();
  lasterror = 0;
}

void modulestart(const std::string& messages, const std::string& syntax) {
  enginereset();
  compilereset();
  intpreset();
  outreset();
  errorreset();
  errorinit();
  pfuiheadless();
  msgtableload(messages.c_str());
  syntaxload(syntax.c_str());
}
