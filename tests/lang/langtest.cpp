// Test helper: engine and module resets, repository files and test built-ins.
#include "tests/lang/langtest.h"

#include <cstring>
#include <filesystem>

#include "core/report.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/workarea.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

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

void modulereset() {
  enginereset();
  compilereset();
  intpreset();
  outreset();
  errorreset();
  errorinit();
  pfuiheadless();
  msgtableload(repofile("data/MESSAGE.txt").c_str());
  syntaxload(repofile("data/INTSYX.txt").c_str());
}

int32_t newvar(const char* name, const void* value, char t) {
  int32_t pos = memvarcount();
  memvarset(pos, name, value, t);
  return pos;
}

std::string repofile(const std::string& rel) {
  // __FILE__ may be relative to the directory the compiler ran in (a compiler cache rewrites
  // absolute paths): then it is looked for from the working directory and its parents
  static const fs::path ROOT = fs::path(__FILE__).parent_path().parent_path().parent_path();
  fs::path root = ROOT;
  if (root.is_relative()) {
    fs::path up;
    for (int k = 0; k < 4 && !fs::exists(up / root / rel); k++) up /= "..";
    root = up / root;
  }
  return readbytes((root / rel).string());
}

int bindfunc(const char* name, int count, char letter, KWHANDLER h) {
  userfuncadd(name, count, letter);
  int row = keywordfind(name);
  kwtable.rows[row].handler = h;
  return row;
}

void testlen() {
  double n = double(std::strlen(argtext(1)));
  setresult(&n, 'N');
}

void testupper() {
  std::string s = argtext(1);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  setresult(s.c_str(), 'C');
}

void testtrim() {
  std::string s = argtext(1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  setresult(s.c_str(), 'C');
}

void testtwice() {
  double n = argnum(1) * 2;
  setresult(&n, 'N');
}
