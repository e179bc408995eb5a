// The generator's definition tables and designers under test: the console, the language and
// the module runner started over a fresh catalogue in a directory, and the catalogue's bytes.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/sysinit.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "core/textlist.h"
#include "lang/compile.h"
#include "generator/design/deftab.h"
#include "catalog/modload.h"
#include "generator/tabdef.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/wholecmd.h"
#include "modules/modrun.h"
#include "platform/pheadless.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/console/getkeys.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

// Everything started with the data and temporary files in dir; the catalogue made there is
// open. False when the catalogue could not be made.
inline bool designstart(const std::string& dir) {
  consolereset();
  modulereset();
  consoleinit();
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  editioninstall("CDX");
  wholecmdinstall();
  resolvereset();
  resolveset.datadir = dir + "/";
  resolveset.tmpdir = dir + "/";
  modrunInstall();
  gendesigninstall();
  design = DESIGNSTATE();
  std::string cat = dir + "/SYSTEM.DBF";
  if (cataloguecreate(cat.c_str()) != 0 || catalogueopen(cat.c_str()) != 0) return false;
  modloadinstall();
  return true;
}

// Keys of the headless script: "<NAME>" a key, anything else typed text.
inline void designkeys(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (n[0] == '<' && n[1]) hlscriptkey(n);
    else hlscripttext(n);
  }
}

// The texts of the boxes shown while a BOXCATCH lives (each box shown as before too).
struct BOXCATCH {
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  static inline void (*before)(const BOXREC&) = nullptr;
  BOXCATCH() {
    texts().clear();
    before = errorstate.boxshow;
    errorstate.boxshow = [](const BOXREC& box) {
      texts().push_back(box.text);
      if (before) before(box);
    };
  }
  ~BOXCATCH() { errorstate.boxshow = before; }
};

// Every module window closed and the modules dropped.
inline void designstop() {
  while (memvar.modnames.count > 0) {
    std::string key = arraytext(memvar.modnames, memvar.modnames.count - 1);
    ::moduleclose(key.c_str(), 0, "");
  }
  ::moduleclose();
}

// The catalogue's files as written (the record cache flushed first).
inline std::string catalogbytes(const std::string& dir) {
  int a = areanum();
  areaselect(CATAREA);
  curcommit();
  areaselect(a);
  return readbytes(dir + "/SYSTEM.DBF") + readbytes(dir + "/SYSTEM.DBX");
}

// A text-mode definition table of n columns, cell i in column i.
inline std::string columns(int n) {
  std::string items;
  for (int i = 0; i < n; i++) items += "0\t0\t\"C" + std::to_string(i) + "\"\t8\tC" + std::to_string(i) + "\t\"\"\n";
  return items;
}

// The rows' object text under the browse-column mask.
inline std::string compiled(const std::string& items) {
  ARRAY rows;
  std::string t = items.substr(0, items.size() - 1);
  rowssplit(t.c_str(), rows);
  CTYPE out;
  listcompile(rows, MASKTAB, out, nullptr);
  std::string obj = ctypetext(out);
  ctypefree(out);
  arrayfree(rows);
  return obj;
}
