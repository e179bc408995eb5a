// The module catalogue SYSTEM.DBF: its structure, creation, opening in work area 51 and the
// module record writer.
#include "catalog/catalogue.h"

#include <algorithm>
#include <cstring>

#include "langcore/msgno.h"
#include "core/report.h"
#include "catalog/catkey.h"
#include "catalog/modload.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/memo.h"
#include "table/tableerr.h"
#include "table/workarea.h"

namespace {

// Defines the module catalogue's table and writes module records into it. One tab-separated
// structure text drives both the creation of the file and the field names looked up by number, so
// the two cannot drift apart. The catalogue is opened in its own work area and the caller's area
// is selected again afterwards. Writing a module looks up its record by key, appends one if there
// is none, fills the fields and then puts back the state that loading the module had changed.
constexpr uint8_t CATFORMAT = DBF_SYSDBX;   // memo table of a system area

}  // namespace

// One field a line: name, type, width, decimals. The order matters beyond the file layout, since
// catfieldtext numbers the first 45 names by position; a field inserted among them shifts the
// later numbers.
const char* const CATALOGUESTRUCT =
    "MODULE\tC\t20\t0\n"
    "NAME\tC\t60\t0\n"
    "DATE\tC\t8\t0\n"
    "TIME\tC\t8\t0\n"
    "OWNER\tC\t20\t0\n"
    "REMARK\tM\t10\t0\n"
    "NAME1\tC\t16\t0\n"
    "SIGN2\tC\t60\t0\n"
    "SIGN3\tC\t60\t0\n"
    "SIGN4\tC\t60\t0\n"
    "SIGN5\tC\t60\t0\n"
    "NO1\tN\t3\t0\n"
    "NO2\tN\t3\t0\n"
    "NO3\tN\t3\t0\n"
    "NO4\tN\t3\t0\n"
    "NO5\tN\t3\t0\n"
    "NO6\tN\t3\t0\n"
    "NO7\tN\t3\t0\n"
    "NO8\tN\t3\t0\n"
    "NO9\tN\t3\t0\n"
    "NO10\tN\t3\t0\n"
    "NO11\tN\t3\t0\n"
    "NO12\tN\t3\t0\n"
    "NO13\tN\t3\t0\n"
    "NO14\tN\t3\t0\n"
    "NO15\tN\t3\t0\n"
    "NO16\tN\t3\t0\n"
    "NO17\tN\t3\t0\n"
    "NO18\tN\t3\t0\n"
    "NO19\tN\t3\t0\n"
    "NO20\tN\t3\t0\n"
    "NO21\tN\t5\t0\n"
    "NO22\tN\t5\t0\n"
    "NO23\tN\t5\t0\n"
    "NO24\tN\t5\t0\n"
    "SWT1\tC\t1\t0\n"
    "SWT2\tC\t1\t0\n"
    "SWT3\tC\t1\t0\n"
    "SWT4\tC\t1\t0\n"
    "SWT5\tC\t1\t0\n"
    "REMARK1\tM\t10\t0\n"
    "REMARK2\tM\t10\t0\n"
    "REMARK3\tM\t10\t0\n"
    "REMARK4\tM\t10\t0\n"
    "OBJ1\tM\t10\t0\n"
    "OBJ2\tM\t10\t0\n"
    "OBJ3\tM\t10\t0";

// Numbers 9201 to 9245 give the names prefixed with SYSTEM->, 9246 to 9290 the same names bare:
// 9201 is SYSTEM->MODULE, 9246 is MODULE. Other numbers give an empty string. The list is built
// once and is static, so the returned pointers stay valid.
const char* catfieldtext(int id) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> bare;
    // The limit of 45 ends the list at OBJ1, leaving out OBJ2 and OBJ3.
    for (const char* at = CATALOGUESTRUCT; *at && bare.size() < 45;) {
      const char* tab = std::strchr(at, '\t');
      const char* end = std::strchr(at, '\n');
      if (!tab || !end) break;
      bare.emplace_back(at, size_t(tab - at));
      at = end + 1;
    }
    std::vector<std::string> all;
    for (const std::string& n : bare) all.push_back("SYSTEM->" + n);
    all.insert(all.end(), bare.begin(), bare.end());
    return all;
  }();
  int i = id - 9201;
  return i >= 0 && size_t(i) < texts.size() ? texts[size_t(i)].c_str() : "";
}

int cataloguecreate(const char* file) { return dbfcreatefromtext(file, CATALOGUESTRUCT, CATFORMAT); }

int catalogueopen(const char* file) {
  int caller = areanum();
  areamaxset(1);
  int err = selectno(CATAREA);
  if (err == 0) err = curuse(file);
  // Runs after a failed open too; err already holds the result.
  selectno(caller);
  return err;
}

int modulewrite(const char* key, const char* deffield, const char* definition,
                const char* object) {
  // The length is tested before key[3] is read; five characters mean three of kind, the dot and at
  // least one of name.
  if (!key || std::strlen(key) < 5 || key[3] != '.') {
    errorreport(MSG_NOMODULE, key ? key : "");
    return MSG_NOMODULE;
  }
  // a memo keeps at most MEMOTEXTMAX characters: a longer text is refused, never cut
  if (deffield && definition && std::strlen(definition) > size_t(MEMOTEXTMAX)) {
    errorreport(MSG_TEXTLONG, deffield);
    return MSG_TEXTLONG;
  }
  if (object && std::strlen(object) > size_t(MEMOTEXTMAX)) {
    errorreport(MSG_TEXTLONG, "OBJ1");
    return MSG_TEXTLONG;
  }
  // PRG.MAIN splits into kind PRG and name MAIN.
  char kind[4] = {key[0], key[1], key[2], 0};
  char name[MODNAMEW + 2] = {};
  // Copies at most MODNAMEW + 1 characters, so the last byte of the zeroed buffer still ends the
  // string.
  std::strncpy(name, key + 4, MODNAMEW + 1);
  MODSTATE state = modload(nullptr, kind, MODMISS_QUIET);   // area 51, its record remembered
  int err = state.status ? lasterror : 0;
  if (err == 0 && arearecnoof(CATAREA) < 0) err = errorset(MSG_NOTABLE);
  if (err == 0) {
    modnamecase(name, kind);
    MODKEY exact = modkeymake(kind, name, false);
    bool found = catseek(exact);
    bool locked = catlock();
    if (!found) {
      curappend();
      if (lasterror == 0) curreplace("MODULE", exact.text);
      if (lasterror == 0) curreplace("SWT5", sysvar.modswt);   // as a module the generator makes
    }
    // A null definition or object leaves that field as it was. After the first error the remaining
    // writes are skipped, but the unlock and modrestore still run.
    if (lasterror == 0 && deffield && definition) curreplace(deffield, definition);
    if (lasterror == 0 && object) curreplace("OBJ1", object);
    if (lasterror == 0) modstamp();
    // Taken before the unlock and the restore, so neither can change the result returned.
    err = lasterror;
    if (locked) curunlock();
  }
  modrestore(state);
  return err;
}
