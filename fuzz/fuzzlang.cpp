#include "fuzz/fuzzlang.h"

#include <fstream>
#include <sstream>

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
#include "table/workarea.h"

std::string fuzzdatafile(const char* name) {
  std::ifstream in(std::string(KST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fuzztext(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

void fuzzlangstart() {
  static bool started = false;
  if (started) return;
  started = true;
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
  compilereset();
  intpreset();
  outreset();
  errorreset();
  errorinit();
  pfuiheadless();
  msgtableload(fuzzdatafile("MESSAGE.txt").c_str());
  syntaxload(fuzzdatafile("INTSYX.txt").c_str());
}
