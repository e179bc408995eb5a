// The language's process-wide state back to a fresh start, as the generator's tests need it.
#pragma once
#include <filesystem>
#include <string>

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
#include "tests/support/testsupport.h"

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

// A repository data file's bytes, found from this source file's folder or upward from the
// test's own.
inline std::string repodata(const char* name) {
  namespace fs = std::filesystem;
  fs::path at = fs::path(__FILE__).parent_path().parent_path().parent_path() / "data" / name;
  std::error_code ec;
  for (fs::path up = fs::current_path(ec); !fs::exists(at, ec) && !up.empty(); up = up.parent_path()) {
    at = up / "data" / name;
    if (up == up.parent_path()) break;
  }
  return readbytes(at.string());
}
