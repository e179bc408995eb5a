// Test helper: engine and module resets, repository files and test built-ins.
#include "tests/lang/langtest.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <filesystem>

#include "core/report.h"
#include "core/resolve.h"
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
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "table/workarea.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

// Both files are read from disk again at each call.
void modulereset() { modulestart(repofile("data/MESSAGE.txt"), repofile("data/INTSYX.txt")); }

void moduleclose() {
  arealistreset();
  compilereset();
  intpreset();
  errorreset();
  pfuiheadless();
  keywordreset();
}

// The slot mark is saved first and put back last, so repeated calls do not use up slots. Position
// 0 and type U both give "none"; a number 7 gives "N:7".
std::string exprvalue(const std::string& source) {
  int32_t entry = memvar.slots.nextfree;
  int32_t pos = exprun(source.c_str(), '&');
  std::string s = "none";
  if (pos) {
    void* v = nullptr;
    char t = varvalue(pos, &v);
    s = t == 'U' ? "none" : std::string(1, t) + ":";
    if (t == 'N') {
      double x;
      std::memcpy(&x, v, sizeof x);
      char buf[40];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
      s += std::string(buf, end);
    } else if (t == 'C' || t == 'D' || t == 'L') {
      s += static_cast<const char*>(v);
    }
  }
  // Rewound only here, when s holds its own copy and v is no longer read.
  memvar.slots.nextfree = entry;
  return s;
}

// Clearing the log first makes its count cover this run alone.
std::string exprreported(const std::string& source, std::string* msgs) {
  reportlogreset();
  std::string v = exprvalue(source);
  const REPORTLOG& l = reportlog();
  if (msgs) *msgs = l.count ? std::to_string(l.num) + " " + l.text : "";
  return v;
}

// The count before the store is the new variable's position, as positions start at 0.
int32_t newvar(const char* name, const void* value, char t) {
  int32_t pos = memvarcount();
  memvarset(pos, name, value, t);
  return pos;
}

std::string repofile(const std::string& rel) {
  // __FILE__ may be relative to the build directory (a compiler cache rewrites paths), and a
  // test runs from a folder below it: then the file is looked for upward from there
  static const fs::path ROOT = fs::path(__FILE__).parent_path().parent_path().parent_path();
  // ROOT is three levels above this source file. The error_code overloads keep a failed lookup
  // from throwing.
  fs::path at = ROOT / rel;
  std::error_code ec;
  for (fs::path up = fs::current_path(ec); !fs::exists(at, ec) && !up.empty(); up = up.parent_path()) {
    at = up / rel;
    // A filesystem root is its own parent, so without this stop a file found nowhere would loop
    // forever.
    if (up == up.parent_path()) break;
  }
  return readbytes(at.string());
}

void uigoeson() {
  PFUI ui;
  ui.getkey = [] { return int('Y'); };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
}

int bindfunc(const char* name, int count, char letter, KWHANDLER h) {
  userfuncadd(name, count, letter);
  int row = keywordfind(name);
  kwtable.rows[row].handler = h;
  return row;
}

void testlen() {
  // Counts bytes up to the first NUL, so a two-byte character counts as 2.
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

// A failed ASSERT leaves only this function; the caller runs on unless it checks for the failure
// itself. The index is built and made the order while the table is still empty, before the
// appends.
void maketable(const std::string& path, const char* stru, const char* tags,
               const std::vector<std::vector<const char*>>& rows) {
  ASSERT_EQ(dbfcreatetext(path.c_str(), stru), 0);
  ASSERT_EQ(areaselect(0), 0);
  ASSERT_EQ(curuse(path.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, tags, BUILDPROD), 0) << reportlog().num;
  ASSERT_EQ(curorderset(1), 0);
  for (auto& r : rows) {
    curappend();
    // Texts go to fields by position: a row may be shorter than the field list, never longer.
    for (size_t i = 0; i < r.size(); ++i) curreplace(arealist.cur->fields[i].name, r[i]);
  }
}

namespace {

// The load seam is passed no area, so it is kept here, one catalogue at a time.
int g_catarea = 0;

// Notes the caller's area before switching, so catrestore can go back after a hit or a miss. The
// catalogue stays selected on return, after a hit at the matching record; the first match from the
// top wins.
MODPLACE catload(char* name, const char* kind, int mode) {
  MODPLACE place;
  place.area = int16_t(areanum());
  selectno(g_catarea);
  if (name) upperbig5(name);
  std::string key = std::string(kind) + "." + (name ? name : "");
  for (curgotop(); !cureof(); curskip(1)) {
    std::string m = ctypetext(fieldtext("MODULE"));
    // Trailing blanks are cut before comparing, so "INT.TEST  " matches "INT.TEST"; an all-blank
    // field becomes empty, since npos + 1 is 0.
    if (m.substr(0, m.find_last_not_of(' ') + 1) == key) {
      place.missing = 0;
      return place;
    }
  }
  // In other modes a miss is silent, and missing keeps its initial value.
  if (mode == 0) errorreport(83, key.c_str());
  return place;
}

void catrestore(const MODPLACE& place) { selectno(place.area); }

}  // namespace

void catalogueseam(int area) {
  g_catarea = area;
  modseam.load = catload;
  modseam.restore = catrestore;
}
