// A table set aside from its work area and opened again as it was.
#include "table/areaaside.h"

#include <algorithm>
#include <cstring>

#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflog.h"

namespace {

// Closes a file's table and later reopens it in the same area, with its state carried between the
// two calls in an AREAASIDE. The cur functions work on the current area, so both calls select the
// table's area first, and AREABACK returns to the caller's area on every exit. areaback needs the
// open to succeed before it can put the alias, log, order, filter, scope and record back.
std::string takentext(CTYPE t) {
  std::string s(ctypetext(t), t.length);
  ctypefree(t);
  return s;
}

// The area selected again however the caller returns.
struct AREABACK {
  int area = areanum();
  ~AREABACK() {
    int32_t keep = lasterror;
    areaselect(area);
    lasterror = keep;
  }
};

}  // namespace

int areaaside(const char* file, int last, AREAASIDE& aside) {
  aside = AREAASIDE();
  int area = areafind(file);
  if (area <= 0 || area > last) return 0;
  AREABACK back;
  if (areaselect(area) != 0 || !arealist.cur) return 0;
  WORKAREA* w = arealist.cur;
  AREAASIDE a;
  a.area = area;
  a.file = file;
  a.alias = w->alias;
  a.exclusive = w->exclusive;
  // Natural order leaves tag empty, which areaback takes as nothing to restore.
  if (curordernum() > 0) a.tag = takentext(curtagname(0));
  a.filter = curfiltertext();
  a.scopetop = curscopetop();
  a.scopebot = curscopebot();
  a.recno = currecno();
  a.log = w->log != nullptr;
  lasterror = 0;
  if (curuse("") != 0) return lasterror;   // pinned: it stays open
  // Filled only after the close succeeded: on a failure aside.area stays 0 and areaback does
  // nothing.
  aside = a;
  return 0;
}

int areaback(const AREAASIDE& a, bool* tagged) {
  if (tagged) *tagged = a.tag.empty();
  if (a.area <= 0) return 0;
  AREABACK back;
  if (areaselect(a.area) != 0) return lasterror;
  int excl = exclget();
  exclset(a.exclusive);
  int failed = curuse(a.file.c_str());
  // Put back before the failure check, so a failed open does not leave the global setting changed.
  exclset(excl);
  if (failed || !arealist.cur) return lasterror;
  WORKAREA* w = arealist.cur;
  size_t n = std::min(a.alias.size(), sizeof w->alias - 1);
  std::memcpy(w->alias, a.alias.data(), n);
  w->alias[n] = 0;
  if (a.log) curlog(true);
  if (curordernum() != 0) curorderset(0);
  for (int i = 1; !a.tag.empty() && i <= curtagcount(); i++)   // a tag gone: natural order
    if (takentext(curtagname(i)) == a.tag) {
      if (curorderset(i) == 0 && tagged) *tagged = true;
      break;
    }
  if (!a.filter.empty()) curfilter(a.filter.c_str());
  if (!a.scopetop.empty() || !a.scopebot.empty()) curscope(a.scopetop.c_str(), a.scopebot.c_str());
  // Record 12 of a table that now has 10 goes to the top.
  if (a.recno >= 1 && int64_t(a.recno) <= curreccount()) curgoto(int32_t(a.recno));
  else curgotop();
  // Errors from restoring the order, filter or scope are dropped; only *tagged tells of a lost
  // tag.
  lasterror = 0;
  return 0;
}
