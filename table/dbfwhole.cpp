// Whole-table commands: COPY TO (table and SDF), TOTAL, APPEND FROM (table and SDF), PACK and
// ZAP, and the journal that makes PACK in place all or nothing.
#include "table/dbfwhole.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "table/memo.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

WHOLEHOOKS wholehooks;

namespace {

constexpr size_t IOBLOCK = 1 << 16;
constexpr char JOURNALMARK[8] = {'K', 'S', 'T', 'P', 'A', 'C', 'K', 'J'};

// ---- the scope of a command: its records in the current order

// Runs each on the records of a command's scope (n records from the current one; -1 all), each
// record read into the buffer; each answers false to stop.
template <typename F>
void scopeeach(WORKAREA* w, int32_t n, F each) {
  if (n == 0) return;
  dbfscopestart(w, n);
  while (dbfscopenext(w) == 0) {
    if (!each()) {
      w->scopeleft = 0;
      dbfscopenext(w);   // ends the loop and its progress window
      return;
    }
  }
}

// Runs f with w as the current area's table (the command's own table normally is), then puts
// the area's table back.
template <typename F>
auto ascurrent(WORKAREA* w, F f) {
  int area = arealist.current;
  WORKAREA* held = arealist.slots[area];
  arealist.slots[area] = arealist.cur = w;
  auto r = f();
  arealist.slots[area] = arealist.cur = held;
  return r;
}

void progressopen(int msg, const char* name, int32_t total) {
  if (arealist.talk && wholehooks.progress) wholehooks.progress(msg, name, 0, total);
}

void progress(int32_t value) {
  if (arealist.talk && wholehooks.progress) wholehooks.progress(0, nullptr, value, 0);
}

void progressend() {
  if (arealist.talk && wholehooks.progress) wholehooks.progress(-1, nullptr, 0, 0);
}

// The table file of an open table (".DBF", ".BAK" or ".LBF" by its kind).
std::string tablefilename(const WORKAREA* w) {
  return std::string(ctypetext(w->path)) + dbftableext(w->kind);
}

// Opens a table file (kind as dbfopen takes it) with EXCLUSIVE forced on, its write-back cache
// widened to a read block's size; null on failure.
WORKAREA* openforced(const char* file, int kind) {
  int excl = exclget();
  exclset(1);
  WORKAREA* t = dbfinit(nullptr, nullptr, kind);
  int r = dbfopen(t, file, nullptr, kind, false);
  exclset(excl);
  if (r == 0) r = dbfcachewiden(t, RECBLOCKBYTES);
  if (r != 0) {
    int e = lasterror;
    dbffree(t);
    lasterror = e;
    return nullptr;
  }
  return t;
}

// Writes t's record buffer as its next record: in blocks through the write-back cache.
int appendbuffer(WORKAREA* t) { return dbfappendbuf(t); }

bool memofield(char type) { return type == 'M' || type == 'B'; }

// Header word 28 of a table without deleted records: the MTX deleted-record count becomes 0;
// the other editions' production-index flag stays.
uint32_t cleanword28(uint32_t old) { return edition().word28 == WORD28::DELCOUNT ? 0 : old; }

// The block size a copy's memo file takes: the ".DBX" file's, or a dBASE IV ".DBT"'s.
int memoblocksetting(const WORKAREA* s) {
  if (!s->memo) return 0;
  return s->memo->dbtstyle ? (s->memo->dbase4 ? s->memo->dbtblock : 0) : s->memo->blocksize;
}

// Closes t after its cache and header are on the disk: 0 or the first error.
int finishtable(WORKAREA* t, int r) {
  if (dbfcacheflush(t) != 0 && r == 0) r = lasterror;
  t->changed = 1;
  if (dbfwritehdr(t) != 0 && r == 0) r = lasterror;
  if (dbfcommit(t) != 0 && r == 0) r = lasterror;
  dbffree(t);
  lasterror = r;
  return r;
}

// ---- SDF lines

void sdfline(WORKAREA* s, std::string& out) {
  for (int i = 0; i < s->fieldcount; ++i) {
    const FIELDDESC& f = s->fields[i];
    if (!f.selected || memofield(f.type)) continue;
    out.append(dbffieldptr(s, i), f.width);
  }
  out += "\r\n";
}

// ---- PACK helpers

// The 10-character references of the M and B fields of the record in buf.
void memorefs(const WORKAREA* w, const uint8_t* buf, std::vector<uint32_t>& out) {
  for (int i = 0; i < w->fieldcount; ++i) {
    const FIELDDESC& f = w->fields[i];
    if (!memofield(f.type)) continue;
    uint32_t a = memorefblock(reinterpret_cast<const char*>(buf) + f.offset);
    if (a) out.push_back(a);
  }
}

// Reads count records from record first on into block: false (129 reported) when short.
bool readrecords(WORKAREA* w, int32_t first, int32_t count, std::string& block);

// Appends the records of block that stay to keep and the memo values of the others to freed:
// the number that stay.
int32_t sieve(const WORKAREA* w, const std::string& block, int32_t count, std::string& keep,
              std::vector<uint32_t>& freed) {
  int32_t kept = 0;
  int reclen = w->hdr.reclen;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(block.data()) + int64_t(i) * reclen;
    if (rec[0] == '*') {
      memorefs(w, rec, freed);
    } else {
      keep.append(reinterpret_cast<const char*>(rec), size_t(reclen));
      ++kept;
    }
  }
  return kept;
}

// Frees the values of removed records once nothing on the disk points at them: 0, or the
// memo file's error at the first failed write (the values left stay used: nothing is lost). A
// reference to blocks already free is reported and passed over.
int freevalues(WORKAREA* w, const std::vector<uint32_t>& blocks) {
  if (!w->memo || w->memo->dbtstyle) return 0;
  for (uint32_t a : blocks) {
    int r = memofreevalue(w->memo, a);
    if (r && r != MSG_MEMOFREE) return r;
  }
  return memotrim(w->memo);
}

// Every record of the table as it stands on the disk: flushes the cache, forgets read blocks.
int settle(WORKAREA* w) {
  if (dbfcacheflush(w) != 0) return lasterror;
  dbfblockdrop(w);
  w->bufrec = -1;
  return 0;
}

int64_t readall(int h, std::string& out, int64_t off, int64_t n) {
  out.resize(size_t(n));
  int64_t got = 0;
  while (got < n) {
    int64_t k = pfpread(h, out.data() + got, size_t(std::min<int64_t>(n - got, 1 << 20)), off + got);
    if (k <= 0) break;
    got += k;
  }
  return got;
}

bool readrecords(WORKAREA* w, int32_t first, int32_t count, std::string& block) {
  int64_t want = int64_t(count) * w->hdr.reclen;
  if (readall(w->handle, block, dbfrecoffset(w, first), want) == want) return true;
  errorset(MSG_TABLEREAD, dbfpath(w));
  return false;
}

bool writeall(int h, const char* p, int64_t n, int64_t off) {
  while (n > 0) {
    int64_t k = pfpwrite(h, p, size_t(std::min<int64_t>(n, 1 << 20)), off);
    if (k <= 0) return false;
    p += k, n -= k, off += k;
  }
  return true;
}

void put64(char* p, int64_t v) { put64le(reinterpret_cast<uint8_t*>(p), uint64_t(v)); }

int64_t get64(const char* p) { return int64_t(get64le(reinterpret_cast<const uint8_t*>(p))); }

// Journal of a PACK in place: the header and the bytes from off to the end of the file.
// Layout: mark, file length, header length h, off, tail length n (8 bytes each), the h header
// bytes, the n tail bytes, the mark again.
int journalwrite(WORKAREA* w, const std::string& jname, int64_t off) {
  int64_t length = pfsize(w->handle), hdrlen = w->hdr.hdrlen;
  std::string header, tail;
  if (length < off || readall(w->handle, header, 0, hdrlen) != hdrlen ||
      readall(w->handle, tail, off, length - off) != length - off)
    return errorset(MSG_TABLEREAD, dbfpath(w));
  std::string head(40, '\0');
  std::memcpy(head.data(), JOURNALMARK, 8);
  put64(head.data() + 8, length);
  put64(head.data() + 16, hdrlen);
  put64(head.data() + 24, off);
  put64(head.data() + 32, length - off);
  std::string all = head + header + tail + std::string(JOURNALMARK, 8);
  int h = pfcreateplain(jname.c_str(), PF_DENYALL);
  if (h < 0) return filefailed(jname.c_str());
  bool ok = writeall(h, all.data(), int64_t(all.size()), 0) && pfcommit(h) == 0;
  pfclose(h);
  if (!ok || pfsyncdir(jname.c_str()) != 0) {
    pfremove(jname.c_str());
    return errorset(MSG_TABLEWRITE, jname.c_str());
  }
  return 0;
}

// Puts the journal's bytes back into the table file open on handle h: true when done.
bool journalapply(int h, const std::string& journal) {
  if (journal.size() < 48 || std::memcmp(journal.data(), JOURNALMARK, 8) != 0) return false;
  int64_t length = get64(journal.data() + 8), hdrlen = get64(journal.data() + 16),
          off = get64(journal.data() + 24), n = get64(journal.data() + 32);
  if (n < 0 || hdrlen < 32 || off < hdrlen || length != off + n ||
      int64_t(journal.size()) != 48 + hdrlen + n)
    return false;
  if (std::memcmp(journal.data() + 40 + hdrlen + n, JOURNALMARK, 8) != 0) return false;
  return writeall(h, journal.data() + 40, hdrlen, 0) &&
         writeall(h, journal.data() + 40 + hdrlen, n, off) && pftruncate(h, length) == 0 &&
         pfcommit(h) == 0;
}

bool journalread(const std::string& jname, std::string& journal) {
  int h = pfopenplain(jname.c_str(), PF_RDONLY, PF_DENYALL);
  if (h < 0) return false;
  int64_t n = pfsize(h);
  bool ok = n >= 0 && readall(h, journal, 0, n) == n;
  pfclose(h);
  return ok;
}

// Puts the table back from its journal (a failed PACK in place) and removes the journal.
int journalundo(WORKAREA* w, const std::string& jname) {
  std::string journal;
  if (!journalread(jname, journal) || !journalapply(w->handle, journal))
    return errorset(MSG_TABLEWRITE, dbfpath(w));
  pfremove(jname.c_str());
  pfsyncdir(jname.c_str());
  return 0;
}

}  // namespace

// ---- COPY TO

int32_t dbfcopyto(WORKAREA* s, const char* target, int32_t scope, int kind) {
  if (dbfcreatefile(s, target, kind, memoblocksetting(s)) != 0) return 0;
  WORKAREA* t = openforced(target, kind);
  if (!t) return 0;
  std::vector<int> map;   // t's field i takes s's field map[i]
  for (int i = 0; i < s->fieldcount; ++i)
    if (kind != KIND_TABLE || s->fields[i].selected) map.push_back(i);
  MEMOBUF buf;
  int32_t written = 0, deleted = 0;
  int r = 0;
  scopeeach(s, scope, [&] {
    dbfblankrec(t);
    t->recbuf[0] = s->recbuf[0];
    if (s->recbuf[0] == '*') ++deleted;
    for (size_t i = 0; i < map.size() && i < size_t(t->fieldcount); ++i)
      dbfcopyfield(t, int(i), s, map[i], buf);
    if (lasterror || (r = appendbuffer(t)) != 0) {
      r = r ? r : lasterror;
      return false;
    }
    ++written;
    return true;
  });
  if (r == 0) r = lasterror;
  memfree(buf.text);
  if (written && edition().word28 == WORD28::DELCOUNT) t->hdr.word28 = uint32_t(deleted);
  finishtable(t, r);
  return written;   // what was written stays, also after a failure
}

int dbfcopysdf(WORKAREA* s, const char* file, int32_t scope) {
  lasterror = 0;
  CTYPE name;
  txtname(name, file);
  int h = pfcreate(ctypetext(name), PF_DENYALL);
  if (h < 0) return filefailed(ctypetext(name));
  std::string out;
  int64_t at = 0;
  int32_t lines = 0;
  bool failed = false;
  auto flush = [&] {
    if (!failed && !out.empty() && !writeall(h, out.data(), int64_t(out.size()), at)) {
      failed = true;
      filefailed(ctypetext(name));
    }
    at += int64_t(out.size());
    out.clear();
  };
  scopeeach(s, scope, [&] {
    sdfline(s, out);
    ++lines;
    if (out.size() >= IOBLOCK) flush();
    return !failed;
  });
  if (lines && !failed) out += '\x1A';
  flush();
  pfclose(h);
  return lasterror;
}

// ---- TOTAL

int dbftotal(WORKAREA* s, const char* target, const char* key, int32_t scope) {
  lasterror = 0;
  if (dbfordernum(s) <= 0) return errorset(MSG_NOORDER, dbfpath(s));
  ARRAY code;
  if (!wholehooks.compile || !wholehooks.keyvalue || wholehooks.compile(key, code) <= 0)
    return errorset(MSG_BADEXPR, key);
  if (dbfcreatefile(s, target, KIND_PLAIN, memoblocksetting(s)) != 0) return lasterror;
  WORKAREA* t = openforced(target, KIND_PLAIN);
  if (!t) return lasterror;

  // With a field list the selected numeric fields are totalled and the other selected fields
  // stay blank; without one every numeric field is totalled and the others copied.
  bool list = false;
  for (int i = 0; i < s->fieldcount; ++i) list |= !s->fields[i].selected;
  std::vector<int> sums;
  for (int i = 0; i < s->fieldcount; ++i)
    if (s->fields[i].type == 'N' && (!list || s->fields[i].selected)) sums.push_back(i);
  std::vector<double> totals(sums.size());

  MEMOBUF buf;
  bool open = false, numeric = false;
  double lastnum = 0;
  std::string lasttext;
  int r = 0;
  scopeeach(s, scope, [&] {
    double num = 0;
    std::string text;
    char type = ascurrent(s, [&] { return wholehooks.keyvalue(code, &num, &text); });
    if (!open) numeric = type == 'N';
    bool fresh = !open || (numeric ? num != lastnum : lasttext.compare(0, text.size(), text) != 0);
    if (fresh) {
      if (open) {
        for (size_t k = 0; k < sums.size(); ++k) dbffieldsetnum(t, sums[k], totals[k]);
        if ((r = appendbuffer(t)) != 0) return false;
      }
      dbfblankrec(t);
      for (int i = 0; i < s->fieldcount; ++i)
        if (list ? !s->fields[i].selected : std::find(sums.begin(), sums.end(), i) == sums.end())
          dbfcopyfield(t, i, s, i, buf);
      if (lasterror) {
        r = lasterror;
        return false;
      }
      for (size_t k = 0; k < sums.size(); ++k) totals[k] = dbffieldnum(s, sums[k]);
      open = true;
    } else {
      for (size_t k = 0; k < sums.size(); ++k) totals[k] += dbffieldnum(s, sums[k]);
    }
    lastnum = num;
    lasttext = text;
    return true;
  });
  if (r == 0) r = lasterror;
  if (open && r == 0) {
    for (size_t k = 0; k < sums.size(); ++k) dbffieldsetnum(t, sums[k], totals[k]);
    r = appendbuffer(t);
  }
  memfree(buf.text);
  return finishtable(t, r);
}

// ---- APPEND FROM

namespace {

bool appendallowed(WORKAREA* s) {
  if (s->exclusive || s->tablelocked) return true;
  errorset(MSG_APPENDEXCL, dbfpath(s));
  return false;
}

// The current area's rules for the record just appended as record n of s.
void appendrules(WORKAREA* s, int32_t n) {
  if (!wholehooks.appendrules) return;
  s->recno = uint32_t(n);
  ascurrent(s, [] { return wholehooks.appendrules(); });
}

// Before appending: the table as it stands on the disk and its count into *before.
bool appendstart(WORKAREA* s, int32_t* before) {
  return settle(s) == 0 && dbfcountread(s, before) == 0 && dbfintent(s, INTENTREBUILD) == 0;
}

// A record was appended as the last one of s: its rules run.
void appendedone(WORKAREA* s, int32_t* appended) {
  ++*appended;
  s->bufrec = -1;
  appendrules(s, dbfhdrcount(s));
}

// After the records from `before` on were appended: the count on the disk and their keys.
int32_t appenddone(WORKAREA* s, int32_t before, int32_t appended) {
  int e = lasterror;
  if (dbfappendflush(s) != 0 && !e) e = lasterror;   // the run's records before the count
  s->scopedone = appended;
  if (appended) {
    s->changed = 1;
    if (dbfwritecount(s, false) != 0 && !e) e = lasterror;
    if (dbfaddkeys(s, uint32_t(before)) != 0 && !e) e = lasterror;
  }
  if (!e) dbfintentclear(s, INTENTREBUILD);   // else the next open rebuilds the index
  if (!e && appended && dbfcommit(s) != 0) e = lasterror;   // the command ends durable
  lasterror = e;
  return appended;
}

}  // namespace

bool appendfrommark = false;

int32_t dbfappendfrom(WORKAREA* s, const char* source, const char* cond, int kind) {
  lasterror = 0;
  if (!appendallowed(s)) return 0;
  ARRAY compiled;
  if (cond && *cond) {
    if (!wholehooks.compile || wholehooks.compile(cond, compiled) <= 0) {
      lasterror = MSG_BADEXPR;
      return 0;
    }
  }
  WORKAREA* q = dbfinit(nullptr, nullptr, kind);
  if (dbfopen(q, source, nullptr, kind, false) != 0) {
    int e = lasterror;
    dbffree(q);
    lasterror = e;
    return 0;
  }
  if (appendfrommark && q->hdr.format == DBF_SYSDBX) {
    dbffree(q);
    lasterror = 0;
    return 0;
  }
  int32_t total = dbfreccount(q);
  std::vector<std::pair<int, int>> map;   // s's field, q's field
  for (int i = 0; i < s->fieldcount; ++i)
    for (int k = 0; k < q->fieldcount; ++k)
      if (std::memcmp(s->fields[i].name, q->fields[k].name, 11) == 0 &&
          s->fields[i].type == q->fields[k].type) {
        map.push_back({i, k});
        break;
      }
  if (total <= 0) {
    dbffree(q);
    lasterror = 0;
    return 0;
  }
  if (map.empty()) {
    dbffree(q);
    errorset(MSG_NOFIELDS, source);
    return 0;
  }
  int32_t before = 0;
  if (!appendstart(s, &before)) {
    dbffree(q);
    return 0;
  }
  progressopen(MSG_APPENDING, nullptr, total);
  MEMOBUF buf;
  int32_t appended = 0;
  for (int32_t k = 1; k <= total; ++k) {
    if (dbfreadrec(q, k) != 0) break;
    progress(k);
    if (arealist.deleted && q->recbuf[0] == '*') continue;
    if (compiled.count && !dbfevalcond(q, compiled, uint32_t(k))) continue;
    dbfblankrec(s);
    for (auto [i, j] : map) dbfcopyfield(s, i, q, j, buf);
    if (lasterror || appendbuffer(s) != 0) break;
    appendedone(s, &appended);
  }
  progressend();
  memfree(buf.text);
  int e = lasterror;
  dbffree(q);
  lasterror = e;
  return appenddone(s, before, appended);
}

int32_t dbfappendsdf(WORKAREA* s, const char* file) {
  lasterror = 0;
  if (!appendallowed(s)) return 0;
  CTYPE name;
  txtname(name, file);
  int h = pfopen(ctypetext(name), PF_RDONLY, PF_DENYALL);
  if (h < 0) {
    filefailed(ctypetext(name));
    return 0;
  }
  int32_t before = 0;
  if (!appendstart(s, &before)) {
    pfclose(h);
    return 0;
  }
  int reclen = s->hdr.reclen;
  bool memo = s->memo != nullptr;
  progressopen(MSG_APPENDING, nullptr, 0);
  int32_t appended = 0;
  std::string line;
  std::vector<char> chunk(IOBLOCK);
  int64_t at = 0;
  bool end = false, skip = false;
  auto record = [&]() -> bool {
    dbfblankrec(s);
    if (memo) {
      size_t p = 0;
      for (int i = 0; i < s->fieldcount; ++i) {
        const FIELDDESC& f = s->fields[i];
        if (memofield(f.type) || p >= line.size()) continue;
        size_t n = std::min<size_t>(f.width, line.size() - p);
        std::memcpy(dbffieldptr(s, i), line.data() + p, n);
        p += f.width;
      }
    } else {
      std::memcpy(s->recbuf + 1, line.data(), std::min<size_t>(line.size(), size_t(reclen - 1)));
    }
    if (appendbuffer(s) != 0) return false;
    appendedone(s, &appended);
    progress(appended);
    return true;
  };
  while (!end) {
    int64_t n = pfpread(h, chunk.data(), chunk.size(), at);
    if (n < 0) {
      filefailed(ctypetext(name));
      break;
    }
    if (n == 0) {
      if (!line.empty() && !record()) break;
      break;
    }
    at += n;
    for (int64_t i = 0; i < n && !end; ++i) {
      char c = chunk[i];
      if (c == 0x1A) {
        end = true;
      } else if (c == '\n' || c == '\r') {
        if (c == '\n' && skip) {   // the LF of a CR LF
          skip = false;
          continue;
        }
        skip = c == '\r';
        if (!record()) {
          end = true;
          line.clear();
          break;
        }
        line.clear();
        continue;
      } else if (line.size() < size_t(reclen - 1)) {
        line += c;   // a longer line is cut to the record
      }
      skip = false;
    }
    if (end && !line.empty() && !lasterror) record();
    if (lasterror) break;
  }
  progressend();
  int e = lasterror;
  pfclose(h);
  lasterror = e;
  return appenddone(s, before, appended);
}

// ---- PACK

namespace {

constexpr char RENAMEMARK[8] = {'K', 'S', 'T', 'P', 'A', 'C', 'K', 'R'};

std::string tablebase(const char* tablefile) {
  CTYPE base;
  tablekind(base, tablefile);
  return ctypetext(base);
}

std::string renamemarker(const char* tablefile) { return tablebase(tablefile) + ".PKR"; }

// Finishes the renames a marker announces: the ".BKT" over the memo file, the ".BAK" over the
// table file (each only while it is still there). 0, or -1 when a rename failed.
int renamesfinish(const char* tablefile) {
  std::string base = tablebase(tablefile);
  std::string bak = base + dbftableext(KIND_BACKUP);
  CTYPE bkt = memofilename(bak.c_str(), true, KIND_BACKUP);
  CTYPE dbt = memofilename(tablefile, true, KIND_TABLE);
  if (pfexists(ctypetext(bkt)) && pfreplace(ctypetext(bkt), ctypetext(dbt)) != 0) return -1;
  if (pfexists(bak.c_str()) && pfreplace(bak.c_str(), tablefile) != 0) return -1;
  pfsyncdir(tablefile);
  return 0;
}

// Closes the current area's table, runs swap (the renames; 0 or the error) and opens the table
// file again in the area, EXCLUSIVE forced on, under its old alias: 0 with *out the new table,
// or the error.
template <typename F>
int swapreopen(const std::string& file, F swap, WORKAREA** out) {
  char alias[sizeof arealist.cur->alias];
  std::memcpy(alias, arealist.cur->alias, sizeof alias);
  areacloseslot();
  lasterror = 0;
  int err = swap();
  int excl = exclget();
  exclset(1);
  int opened = areaopenfile(file.c_str(), nullptr);
  exclset(excl);
  if (err) return lasterror = err;
  if (opened) return opened;
  *out = arealist.cur;
  std::memcpy((*out)->alias, alias, sizeof alias);
  lasterror = 0;
  return 0;
}

// The end of every PACK: indexes rebuilt and the order put back, the first record current.
int packfinish(WORKAREA* w, bool rebuild, int order, int32_t kept, int32_t removed) {
  if (rebuild && dbfreindexall(w) == 0) dbfintentclear(w, INTENTREBUILD);
  if (order > 0) dbforderset(w, order);
  w->scopedone = removed;
  if (kept) dbfgotop(w);
  else w->recno = 0;
  return lasterror;
}

// PACK through a copy of a table with a ".DBT" memo: the records that stay and their memo texts
// go to the ".BAK" and ".BKT" files; once both are complete a marker file announces the two
// renames, so that an open after a crash finishes them.
int packdbt(WORKAREA* w, int32_t n, bool rebuild, int order) {
  std::string file = tablefilename(w), base = ctypetext(w->path);
  if (dbfcreatefile(w, base.c_str(), KIND_BACKUP, memoblocksetting(w)) != 0) return lasterror;
  WORKAREA* t = openforced(base.c_str(), KIND_BACKUP);
  if (!t) return lasterror;
  MEMOBUF buf;
  int r = 0;
  int32_t kept = 0;
  progressopen(MSG_PACKING, dbfpath(w), n);
  for (int32_t k = 1; k <= n && r == 0; ++k) {
    if (dbfreadrec(w, k) != 0) {
      r = lasterror ? lasterror : errorset(MSG_TABLEREAD, dbfpath(w));
      break;
    }
    progress(k);
    if (w->recbuf[0] == '*') continue;
    dbfblankrec(t);
    for (int i = 0; i < w->fieldcount; ++i) dbfcopyfield(t, i, w, i, buf);
    if (lasterror || (r = appendbuffer(t)) != 0) r = r ? r : lasterror;
    else ++kept;
  }
  progressend();
  memfree(buf.text);
  t->hdr.word28 = cleanword28(w->hdr.word28);
  std::string bak = tablefilename(t);
  CTYPE bkt = memofilename(bak.c_str(), true, KIND_BACKUP);
  r = finishtable(t, r);
  std::string marker = renamemarker(file.c_str());
  if (r == 0) {
    int h = pfcreateplain(marker.c_str(), PF_DENYALL);
    bool ok = h >= 0 && writeall(h, RENAMEMARK, 8, 0) && pfcommit(h) == 0;
    if (h >= 0) pfclose(h);
    if (!ok || pfsyncdir(marker.c_str()) != 0) r = errorset(MSG_TABLEWRITE, marker.c_str());
  }
  if (r != 0) {
    pfremove(marker.c_str());
    pfremove(bak.c_str());
    pfremove(ctypetext(bkt));
    lasterror = r;
    return r;
  }
  int err = swapreopen(file, [&] {
    if (renamesfinish(file.c_str()) != 0) return filefailed(file.c_str());
    pfremove(marker.c_str());
    pfsyncdir(marker.c_str());
    return 0;
  }, &w);
  if (err) return err;
  return packfinish(w, rebuild, order, kept, n - kept);
}

}  // namespace

int curpack(bool rebuild) { return dbfpack(rebuild); }

int dbfpack(bool rebuild) {
  lasterror = 0;
  WORKAREA* w = arealist.cur;
  if (!w) return errorset(MSG_NOTABLE);
  if (!w->exclusive) return errorset(MSG_EXCLNEEDED, dbfpath(w));
  if (w->pinned) return errorset(MSG_TABLEINUSE, w->alias);   // its records are being walked
  int32_t n = 0;
  if (settle(w) != 0 || dbfcountread(w, &n) != 0) return lasterror;
  if (n == 0) {
    w->recno = 0;
    return 0;
  }
  uint8_t format = w->hdr.format;
  if (format != DBF_DBT && format != DBF_DBT4 && !arealist.safe) return dbfpackrecs(w, rebuild);

  int order = dbfordernum(w);
  // The index follows only by its rebuild: until then an open after a crash rebuilds it.
  if (dbfintent(w, INTENTREBUILD) != 0) return lasterror;
  if (w->memo && w->memo->dbtstyle) return packdbt(w, n, rebuild, order);
  // Through a copy: the records that stay go to the ".BAK" file, byte for byte (their memo
  // references stay valid: the memo file is kept), which then replaces the table in one rename.
  std::string file = tablefilename(w);
  std::string bak = std::string(ctypetext(w->path)) + dbftableext(KIND_BACKUP);
  int reclen = w->hdr.reclen, hdrlen = w->hdr.hdrlen;
  std::string header;
  if (readall(w->handle, header, 0, hdrlen) != hdrlen) return errorset(MSG_TABLEREAD, dbfpath(w));
  std::vector<uint32_t> freed;
  int h = pfcreateplain(bak.c_str(), PF_DENYALL);
  if (h < 0) return filefailed(bak.c_str());
  progressopen(MSG_PACKING, dbfpath(w), n);
  int32_t kept = 0;
  int64_t out = hdrlen;
  bool ok = true;
  std::string block, pending;
  int32_t per = std::max<int32_t>(1, int32_t(IOBLOCK / size_t(reclen)));
  for (int32_t first = 1; first <= n && ok; first += per) {
    int32_t count = std::min(per, n - first + 1);
    if (!readrecords(w, first, count, block)) {
      ok = false;
      break;
    }
    pending.clear();
    kept += sieve(w, block, count, pending, freed);
    progress(first + count - 1);
    if (!writeall(h, pending.data(), int64_t(pending.size()), out)) {
      ok = false;
      errorset(MSG_TABLEWRITE, bak.c_str());
    }
    out += int64_t(pending.size());
  }
  progressend();
  if (ok) {
    DBFHEADER hdr;
    std::memcpy(&hdr, header.data(), sizeof hdr);
    hdr.count = kept;
    hdr.word28 = cleanword28(hdr.word28);
    std::memcpy(header.data(), &hdr, sizeof hdr);
    ok = writeall(h, header.data(), hdrlen, 0) && writeall(h, "\x1A", 1, out) &&
         pftruncate(h, out + 1) == 0 && pfcommit(h) == 0;
    if (!ok) errorset(MSG_TABLEWRITE, bak.c_str());
  }
  pfclose(h);
  if (!ok) {
    pfremove(bak.c_str());
    return lasterror;
  }
  if (kept == n) {   // nothing to remove: the table file stays as it is
    pfremove(bak.c_str());
    return packfinish(w, rebuild, order, kept, 0);
  }
  int err = swapreopen(file, [&] {
    if (pfsyncdir(bak.c_str()) == 0 && pfreplace(bak.c_str(), file.c_str()) == 0) return 0;
    int e = filefailed(bak.c_str());
    pfremove(bak.c_str());
    return e;
  }, &w);
  pfsyncdir(file.c_str());
  if (err) return err;
  // A failed memo write stops the PACK with its message: the index waits for the next open.
  if (freevalues(w, freed) != 0) return lasterror;
  lasterror = 0;
  return packfinish(w, rebuild, order, kept, n - kept);
}

int dbfpackrecs(WORKAREA* w, bool rebuild) {
  lasterror = 0;
  if (!w->exclusive) return errorset(MSG_EXCLNEEDED, dbfpath(w));
  int32_t n = 0;
  if (settle(w) != 0 || dbfcountread(w, &n) != 0) return lasterror;
  int reclen = w->hdr.reclen;
  int32_t per = std::max<int32_t>(1, int32_t(IOBLOCK / size_t(reclen)));
  std::string file = tablefilename(w), jname = dbfpackjournal(file.c_str());
  std::string block;
  // the first removed record: nothing before it moves
  int32_t firstdel = 0;
  for (int32_t first = 1; first <= n && !firstdel; first += per) {
    int32_t count = std::min(per, n - first + 1);
    if (!readrecords(w, first, count, block)) return lasterror;
    for (int32_t i = 0; i < count; ++i)
      if (block[size_t(int64_t(i) * reclen)] == '*') {
        firstdel = first + i;
        break;
      }
  }
  if (!firstdel) {   // nothing removed
    w->recno = n ? 1 : 0;
    return 0;
  }
  if (dbfintent(w, INTENTREBUILD) != 0 || journalwrite(w, jname, dbfrecoffset(w, firstdel)) != 0)
    return lasterror;

  progressopen(MSG_PACKING, dbfpath(w), n);
  std::vector<uint32_t> freed;
  int32_t k = firstdel - 1;
  bool ok = true;
  for (int32_t first = firstdel; first <= n && ok; first += per) {
    int32_t count = std::min(per, n - first + 1);
    if (!readrecords(w, first, count, block)) {
      ok = false;
      break;
    }
    std::string keep;
    int32_t from = k + 1;
    k += sieve(w, block, count, keep, freed);
    if (!keep.empty() && !writeall(w->handle, keep.data(), int64_t(keep.size()), dbfrecoffset(w, from))) {
      ok = false;
      errorset(MSG_TABLEWRITE, dbfpath(w));
    }
    progress(first + count - 1);
  }
  progressend();
  if (ok) {
    w->hdr.count = k;
    w->hdr.word28 = cleanword28(w->hdr.word28);
    w->changed = 1;
    int64_t end = dbfrecoffset(w, k + 1);
    ok = dbfwritehdr(w) == 0 && writeall(w->handle, "\x1A", 1, end) &&
         pftruncate(w->handle, end + 1) == 0 && pfcommit(w->handle) == 0;
    if (!ok && !lasterror) errorset(MSG_TABLEWRITE, dbfpath(w));
  }
  if (!ok) {   // every byte back as it was, then the error
    int e = lasterror;
    journalundo(w, jname);
    int32_t count = 0;
    dbfcountread(w, &count);
    pfpread(w->handle, &w->hdr, sizeof w->hdr, 0);
    w->bufrec = -1;
    lasterror = e;
    return e;
  }
  pfremove(jname.c_str());
  pfsyncdir(jname.c_str());
  dbfblockdrop(w);
  w->bufrec = -1;
  if (freevalues(w, freed) != 0) {   // as above
    w->recno = k ? 1 : 0;
    return lasterror;
  }
  lasterror = 0;
  packfinish(w, rebuild, 0, k, n - k);
  w->recno = k ? 1 : 0;
  return lasterror;
}

// ---- ZAP

int curzap() {
  lasterror = 0;
  if (!arealist.cur) return errorset(MSG_NOTABLE);
  return dbfzap(arealist.cur);
}

int dbfzap(WORKAREA* w) {
  lasterror = 0;
  if (!w->exclusive) return errorset(MSG_EXCLNEEDED, dbfpath(w));
  if (settle(w) != 0 || dbfintent(w, INTENTREBUILD) != 0) return lasterror;
  int64_t end = w->hdr.hdrlen;
  // the cut is the change: a crash before it leaves every record, after it none
  if (pftruncate(w->handle, end + 1) != 0 || !writeall(w->handle, "\x1A", 1, end) ||
      pfcommit(w->handle) != 0)
    return errorset(MSG_TABLEWRITE, dbfpath(w));
  int order = dbfordernum(w);
  if (order > 0) dbforderset(w, 0);
  w->hdr.count = 0;
  w->hdr.word28 = cleanword28(w->hdr.word28);
  w->recno = 0;
  w->changed = 1;
  if (dbfwritehdr(w) != 0) return lasterror;
  if (w->memo && memozap(w->memo) != 0) return lasterror;
  if (dbfreindexall(w) == 0) dbfintentclear(w, INTENTREBUILD);
  if (order > 0) dbforderset(w, order);
  w->recno = 0;
  return lasterror;
}

bool curhaslog() { return arealist.cur && arealist.cur->log; }

// ---- the journal of PACK in place

std::string dbfpackjournal(const char* tablefile) { return tablebase(tablefile) + ".PKJ"; }

void dbfpackrecover(const char* tablefile) {
  std::string marker = renamemarker(tablefile);
  if (pfexists(marker.c_str()) && renamesfinish(tablefile) == 0) {
    pfremove(marker.c_str());
    pfsyncdir(marker.c_str());
  }
  std::string jname = dbfpackjournal(tablefile);
  if (!pfexists(jname.c_str())) return;
  std::string journal;
  if (!journalread(jname, journal)) return;
  bool complete = journal.size() >= 48 &&
                  std::memcmp(journal.data() + journal.size() - 8, JOURNALMARK, 8) == 0;
  if (complete) {   // the PACK had started changing the table: back to before it
    int h = pfopen(tablefile, PF_RDWR, PF_DENYALL);
    if (h < 0) return;   // someone has it open: the journal waits for the next open
    bool done = journalapply(h, journal);
    pfclose(h);
    if (!done) return;
  }
  pfremove(jname.c_str());
  pfsyncdir(jname.c_str());
}
