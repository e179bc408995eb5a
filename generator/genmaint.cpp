// Table and catalogue maintenance.
#include "table/dbflock.h"
#include "generator/genmaint.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/winstate.h"
#include "core/machine.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/dictcheck.h"
#include "catalog/modload.h"
#include "generator/tabdef.h"
#include "lang/bi/bi_move.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "langcore/textrules.h"
#include "modules/modwin.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflog.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"

namespace {

// The tag list of the current DBF. record: four cells a row, an empty cell "0".
std::string taglist() {
  std::string zero = zerocells(fieldbytes("REMARK2").c_str());
  std::string out;
  size_t at = 0;
  while (at < zero.size()) {
    // The last row may lack its newline: it then ends at the text's end, and the next start lies
    // past the size, which stops the loop.
    size_t end = zero.find('\n', at);
    if (end == std::string::npos) end = zero.size();
    std::string row = zero.substr(at, end - at);
    at = end + 1;
    if (row.empty() || row[0] == '\t') continue;
    std::vector<std::string> cells;
    size_t c = 0;
    // A row with only the cells A and B is filled up to A, B, 0, 0; cells after the fourth are
    // dropped.
    while (cells.size() < 4) {
      size_t tab = row.find('\t', c);
      cells.push_back(row.substr(c, tab == std::string::npos ? std::string::npos : tab - c));
      if (tab == std::string::npos) break;
      c = tab + 1;
    }
    while (cells.size() < 4) cells.push_back("0");
    out += cells[0] + '\t' + cells[1] + '\t' + cells[2] + '\t' + cells[3] + '\n';
  }
  return out;
}

// Asked only once the table's file proved missing, to end without the warning. The comparison is
// exact, capitals included.
bool exempt(const char* name) {
  return std::strcmp(name, "USER") == 0 || std::strcmp(name, "DICT") == 0 || std::strcmp(name, "GROUP") == 0;
}

// The table file of a definition's name ("" when the name resolves to nothing).
std::string tablefile(const std::string& name) {
  CTYPE path = resolvefile(name, "DBF", false);
  return ctypetext(path);
}

// Stamps the current catalogue record (area 51) as packed now; a refused lock is reported.
void packstamp() {
  // Works on the current record, so the caller must have selected the catalogue area with the
  // definition's record still in place. Without the lock the stamp stays old, though the table is
  // already packed.
  if (!currlock(LOCKWAIT)) {
    errorreport(MSG_LOCKREFUSED, "SYSTEM");
    return;
  }
  char date[9] = {}, time[9] = {};
  todaytext(date);
  nowtext(time);
  curreplace("SIGN2", date);
  curreplace("SIGN3", time);
  // Written out before the lock goes, so the next holder of the lock finds the new stamp.
  curcommit();
  curunlock();
}

}  // namespace

// Name checks, questions and file lookups all come before the exclusive open, so an early return
// has changed no table. From modload on, every return passes through modrestore.
void tablemaint(const char* command, const char* name) {
  if (!name || !*name) return;
  std::string cmd = command ? command : "";
  upperbig5(cmd.data());
  bool pack = cmd.compare(0, 4, "PACK") == 0;
  if (!tablenamecheck(rtrim(name))) return;
  char key[64] = {};
  std::strncpy(key, name, sizeof key - 1);
  MODSTATE state = modload(key, "DBF", MODMISS_QUIET);
  std::string table = rtrim(key);
  if (state.status != 0 || table == "SYSTEM") {
    modrestore(state);
    return;
  }
  std::string index = std::string("(") + edition().name + ")";   // the edition's index file kind
  if (cmd != "PACK" && suremsg(MSG_SURE, 0, index.c_str()) != 1) {
    modrestore(state);
    return;
  }
  // File and tag list are taken while the definition's record is current; selecting a free area
  // below moves away from it.
  std::string file = tablefile(table);
  std::string tags = taglist();
  if (file.empty() || !pfexists(file.c_str())) {
    if (!exempt(table.c_str())) warnmsg(MSG_NOTFOUND, file.c_str());
    modrestore(state);
    return;
  }
  // Has to stand before areafind, which would otherwise find the application's own open and refuse
  // the command. It lasts until the function returns.
  TABLEASIDE aside(file.c_str());   // the application's own open of it, while the generator runs
  if (areafind(file.c_str())) {
    warnmsg(MSG_FILEINUSE, table.c_str());
    modrestore(state);
    return;
  }
  bool done = false;   // packed (and indexed): only then is the module stamped
  {
    BUSY busy;
    int exclusive = exclget();
    exclset(1);
    if (areaselect(0) == 0 && curuse(file.c_str()) == 0) {
      // Cleared after the open, so that done reflects only the pack and index steps.
      lasterror = 0;
      if (pack) {
        // With a tag list the index is built in a second step, and only after a pack without
        // error; without one, curpack is told so by true.
        curpack(tags.empty());
        if (lasterror == 0 && !tags.empty()) curindexbuild(arealist.cur, tags.c_str(), BUILDPROD);
      } else if (!tags.empty()) {
        curindexbuild(arealist.cur, tags.c_str(), BUILDPROD);
      }
      // Taken before the table is closed, so the closing cannot change the result.
      done = lasterror == 0;
      curuse("");
    }
    exclset(exclusive);
  }
  if (pack && done) {
    countcacheremove(table.c_str());   // its remembered count is gone with the deleted records
    // The work above left a free area selected; packstamp needs the catalogue's.
    selectno(CATAREA);
    packstamp();
  }
  modrestore(state);
  // the table-definition screen shows the new stamp
  if (pack && cmd != "PACKS" && win.current && modulewindowkey(win.current) == "SCR.DBFGEN")
    modulewinrefresh(nullptr, 0);
}

void catalogmaint(const char* command) {
  std::string cmd = command ? command : "";
  upperbig5(cmd.data());
  const char* what = cmd == "SYSPACK" ? "(SYSTEM PACK)" : cmd == "SYSZAP" ? "(SYSTEM ZAP)"
                     : cmd == "SYSCLEAR"                ? "(SYSTEM CLEAR)"
                                                        : nullptr;
  if (!what) return;
  if (suremsg(MSG_SURE, 0, what) != 1) return;
  bool zap = cmd == "SYSZAP", clear = cmd == "SYSCLEAR";
  if (zap || clear) {
    for (int i = 0; i < 3; i++) pfbeep();
    if (suremsg(MSG_SUREAGAIN, 0, "") != 1) return;
  }
  BUSY busy;
  int caller = areanum();
  selectno(CATAREA);
  if (!arealist.cur) {
    selectno(caller);
    return;
  }
  // The path is copied before the catalogue is closed, as both reopenings below depend on it.
  std::string file = std::string(ctypetext(arealist.cur->path)) + ".DBF";
  if (clear) {
    modcompile(1, 1);
    // Selected again in case compiling left another area current.
    selectno(CATAREA);
  }
  int exclusive = exclget();
  exclset(1);
  curuse("");
  bool failed = false;
  if (curuse(file.c_str()) == 0) {
    // Order 0 walks the records as they lie in the file, so changes made on the way cannot shift
    // the loop's position through an index.
    curorderset(0);
    if (zap || clear) {
      int32_t count = curreccount();
      std::string title = std::string(msgtext(MSG_COUNTING)) + " " + std::to_string(count);
      msgwindow(0, title.c_str(), count, 0);
      int32_t n = 0;
      lasterror = 0;
      for (curgotop(); !failed && lasterror == 0 && !cureof(); curskip(1)) {
        msgwindow(++n, nullptr, count, 0);
        std::string key = fieldbytes("MODULE");
        std::string swt5 = fieldbytes("SWT5");
        if (zap) {
          // An empty SWT5 also compares unequal to "0", so such a record is kept.
          if (swt5.compare(0, 1, "0") != 0 || curdeleted()) continue;
          bool declined = false;
          // A record other than a DBF. one counts as gone without calling dbfdelfiles. For a DBF.
          // record, a No still lets the record be deleted, while a failed file deletion stops the
          // loop before it.
          bool gone = key.compare(0, 4, "DBF.") != 0 || dbfdelfiles(true, &declined);
          selectno(CATAREA);
          if (!gone && !declined) {   // reported where it failed; a No keeps only the files
            failed = true;
            break;
          }
          // Only marks the record; it leaves the file in the final pack, which a failure skips.
          curdelete();
        } else {
          curreplace("REMARK", "");
          std::string kind = key.substr(0, 4);
          if (swt5.compare(0, 1, "1") == 0) {
            curdelete();
          } else if (kind != "SYS." && kind != "DBF." && kind != "CHT.") {
            curreplace("REMARK3", "");
            if (kind == "INT." && fieldtypeof("OBJ2") == 'B') curreplace("OBJ1", "");
          }
        }
      }
      failed = failed || lasterror != 0;
      curcommit();   // what was done before a failure stays done
      failed = failed || lasterror != 0;
      msgwindow(0, nullptr, 0, 0);
    }
    // a failure ends the command where it happened: nothing more is removed for good
    if (!failed) curpack(true);
  }
  // Runs after a failure or a refused exclusive open too, so the catalogue is open again for the
  // rest of the program.
  exclset(0);
  curuse("");
  curuse(file.c_str());
  if (curhasindex()) curorderset(1);
  char name[] = "COLOR";
  MODSTATE state = modload(name, "SYS", MODMISS_QUIET);
  if (state.status == 0 && fieldnum("NO6") == 1) curlog(true);
  modrestore(state);
  // The caller's setting comes back last, since the reopening above needed 0.
  exclset(exclusive);
  selectno(caller);
}
