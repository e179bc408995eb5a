// Change-log tables: attaching, the entries the write hooks make, applying entries back to the
// table, rollback, replay, emptying and packing.
#include "table/dbflog.h"

#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/intent.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

bool logchangekey = false;

std::string dbflogname(const WORKAREA* w) { return std::string(ctypetext(w->path)) + ".LBF"; }

namespace {

const char LOGLINES[] = "\nLOG@DATE\tD\t8\t0\nLOG@TIME\tC\t8\t0\nLOG@TYPE\tC\t1\t0";

// SET DELETED off for the time of a search.
struct DELETEDOFF {
  uint8_t was = arealist.deleted;
  DELETEDOFF() { arealist.deleted = 0; }
  ~DELETEDOFF() { arealist.deleted = was; }
};

// The EXCLUSIVE setting for the time of an open or create.
struct EXCLUSIVEAS {
  uint8_t was = arealist.exclusive;
  explicit EXCLUSIVEAS(uint8_t on) { arealist.exclusive = on; }
  ~EXCLUSIVEAS() { arealist.exclusive = was; }
};

int fieldof(WORKAREA* w, const char* name) { return dbffieldindex(w, name); }

// Field i of the log's current record set to text (the log's own field, by index).
int logput(WORKAREA* log, const char* name, const char* text) {
  int i = fieldof(log, name);
  if (i < 0) return errorset(MSG_NOFIELD, name);
  return dbfputfield(log, i, text);
}

int stamp(WORKAREA* log) {
  char buf[9] = {};
  todaytext(buf);
  if (logput(log, "LOG@DATE", buf) != 0) return lasterror;
  nowtext(buf);
  buf[8] = 0;
  return logput(log, "LOG@TIME", buf);
}

// A copy of the table's current record (by field names) appended to the log with letter t.
int appendentry(WORKAREA* w, char t) {
  WORKAREA* log = w->log;
  if (dbfappendsrc(log, w) != 0) return lasterror;
  char letter[2] = {t, 0};
  return logput(log, "LOG@TYPE", letter);
}

char letterof(WORKAREA* log) {
  int i = fieldof(log, "LOG@TYPE");
  if (i < 0 || dbfreadrec(log, int32_t(log->recno)) != 0) return 0;
  return char(log->recbuf[log->fields[i].offset]);
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The unique tag's expression split at "+" into field numbers; empty when a piece is not a
// plain field of the table.
std::vector<int> keypieces(WORKAREA* w, const std::string& expr) {
  std::vector<int> out;
  size_t at = 0;
  while (at <= expr.size()) {
    size_t end = expr.find('+', at);
    if (end == std::string::npos) end = expr.size();
    std::string name = expr.substr(at, end - at);
    size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
    name = a == std::string::npos ? std::string() : name.substr(a, b - a + 1);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    int i = name.empty() ? -1 : dbffieldindex(w, name.c_str());
    if (i < 0 || w->fields[i].type != 'C') return {};
    out.push_back(i);
    at = end + 1;
  }
  return out;
}

// The key text of the log's current record; empty when blank.
std::string entrykey(WORKAREA* log) {
  CTYPE k = dbfcurkey(log);
  std::string key(ctypetext(k), k.length);
  ctypefree(k);
  return blank(key) ? std::string() : key;
}

// The key text of log record m when its letter is among letters, else empty; the log's
// current record is read back. An O entry and the N entry appended after it under one lock of
// the log are one record's change: when its key changed, the N entry holds the new key.
std::string pairkey(WORKAREA* log, int32_t m, const char* letters) {
  const uint32_t at = log->recno;
  std::string key;
  if (m >= 1 && m <= dbfreccount(log)) {
    log->recno = uint32_t(m);
    char t = letterof(log);
    if (t && std::strchr(letters, t)) key = entrykey(log);
    log->recno = at;
  }
  dbfreadrec(log, int32_t(at));
  return key;
}

// The table record holding key, by an exact seek in the table's order.
bool locate(WORKAREA* w, const std::string& key) {
  if (key.empty()) return false;
  DELETEDOFF off;
  SEEKKEY s;
  s.text = key.data();
  s.len = uint32_t(key.size());
  return dbfseekkey(w, s, SEEKEXACT) == 0 && lasterror == 0 && !dbfeof(w);
}

int removepartial(const std::string& name) {
  pfremove(name.c_str());
  std::string base = name.substr(0, name.size() - 4);
  pfremove((base + ".LBX").c_str());
  CTYPE ix = dbfindexname(base.c_str(), KIND_LOG);
  pfremove(ctypetext(ix));
  ctypefree(ix);
  return 0;
}

// Any area, the system areas above the user's range too.
void select(int n) {
  arealist.current = n;
  arealist.cur = arealist.slots[n];
}

// A lock the log code takes for its own change, given back when the object ends: the whole
// table, or its current record. A table lock the program holds is left as it is (nothing is
// taken), and a record lock of the program's that taking gave up is taken again.
struct OWNLOCK {
  WORKAREA* w = nullptr;
  int32_t before = -1;
  bool taken = false;
  OWNLOCK() = default;
  OWNLOCK(const OWNLOCK&) = delete;
  OWNLOCK& operator=(const OWNLOCK&) = delete;
  // 0, or the error when the lock could not be had.
  int take(WORKAREA* t, bool whole) {
    w = t;
    if (t->tablelocked || (!whole && int64_t(t->lockedrec) == int64_t(t->recno))) return 0;
    before = t->lockedrec;
    if ((whole ? dbfflock(t, LOGWAIT) : dbfrlock(t, LOGWAIT)) != 0) return lasterror;
    taken = true;
    return 0;
  }
  ~OWNLOCK() {
    if (!w) return;
    int keep = lasterror;
    if (taken) dbfunlock(w);
    if (before >= 0 && !w->tablelocked && w->lockedrec != before) {
      if (!w->lockcapable || w->exclusive || dbflockrec(w, before, LOGWAIT) == 0) w->lockedrec = before;
    }
    lasterror = keep;
  }
};

WORKAREA* openlog(const std::string& name, uint8_t exclusive) {
  EXCLUSIVEAS as(exclusive);
  WORKAREA* log = dbfinit(nullptr, nullptr, KIND_LOG);
  if (dbfopen(log, name.c_str(), nullptr, KIND_LOG, true) != 0) {
    dbffree(log);
    return nullptr;
  }
  // Written through, never held back: an entry reaches the file before its table's change.
  dbfcachefree(log);
  return log;
}

// The key of the table's first unique tag, the log's one tag; "" when it has none.
std::string logkey(WORKAREA* w) {
  int u = dbfhasindex(w) ? dbfuniquetag(w) : 0;
  CTYPE e = u > 0 && dbftagunique(w, u) ? dbftagexpr(w, u) : CTYPE();
  std::string expr(ctypetext(e), e.length);
  ctypefree(e);
  return blank(expr) ? std::string() : expr;
}

}  // namespace

int dbflogtag(WORKAREA* w) {
  std::string expr = logkey(w);
  if (expr.empty()) return errorset(MSG_NOUNIQUE, dbfpath(w));
  std::string list = "TAG1\t" + expr + "\t0\t1\n";
  return curindexbuild(w->log, list.c_str(), BUILDLOG);
}

namespace {

// An existing log attached: 0 or the error.
int logattach(WORKAREA* w, const std::string& name) {
  w->log = openlog(name, w->exclusive);
  if (!w->log) return lasterror;
  // An existing log is kept whatever happens to its index: built again, or reported.
  if (!dbfhasindex(w->log) && dbflogtag(w) != 0) {
    int err = lasterror;
    dbffree(w->log);
    w->log = nullptr;
    return lasterror = err;
  }
  dbforderset(w->log, 1);
  // A record appended before the log was attached is not an appended entry.
  w->lastappended = 0;
  return lasterror;
}

// A new log made, with its tag, and attached: 0 or the error (nothing of it left then).
int logmake(WORKAREA* w, const std::string& name) {
  // refused before the file exists: the message's box may end the program
  if (logkey(w).empty()) return errorset(MSG_NOUNIQUE, dbfpath(w));
  CTYPE text;
  std::vector<uint8_t> sel(size_t(w->fieldcount));
  for (int i = 0; i < w->fieldcount; ++i) {
    sel[size_t(i)] = w->fields[i].selected;
    w->fields[i].selected = 1;
  }
  structtext(w, text);
  for (int i = 0; i < w->fieldcount; ++i) w->fields[i].selected = sel[size_t(i)];
  std::string stru = std::string(ctypetext(text)) + LOGLINES;
  ctypefree(text);
  int err = 0;
  {
    EXCLUSIVEAS as(1);
    if (dbfcreatefromtext(name.c_str(), stru.c_str(), arealist.current > 50 ? DBF_SYSDBX : DBF_DBX) != 0) return lasterror;
    w->log = openlog(name, 1);
    if (!w->log || dbflogtag(w) != 0) err = lasterror ? lasterror : MSG_NOUNIQUE;
  }
  if (!err && !w->exclusive) {
    dbffree(w->log);
    w->log = openlog(name, w->exclusive);
    if (!w->log) err = lasterror;
  }
  if (!err && !dbfhasindex(w->log)) err = errorset(MSG_NOINDEX, name.c_str());
  if (err) {
    dbffree(w->log);
    w->log = nullptr;
    removepartial(name);
    return lasterror = err;
  }
  dbforderset(w->log, 1);
  w->lastappended = 0;
  return lasterror;
}

}  // namespace

int dbflogopen(WORKAREA* w, bool on) {
  lasterror = 0;
  if (w->pinned) return errorset(MSG_TABLEINUSE, w->alias);   // a log walk pins the log
  if (!on) {
    dbffree(w->log);
    w->log = nullptr;
    return 0;
  }
  if (w->log) return 0;
  std::string name = dbflogname(w);
  // One shared station makes the log while another that asks meanwhile waits, then attaches.
  const bool lock = !w->exclusive && w->lockcapable;
  if (lock && dbflockrange(w, LOCK_LOGMAKE, 1, LOGWAIT) != 0) return lasterror;
  int r = fileprobe(name.c_str()) ? logattach(w, name) : logmake(w, name);
  if (lock && unlockrange(w->handle, LOCK_LOGMAKE, 1) != 0 && r == 0) r = errorset(MSG_LOCKREFUSED, dbfpath(w));
  return r;
}

bool dbflogkey(WORKAREA* w, std::string& key) {
  key.clear();
  WORKAREA* log = w->log;
  if (!log) return false;
  CTYPE e = dbftagexpr(log, 1);
  std::string expr(ctypetext(e), e.length);
  ctypefree(e);
  if (dbfnorecord(w) || dbfreadrec(w, int32_t(w->recno)) != 0) return false;
  std::vector<int> pieces = keypieces(w, expr);
  if (pieces.empty()) return loghooks.keytext && loghooks.keytext(w, expr.c_str(), key);
  for (int i : pieces) {
    const FIELDDESC& f = w->fields[i];
    std::string v(reinterpret_cast<const char*>(w->recbuf) + f.offset, f.width);
    if (blank(v)) return false;
    key += v;
  }
  return true;
}

char dbflogfind(WORKAREA* w, const std::string& key) {
  WORKAREA* log = w->log;
  if (!dbfhasindex(log)) {
    errorset(MSG_NOINDEX, dbfpath(log));
    return 0;
  }
  if (dbfordernum(log) == 0) {
    errorset(MSG_NOORDER, dbfpath(log));
    return 0;
  }
  DELETEDOFF off;
  SEEKKEY s;
  s.text = key.data();
  s.len = uint32_t(key.size());
  if (dbfseekkey(log, s, SEEKEXACT) != 0 || lasterror || dbfeof(log)) return 0;
  // The latest entry of the key: the last one in the order that begins with it.
  for (;;) {
    uint32_t at = log->recno;
    if (dbfskip(log, 1) != 0 || lasterror || dbfeof(log)) {
      lasterror = 0;
      dbfgoto(log, int32_t(at));
      break;
    }
    CTYPE k = dbfcurkey(log);
    bool same = k.length >= key.size() && std::memcmp(ctypetext(k), key.data(), key.size()) == 0;
    ctypefree(k);
    if (!same) {
      dbfgoto(log, int32_t(at));
      break;
    }
  }
  // An entry without its letter was cut short by a crash while it was appended: none.
  char t = letterof(log);
  return t == ' ' ? 0 : t;
}

int dbflogfield(WORKAREA* w, int i, const char* text) {
  WORKAREA* log = w->log;
  const FIELDDESC& f = w->fields[i];
  char name[12] = {};
  std::memcpy(name, f.name, 11);
  if (std::strcmp(name, "TRS_SWT") == 0) return 0;
  std::string key;
  if (!dbflogkey(w, key)) return 0;
  // A field the log cannot hold: nothing is logged, and the caller makes no change.
  if (fieldof(log, name) < 0) return errorset(MSG_NOFIELD, name);
  // A lock the caller holds (a key change holds it across its index hold) stays; the entry is
  // durable before the change it logs all the same.
  const bool taken = !log->tablelocked;
  if (taken && dbfflock(log, LOGWAIT) != 0) return lasterror;
  lasterror = 0;
  char t = dbflogfind(w, key);
  int r = lasterror;
  if (r == 0) {
    if (t == 'N' || t == 'A') {
    } else if (t) {
      r = appendentry(w, 'N');
    } else if (w->lastappended == w->recno) {
      r = appendentry(w, 'A');
      if (r == 0) r = stamp(log);
    } else if (logchangekey) {
      r = appendentry(w, 'D');
      if (r == 0) r = stamp(log);
      if (r == 0) r = appendentry(w, 'A');
    } else {
      r = appendentry(w, 'O');
      if (r == 0) r = stamp(log);
      if (r == 0) r = appendentry(w, 'N');
    }
    if (r == 0) r = logput(log, name, text);
    if (r == 0) r = stamp(log);
  }
  if (taken) dbfunlock(log);
  else if (r == 0 && !log->exclusive) r = dbfdurable(log);
  return r != 0 ? (lasterror = r) : lasterror;
}

int dbflogmark(WORKAREA* w, char mark) {
  WORKAREA* log = w->log;
  std::string key;
  if (!dbflogkey(w, key)) return 0;
  lasterror = 0;
  char t = dbflogfind(w, key);
  if (lasterror) return lasterror;
  if (!t && mark != '*') return 0;   // recalling a record without an entry logs nothing
  bool del = mark == '*';
  int r = 0;
  if (!t) {
    if (dbfflock(log, LOGWAIT) != 0) return lasterror;
    r = appendentry(w, 'D');
  } else {
    if (dbfrlock(log, LOGWAIT) != 0) return lasterror;
    const char* to = nullptr;
    if (t == 'A' && del) to = "X";
    else if (t == 'X' && !del) to = "A";
    else if (t == 'N' && del) to = "K";
    else if (t == 'K' && !del) to = "N";
    if (to) r = logput(log, "LOG@TYPE", to);
    else if (t == 'D') r = dbfsetdelflag(log, del ? ' ' : '*');
  }
  if (r == 0) r = stamp(log);
  dbfunlock(log);
  return r != 0 ? (lasterror = r) : lasterror;
}

int dbflogkeysupd(WORKAREA* w) {
  WORKAREA* log = w->log;
  if (dbfreadrec(w, int32_t(w->recno)) != 0 || dbfreadrec(log, int32_t(log->recno)) != 0) return lasterror;
  for (int k = 0; k < w->fieldcount && lasterror == 0; ++k) {
    const FIELDDESC& f = w->fields[k];
    int i = dbffieldindex(log, f.name);
    if (i < 0 || log->fields[i].type != f.type) continue;
    if (f.type == 'B') {
      char* at = reinterpret_cast<char*>(w->recbuf) + f.offset;
      char before[10];
      std::memcpy(before, at, 10);
      std::memset(at, ' ', 10);
      dbfcopyfield(w, k, log, i, memobuf);
      memobuffree();
      dbfrefwrite(w, k, at, before);
      continue;
    }
    char* value = nullptr;
    char type = 0;
    int n = dbfgetfield(log, i, &value, &type);
    std::string text = value ? std::string(value, size_t(n)) : std::string();
    if (f.type == 'M') memfree(value);
    if (f.type != 'M') {
      dbfreadrec(w, int32_t(w->recno));
      if (std::memcmp(w->recbuf + f.offset, text.data(), f.width) == 0) continue;
    }
    dbfputfield(w, k, text.c_str());
  }
  if (lasterror) return lasterror;
  char mark = char(log->recbuf[0]);
  if (dbfreadrec(w, int32_t(w->recno)) != 0) return lasterror;
  if (char(w->recbuf[0]) != mark) {
    dbfsetdelflag(w, mark);
    if (lasterror == 0 && mark == '*' && edition().word28 == WORD28::FLAG) dbfhdrflagset(w);
  }
  return lasterror;
}

namespace {

bool cascade(bool rules, int mode) { return rules && loghooks.cascade && loghooks.cascade(mode); }

int applyupd(WORKAREA* w, bool rules, char& res) {
  if (dbfreadrec(w, int32_t(w->recno)) != 0) return lasterror;
  bool deleted = w->recbuf[0] == '*';
  if (!deleted) cascade(rules, 0);
  if (deleted) {
    if (dbfrecall(w) != 0) return lasterror;
    res = 'r';
  } else {
    res = 'u';
  }
  if (dbflogkeysupd(w) != 0) return lasterror;
  cascade(rules, 1);
  return lasterror = 0;
}

int applyadd(WORKAREA* w, bool rules, char& res) {
  if (dbfappend(w) != 0) return lasterror;
  res = 'a';
  if (dbflogkeysupd(w) != 0) return lasterror;
  cascade(rules, 1);
  return lasterror = 0;
}

}  // namespace

LOGHOOKS loghooks;

int dbflogapply(WORKAREA* w, bool redo, bool rules, char* result) {
  WORKAREA* log = w->log;
  if (result) *result = 0;
  lasterror = 0;
  const std::string own = entrykey(log);
  if (own.empty()) return 0;
  char t = letterof(log);
  // A D entry marked deleted was recalled again: the deletion and the recall cancel out.
  if (t == 'D' && log->recbuf[0] == '*') return 0;
  OWNLOCK lock;
  if (lock.take(w, true) != 0) return lasterror;
  char res = 0;
  int r = 0;
  // A key change rolls back and replays as one record: an O entry's record now holds the key
  // of its N entry; an N entry's record, before it is redone, the key of its O entry.
  const int32_t at = int32_t(log->recno);
  std::string pair;
  if (!redo && t == 'O') pair = pairkey(log, at + 1, "NK");
  bool found = pair != own && locate(w, pair);
  if (!found) found = locate(w, own);
  if (!found && redo && t == 'N') {
    pair = pairkey(log, at - 1, "Oura");
    found = pair != own && locate(w, pair);
  }
  lasterror = 0;
  bool deleting = redo ? (t == 'D' || t == 'K') : t == 'A';
  if (deleting) {
    if (found && !dbfisdeleted(w, int32_t(w->recno))) {
      r = dbfdelete(w);
      if (r == 0) {
        res = 'd';
        cascade(rules, 0);
        lasterror = 0;
      }
    }
  } else if (redo ? (t == 'N' || t == 'A') : (t == 'D' || t == 'O')) {
    r = found ? applyupd(w, rules, res) : applyadd(w, rules, res);
  }
  if (r == 0 && res) {
    char letter[2] = {res, 0};
    r = logput(log, "LOG@TYPE", letter);
  }
  if (result) *result = res;
  return r != 0 ? (lasterror = r) : lasterror;
}

int dbflogrun(WORKAREA* w, bool redo, LOGCOND cond, void* ctx, bool rules) {
  lasterror = 0;
  if (dbflogopen(w, false) != 0) return lasterror;
  std::string name = dbflogname(w);
  if (!fileprobe(name.c_str())) return errorset(MSG_NOLOG, redo ? nullptr : dbfpath(w));
  w->log = openlog(name, w->exclusive);
  if (!w->log) return lasterror;
  int r = 0;
  if (!dbfhasindex(w->log)) r = dbflogtag(w);
  if (r == 0) r = dbforderset(w->log, 1);
  int u = r == 0 && dbfhasindex(w) ? dbfuniquetag(w) : 0;
  if (r == 0 && u <= 0) r = errorset(MSG_NOUNIQUE, dbfpath(w));
  if (r == 0 && dbfordernum(w) != u) r = dbforderset(w, u);
  if (r == 0) {
    w->rollback = 1;
    // What the condition runs can close neither the table nor its log.
    w->pinned = w->log->pinned = 1;
    int32_t count = dbfreccount(w->log);
    bool shown = arealist.talk && wholehooks.progress;
    if (shown) wholehooks.progress(MSG_COUNTING, nullptr, 0, count);
    for (int32_t i = 0; i < count && r == 0; ++i) {
      if (shown) wholehooks.progress(0, nullptr, i + 1, 0);
      int32_t n = redo ? i + 1 : count - i;
      if (dbfgoto(w->log, n) != 0 || dbfreadrec(w->log, n) != 0) break;
      if (cond && !cond(w->log, ctx)) continue;
      if (dbfflock(w->log, LOGWAIT) != 0) {
        r = lasterror;
        break;
      }
      r = dbflogapply(w, redo, rules);
      dbfunlock(w->log);
    }
    if (shown) wholehooks.progress(-1, nullptr, 0, 0);
    w->pinned = w->log->pinned = 0;
    w->rollback = 0;
  }
  dbflogopen(w, false);
  return r != 0 ? (lasterror = r) : lasterror;
}

int dbflogclear(WORKAREA* w, bool pack) {
  lasterror = 0;
  bool had = w->log != nullptr;
  if (dbflogopen(w, false) != 0) return lasterror;
  std::string name = dbflogname(w);
  int r = 0;
  if (fileprobe(name.c_str())) {
    WORKAREA* log = openlog(name, 1);
    if (!log) return lasterror;
    if (pack) {
      r = dbfpackrecs(log, true);
      if (r == 0 && !dbfhasindex(log)) {
        w->log = log;
        r = dbflogtag(w);
        w->log = nullptr;
      }
    } else {
      r = dbfzap(log);
    }
    dbffree(log);
  }
  if (had) {
    int a = dbflogopen(w, true);
    if (r == 0) r = a;
  }
  return r != 0 ? (lasterror = r) : lasterror;
}

int curlog(bool on) {
  lasterror = 0;
  if (!arealist.cur) return errorset(MSG_NOTABLE);
  return dbflogopen(arealist.cur, on);
}
int curlogclear(bool pack) {
  lasterror = 0;
  if (!arealist.cur) return errorset(MSG_NOTABLE);
  return dbflogclear(arealist.cur, pack);
}
int currollback(LOGCOND cond, void* ctx, bool rules) {
  lasterror = 0;
  if (!arealist.cur) return errorset(MSG_NOTABLE);
  return dbflogrun(arealist.cur, false, cond, ctx, rules);
}
int curreplay(LOGCOND cond, void* ctx, bool rules) {
  lasterror = 0;
  if (!arealist.cur) return errorset(MSG_NOTABLE);
  return dbflogrun(arealist.cur, true, cond, ctx, rules);
}

int curlogapply(bool redo) {
  WORKAREA* log = arealist.cur;
  if (!log) return 0;
  lasterror = 0;
  int from = arealist.current;
  uint32_t logrec = log->recno;
  // The table under the log's alias, in an area other than the log's own.
  int area = 0;
  for (int n = 1; n <= AREAS && !area; ++n) {
    WORKAREA* t = arealist.slots[n];
    if (n != from && t && t->kind != KIND_LOG && std::strcmp(t->alias, log->alias) == 0) area = n;
  }
  if (!area) return errorset(MSG_NOALIAS, log->alias);
  WORKAREA* w = arealist.slots[area];
  int logorder = dbfordernum(log);
  int r = 0;
  if (logorder != 1) r = dbforderset(log, 1);
  select(area);
  if (r == 0 && dbflogopen(w, false) != 0) r = lasterror;
  if (r == 0) {
    w->log = log;
    int u = dbfhasindex(w) ? dbfuniquetag(w) : 0;
    if (u <= 0) r = errorset(MSG_NOUNIQUE, dbfpath(w));
    if (r == 0 && dbfordernum(w) != u) r = dbforderset(w, u);
    OWNLOCK table, entry;
    if (r == 0 && table.take(w, true) != 0) r = lasterror;
    // The applied letter is written into the log record: it is locked unless the log is the
    // process's own.
    if (r == 0 && !log->exclusive && entry.take(log, false) != 0) r = lasterror;
    if (r == 0) {
      // The applied change is the log's own: it is not logged again.
      uint8_t was = w->rollback, logwas = log->pinned;
      w->rollback = 1;
      w->pinned = log->pinned = 1;
      r = dbflogapply(w, redo);
      w->pinned = 0;
      log->pinned = logwas;
      w->rollback = was;
    }
    w->log = nullptr;
  }
  select(from);
  if (logorder != 1) dbforderset(log, logorder);
  log->bufrec = -1;
  dbfgoto(log, int32_t(logrec));
  if (logrec > 0 && !dbfpastend(log, logrec)) dbfreadrec(log, int32_t(logrec));
  return r != 0 ? (lasterror = r) : lasterror;
}
