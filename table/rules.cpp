// Relation and dictionary rules of the work areas.
#include "table/rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "langcore/numtext.h"
#include "core/report.h"
#include "core/scramble.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/fieldstore.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

namespace {

bool off() { return false; }
const char* none() { return ""; }
double nonumber(const char*) { return 0; }
const char* notext(const char*) { return ""; }
char novalue(const char*, double*, std::string*) { return 'U'; }
int notypelen(const char*, int* flag) {
  *flag = 0;
  return 0;
}
double nofield(const char*) { return 0; }
uint8_t nocontext(char) { return 0; }
void nocontextback(uint8_t) {}
uint8_t nokind(uint8_t) { return 0; }
void nostatus(int, const char*) {}
int nosure(int, int dflt, const char*) { return dflt; }
void nowarn(int, const char*) {}
bool allowed() { return true; }
char noright(int) { return 0; }
uint8_t noadd() { return 0; }
void noaddset(uint8_t) {}
bool nodict(const char*, std::string&) { return false; }
void nostep(int) {}

}  // namespace

RULEHOOKS rulehooks = {off,      off,      none,      nonumber, notext,        novalue,   notypelen,
                       nofield,  nocontext, nocontextback, nokind,   nostatus, nosure,   nowarn,
                       allowed,  noright,  noadd,     noaddset, nodict,   nostep};

namespace {

std::vector<RULEROW> lists[RULEAREAS];
int depth = 0;   // rule runs other than posts in progress (status line, rows on their own area)
int nest = 0;    // every rule run in progress: cyclic rules stop at RULEDEPTH

bool ruleson() { return rulehooks.on(); }
bool cascadekind(char k) { return k == '2' || k == '.'; }
bool listed(int area) { return area >= 1 && area < RULEAREAS && !lists[area].empty(); }

std::string fieldpad(const std::string& name) {
  std::string s = big5upper(name.substr(0, 10));
  s.resize(10, ' ');
  return s + ",";
}

std::string trimmed(const char* t) {
  std::string s = t ? t : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
bool startswith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The value of source text in the current area as text ("" without a value).
std::string evalstr(const std::string& code) {
  if (code.empty()) return "";
  return rulehooks.text(code.c_str());
}

// The current area's key of its current tag, evaluated for the current record.
std::string tagkeyhere() {
  CTYPE e = curtagexpr(0);
  return evalstr(ctypetext(e));
}

// A plain field reference: NAME or ALIAS->NAME.
bool plainname(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  size_t arrow = s.find("->");
  for (size_t i = 0; i < s.size(); ++i) {
    if (arrow != std::string::npos && (i == arrow || i == arrow + 1)) continue;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

// The target field of a row: cell 3 itself, or the name it evaluates to.
std::string targetfield(const RULEROW& r) {
  if (r.field.empty() || plainname(r.field)) return r.field;
  return trimmed(evalstr(r.field).c_str());
}

// The error context of a rule of the kind, put back on leaving.
struct CONTEXT {
  uint8_t keep;
  explicit CONTEXT(char kind) : keep(rulehooks.context(kind)) {}
  ~CONTEXT() { rulehooks.contextback(keep); }
};

// Rules run: error texts and the debugger name "DBF." and the current area's alias.
struct TABLEMODE {
  uint8_t keep;
  TABLEMODE() : keep(rulehooks.runkind(5)) {}
  ~TABLEMODE() { rulehooks.runkind(keep); }
};

// Message 59 on the status line while the outermost rule other than a post runs.
struct RUNNING {
  bool counted;
  explicit RUNNING(bool count) : counted(count) {
    if (!counted) return;
    if (depth++ == 0) rulehooks.status(MSG_RULESRUN, "");
  }
  ~RUNNING() {
    if (!counted) return;
    if (--depth == 0) rulehooks.status(0, nullptr);
  }
};

// Record and scope of one area, put back on leaving.
struct AREAKEEP {
  int area;
  uint32_t recno = 0;
  std::string top, bot;
  bool hastop = false, hasbot = false, none = false;
  explicit AREAKEEP(int a) : area(a) {
    WORKAREA* w = arealist.slots[a];
    if (!w) return;
    recno = w->recno;
    hastop = w->scopetop != nullptr;
    hasbot = w->scopebot != nullptr;
    none = dbfscopenone(w);
    top = scopekeytext(w->scopetop);
    bot = scopekeytext(w->scopebot);
  }
  void clearscope() {
    WORKAREA* w = arealist.slots[area];
    if (w && (w->scopetop || w->scopebot)) dbfsetscope(w, nullptr, nullptr);
  }
  void restore() {
    WORKAREA* w = arealist.slots[area];
    if (!w) return;
    if (none) dbfsetscopenone(w);
    else dbfsetscope(w, hastop ? top.c_str() : nullptr, hasbot ? bot.c_str() : nullptr);
    dbfgoto(w, int32_t(recno));
  }
};

// The target area of a rule selected, its record and scope noted, scope and filter put aside
// for the seek as well as for the walk: a record they hide is still found (so a parent is
// never appended twice). done() gives everything back.
struct TARGET {
  AREAKEEP keep;
  CMDSCOPE filter;
  explicit TARGET(int area) : keep(area) {
    areaselect(area);
    keep.clearscope();
    cmdscopeinit(filter);
    cmdscopefor(filter, nullptr);
  }
  void done() {
    cmdscopeend(filter);
    keep.restore();
  }
};

// Every area's record and scope.
struct ALLKEEP {
  std::vector<AREAKEEP> areas;
  int current = areanum();
  ALLKEEP() {
    for (int a = 1; a <= AREAS; ++a)
      if (arealist.slots[a]) areas.emplace_back(a);
  }
  void restore() {
    for (AREAKEEP& k : areas) k.restore();
    areaselect(current);
  }
};

}  // namespace

namespace {

// True when some piece of key, cut by the widths, is blank or missing.
bool keyhasblankpiece(const KEYPIECES& pieces, const std::string& key) {
  size_t at = 0;
  for (const auto& [name, width] : pieces.fields) {
    if (at >= key.size()) return true;
    if (blank(key.substr(at, size_t(width)))) return true;
    at += size_t(width);
  }
  return false;
}

// Exact SEEK of a key text in the current area: true on a record whose key begins with it.
bool seekhere(const std::string& key) {
  WORKAREA* w = arealist.cur;
  if (!w) return false;
  SEEKKEY k;
  k.text = key.c_str();
  k.len = uint32_t(key.size());
  dbfseekkey(w, k, SEEKEXACT);
  if (cureof() || currecno() == 0) return false;
  return startswith(tagkeyhere(), key);
}

// A change of the current record's field by a rule, under its record lock.
bool storelocked(const RULEVALUE& v, const std::string& field, int mode) {
  RULELOCK lock;
  if (!lock.ok) return false;
  return rulereplace(v, field.c_str(), mode);
}

// Copies the target's current record (a child) for the new key: the copy's key fields from
// the key, its posts and fill rules; then the child's own children. True when it failed.
bool duplicatechild(const std::string& newkey, bool self) {
  int child = areanum();
  uint32_t noted = currecno();
  bool failed = false;
  {
    RULELOCK lock(true);
    if (!lock.ok) return true;
    curappendcopy("");
    if (lasterror != 0) return true;
    keyfieldfill(keyfieldsplit(), newkey.c_str());
    if (rulecascade(3)) failed = true;
    ruleappend(2);
  }
  if (!self && listed(child) && rulescope(noted)) failed = true;
  areaselect(child);
  curgoto(int32_t(noted));
  return failed;
}

// The walk over the target's records whose key begins with the key text, from the current
// one (step 10 of a row): true when a change failed.
bool ruleloop(const RULEROW& row, int action, const std::string& key, const std::string& newkey,
              const std::string& field, const RULEVALUE& v, bool self) {
  bool cascade = cascadekind(row.kind);
  int area = areanum();
  int32_t count = curreccount();   // copies made by the walk lie above it
  int keepdel = deletedget();
  if (cascade && action != 2) deletedset(0);   // the marks decide, so no child counts twice
  bool failed = false;
  while (!cureof() && currecno() != 0 && startswith(tagkeyhere(), key)) {
    if (!cascade) {
      if (!storelocked(v, field, 0)) failed = true;
    } else if (action == 0) {
      if (!curdeleted() && !ruledelete(self ? 2 : 0)) failed = true;
    } else if (action == 1) {
      if (curdeleted() && !rulerecall(self ? 3 : 1)) failed = true;
    } else if (int32_t(currecno()) <= count && !curdeleted()) {
      if (duplicatechild(newkey, self)) failed = true;
    }
    areaselect(area);
    curskip(1);
  }
  deletedset(keepdel);
  return failed;
}

}  // namespace

RULEVALUE ruleeval(const std::string& code) {
  RULEVALUE v;
  if (blank(code)) return v;
  char t = rulehooks.value(code.c_str(), &v.num, &v.text);
  if (t == 'N' || t == 'C' || t == 'D' || t == 'L') v.type = t;
  return v;
}

namespace {
bool parentrefused = false;   // a post's missing parent not added (its key blank, or N to the question)
}  // namespace

bool rulerun(const RULEROW& row, int action, int sourcearea, uint32_t record) {
  if (nest >= RULEDEPTH) return true;
  ++nest;
  struct DOWN {
    ~DOWN() { --nest; }
  } down;
  CONTEXT context(row.kind);
  TABLEMODE mode;
  rulehooks.step(row.row);
  bool cascade = cascadekind(row.kind);
  std::string field = targetfield(row);
  RULEVALUE v;
  if (!cascade) {
    v = ruleeval(row.value);
    if (v.type == 'U') return false;
  }
  RUNNING running(row.kind != '3');
  std::string key = evalstr(row.key), newkey;
  if (record != 0) {
    curgoto(int32_t(record));
    newkey = evalstr(row.key);
  }
  if (row.kind == '4' && row.alias.empty()) return !storelocked(v, field, 0);
  if (blank(key)) return false;
  if (row.kind == '3' && v.type == 'N' && v.num == 0) return false;
  int target = arealookup(row.alias.c_str());
  if (target == 0) return true;
  bool self = target == sourcearea;
  TARGET t(target);
  const AREAKEEP& keep = t.keep;
  bool failed = false, run = true;
  if (!self) {
    if (!seekhere(key)) {
      if (cascade) {
        run = false;
      } else if (row.kind == '3' && action == 0) {
        run = false;   // nothing posted to a parent that is not there: nothing to take back
      } else if (row.kind == '3') {
        if (keyhasblankpiece(keyfieldsplit(), key)) failed = parentrefused = true;
        else if (rulehooks.postconfirm() && rulehooks.sure(MSG_ADDPARENT, 1, key.c_str()) != 1)
          failed = parentrefused = true;
        else if (!appendbykey(key.c_str())) failed = true;
      } else {
        failed = true;
      }
    }
  } else if (cascade) {
    // Children in the parent's own table follow the parent's record in key order.
    run = false;
    if (!keep.hastop) {
      seekhere(key);
      curskip(1);
      run = !cureof() && currecno() != 0 && startswith(evalstr(row.key), key);
    }
  } else {
    run = depth <= 2 && (keep.none ? 0 : keep.top.size()) < key.size();
  }
  if (run && !failed && !cascade && fieldtypeof(field.c_str()) != v.type) {
    errorreport(MSG_BADARG, field.c_str());
    failed = true;
  }
  if (run && !failed) {
    if (row.kind == '3') failed = !storelocked(v, field, action == 1 ? 'I' : 'D');
    else failed = ruleloop(row, action, key, newkey, field, v, self);
  }
  t.done();
  areaselect(sourcearea);
  return failed;
}

std::vector<RULEROW>& rulelist(int area) {
  static std::vector<RULEROW> none;
  if (area < 1 || area >= RULEAREAS) {
    none.clear();
    return none;
  }
  return lists[area];
}

void dictrulesfree() { dictrulesfreearea(areanum()); }

void dictrulesfreearea(int area) {
  if (area >= 1 && area < RULEAREAS) std::vector<RULEROW>().swap(lists[area]);
}

void rulesreset() {
  for (auto& l : lists) std::vector<RULEROW>().swap(l);
  depth = 0;
  nest = 0;
}

void rulefieldref(std::string& refs, const char* text, const char* tablename, bool target) {
  std::string t = text ? text : "";
  std::string table = big5upper(trimmed(tablename));
  size_t i = 0;
  while (i < t.size()) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '"' || c == '\'') {
      size_t e = t.find(char(c), i + 1);
      i = e == std::string::npos ? t.size() : e + 1;
      continue;
    }
    if (!std::isalpha(c) && c != '_') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
    std::string word = big5upper(t.substr(i, j - i));
    if (t.compare(j, 2, "->") == 0) {
      size_t k = j + 2, m = k;
      while (m < t.size() && (std::isalnum(static_cast<unsigned char>(t[m])) || t[m] == '_')) ++m;
      std::string name = t.substr(k, m - k);
      if (word == table && !name.empty()) refs += fieldpad(name);
      i = m;
      continue;
    }
    bool call = j < t.size() && t[j] == '(';
    if (!call && !target && fieldtypeof(word.c_str()) != 'U') refs += fieldpad(word);
    i = j;
  }
}

void dictrulesfromtext(const char* text, bool warn, const char* mask) {
  int area = areanum();
  std::vector<RULEROW>& list = rulelist(area);
  list.clear();
  std::string all = text ? text : "";
  std::string m = mask ? mask : "";
  if (m == "*") m.clear();
  std::string alias = curaliastext();
  size_t at = 0;
  size_t rowno = 0;
  int step = -1;   // the row's number as the debugger counts the rule text's rows
  while (at < all.size()) {
    size_t e = all.find('\n', at);
    if (e == std::string::npos) e = all.size();
    std::string line = all.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = e + 1;
    if (line.empty() || (line[0] != '*' && line[0] != ' ')) step++;
    char mc = rowno < m.size() ? m[rowno] : '1';
    ++rowno;
    if (mc == '0') continue;
    std::vector<std::string> cells;
    size_t p = 0;
    while (true) {
      size_t q = line.find('\t', p);
      cells.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    cells.resize(5);
    RULEROW r;
    r.row = step;
    r.kind = cells[0].empty() ? ' ' : cells[0][0];
    r.alias = trimmed(cells[1].c_str());
    r.key = cells[2];
    r.field = trimmed(cells[3].c_str());
    r.value = cells[4];
    if (r.kind > '2') {
      if (!r.alias.empty() && !aliasarea(r.alias.c_str()) && warn) rulehooks.warn(MSG_NOTOPEN, r.alias.c_str());
      if (r.kind != '5') {
        rulefieldref(r.refs, r.field.c_str(), alias.c_str(), true);
        rulefieldref(r.refs, r.key.c_str(), alias.c_str(), false);
        rulefieldref(r.refs, r.value.c_str(), alias.c_str(), false);
      }
      list.push_back(r);
    } else if (r.kind != '*' && r.kind != ' ' && !r.alias.empty() && aliasarea(r.alias.c_str())) {
      list.push_back(r);
    }
  }
}

void relationset(const char* expression, const char* alias, char kind) {
  std::vector<RULEROW>& list = rulelist(areanum());
  if (!expression || !*expression || !alias || !*alias) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].kind <= '0') {
        list.erase(list.begin() + long(i));
        break;
      }
    return;
  }
  if (!arealist.cur || !aliasarea(alias)) {
    int keep = lasterror;
    errorreport(MSG_NOTABLE, alias);
    lasterror = keep;
    return;
  }
  std::string a = trimmed(alias);
  RULEROW* row = nullptr;
  for (RULEROW& r : list)
    if (r.kind <= '2' && big5upper(r.alias) == big5upper(a)) {
      row = &r;
      break;
    }
  if (!row) row = &list.emplace_back();
  row->kind = kind;
  row->alias = a;
  row->key = expression;
}

void relationsync(bool force, int skiparea, bool scope) {
  int parent = areanum();
  if (parent < 1 || parent > 50 || lists[parent].empty()) return;
  CONTEXT context('1');
  TABLEMODE mode;
  std::vector<RULEROW> rows = lists[parent];
  bool atrecord = currecno() != 0;
  for (const RULEROW& r : rows) {
    bool take = r.kind <= '0' || (ruleson() && (r.kind == '1' || (r.kind == '2' && skiparea != -1)));
    if (!take) continue;
    bool many = cascadekind(r.kind);
    int target = arealookup(r.alias.c_str());
    if (target == 0 || target == skiparea) continue;
    rulehooks.step(r.row);
    areaselect(parent);   // the stop may have left another area current
    if (many && !(scope && (target != parent || force))) continue;
    std::string key = atrecord ? evalstr(r.key) : std::string();
    areaselect(target);
    if (!many) {
      if (!atrecord) curgoto(0);
      else if (seekhere(key) && !rulehooks.ownercheck()) curgoto(0);
    } else {
      if (!atrecord || rulehooks.arearight(target) == '5') dbfsetscopenone(arealist.cur);
      else dbfsetscope(arealist.cur, key.c_str(), key.c_str());
      curgotop();
    }
    areaselect(parent);
  }
}

bool rulefieldused(const char* name) {
  if (!ruleson()) return false;
  const std::vector<RULEROW>& rows = rulelist(areanum());
  if (rows.empty()) return false;
  std::string pad = fieldpad(trimmed(name));
  for (const RULEROW& r : rows)
    if (r.refs.find(pad) != std::string::npos) return true;
  return false;
}

bool rulefieldchange(const char* name, int phase) {
  parentrefused = false;
  dbfholdflush();   // a rule sees the table as the file holds it
  int area = areanum();
  std::string pad = fieldpad(trimmed(name));
  std::vector<RULEROW> rows = rulelist(area);
  uint32_t recno = currecno();
  for (const RULEROW& r : rows) {
    if (r.refs.find(pad) == std::string::npos) continue;
    if (r.kind == '3')
      rulerun(r, phase, area);
    else if (r.kind == '4' && phase == 1)
      rulerun(r, 1, area);
    else
      continue;
    areaselect(area);
    if (currecno() != recno) curgoto(int32_t(recno));
  }
  return parentrefused;
}

bool rulecascade(int mode) {
  int area = areanum();
  if (!ruleson() || !listed(area)) return false;
  uint32_t recno = currecno();
  uint8_t keepadd = rulehooks.addget();
  rulehooks.addset(3);
  std::vector<RULEROW> rows = lists[area];   // a rule may change the list
  bool failed = false;
  for (const RULEROW& r : rows) {
    bool take = mode <= 1 ? cascadekind(r.kind) || r.kind == '3' : r.kind == '3';
    if (!take) continue;
    if (rulerun(r, mode <= 1 ? mode : mode - 2, area)) failed = true;
    areaselect(area);
    if (currecno() != recno) curgoto(int32_t(recno));
  }
  rulehooks.addset(keepadd);
  return failed;
}

bool rulescope(uint32_t record) {
  int area = areanum();
  if (!ruleson() || !listed(area)) return false;
  if (nest >= RULEDEPTH) return true;
  uint32_t current = currecno();
  ALLKEEP keep;
  std::vector<RULEROW> rows = lists[area];
  bool failed = false;
  for (const RULEROW& r : rows) {
    if (!cascadekind(r.kind)) continue;
    areaselect(area);
    curgoto(int32_t(record));
    relationsync(false, 0, true);
    if (rulerun(r, 2, area, current)) {
      failed = true;
      break;
    }
  }
  keep.restore();
  areaselect(area);
  curgoto(int32_t(current));
  return failed;
}

bool ruledelete(int mode) {
  WORKAREA* w = arealist.cur;
  if (!w || dbfnorecord(w)) return false;
  RULELOCK lock;
  if (!lock.ok) return false;
  rulecascade(mode);
  RULELOCK again;   // a rule on the record's own table may have moved the lock
  if (!again.ok) return false;
  curdelete();
  if (lasterror != 0) return false;
  if (fieldtypeof("OWNER") == 'C' && !w->log) curreplace("OWNER", rulehooks.usercode());
  return true;
}

bool rulerecall(int mode) {
  WORKAREA* w = arealist.cur;
  if (!w || dbfnorecord(w)) return false;
  int keepdel = deletedget();
  deletedset(0);
  bool done = false;
  {
    RULELOCK lock;
    if (lock.ok && !rulecascade(mode)) {
      RULELOCK again;
      if (again.ok) {
        currecall();
        done = lasterror == 0;
      }
    }
  }
  deletedset(keepdel);
  return done;
}

namespace {

// A post whose value counts: a whole number of fewer than 5 characters or a negated name.
bool countvalue(const std::string& value) {
  std::string v = trimmed(value.c_str());
  if (v.empty()) return false;
  if (v.size() < 5 && v.find_first_not_of("0123456789") == std::string::npos) return true;
  return v.size() > 1 && v[0] == '-' && plainname(v.substr(1));
}

// A fill rule: the value read in the target's record found by the key (or in the source),
// stored into the field of cell 3.
void fillrow(const RULEROW& r, int area) {
  rulehooks.step(r.row);
  areaselect(area);
  std::string field = targetfield(r);
  RULEVALUE v;
  if (!r.alias.empty()) {
    std::string key = evalstr(r.key);
    int target = arealookup(r.alias.c_str());
    if (target == 0) return;
    TARGET t(target);
    seekhere(key);
    v = ruleeval(r.value);
    t.done();
    areaselect(area);
  } else {
    v = ruleeval(r.value);
  }
  storelocked(v, field, 0);
}

}  // namespace

void ruleappend(int append) {
  int area = areanum();
  if (!ruleson() || !listed(area)) return;
  CONTEXT context('5');
  TABLEMODE mode;
  uint8_t keepadd = rulehooks.addget();
  if (append == 0) rulehooks.addset(0);
  uint32_t recno = currecno();
  std::vector<RULEROW> rows = lists[area];
  for (const RULEROW& r : rows) {
    if (r.kind == '5') fillrow(r, area);
    else if (r.kind == '3' && append == 1 && countvalue(r.value)) rulerun(r, 1, area);
    else continue;
    areaselect(area);
    if (currecno() != recno) curgoto(int32_t(recno));
  }
  if (append != 0 && fieldtypeof("OWNER") == 'C') {
    RULELOCK lock;
    if (lock.ok) curreplace("OWNER", rulehooks.usercode());
  }
  rulehooks.addset(keepadd);
}

KEYPIECES keyfieldsplit(int tag) {
  KEYPIECES out;
  int n = tag < 0 ? curordernum() : tag;
  out.unique = n > 0 && curtagunique(n);
  CTYPE e = curtagexpr(tag < 0 ? 0 : tag);
  std::string expr = ctypetext(e);
  size_t p = 0;
  while (p < expr.size()) {
    size_t q = expr.find('+', p);
    if (q == std::string::npos) q = expr.size();
    std::string piece = big5upper(trimmed(expr.substr(p, q - p).c_str()));
    std::string name = piece;
    int width = 0, dec = 0;
    size_t b = piece.find('(');
    if (b != std::string::npos) {
      size_t end = piece.find_first_of(",)", b + 1);
      name = trimmed(piece.substr(b + 1, end == std::string::npos ? std::string::npos : end - b - 1).c_str());
      int flag = 0;
      width = rulehooks.typelen(piece.c_str(), &flag);
      size_t third = end == std::string::npos || piece[end] != ',' ? std::string::npos : piece.find(',', end + 1);
      if (third != std::string::npos) dec = int(std::clamp(std::strtol(piece.c_str() + third + 1, nullptr, 10), 0L, 30L));
    } else {
      int len = 0;
      fieldinfo(name.c_str(), &len, &dec);
      width = len;
    }
    if (!name.empty()) {
      out.fields.emplace_back(name, width);
      out.decimals.push_back(dec);
    }
    p = q + 1;
  }
  return out;
}

void keyfieldfill(const KEYPIECES& pieces, const char* key, const std::vector<std::string>* scrambled) {
  std::string k = key ? key : "";
  size_t at = 0;
  for (const auto& [name, width] : pieces.fields) {
    if (at >= k.size()) break;
    std::string part = k.substr(at, size_t(width));
    at += size_t(width);
    bool scramble = false;
    if (scrambled)
      for (const std::string& s : *scrambled) scramble |= big5upper(s) == name;
    if (scramble) fieldencode(part.data());
    if (fieldtypeof(name.c_str()) == 'N') curreplacenum(name.c_str(), numread(part.c_str(), part.size()));
    else curreplace(name.c_str(), part.c_str());
  }
}

bool appendbykey(const char* key) {
  if (!arealist.cur) return false;
  {
    RULELOCK lock(true);
    if (!lock.ok) return false;
    KEYPIECES pieces = keyfieldsplit();
    curappend();
    if (lasterror != 0) return false;
    keyfieldfill(pieces, key);
    ruleappend(1);
  }
  return true;
}

int dictrulesload(const char* name, bool warn, const char* mask) {
  int area = areanum();
  std::string key = name && *name ? trimmed(name) : std::string(curaliastext());
  std::string text;
  bool found = rulehooks.dicttext(key.c_str(), text);
  areaselect(area);   // the caller's area again, also when the record is missing
  if (!found) return 1;
  if (text.find_first_not_of(" \r\n") != std::string::npos) dictrulesfromtext(text.c_str(), warn, mask);
  return 0;
}

namespace {

void scopemovedrules(WORKAREA* w) {
  int area = arealist.current;   // areanum(), once per record of the record loops
  if (w != arealist.cur || area < 1 || area > 50 || lists[area].empty()) return;
  relationsync(false, 0, false);
}

bool appendrulesrun() {
  ruleappend(1);
  return false;
}

}  // namespace

void rulesinstall() {
  scopemovedset(scopemovedrules);
  wholehooks.appendrules = appendrulesrun;
}
