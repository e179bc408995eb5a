// The work-area list: settings, selection, field references, opening into the current area.
#include "table/arealist.h"

#include <cstring>
#include <string>

#include "langcore/msgno.h"
#include "core/resolve.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/tableerr.h"

// Keeps the one list of work areas and settings, with a current area that opening and closing act
// on. slots[n] holds the table of area n and cur mirrors slots[current], so code that changes one
// must change the other. Selection by number, letter or alias ends in setcurrent and leaves its
// errors in lasterror.
AREALIST arealist;

namespace {

// n is not checked here, so callers pass a valid area number; an empty slot makes cur null.
void setcurrent(int n) {
  arealist.current = n;
  arealist.cur = arealist.slots[n];
}

bool inrange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

void talkset(int on) { arealist.talk = on != 0; }
int talkget() { return arealist.talk; }
void safetyset(int on) { arealist.safe = on != 0; }
int safetyget() { return arealist.safe; }
void exclset(int on) { arealist.exclusive = on != 0; }
int exclget() { return arealist.exclusive; }
void deletedset(int on) { arealist.deleted = on != 0; }
int deletedget() { return arealist.deleted; }
// Lowering the limit to 50 closes nothing: areaselect then refuses areas 51 to 53, but alias and
// file lookups still scan up to AREAS.
void areamaxset(int on) { arealist.maxarea = on ? 53 : 50; }
bool areamaxget() { return arealist.maxarea == 53; }

void dbxbkset(int size) {
  if (inrange(size, 32, 8191))
    arealist.dbxblock = size;
  else
    errorset(MSG_BADARG, numtext(size, 5));
}
int dbxbkget() { return arealist.dbxblock; }

void mtxbkset(int count) {
  if (inrange(count, 4, 250))
    arealist.mtxnodes = count;
  else
    errorset(MSG_BADARG, numtext(count, 5));
}
int mtxbkget() { return arealist.mtxnodes; }

int areanum() { return arealist.current; }

// Success returns lasterror as it stood, so a caller that tests for 0 must clear it first, as
// selectno does.
int areaselect(int n) {
  if (n == 0) {
    for (int i = 1; i <= arealist.maxarea; ++i) {
      if (!arealist.slots[i]) {
        setcurrent(i);
        return lasterror;
      }
    }
    return errorsetcode(MSG_NOFREEAREA);
  }
  if (!inrange(n, 1, arealist.maxarea)) return errorsetcode(MSG_NOAREA, numtext(n, 3));
  setcurrent(n);
  return lasterror;
}

int selectno(int n) {
  lasterror = 0;
  return areaselect(n);
}

int selectalias(const char* name) {
  if (!name || !*name) return errorsetcode(MSG_NOTABLE);
  lasterror = 0;
  // A single capital letter is an area, not an alias: "C" selects area 3, while "c" or "CD" is
  // looked up.
  if (name[1] == 0 && name[0] >= 'A' && name[0] <= 'Z') return areaselect(name[0] - 'A' + 1);
  return areaselectalias(name);
}

int areaselectalias(const char* name) {
  int n = arealookup(name);
  if (n == 0) return errorsetcode(MSG_NOALIAS, name);
  setcurrent(n);
  return lasterror;
}

int arealookup(const char* name) {
  char alias[16];
  aliasname(alias, name ? name : "", false);
  for (int i = 1; i <= AREAS; ++i) {
    const WORKAREA* w = arealist.slots[i];
    if (w && std::strcmp(w->alias, alias) == 0) return i;
  }
  return 0;
}

bool aliasarea(const char* name) {
  lasterror = 0;
  return name && *name && arealookup(name) != 0;
}

const char* curaliastext() { return arealist.cur ? arealist.cur->alias : ""; }

// *area and *field are written only on success. A name without an arrow is looked up in the
// current area.
int fieldref(const char* text, int* area, int* field) {
  if (!text || !*text) return errorsetcode(MSG_NOFIELD);
  const char* arrow = std::strstr(text, "->");
  const char* name = text;
  int n = arealist.current;
  if (arrow) {
    name = arrow + 2;
    // In "B->NAME" the arrow sits at text + 1, so n becomes 2 without an alias lookup.
    if (arrow == text + 1 && text[0] >= 'A' && text[0] <= 'Z') {
      n = text[0] - 'A' + 1;
    } else {
      const char* dash = std::strchr(text, '-');
      std::string before(text, size_t(dash - text));
      n = arealookup(before.c_str());
      if (n == 0) return MSG_NOTABLE;
    }
  }
  const WORKAREA* w = arealist.slots[n];
  if (!w) return MSG_NOTABLE;
  if (!*name) return MSG_NOFIELD;
  int i = dbffieldindex(w, name);
  if (i < 0) return MSG_NOFIELD;
  *area = n;
  *field = i;
  return 0;
}

int areafind(const char* file) {
  CTYPE path;
  int kind = tablekind(path, file);
  for (int i = 1; i <= AREAS; ++i) {
    const WORKAREA* w = arealist.slots[i];
    if (!w || std::strcmp(ctypetext(w->path), ctypetext(path)) != 0) continue;
    // A log and a table of another kind on the same path count as different files; two kinds that
    // are both not logs match.
    if (w->kind == kind || (w->kind != KIND_LOG && kind != KIND_LOG)) return i;
  }
  return 0;
}

int areaopenfile(const char* file, const char* tag) {
  // Closing comes before the search, so a file open in this very area is opened afresh rather than
  // found as held.
  if (areacloseslot() != 0) return lasterror;
  int held = areafind(file);
  if (held) {
    // The file is not opened twice: its area becomes current, tag is not applied, and the area
    // just closed stays empty.
    setcurrent(held);
    return 0;
  }
  WORKAREA* w = dbfinit(nullptr, nullptr, KIND_TABLE);
  arealist.slots[arealist.current] = arealist.cur = w;
  dbfopen(w, file, tag, KIND_TABLE, true);
  if (lasterror == 0) return 0;
  // Removes the table that failed to open; areacloseslot preserves the open's error for the return
  // below.
  areacloseslot();
  return lasterror;
}

int areacloseslot() {
  WORKAREA* w = arealist.slots[arealist.current];
  if (!w) return 0;
  if (w->pinned) return errorset(MSG_TABLEINUSE, w->alias);
  arealist.slots[arealist.current] = arealist.cur = nullptr;
  int32_t keep = lasterror;
  dbffree(w);
  // An earlier error outranks one from dbffree; with none pending, dbffree's own stays in
  // lasterror although 0 is returned.
  if (keep) lasterror = keep;
  return 0;
}

// Pinned tables are freed too, unlike in areacloseslot.
void arealistfree() {
  for (int i = 1; i <= AREAS; ++i) {
    WORKAREA* w = arealist.slots[i];
    arealist.slots[i] = nullptr;
    if (arealist.current == i) arealist.cur = nullptr;
    dbffree(w);
  }
}

void arealistreset() {
  // Must come first: the assignment below overwrites the slots, and tables still in them would
  // never be freed.
  arealistfree();
  arealist = AREALIST();
  arealist.stationnum = stationnum();
  lasterror = 0;
}
