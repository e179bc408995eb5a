// Filters, scope bounds, scoped record loops, natural-order fractions, group steps and the
// command scope.
#include "table/dbfscope.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

namespace {

constexpr int NOFILTER = 147;
constexpr int NOMEMORY = 122;

const FILTERCOMPILER* g_filter = nullptr;
const TABLEPROGRESS* g_progress = nullptr;

void progressopen(WORKAREA* w, int32_t total) {
  if (arealist.talk && g_progress) g_progress->open(w, total);
}
void progressshow(int32_t n) {
  if (arealist.talk && g_progress) g_progress->show(n);
}
void progressclose() {
  if (arealist.talk && g_progress) g_progress->close();
}

// Looks for w among the slots before reading its serial, so a table that has been closed and freed
// is not touched. The serial then tells apart a new table that was given the same address.
bool areaheld(const WORKAREA* w, uint32_t serial) {
  for (int i = 1; i <= AREAS; i++)
    if (arealist.slots[i] == w) return w->serial == serial;
  return false;
}

void scopechanged(WORKAREA* w) {
  if (w->binding) w->binding->scopechanged(w);
}

}  // namespace

// filterfree hands compiled code to whichever compiler is installed at that moment, so a compiler
// must not be replaced while filters it compiled are still alive.
void filtercompilerset(const FILTERCOMPILER* c) { g_filter = c; }
void tableprogressset(const TABLEPROGRESS* p) { g_progress = p; }

void filterfree(FILTEREXPR* f) {
  if (!f) return;
  if (f->code && g_filter) g_filter->release(f->code);
  delete f;
}

int dbfsetfilter(WORKAREA* w, const char* text) {
  if (!text || !*text) {
    filterfree(w->filter);
    w->filter = nullptr;
    return 0;
  }
  void* code = g_filter ? g_filter->compile(text) : nullptr;
  if (!code) {
    filterfree(w->filter);
    w->filter = nullptr;
    // lasterror stays set after this, and the record loops run only while it is 0: a caller that
    // goes on to a loop must clear it first.
    return lasterror = NOFILTER;
  }
  // The old code is released only once the new text has compiled; the FILTEREXPR itself is reused
  // in place, which is why cmdscopefor detaches the table's own filter before it sets another.
  if (!w->filter) w->filter = new FILTEREXPR;
  else if (w->filter->code && g_filter) g_filter->release(w->filter->code);
  w->filter->code = code;
  ctypeset(w->filter->text, text);
  return 0;
}

bool filtertest(WORKAREA* w) {
  if (!w->filter || !w->filter->code || !g_filter) return true;
  return g_filter->holds(w->filter->code, w);
}

const char* dbffiltertext(const WORKAREA* w) { return w->filter ? ctypetext(w->filter->text) : ""; }

// ---- scope bounds

int scopekeyset(SCOPEKEY*& k, const char* text) {
  // An absent bound is a null pointer, not an object with empty text: the loop start and the scans
  // test the pointers alone.
  if (!text || !*text) {
    scopekeyfree(k);
    return 0;
  }
  if (!k) k = new SCOPEKEY;
  ctypeset(k->text, text);
  k->numcached = 0;
  k->none = 0;
  return 0;
}

void scopekeyfree(SCOPEKEY*& k) {
  delete k;
  k = nullptr;
}

const char* scopekeytext(const SCOPEKEY* k) { return k ? ctypetext(k->text) : ""; }

int dbfsetscope(WORKAREA* w, const char* top, const char* bottom) {
  scopekeyset(w->scopetop, top);
  scopekeyset(w->scopebot, bottom);
  scopechanged(w);
  return 0;
}

int dbfsetscopenone(WORKAREA* w) {
  for (SCOPEKEY** k : {&w->scopetop, &w->scopebot}) {
    // The object has to exist although its text is empty, because the flag that shuts out every
    // key lives in it; a null pointer would mean no limit.
    if (!*k) *k = new SCOPEKEY;
    ctypeset((*k)->text, "");
    (*k)->numcached = 0;
    (*k)->none = 1;
  }
  scopechanged(w);
  return 0;
}

bool dbfscopenone(const WORKAREA* w) {
  return (w->scopetop && w->scopetop->none) || (w->scopebot && w->scopebot->none);
}

// Only the sign of n counts: a negative move ends before the first record, zero or a positive one
// past the end.
int dbfscopenonemove(WORKAREA* w, int32_t n) {
  if (n < 0) {
    w->recno = 0;
    return DBF_BEFORETOP;
  }
  w->recno = RECPASTEND;
  return DBF_PASTEND;
}

int dbfsetscopetop(WORKAREA* w, const char* text) {
  scopekeyset(w->scopetop, text);
  scopechanged(w);
  return 0;
}

int dbfsetscopebot(WORKAREA* w, const char* text) {
  scopekeyset(w->scopebot, text);
  scopechanged(w);
  return 0;
}

void dbfscopefree(WORKAREA* w) {
  filterfree(w->filter);
  // scopekeyfree nulls its pointer but filterfree cannot, so it is done here; a second call then
  // finds nothing to free.
  w->filter = nullptr;
  scopekeyfree(w->scopetop);
  scopekeyfree(w->scopebot);
}

// Compares over the shorter length first. Key "ABCD" against bound "ABC" gives 0, key "AB" against
// "ABC" gives -1, and an empty bound gives 0 for every key.
static int prefixcmp(const uint8_t* key, uint32_t len, const uint8_t* bound, uint32_t blen) {
  uint32_t n = len < blen ? len : blen;
  int c = std::memcmp(key, bound, n);
  if (c != 0 || len >= blen) return c;
  return -1;   // a key shorter than the bound sorts before it
}

bool keyintop(const uint8_t* key, uint32_t len, const uint8_t* bound, uint32_t blen, bool desc) {
  int c = prefixcmp(key, len, bound, blen);
  return desc ? c <= 0 : c >= 0;
}

// Being a prefix match, the bound takes in its whole group: with bottom "B" on an ascending tag,
// key "BZ" compares as 0 and is inside, while "C" compares above and is outside. A descending tag
// turns the test round.
bool keyinbottom(const uint8_t* key, uint32_t len, const uint8_t* bound, uint32_t blen, bool desc) {
  int c = prefixcmp(key, len, bound, blen);
  return desc ? c >= 0 : c <= 0;
}

// ---- scoped record loop

int dbfscopestart(WORKAREA* w, int32_t n) {
  if (n < 0) w->recno = 0;
  if (w->recno != 0) {
    w->scopedone = -1;   // the first step stays on the current record
    w->scopeleft = n;
  } else {
    w->scopedone = 0;    // the place before the first record counts as the first of the n
    // With n = 3 before the first record, scopeleft becomes 2 and the loop delivers at most
    // records 1 and 2 in natural order.
    w->scopeleft = n < 0 ? n : n - 1;
  }
  // The total is given only when the loop is to visit the whole table; with a bound, a filter or a
  // count it cannot be known beforehand, and 0 is passed.
  bool whole = !w->scopetop && !w->scopebot && !w->filter && n == -1;
  progressopen(w, whole ? dbfreccount(w) : 0);
  dbfrefresh(w);
  return 0;
}

int dbfnatnext(WORKAREA* w) {
  // A position already past the end is not advanced any further. From recno 0 the step goes to
  // record 1.
  if (dbfpastend(w, w->recno)) return DBF_PASTEND;
  w->recno += 1;
  return dbfpastend(w, w->recno) ? DBF_PASTEND : 0;
}

static SCOPEMOVED g_scopemoved = nullptr;
void scopemovedset(SCOPEMOVED h) { g_scopemoved = h; }
static void scopemoved(WORKAREA* w) {
  if (g_scopemoved) g_scopemoved(w);
}

// Steps until a record passes the deleted and filter tests, then reads it into the buffer.
// scopedone below 0, left by dbfscopestart, makes the first call test the current record instead
// of stepping away from it.
int dbfscopenextby(WORKAREA* w, SCOPESTEP step) {
  if (w->scopeleft == 0) {
    progressclose();
    return DBF_NOSCOPE;
  }
  bool stay = w->scopedone < 0;
  if (stay) w->scopedone = 0;
  while (lasterror == 0) {
    if (!stay) {
      int r = step(w);
      // The step's answer for running out is no error: it falls through to the dbfpastend check,
      // which closes the loop in one place.
      if (r != 0 && r != DBF_PASTEND) {
        lasterror = r;
        w->scopeleft = 0;
        break;
      }
    }
    stay = false;
    if (dbfpastend(w, w->recno)) {
      w->recno = RECPASTEND;
      w->scopeleft = 0;
      progressclose();
      scopemoved(w);
      return DBF_PASTEND;
    }
    // Tested before the count goes down, so records hidden by SET DELETED do not use up any of the
    // n.
    if (arealist.deleted && dbfisdeleted(w, int32_t(w->recno))) continue;
    // Reached when the last counted record failed the filter. For two records from record 1 in
    // natural order, both rejected, scopeleft goes 2, 1, 0, the step moves on to record 3 and the
    // loop ends there, with recno 3 and without the moved hook.
    if (w->scopeleft == 0) {
      progressclose();
      return DBF_PASTEND;
    }
    // A negative count means no limit and must stay negative. Records the filter rejects are
    // counted too, since the filter is tested afterwards.
    if (w->scopeleft > 0) w->scopeleft -= 1;
    if (filtertest(w)) break;
  }
  if (lasterror != 0) {
    progressclose();
    return lasterror;
  }
  w->scopedone += 1;
  progressshow(w->scopedone);
  int r = dbfreadrec(w, int32_t(w->recno));
  // Runs after the read, so the hook finds the new record's fields in the buffer.
  scopemoved(w);
  return r == DBF_NORECORD ? 0 : r;
}

// Whether every record may be read straight from the read blocks in natural order: no order,
// filter, scope bound or TALK's progress window.
static bool scannable(WORKAREA* w) {
  return !(dbfscopenone(w) || w->filter || w->scopetop || w->scopebot || arealist.talk ||
           dbfordernum(w) > 0);
}

// The start of a scan: the table's records read afresh, no record done, no count.
static size_t scanstart(WORKAREA* w) {
  dbfrefresh(w);
  w->scopedone = 0;
  w->scopeleft = -1;
  return size_t(w->hdr.reclen);
}

// The run of records from n, n made current: their bytes (*count of them), or null past the end
// (the loop ends there and the moved hook runs; *count 0) or after a read error (*count -1).
static const uint8_t* scanrun(WORKAREA* w, int32_t n, int32_t* count) {
  if (dbfpastend(w, uint32_t(n))) {
    w->recno = RECPASTEND;
    w->scopeleft = 0;
    scopemoved(w);
    *count = 0;
    return nullptr;
  }
  const uint8_t* rec = dbfblockat(w, n, count);
  // Made current even when the bytes come from the read block; in that case the record buffer is
  // not filled with record n.
  w->recno = uint32_t(n);
  if (rec) return rec;
  *count = -1;   // the ordinary way, one record
  if (dbfreadrec(w, n) != 0) return nullptr;
  *count = 1;
  return w->recbuf;
}

int dbfscopescan(WORKAREA* w, SCOPEEACH each, void* ctx) {
  if (!scannable(w)) return -1;
  const size_t len = scanstart(w);
  for (int32_t n = 1; lasterror == 0;) {
    int32_t count = 0;
    const uint8_t* rec = scanrun(w, n, &count);
    if (!rec) {
      // A count of 0 is the regular end. With -1 the loop falls out to lasterror, which is still 0
      // when the read only answered DBF_NORECORD.
      if (count == 0) return 0;
      break;
    }
    // A copy of the block's description, compared after each callback to notice that rec may no
    // longer point at valid or current bytes.
    const RECBLOCK b = w->block;
    for (int32_t k = 0; k < count; k++, n++, rec += len) {
      if (arealist.deleted && rec[0] == '*') continue;
      w->recno = uint32_t(n);
      w->scopedone += 1;
      scopemoved(w);
      if (!each(ctx, rec)) {
        w->scopeleft = 0;
        return 0;
      }
      if (lasterror != 0) return lasterror;
      // anything else done with the table meanwhile (a move, a write, another block): the next
      // record is looked for again
      if (w->recno != uint32_t(n) || w->block.data != b.data || w->block.first != b.first ||
          w->block.count != b.count || w->cache.used > 0) {
        // The break skips the loop's own increment; without this one, record n would be handed to
        // the callback twice.
        n++;
        break;
      }
    }
  }
  return lasterror;
}

int dbfscoperuns(WORKAREA* w, SCOPERUN each, void* ctx) {
  if (!scannable(w)) return -1;
  const size_t len = scanstart(w);
  for (int32_t n = 1; lasterror == 0;) {
    int32_t count = 0;
    const uint8_t* rec = scanrun(w, n, &count);
    if (!rec) {
      if (count == 0) return 0;
      break;
    }
    int32_t took = each(ctx, rec, count, len);
    if (took < 0) {
      w->scopeleft = 0;
      return 0;
    }
    // Only the records taken are counted, but the position moves over the whole run: 480 taken out
    // of 500 adds 480 to scopedone and 500 to n.
    w->scopedone += took;
    n += count;
  }
  return lasterror;
}

int dbfscopenext(WORKAREA* w) {
  if (dbfscopenone(w)) {
    w->scopeleft = 0;
    progressclose();
    return dbfscopenonemove(w, 1);
  }
  return w->binding ? w->binding->scopenext(w) : dbfscopenextby(w, dbfnatnext);
}

// ---- fractions in natural order

double dbfnatposition(WORKAREA* w, int32_t n) {
  if (n == 0) n = int32_t(w->recno);
  int64_t count = dbfreccount(w);
  if (n <= 0) return 0;
  if (w->recno == RECPASTEND && n == int32_t(RECPASTEND)) return 1;
  if (n > count) return 1;
  // A single record would make the divisor below 0; record 1 of 1 answers 1. With five records,
  // record 3 gives 2 / 4 = 0.5.
  if (count == 1) return double(n) / double(count);
  return double(n - 1) / double(count - 1);
}

int32_t dbfnatgoposition(WORKAREA* w, double f) {
  int64_t count = dbfreccount(w);
  if (count <= 0) return 0;
  // Written as a negation so that a NaN also lands on record 1. For f = 0.5 and five records the
  // last line gives 0.5 * 4 + 1 = 3, the inverse of dbfnatposition.
  if (!(f > 0)) return 1;
  if (f >= 1) return int32_t(count);
  return int32_t(std::llround(f * double(count - 1))) + 1;
}

// ---- group steps

// False when the first len bytes of the current record's key lie outside bound b.
static bool foundinbound(WORKAREA* w, int len, const SCOPEKEY* b, bool top, bool desc) {
  // Without a bound, or with no record current, there is no key that could lie outside.
  if (!b || dbfpastend(w, w->recno) || w->recno == 0) return true;
  CTYPE found = dbfcurkey(w);
  const char* bound = scopekeytext(b);
  uint32_t flen = uint32_t(std::strlen(ctypetext(found)));
  if (flen > uint32_t(len)) flen = uint32_t(len);
  auto key = reinterpret_cast<const uint8_t*>(ctypetext(found));
  auto bb = reinterpret_cast<const uint8_t*>(bound);
  uint32_t blen = uint32_t(std::strlen(bound));
  return top ? keyintop(key, flen, bb, blen, desc) : keyinbottom(key, flen, bb, blen, desc);
}

int skipkeygroup(WORKAREA* w, int len, int flags) {
  bool ordered = dbfordernum(w) > 0;
  if (!ordered || len <= 0) return dbfskip(w, (flags & 0x80) ? -1 : 1);
  bool desc = dbftagattr(w, 0);
  if (flags & 0x80) {
    // Steps one record back, then seeks that record's prefix to reach the start of its group. With
    // keys A1, A2, B1 and len 1, B1 goes to A2 and then to A1; started inside a group, the step
    // ends at that group's own first record.
    int r = dbfskip(w, -1);
    if (r != 0 || w->recno == 0) return r;
    CTYPE key = dbfcurkey(w);
    uint32_t klen = uint32_t(std::strlen(ctypetext(key)));
    SEEKKEY k;
    k.text = ctypetext(key);
    k.len = klen < uint32_t(len) ? klen : uint32_t(len);
    r = dbfseekkey(w, k, SEEKEXACT);
    // The seek may have landed on a group outside the top bound; that counts as having moved
    // before the first record.
    if (!foundinbound(w, len, w->scopetop, true, desc)) w->recno = 0;
    return r;
  }
  if (dbfpastend(w, w->recno)) return dbfskip(w, 1);
  if (w->recno == 0) return dbfgotop(w);
  CTYPE key = dbfcurkey(w);
  std::string next(ctypetext(key));
  if (next.size() > size_t(len)) next.resize(size_t(len));
  // There is no last byte to change in an empty key, so a plain step is taken.
  if (next.empty()) return dbfskip(w, 1);
  // Makes the smallest change that leaves the group: "AB" becomes "AC" on an ascending tag and
  // "AA" on a descending one. The soft seek needs no exact match, so the next group may have any
  // prefix.
  next.back() = char(uint8_t(next.back()) + (desc ? -1 : 1));
  SEEKKEY k;
  // The seek key only points into next, which must stay alive and unchanged until the seek
  // returns.
  k.text = next.data();
  k.len = uint32_t(next.size());
  int r = dbfseekkey(w, k, SEEKSOFT);
  if (!foundinbound(w, len, w->scopebot, false, desc)) w->recno = RECPASTEND;
  return r;
}

// ---- command scope

void cmdscopeinit(CMDSCOPE& s) {
  // Gives back whatever the guard still has on loan first, so one guard can serve several commands
  // in turn.
  cmdscopeend(s);
  s.w = arealist.cur;
  s.serial = s.w ? s.w->serial : 0;
}

int cmdscopefor(CMDSCOPE& s, const char* condition) {
  if (!s.w) return 0;
  WORKAREA* w = s.w;
  if (!s.lentfilter) {
    s.filter = w->filter;
    // Detached, not copied: dbfsetfilter frees or overwrites the filter it finds on the table,
    // which would destroy the table's own. Later calls skip this and replace only the command's
    // filter.
    w->filter = nullptr;
    s.lentfilter = 1;
  }
  if (condition && *condition) return dbfsetfilter(w, condition);
  return 0;
}

int cmdscopekeys(CMDSCOPE& s, const char* top, const char* bottom) {
  if (!s.w) return 0;
  WORKAREA* w = s.w;
  if (!s.lentkeys) {
    s.top = w->scopetop;
    s.bottom = w->scopebot;
    w->scopetop = w->scopebot = nullptr;
    s.lentkeys = 1;
    // The binding has to hear of the removed bounds even when no new ones follow.
    scopechanged(w);
  }
  if (top || bottom) return dbfsetscope(w, top, bottom);
  return 0;
}

int cmdscopefields(CMDSCOPE& s, const char* name) {
  if (!s.w) return 0;
  WORKAREA* w = s.w;
  if (!s.lentfields) {
    s.fieldcount = w->fieldcount;
    // The extra byte keeps the request above zero for a table without fields, so a null result can
    // only mean failure. lentfields is still 0 then, and cmdscopeend leaves the flags alone.
    s.selected = static_cast<uint8_t*>(std::malloc(size_t(w->fieldcount) + 1));
    if (!s.selected) return lasterror = NOMEMORY;
    for (int i = 0; i < w->fieldcount; i++) s.selected[i] = w->fields[i].selected;
    dbfselectfield(w, nullptr);
    s.lentfields = 1;
  }
  if (name && *name) return dbfselectfield(w, name);
  return 0;
}

void cmdscopeend(CMDSCOPE& s) {
  // The table may have been closed, or its area reused, during the command; w is then null and
  // nothing is written to it.
  WORKAREA* w = s.w && areaheld(s.w, s.serial) ? s.w : nullptr;
  if (s.lentfilter) {
    if (w) {
      filterfree(w->filter);
      w->filter = s.filter;
    } else {
      // Closing the table freed the filter it held at that time, the command's. Its own was
      // detached and is reachable only from the guard, so it is freed here; the bounds below
      // follow the same rule.
      filterfree(s.filter);
    }
    s.filter = nullptr;
  }
  if (s.lentkeys) {
    if (w) {
      scopekeyfree(w->scopetop);
      scopekeyfree(w->scopebot);
      w->scopetop = s.top;
      w->scopebot = s.bottom;
      scopechanged(w);
    } else {
      scopekeyfree(s.top);
      scopekeyfree(s.bottom);
    }
    s.top = s.bottom = nullptr;
  }
  if (s.lentfields) {
    if (w)
      for (int i = 0; i < w->fieldcount && i < s.fieldcount; i++) w->fields[i].selected = s.selected[i];
    std::free(s.selected);
    s.selected = nullptr;
  }
  // With the flags and the table pointer cleared, the destructor's call after an explicit
  // cmdscopeend does nothing.
  s.lentfilter = s.lentkeys = s.lentfields = 0;
  s.w = nullptr;
}

CMDSCOPE::~CMDSCOPE() { cmdscopeend(*this); }
