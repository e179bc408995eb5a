// Relation and dictionary rules of the work areas.
#include "lang/rules.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/report.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/dbfwhole.h"
#include "table/dbfnav.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"

namespace {

// Runs the rules that tie work areas together. Each area has its own list of rows, filled from
// dictionary text or one relation at a time by relationset. relationsync moves child areas after
// their parent moves. Field changes, deletes, recalls and appends reach rulerun instead, which
// evaluates value and key in the source area, selects the target, seeks the key and writes there.
// Those writes can set off further rules, and depth bounds the nesting. The current area is shared
// state, so a routine that selects another one has to select the old one again.
std::vector<RULEROW> lists[RULEAREAS];
int depth = 0;   // rule runs in progress

bool ruleson() { return sysvar.sysrelation != 0; }

// Fixed-width entries make a plain text search exact: "qty" becomes "QTY", seven blanks and a
// comma, which cannot match inside the entry of OLDQTY.
std::string fieldpad(const std::string& name) {
  std::string s = name.substr(0, 10);
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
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

// The value of source text in the current area as text ("" without a value).
std::string evalstr(const std::string& code) {
  if (code.empty()) return "";
  return evaltext(code.c_str(), '&');
}

// The current area's key of its current tag, evaluated for the current record.
std::string tagkeyhere() {
  CTYPE e = curtagexpr(0);
  return evalstr(ctypetext(e));
}

// Area, record and scope of one area, put back on leaving.
struct AREAKEEP {
  // Nothing here runs by itself on leaving: whoever builds an AREAKEEP has to call restore on each
  // way out. hastop and hasbot record whether a bound was set at all, so that restore can pass
  // null for a missing one.
  int area;
  uint32_t recno = 0;
  std::string top, bot;
  bool hastop = false, hasbot = false;
  explicit AREAKEEP(int a) : area(a) {
    WORKAREA* w = arealist.slots[a];
    if (!w) return;
    recno = w->recno;
    hastop = w->scopetop != nullptr;
    hasbot = w->scopebot != nullptr;
    top = scopekeytext(w->scopetop);
    bot = scopekeytext(w->scopebot);
  }
  void clearscope() {
    if (WORKAREA* w = arealist.slots[area]) dbfsetscope(w, nullptr, nullptr);
  }
  void restore() {
    WORKAREA* w = arealist.slots[area];
    if (!w) return;
    dbfsetscope(w, hastop ? top.c_str() : nullptr, hasbot ? bot.c_str() : nullptr);
    dbfgoto(w, int32_t(recno));
  }
};

// RLOCK of the current record for a rule's change; true when the lock was taken here.
bool lockforrule() {
  WORKAREA* w = arealist.cur;
  // False also covers a lock that was there before, so unlockforrule leaves the caller's own lock
  // in place.
  if (!w || w->tablelocked || w->lockedrec == int32_t(w->recno)) return false;
  if (!currlock(18)) return false;
  return w->lockedrec == int32_t(w->recno);
}

void unlockforrule(bool taken) {
  if (taken && arealist.cur) dbfrunlock(arealist.cur);
}

bool hasfield(const char* name) { return fieldtypeof(name) != 'U' && fieldtypeof(name) != 0; }

// True when some piece of key, cut by the widths, is blank.
bool keyhasblankpiece(const std::vector<std::pair<std::string, int>>& pieces, const std::string& key) {
  size_t at = 0;
  for (const auto& [name, width] : pieces) {
    // A key too short to reach a piece counts as blank: with widths 4 and 3, "AB01" has nothing
    // left for the second piece.
    if (at >= key.size()) return true;
    std::string part = key.substr(at, size_t(width));
    if (part.find_first_not_of(' ') == std::string::npos) return true;
    at += size_t(width);
  }
  return false;
}

bool seekhere(const std::string& key) {
  WORKAREA* w = arealist.cur;
  if (!w) return false;
  SEEKKEY k;
  k.text = key.c_str();
  k.len = uint32_t(key.size());
  dbfseekkey(w, k, SEEKEXACT);
  if (cureof() || currecno() == 0) return false;
  // Only the length of key is compared, so "A01" accepts a record whose tag key is "A0100".
  return tagkeyhere().compare(0, key.size(), key) == 0;
}

bool rulerun(const RULEROW& row, int action, int sourcearea);

// Stores a rule's value into the current record's field under a record lock taken for it.
void storelocked(const std::string& field, char vtype, double value, const std::string& vtext) {
  bool taken = lockforrule();
  if (vtype == 'N')
    rulereplacenum(field.c_str(), value, 0);
  else
    rulereplacetext(field.c_str(), vtext.c_str());
  unlockforrule(taken);
}

// Cascade over the current record's rules of kind 2 (and "." / 3 post take-backs).
bool cascadeon(int area, int mode) {
  bool failed = false;
  std::vector<RULEROW> rows = lists[area];   // a rule may change the list
  for (const RULEROW& r : rows) {
    bool cascade = r.kind == '2' || r.kind == '.';
    if (!(cascade || r.kind == '3')) continue;
    if (!ruleson()) continue;
    if (rulerun(r, mode == 0 ? 0 : 1, area)) failed = true;
  }
  return failed;
}

// Runs one row from the source area; true when it failed or was refused.
bool rulerun(const RULEROW& row, int action, int sourcearea) {
  // Rules pointing at each other end here: the seventeenth nested run counts as failed instead of
  // going deeper.
  if (depth >= RULEDEPTH) return true;
  ++depth;
  struct DOWN {
    ~DOWN() { --depth; }
  } down;
  bool cascade = row.kind == '2' || row.kind == '.';
  double value = 0;
  char vtype = 'U';
  std::string vtext;
  // Value and key are worked out before areaselect, while the source record is still current.
  if (!cascade) {
    vtype = exprtype(row.value.c_str());
    if (vtype == 'U') return false;
    if (vtype == 'N')
      value = evalnumber(row.value.c_str(), '&');
    else
      vtext = evalstr(row.value);
  }
  std::string key = evalstr(row.key);
  if (row.kind == '4' && row.alias.empty()) {
    storelocked(row.field, vtype, value, vtext);
    return false;
  }
  // A blank key points to no record, so the rule passes without failing. A post of zero passes the
  // same way, which also keeps it from appending a parent.
  if (key.find_first_not_of(' ') == std::string::npos) return false;
  if (row.kind == '3' && vtype == 'N' && value == 0) return false;
  int target = arealookup(row.alias.c_str());
  if (target == 0) return true;
  AREAKEEP keep(target);
  areaselect(target);
  bool failed = false;
  // The target's own scope could hide the record looked for; keep puts it back below.
  if (!cascade && row.kind != '3') keep.clearscope();
  if (cascade) keep.clearscope();
  if (row.kind == '3' && arealist.cur->scopetop) keep.clearscope();
  if (!seekhere(key)) {
    // A missing parent is created for a post, provided no key piece is blank and, with postconfirm
    // on, the user agrees; the post then carries on into the new record. A replace without a
    // target record fails, while a cascade without children has nothing to do.
    if (row.kind == '3') {
      auto pieces = keyfieldsplit();
      if (keyhasblankpiece(pieces, key)) {
        failed = true;
      } else if (sysvar.postconfirm && suremsg(109, 1, key.c_str()) != 1) {
        failed = true;
      } else {
        appendbykey(key.c_str());
      }
    } else if (!cascade) {
      failed = true;
    } else {
      keep.restore();
      areaselect(sourcearea);
      return false;
    }
  }
  if (!failed && !cascade) {
    char ftype = fieldtypeof(row.field.c_str());
    if (ftype != vtype) {
      errorreport(121, row.field.c_str());
      failed = true;
    }
  }
  if (!failed) {
    if (row.kind == '3') {
      bool taken = lockforrule();
      rulereplacenum(row.field.c_str(), value, action == 1 ? 'I' : 'D');
      unlockforrule(taken);
    } else {
      int self = areanum();
      int keepdel = deletedget();
      // Deleted children have to stay in the walk, or action 1 would find none to recall.
      if (cascade) deletedset(0);
      while (!cureof() && tagkeyhere().compare(0, key.size(), key) == 0) {
        if (cascade) {
          if (action == 0 && !curdeleted()) {
            ruledelete();
          } else if (action == 1 && curdeleted()) {
            if (!rulerecall()) failed = true;
          }
        } else {
          storelocked(row.field, vtype, value, vtext);
        }
        areaselect(self);
        curskip(1);
      }
      deletedset(keepdel);
    }
  }
  keep.restore();
  areaselect(sourcearea);
  return failed;
}

}  // namespace

// For "CODE+STR(NO,5)" with CODE 4 wide the result is (CODE, 4) and (NO, 5): a call gives the name
// up to its first comma or closing bracket, but the width of the whole call.
KEYPIECES keyfieldsplit() {
  KEYPIECES out;
  CTYPE e = curtagexpr(0);
  std::string expr = ctypetext(e);
  size_t p = 0;
  while (p <= expr.size()) {
    size_t q = expr.find('+', p);
    if (q == std::string::npos) q = expr.size();
    std::string piece = trimmed(expr.substr(p, q - p).c_str());
    for (char& c : piece) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string name = piece;
    int width = 0;
    size_t b = piece.find('(');
    if (b != std::string::npos) {
      size_t end = piece.find_first_of(",)", b + 1);
      name = trimmed(piece.substr(b + 1, end == std::string::npos ? std::string::npos
                                                                   : end - b - 1).c_str());
      int flag = 0;
      width = evaltypelen(piece.c_str(), '&', &flag);
    } else {
      int len = 0, dec = 0;
      fieldinfo(name.c_str(), &len, &dec);
      width = len;
    }
    if (!name.empty()) out.emplace_back(name, width);
    p = q + 1;
  }
  return out;
}

// With pieces (CODE, 4) and (NO, 5) the key "AB0100012" stores "AB01" and "00012". curreplace is
// called directly, so these stores run no field rules.
void keyfieldfill(const KEYPIECES& pieces, const std::string& key) {
  size_t at = 0;
  for (const auto& [name, width] : pieces) {
    if (at >= key.size()) break;
    curreplace(name.c_str(), key.substr(at, size_t(width)).c_str());
    at += size_t(width);
  }
}

std::vector<RULEROW>& rulelist(int area) {
  static std::vector<RULEROW> none;
  // A bad area number gets a shared list, emptied on each such call so that rows pushed into it do
  // not turn up later.
  if (area < 1 || area >= RULEAREAS) {
    none.clear();
    return none;
  }
  return lists[area];
}

void dictrulesfree() { rulelist(areanum()).clear(); }

void rulesreset() {
  for (auto& l : lists) l.clear();
  depth = 0;
}

// For table SALES, the text QTY*ITEM->PRICE+VAL("X") yields QTY if the current area has that
// field: ITEM is another table, VAL is a call and the quoted part is skipped. With target set a
// bare name is ignored, because it means a field of the target.
void rulefieldref(std::string& refs, const char* text, const char* tablename, bool target) {
  std::string t = text ? text : "";
  std::string table = trimmed(tablename);
  for (char& c : table) c = char(std::toupper(static_cast<unsigned char>(c)));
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
    std::string word = t.substr(i, j - i);
    for (char& ch : word) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (t.compare(j, 2, "->") == 0) {
      size_t k = j + 2, m = k;
      while (m < t.size() && (std::isalnum(static_cast<unsigned char>(t[m])) || t[m] == '_')) ++m;
      std::string name = t.substr(k, m - k);
      if (word == table && !name.empty()) refs += fieldpad(name);
      i = m;
      continue;
    }
    bool call = j < t.size() && t[j] == '(';
    if (!call && !target) {
      if (fieldtypeof(word.c_str()) != 'U') refs += fieldpad(word);
    }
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
  while (at < all.size()) {
    size_t e = all.find('\n', at);
    if (e == std::string::npos) e = all.size();
    std::string line = all.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = e + 1;
    // Mask positions count lines, blank ones included, and rows past its end are kept: "10" drops
    // the second row and keeps the third.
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
    r.kind = cells[0].empty() ? ' ' : cells[0][0];
    r.alias = trimmed(cells[1].c_str());
    r.key = cells[2];
    r.field = trimmed(cells[3].c_str());
    r.value = cells[4];
    // Kinds above "2" stay in the list even while their target is closed, as rulerun looks the
    // alias up at each run. Relations and cascades need an open target at load time. Kind "5" gets
    // no refs, so a field change does not select it.
    if (r.kind > '2') {
      if (!r.alias.empty() && !aliasarea(r.alias.c_str()) && warn) warnmsg(107, r.alias.c_str());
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
    // The earlier lasterror is put back, so this report does not change it.
    int keep = lasterror;
    errorreport(135, alias);
    lasterror = keep;
    return;
  }
  std::string a = trimmed(alias);
  RULEROW* row = nullptr;
  // An existing row for the alias is overwritten, its kind included; kinds above "2" are separate
  // rules and stay.
  for (RULEROW& r : list)
    if (r.kind <= '2' && r.alias == a) {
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
  if (parent < 1 || parent > 50) return;
  std::vector<RULEROW> rows = lists[parent];
  if (rows.empty()) return;
  uint32_t recno = currecno();
  bool atrecord = recno != 0 && !cureof();
  for (const RULEROW& r : rows) {
    bool take = r.kind <= '0' || r.kind == '.' ||
                (ruleson() && (r.kind == '1' || (r.kind == '2' && skiparea != -1)));
    if (!take) continue;
    bool many = r.kind == '2' || r.kind == '.';
    int target = arealookup(r.alias.c_str());
    if (target == 0 || target == skiparea) continue;
    // One-to-many rows set a scope, so they are followed only when asked, and an area pointing at
    // itself also needs force.
    if (many && !(scope && (target != parent || force))) continue;
    std::string key = atrecord ? evalstr(r.key) : std::string();
    areaselect(target);
    if (!many) {
      if (atrecord) {
        // A record found but not open to this user is given up for record 0.
        if (seekhere(key) && !ownercheck()) curgoto(0);
      } else {
        curgoto(0);
      }
    } else {
      // A lone line feed serves as a bound meant to match no key, so the child set is empty when
      // the parent has no record or the child's right letter is "5".
      std::string bound = atrecord ? key : std::string("\n");
      if (atrecord && arearightget(target) == '5') bound = "\n";
      dbfsetscope(arealist.cur, bound.c_str(), bound.c_str());
      curgotop();
    }
    areaselect(parent);
  }
}

bool ownercheckrules() { return ownercheck(); }

bool rulefieldused(const char* name) {
  if (!ruleson()) return false;
  std::string pad = fieldpad(trimmed(name));
  for (const RULEROW& r : rulelist(areanum()))
    if (r.refs.find(pad) != std::string::npos) return true;
  return false;
}

// Called with phase 0 before the store and phase 1 after it. A post takes its old value off, then
// adds the new: with a total of 100 and a quantity going from 5 to 8, the total passes through 95
// to 103. Key fields are in refs too, so a changed key moves the value from the old parent to the
// new one. Replace rules wait for phase 1, when the new value can be read.
void rulefieldchange(const char* name, int phase) {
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
    areaselect(area);
    if (currecno() != recno) curgoto(int32_t(recno));
  }
}

namespace {

// The field's area selected for the change and its record locked when it is not; undone
// by the destructor.
struct FIELDAREA {
  // A lock is tried only after moving to a different area; in the home area locking stays with the
  // caller.
  int home;
  bool moved = false, taken = false;
  std::string name;
  explicit FIELDAREA(const char* ref) : home(areanum()) {
    std::string r = ref ? ref : "";
    size_t arrow = r.find("->");
    if (arrow == std::string::npos) {
      name = r;
      return;
    }
    name = r.substr(arrow + 2);
    int a = arealookup(trimmed(r.substr(0, arrow).c_str()).c_str());
    if (a == 0 || a == home) return;
    areaselect(a);
    moved = true;
    taken = lockforrule();
  }
  ~FIELDAREA() {
    if (!moved) return;
    unlockforrule(taken);
    areaselect(home);
  }
};

}  // namespace

void rulereplacenum(const char* ref, double value, char mode) {
  FIELDAREA f(ref);
  // Decided once, before the store, so that phase 0 and phase 1 run as a pair.
  bool rules = rulefieldused(f.name.c_str());
  if (rules) rulefieldchange(f.name.c_str(), 0);
  double x = value;
  if (mode == 'I' || mode == 'D') {
    double now = 0;
    char* v = nullptr;
    char t = 0;
    int n = fieldvalue(f.name.c_str(), &v, &t);
    if (n > 0) now = std::strtod(std::string(v, size_t(n)).c_str(), nullptr);
    x = mode == 'I' ? now + value : now - value;
  }
  curreplacenum(f.name.c_str(), x);
  if (rules) rulefieldchange(f.name.c_str(), 1);
}

void rulereplacetext(const char* ref, const char* text) {
  FIELDAREA f(ref);
  bool rules = rulefieldused(f.name.c_str());
  if (rules) rulefieldchange(f.name.c_str(), 0);
  curreplace(f.name.c_str(), text);
  if (rules) rulefieldchange(f.name.c_str(), 1);
}

bool rulecascade(int mode) {
  int area = areanum();
  if (rulelist(area).empty()) return false;
  uint32_t recno = currecno();
  bool failed = cascadeon(area, mode);
  areaselect(area);
  if (currecno() != recno) curgoto(int32_t(recno));
  return failed;
}

void ruledelete() {
  WORKAREA* w = arealist.cur;
  if (!w) return;
  bool taken = lockforrule();
  // Children and totals go first, while the record is not yet marked deleted. The cascade's answer
  // is not used, so the delete goes ahead in either case.
  rulecascade(0);
  curdelete();
  if (hasfield("OWNER") && fieldtypeof("OWNER") == 'C' && !w->log)
    curreplace("OWNER", sysvar.usercode);
  unlockforrule(taken);
}

bool rulerecall() {
  if (!arealist.cur) return false;
  int keepdel = deletedget();
  deletedset(0);
  bool taken = lockforrule();
  bool failed = rulecascade(1);
  if (!failed) currecall();
  unlockforrule(taken);
  deletedset(keepdel);
  return !failed;
}

void ruleappend() {
  int area = areanum();
  std::vector<RULEROW> rows = rulelist(area);
  if (!ruleson()) return;
  uint32_t recno = currecno();
  for (const RULEROW& r : rows) {
    if (r.kind != '3') continue;
    std::string v = trimmed(r.value.c_str());
    // Only values of one to four digits count, such as "1" for a tally of children. A post of a
    // field is left to rulefieldchange when that field is stored.
    bool whole = !v.empty() && v.size() < 5 &&
                 v.find_first_not_of("0123456789") == std::string::npos;
    if (!whole) continue;
    rulerun(r, 1, area);
    areaselect(area);
    if (currecno() != recno) curgoto(int32_t(recno));
  }
}

void appendbykey(const char* key) {
  WORKAREA* w = arealist.cur;
  if (!w) return;
  bool locked = w->tablelocked;
  if (!locked) curflock(18);
  // The key fields are filled before ruleappend, since the count rules may evaluate their own keys
  // from them. The table lock is released only if the table was not locked on entry.
  auto pieces = keyfieldsplit();
  curappend();
  keyfieldfill(pieces, key ? key : "");
  ruleappend();
  if (!locked) curunlock();
}

int dictrulesload(const char* name, bool warn, const char* mask) {
  int area = areanum();
  std::string key = name && *name ? trimmed(name) : std::string(curaliastext());
  MODPLACE place = modloadcall(key.data(), "DBF", 2);
  if (place.missing) return 1;
  std::string text;
  {
    char* v = nullptr;
    char t = 0;
    int n = fieldvalue("REMARK3", &v, &t);
    // The text is copied out before modrestorecall and before a memo buffer is freed.
    if (v && n > 0) text.assign(v, size_t(n));
    if (t == 'M') memfree(v);
  }
  modrestorecall(place);
  areaselect(area);
  if (text.find_first_not_of(" \r\n") != std::string::npos) dictrulesfromtext(text.c_str(), warn, mask);
  return 0;
}

namespace {

void scopemovedrules(WORKAREA* w) {
  int area = areanum();
  if (w != arealist.cur || area < 1 || area > 50 || lists[area].empty()) return;
  // Without scope the one-to-many children stay as they are; skip area 0 leaves out no real area.
  relationsync(false, 0, false);
}

bool appendrulesrun() {
  if (rulelist(areanum()).empty()) return false;
  ruleappend();
  return false;
}

}  // namespace

void rulesinstall() {
  scopemovedset(scopemovedrules);
  wholehooks.appendrules = appendrulesrun;
}
