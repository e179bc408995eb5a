// Natural-order movement of a table: GO, GO TOP, GO BOTTOM and SKIP with the DELETED setting.
#include "table/dbfnav.h"

#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"

namespace {

// Records passed over without counting: deleted ones while DELETED is on, filtered ones.
bool passedover(WORKAREA* w) {
  // The deletion test comes first, so a deleted record never reaches the filter while DELETED is
  // on.
  if (arealist.deleted && dbfisdeleted(w, int32_t(w->recno))) return true;
  return w->filter && !filtertest(w);
}

// Must not be called at record 0: recno is unsigned and would wrap. dbfskipcoreby returns before
// its loop in that case.
int natprev(WORKAREA* w) {
  w->recno -= 1;
  return w->recno == 0 ? DBF_BEFORETOP : 0;
}

}  // namespace

int dbfgoto(WORKAREA* w, int32_t n) {
  // Without exclusive use or a table lock this forgets the buffered record, so the next read
  // fetches it again.
  dbfrefresh(w);
  if (n < 0) w->recno = 0;
  else if (n > 0 && dbfpastend(w, uint32_t(n))) w->recno = RECPASTEND;
  else w->recno = uint32_t(n);
  return 0;
}

int dbfgotop(WORKAREA* w) {
  if (dbfscopenone(w)) return dbfscopenonemove(w, 1);
  return w->binding ? w->binding->gotop(w) : dbfnatgotop(w);
}

int dbfnatgotop(WORKAREA* w) { return dbfgotopby(w, dbfnatskipcore); }

int dbfgotopby(WORKAREA* w, int (*skip)(WORKAREA*, int32_t)) {
  dbfrefresh(w);
  if (dbfreccount(w) <= 0) {
    w->recno = 1;
    return 0;
  }
  // Record 0 lies before the first record, so one counted step lands on the first record that is
  // not passed over.
  w->recno = 0;
  return skip(w, 1);
}

int dbfgobottom(WORKAREA* w) {
  if (dbfscopenone(w)) return dbfscopenonemove(w, 1);
  return w->binding ? w->binding->gobottom(w) : dbfnatgobottom(w);
}

int dbfnatgobottom(WORKAREA* w) { return dbfgobottomby(w, dbfnatskipcore); }

int dbfgobottomby(WORKAREA* w, int (*skip)(WORKAREA*, int32_t)) {
  dbfrefresh(w);
  w->recno = RECPASTEND;
  if (dbfreccount(w) <= 0) return 0;
  int r = skip(w, -1);
  // Every record was passed over on the way up: the table then stands at its end, as an empty one
  // does, not before its top.
  if (r == DBF_BEFORETOP) {
    w->recno = RECPASTEND;
    return DBF_PASTEND;
  }
  return r;
}

int dbfskip(WORKAREA* w, int32_t n) {
  dbfrefresh(w);
  if (dbfscopenone(w)) return dbfscopenonemove(w, n);
  if (dbfreccount(w) <= 0) {
    w->recno = n < 0 ? 0 : 1;
    return n < 0 ? DBF_BEFORETOP : DBF_PASTEND;
  }
  return dbfskipcore(w, n);
}

int dbfskipcore(WORKAREA* w, int32_t n) {
  return w->binding ? w->binding->skipcore(w, n) : dbfnatskipcore(w, n);
}

int dbfnatskipcore(WORKAREA* w, int32_t n) { return dbfskipcoreby(w, n, dbfnatnext, natprev); }

int dbfskipcoreby(WORKAREA* w, int32_t n, int (*next)(WORKAREA*), int (*prev)(WORKAREA*)) {
  if (n < 0) {
    if (w->recno == 0) return DBF_BEFORETOP;
    // RECPASTEND is a marker, not a position to step back from. With 10 records the walk starts at
    // 11, so the first natural step reaches 10.
    if (w->recno == RECPASTEND) w->recno = uint32_t(dbfreccount(w)) + 1;
    // Negated in 64 bits, since the lowest int32_t has no positive counterpart.
    int64_t want = -int64_t(n), done = 0;
    while (lasterror == 0) {
      int r = prev(w);
      if (r != 0 || w->recno == 0) {
        w->recno = 0;
        return r ? r : DBF_BEFORETOP;
      }
      if (passedover(w)) continue;
      if (++done >= want) break;
    }
    return lasterror;
  }
  if (dbfpastend(w, w->recno)) {
    w->recno = RECPASTEND;
    return DBF_PASTEND;
  }
  int64_t want = n > 1 ? n : 1, done = 0;
  for (;;) {
    if (lasterror != 0) return lasterror;
    int r = next(w);
    if (r == DBF_PASTEND || dbfpastend(w, w->recno)) {
      w->recno = RECPASTEND;
      return r == 0 ? DBF_PASTEND : r;   // a failed step ends the walk with its error
    }
    if (r != 0) return lasterror ? lasterror : r;
    // In natural order, SKIP 2 from record 3 with record 4 deleted and DELETED on passes 4, counts
    // 5 and stops on 6.
    if (passedover(w)) continue;
    if (++done >= want) return lasterror;
  }
}
