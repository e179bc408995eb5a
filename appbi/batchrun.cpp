// The batch module runner: BAT(name, mode) posts or copies the records of a source table that
// pass its conditions into a target table (or works on the source itself) through a list of
// assignment rows. The module record ("BAT." + name):
//   REMARK2  four words: source alias, start key, WHILE condition, FOR condition (each a text
//            expression with "&" macros when not empty)
//   SIGN3    target table (alias or file name); empty: the rows work on the source
//   NAME1    structure table of a new target; empty: the source
//   SIGN2    key expression of the target
//   NO1      1 and 3 append blank records, 2 and 4 copies of the source record; 3 and 4 first
//            make a new target (with the key: opened exclusively, index tag TEMP)
//   OBJ1     the assignment rows, compiled: 0 kind ("1" replace a field, "2" add to a field,
//            "3" set a memory variable; empty, blank or "*" a row that is dropped), 1 target
//            (a field, "->" allowed, or a variable; a compiled expression or a quoted text
//            gives the name), 2 value, 3 condition
// With a key, a source record whose key the target already holds updates that record, where
// kind "1" changes only fields named with "->".
#include "appbi/batchrun.h"

#include <memory>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/winstate.h"
#include "langcore/big5text.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/report.h"
#include "core/textlist.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/rights.h"
#include "langcore/textrules.h"
#include "platform/pwin.h"
#include "appbi/appbi.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "table/fieldstore.h"
#include "table/rules.h"
#include "table/workarea.h"

namespace {

struct BATROW {
  char kind = 0;
  std::shared_ptr<ARRAY> target, value, cond;   // compiled; null: empty
  std::string name;                             // a target given as a plain name
};

struct BATJOB {
  std::string source, target, structure, key, start, whilecond, forcond;
  int mode = 1;
  std::vector<BATROW> rows;
};

void rowsload(const std::string& obj, std::vector<BATROW>& out) {
  ARRAY rows;
  rowssplit(obj.c_str(), rows);
  for (uint32_t r = 0; r < rows.count; r++) {
    if (arraytype(rows, r) != 'A') continue;
    ARRAY& row = arraynest(rows, r);
    std::string kind = row.count > 0 && arraytype(row, 0) != 'A' ? rtrim(arraytext(row, 0), " \r") : "";
    if (kind.empty() || kind[0] == ' ' || kind[0] == '*') continue;
    BATROW b;
    b.kind = kind[0];
    if (row.count > 1 && arraytype(row, 1) != 'A' && arraytext(row, 1)[0] != '"' && arraytext(row, 1)[0] != '\'')
      b.name = big5upper(rtrim(arraytext(row, 1), " \r"));
    else
      b.target = cellcode(row, 1);
    b.value = cellcode(row, 2);
    b.cond = cellcode(row, 3);
    out.push_back(std::move(b));
  }
}

// A text expression with "&" macros ("" for an empty one).
std::string exprtext(const std::string& code) {
  std::string c = rtrim(code, " \r");
  if (c.find_first_not_of(' ') == std::string::npos) return "";
  int32_t entry = memvar.slots.nextfree;
  std::string t = evaltext(c.c_str(), '&');
  memvar.slots.nextfree = entry;
  return t;
}

// Compiled source text; null for an empty text.
std::unique_ptr<ARRAY> compiled(const std::string& text) {
  std::string t = text;
  if (t.find_first_not_of(' ') == std::string::npos) return nullptr;
  auto a = std::make_unique<ARRAY>();
  if (!exprcompile(t.data(), *a)) return nullptr;
  return a;
}

// Puts the runner's counters back whatever way the run ends.
struct RUNSAVE {
  uint8_t kind = runkind;
  int32_t line = lang.modstep, step = lang.exprstep;
  std::string module = lang.modname;
  ~RUNSAVE() {
    runkind = kind;
    lang.modname = module;
    if (!stepstopped()) {
      lang.modstep = line;
      lang.exprstep = step;
    }
  }
};

// The value of a row's cell as a rule value ("U" when there is none).
RULEVALUE rowvalue(ARRAY& code) {
  RULEVALUE v;
  int32_t entry = memvar.slots.nextfree;
  int32_t pos = exprun(code, 'A');
  if (pos) {
    void* value = nullptr;
    char t = varvalue(pos, &value);
    v.type = t == 'P' ? 'C' : t;
    if (v.type == 'N' && value) v.num = *static_cast<const double*>(value);
    else if ((v.type == 'C' || v.type == 'D') && value) v.text = static_cast<const char*>(value);
    else if (v.type == 'L' && value) v.text = std::string(1, *static_cast<const char*>(value));
  }
  memvar.slots.nextfree = entry;
  return v;
}

// Runs the rows over the current record; false when the run must stop.
bool rowsrun(BATJOB& job, bool found) {
  for (size_t i = 0; i < job.rows.size(); i++) {
    BATROW& r = job.rows[i];
    lang.modstep = int32_t(i);
    // the debugger first, in step mode or at its break row
    debugbefore(int32_t(i));
    if (stepstopped()) return false;
    if (r.cond && !evalcond(*r.cond)) continue;
    if (stepstopped()) return false;
    std::string name = r.name;
    if (r.target) {
      int32_t entry = memvar.slots.nextfree;
      name = big5upper(rtrim(evaltext(*r.target), " \r"));
      memvar.slots.nextfree = entry;
    }
    if (stepstopped()) return false;
    if (name.empty() || !r.value) continue;
    RULEVALUE v = rowvalue(*r.value);
    if (stepstopped()) return false;
    if (r.kind == '1') {
      if (found && name.find("->") == std::string::npos) continue;
      rulereplace(v, name.c_str(), 0);
    } else if (r.kind == '2') {
      rulereplace(v, name.c_str(), 'I');
    } else if (r.kind == '3') {
      int32_t pos = varresolve(name.c_str());
      if (pos > 0) {
        const void* value = v.type == 'N' ? static_cast<const void*>(&v.num) : v.text.c_str();
        if (v.type != 'U') memvarset(pos, name.c_str(), value, v.type);
      }
    }
    if (stepstopped()) return false;
  }
  return true;
}

// The path of a table name in the data directories.
std::string tablepath(const std::string& name, bool create) {
  CTYPE path = resolvefile(name, "DBF", create);
  std::string p = ctypetext(path);
  ctypefree(path);
  return p;
}

// A new target table made from the structure table (or the source) and opened in a new area;
// false after a reported error. Its area's number into area.
bool targetmake(BATJOB& job, int& area) {
  int source = areanum();
  int strucarea = 0;
  bool opened = false;
  std::string key = job.key;
  if (!job.structure.empty()) {
    strucarea = arealookup(job.structure.c_str());
    if (!strucarea) {
      if (areaselect(0) != 0 || curuse(tablepath(job.structure, false).c_str()) != 0) return false;
      strucarea = areanum();
      opened = true;
    }
    selectno(strucarea);
    if (curhasindex() && curtagcount() > 0) key = ctypetext(curtagexpr(1));
  }
  std::string file = tablepath(job.target, true);
  curcopystru(file.c_str());
  bool made = lasterror == 0;
  if (opened) curclose();
  selectno(source);
  if (!made) return false;
  if (areaselect(0) != 0) return false;
  uint8_t exclusive = arealist.exclusive;
  if (!job.key.empty()) arealist.exclusive = 1;
  int rc = curuse(file.c_str());
  arealist.exclusive = exclusive;
  if (rc != 0) return false;
  area = areanum();
  if (!job.key.empty()) {
    std::string list = "TEMP\t" + key + "\t0\t0\n";
    if (curindexbuild(arealist.cur, list.c_str(), BUILDPROD) != 0 || lasterror != 0) return false;
    curorderset(1);
  }
  selectno(source);
  return true;
}

// The target's record for the source's key: found, or appended (blank or a copy of the source
// record) with the key fields filled. False when the lock is refused or the append failed.
bool targetrecord(BATJOB& job, const std::string& key, const KEYPIECES& pieces, bool& found) {
  found = false;
  std::string source = curaliastext();
  if (selectalias(job.target.c_str()) != 0) return false;
  if (!curflock(batset.lockwait)) return false;
  if (!key.empty()) found = curseek(key.c_str()) == 0 && !cureof();
  if (found) return true;
  if (job.mode == 2 || job.mode == 4) curappendcopy(source.c_str());
  else curappend();
  if (lasterror != 0) return false;
  if (!key.empty()) keyfieldfill(pieces, key.c_str());
  return lasterror == 0;
}

// The key pressed, without waiting for one: the messages already queued are read first (a
// key may come as two of them).
int keypoll() {
  for (int i = 0; i < 8 && !win.keytext[0] && !ReadKeyEvent(1) && pmsgcount() > 0; i++) {
  }
  return getkey(-1);
}

int batexec(BATJOB& job, const std::string& key, bool progress) {
  if (stepstopped()) return 1;
  if (selectalias(job.source.c_str()) != 0) return 1;
  int sourcearea = areanum(), madearea = 0;
  bool hastarget = !job.target.empty();
  if (hastarget && (job.mode == 3 || job.mode == 4) && !targetmake(job, madearea)) {
    if (madearea) {
      selectno(madearea);
      curclose();
    }
    selectno(sourcearea);
    return 1;
  }
  KEYPIECES pieces;
  if (hastarget && !job.key.empty()) {
    if (selectalias(job.target.c_str()) != 0) return 1;
    pieces = keyfieldsplit();
  }
  selectno(sourcearea);
  if (!job.start.empty() && curordernum() > 0) cursoftseek(job.start.c_str());
  else curgotop();
  relationsync(false, 0, true);
  std::unique_ptr<ARRAY> forcode = compiled(job.forcond), whilecode = compiled(job.whilecond),
                         keycode = compiled(job.key);
  if (progress) msgwindow(0, msgtext(MSG_COUNTING), 0, 0);
  int result = 0;
  int32_t count = 0;
  {
    RUNSAVE save;
    runkind = 4;
    lang.modname = key;   // error texts name the module and the row
    for (;;) {
      selectno(sourcearea);
      if (cureof() || (whilecode && !evalcond(*whilecode))) break;
      if (stepstopped()) {
        result = 1;
        break;
      }
      if (ownercheck() && (!forcode || evalcond(*forcode))) {
        if (progress) msgwindow(++count, "", 0, 0);
        bool found = false, ok = true;
        if (hastarget) {
          int32_t entry = memvar.slots.nextfree;
          std::string k = keycode ? rtrim(evaltext(*keycode), " \r") : "";
          memvar.slots.nextfree = entry;
          ok = !stepstopped() && targetrecord(job, k, pieces, found);
        } else {
          ok = currlock(batset.lockwait);
        }
        ok = ok && rowsrun(job, found);
        if (hastarget) selectalias(job.target.c_str());
        else selectno(sourcearea);
        curunlock();
        if (!ok || stepstopped()) {
          result = 1;
          break;
        }
      }
      selectno(sourcearea);
      curskip(1);
      relationsync(false, 0, true);
      if (keys.macromode != MACROREPLAY && keypoll() == 27) break;
    }
  }
  if (madearea) {
    selectno(madearea);
    curclose();
  }
  if (progress) msgwindow(0, nullptr, 0, 0);
  selectno(sourcearea);
  return result;
}

}  // namespace

BATSET batset;

int batrun(const char* name, const char* mode) {
  std::string n = name ? name : "";
  n.resize(std::max<size_t>(n.size(), 16));
  MODPLACE place = modloadcall(n.data(), "BAT", 0);
  n = rtrim(n.c_str(), " \r");
  if (place.missing) {
    modrestorecall(place);
    return 1;
  }
  BATJOB job;
  ARRAY words;
  stmtsplit(fieldbytes("REMARK2").c_str(), words);
  std::string texts[4];
  for (uint32_t i = 0; i < 4 && i < words.count; i++) texts[i] = arraytext(words, i);
  job.target = big5upper(rtrim(fieldbytes("SIGN3"), " \r"));
  job.structure = big5upper(rtrim(fieldbytes("NAME1"), " \r"));
  job.key = rtrim(fieldbytes("SIGN2"), " \r");
  job.mode = int(fieldnum("NO1"));
  rowsload(fieldbytes("OBJ1"), job.rows);
  std::string key = "BAT." + n;
  moduleregister(key.c_str(), &job);
  int result = 1;
  std::string values[4];
  for (int i = 0; i < 4 && !stepstopped(); i++) values[i] = exprtext(texts[i]);
  if (!stepstopped()) {
    job.source = big5upper(rtrim(values[0], " \r"));
    job.start = values[1];
    job.whilecond = values[2];
    job.forcond = values[3];
    result = batexec(job, key, mode && mode[0] == '1');
  }
  moduleclose(key.c_str(), 0, "");
  modrestorecall(place);
  return result;
}

namespace {

// BAT(name, mode): mode "1" (also for an empty text) shows the count of the records taken.
void bibat() {
  const char *name, *mode;
  if (!argstr(1, name) || !argstr(2, mode, "1")) return;
  batrun(name, *mode ? mode : "1");
}

}  // namespace

void batinstall() {
  if (int i = keywordfind("BAT"); i > 0) kwtable.rows[i].handler = bibat;
}
