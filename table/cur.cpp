// The current-work-area operations.
#include "table/cur.h"

#include <cstring>
#include <string>

#include "langcore/msgno.h"
#include "core/ctext.h"
#include "core/mem.h"
#include "core/report.h"
#include "table/arealist.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

namespace {

// Clears lasterror and answers the current table; reports 135 when there is none.
WORKAREA* needtable() {
  lasterror = 0;
  if (!arealist.cur) errorset(MSG_NOTABLE);
  return arealist.cur;
}

// Clears lasterror and answers the current table, silently null when there is none.
WORKAREA* neutral() {
  lasterror = 0;
  return arealist.cur;
}

// Keeps the low eight bits, so 257 selects 1, 256 selects 0 and -1 becomes 255; an out-of-range
// number wraps round here and is not refused.
int onebyte(int n) { return n & 0xFF; }

// Field index of a plain field name of the table (first 10 characters), or -1 after 137.
int namedfield(WORKAREA* w, const char* name) {
  // A null name counts as an unknown field and is reported with empty text.
  int i = name ? dbffieldindex(w, name) : -1;
  if (i < 0) errorset(MSG_NOFIELD, name ? name : "");
  return i;
}

// The table and field a reference names, or null without a message.
WORKAREA* reffield(const char* ref, int* field) {
  int area = 0;
  // On failure the caller's index is no result of the lookup, so callers test the returned table
  // before they use it.
  if (fieldref(ref, &area, field) != 0) return nullptr;
  return arealist.slots[area];
}

}  // namespace

int curuse(const char* file, const char* tag) {
  lasterror = 0;
  if (!file || !*file) {
    areacloseslot();
    return 0;
  }
  return areaopenfile(file, tag);
}

void curclose() {
  lasterror = 0;
  areacloseslot();
}

int curorderset(int n) {
  WORKAREA* w = needtable();
  // Without a table the result is the message needtable has just left in lasterror.
  return w ? dbforderset(w, onebyte(n)) : lasterror;
}

int curordertag(const char* tag) {
  WORKAREA* w = needtable();
  return w ? dbfordertag(w, tag) : lasterror;
}

void curtempclose() {
  if (WORKAREA* w = needtable()) dbftempclose(w);
}

int curordernum() {
  WORKAREA* w = neutral();
  return w ? dbfordernum(w) : 0;
}

// Reads the current table directly, because neutral() would clear lasterror.
bool curhasindex() { return arealist.cur && dbfhasindex(arealist.cur); }

CTYPE curtagexpr(int n) {
  WORKAREA* w = neutral();
  return w ? dbftagexpr(w, onebyte(n)) : CTYPE();
}

CTYPE curtagname(int n) {
  WORKAREA* w = neutral();
  return w ? dbftagname(w, onebyte(n)) : CTYPE();
}

int curtagcount() {
  WORKAREA* w = neutral();
  return w ? dbftagcount(w) : 0;
}

bool curtagunique(int n) {
  WORKAREA* w = neutral();
  return w && dbftagunique(w, onebyte(n));
}

bool curtagdescending(int n) {
  WORKAREA* w = neutral();
  return w && dbftagattr(w, onebyte(n));
}

void curgoto(int32_t n) {
  if (WORKAREA* w = needtable()) dbfgoto(w, n);
}

void curgotop() {
  if (WORKAREA* w = needtable()) dbfgotop(w);
}

void curgobottom() {
  if (WORKAREA* w = needtable()) dbfgobottom(w);
}

void curskip(int32_t n) {
  if (WORKAREA* w = needtable()) dbfskip(w, n);
}

bool curbof() {
  WORKAREA* w = neutral();
  return w && dbfbof(w);
}

bool cureof() {
  WORKAREA* w = neutral();
  return w && dbfeof(w);
}

uint32_t currecno() {
  WORKAREA* w = neutral();
  return w ? dbfrecno(w) : 0;
}

int64_t arearecnoof(int n) {
  // The range test comes first, so the slot array is indexed only from 1 to AREAS.
  if (n < 1 || n > AREAS || !arealist.slots[n]) return -1;
  return arealist.slots[n]->recno;
}

bool curflock(int seconds) {
  WORKAREA* w = needtable();
  return w && dbfflock(w, seconds) == 0;
}

bool currlock(int seconds) {
  WORKAREA* w = needtable();
  return w && dbfrlock(w, seconds) == 0;
}

int curunlock() {
  WORKAREA* w = needtable();
  return w ? dbfunlock(w) : lasterror;
}

void curreplace(const char* name, const char* text) {
  WORKAREA* w = needtable();
  if (!w) return;
  int i = namedfield(w, name);
  if (i >= 0) dbfputfield(w, i, text ? text : "");
}

namespace {

// A number into numeric field i of w (137 when the field is not numeric).
void replacenum(WORKAREA* w, int i, double x, const char* name) {
  // The index is tested before the type, so -1 for an unknown name never reaches the field array;
  // both cases give the same message.
  if (i < 0 || w->fields[i].type != 'N') {
    errorset(MSG_NOFIELD, name ? name : "");
    return;
  }
  const FIELDDESC& f = w->fields[i];
  // a buffer of its own: a key expression calling STR() reuses numtostr's area while the field
  // is written
  char s[NUMTEXTMAX + 1];
  if (int msg = numtextinto(s, x, f.len, f.dec, coreset)) {   // a width STR() refuses
    errorreport(msg, "STR()");
    // Set after the report, so the caller finds this code whichever message numtextinto returned.
    lasterror = MSG_OVERLIMIT;
    return;
  }
  size_t len = std::strlen(s);
  // A number too wide is refused whole: seven characters for a field of width 5 leave the field as
  // it was, with no digits cut off.
  if (len > f.width) {
    errorset(MSG_OVERLIMIT, "NUMBER");
    return;
  }
  dbfputfield(w, i, s);
}

}  // namespace

void curreplacenum(const char* name, double x) {
  WORKAREA* w = needtable();
  if (!w) return;
  // The lookup bypasses namedfield because replacenum reports a negative index itself; using both
  // would give the message twice.
  replacenum(w, name ? dbffieldindex(w, name) : -1, x, name);
}

void curdelete() {
  if (WORKAREA* w = needtable()) dbfdelete(w);
}

void currecall() {
  if (WORKAREA* w = needtable()) dbfrecall(w);
}

bool curdeleted() {
  WORKAREA* w = neutral();
  // The delete mark is asked for only once dbfnorecord has ruled out a table with no current
  // record.
  return w && !dbfnorecord(w) && dbfisdeleted(w, int32_t(w->recno));
}

uint32_t curdelcount() {
  WORKAREA* w = neutral();
  return w ? dbfdelcount(w) : 0;
}

void curappend() {
  if (WORKAREA* w = needtable()) dbfappend(w);
}

void curappendcopy(const char* alias) {
  if (WORKAREA* w = needtable()) dbfappendcopy(w, alias ? alias : "");
}

int32_t curreccount() {
  WORKAREA* w = neutral();
  return w ? dbfreccount(w) : 0;
}

void curcommit() {
  if (WORKAREA* w = needtable()) dbfcommit(w);
}

int curselectfield(const char* name) {
  WORKAREA* w = needtable();
  return w ? dbfselectfield(w, name) : lasterror;
}

int64_t curfilesize() { return arealist.cur ? dbffilesize(arealist.cur) : 0; }

int fieldvalue(const char* ref, char** value, char* type) {
  lasterror = 0;
  int i = 0;
  *value = nullptr;
  WORKAREA* w = reffield(ref, &i);
  if (!w) {
    *type = 'U';
    return 0;
  }
  return dbfgetfield(w, i, value, type);
}

char fieldtypeof(const char* ref) {
  lasterror = 0;
  int i = 0;
  WORKAREA* w = reffield(ref, &i);
  return w ? w->fields[i].type : 'U';
}

char fieldinfo(const char* ref, int* len, int* dec) {
  lasterror = 0;
  int i = 0;
  WORKAREA* w = reffield(ref, &i);
  // A bad reference leaves *len and *dec untouched, so the caller must not read them after 'U'.
  if (!w) return 'U';
  *len = w->fields[i].len;
  *dec = w->fields[i].dec;
  return w->fields[i].type;
}

uint8_t curfieldmark(const char* ref) {
  lasterror = 0;
  int i = 0;
  WORKAREA* w = reffield(ref, &i);
  return w ? dbffieldmark(w, i) : 0;
}

int32_t fieldmemolen(const char* ref) {
  lasterror = 0;
  int area = 0;
  int i = 0;
  int r = fieldref(ref, &area, &i);
  if (r != 0) {
    // When resolving the reference has already set lasterror, that error stands and no second one
    // is raised.
    if (!lasterror) errorset(r, ref);
    return 0;
  }
  char* text = nullptr;
  char type = 0;
  int n = dbfgetfield(arealist.slots[area], i, &text, &type);
  // A memo's text is a block owned by this call, fetched just for its length; for other types the
  // pointer leads into the record buffer and must not be freed.
  if (type == 'M') memfree(text);
  return n;
}

// ---- fields by handle

int fieldhandle(const char* ref, FIELDHANDLE* h) {
  *h = FIELDHANDLE();
  int area = 0, i = 0;
  int r = fieldref(ref, &area, &i);
  // The handle was reset first, so after a failure its null table makes fieldhandleok refuse it.
  if (r != 0) return r;
  *h = {arealist.slots[area], arealist.slots[area]->serial, area, i};
  return 0;
}

bool fieldhandleok(const FIELDHANDLE& h) {
  // The order matters: the stored pointer is only compared with the area's slot until they match,
  // since a closed table's memory may be gone. Only then is the serial read through it, which
  // tells a table reopened at the same address from the one the handle was made for.
  return h.w && h.area >= 1 && h.area <= AREAS && arealist.slots[h.area] == h.w &&
         h.w->serial == h.serial && h.field >= 0 && h.field < h.w->fieldcount;
}

int fieldvalueat(const FIELDHANDLE& h, char** value, char* type) {
  lasterror = 0;
  *value = nullptr;
  if (!fieldhandleok(h)) {
    *type = 'U';
    return 0;
  }
  return dbfgetfield(h.w, h.field, value, type);
}

void curreplaceat(const FIELDHANDLE& h, const char* text) {
  lasterror = 0;
  if (!fieldhandleok(h)) {
    errorset(MSG_NOFIELD);
    return;
  }
  dbfputfield(h.w, h.field, text ? text : "");
}

void curreplacenumat(const FIELDHANDLE& h, double x) {
  lasterror = 0;
  if (!fieldhandleok(h)) {
    errorset(MSG_NOFIELD);
    return;
  }
  replacenum(h.w, h.field, x, h.w->fields[h.field].name);
}

namespace {

// The bytes field f stores for a value of its type; false when it has none for it.
bool peekbytes(const FIELDDESC& f, char type, const char* text, double num, std::string& out) {
  // A memo or binary field holds a reference in the record, not the value itself. The limit of 255
  // keeps the bytes within FIELDPEEK's 256-byte m_before.
  if (f.type == 'M' || f.type == 'B' || f.width > 255) return false;
  // An 'F' field takes a value of type "N"; any other type must match exactly.
  if ((f.type == 'F' ? 'N' : f.type) != type) return false;
  if (type == 'N') {
    char s[NUMTEXTMAX + 1];
    if (numtextinto(s, num, f.len, f.dec, coreset) != 0 || std::strlen(s) > f.width) return false;
    if (std::strchr(s, '*')) return false;   // the overflow mark: the field cannot hold it
    out = s;
  } else {
    out = text ? text : "";
  }
  // Pads or cuts to the exact width: "AB" for width 5 gets three trailing spaces, and a longer
  // text keeps its first five characters. The constructor and destructor both rely on this length.
  out.resize(f.width, ' ');
  return true;
}

}  // namespace

FIELDPEEK::FIELDPEEK(const char* ref, char type, const char* text, double num) {
  // A peek leaves no trace in lasterror, whatever the lookups and the read below set.
  int keep = lasterror;
  FIELDHANDLE h;
  std::string bytes;
  // The record is read last, once the handle, type and value have passed. If any step fails, the
  // buffer is not overwritten and m_rec stays 0, which tells the destructor there is nothing to
  // put back.
  if (fieldhandle(ref, &h) == 0 && fieldhandleok(h) && !dbfnorecord(h.w) &&
      peekbytes(h.w->fields[h.field], type, text, num, bytes) &&
      dbfreadrec(h.w, int32_t(h.w->recno)) == 0) {
    char* at = reinterpret_cast<char*>(h.w->recbuf) + h.w->fields[h.field].offset;
    // The field's own bytes must be saved before the next copy overwrites them.
    std::memcpy(m_before, at, bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    m_h = h;
    // Remembers which record the buffer held, so the old bytes cannot be put back into another
    // one.
    m_rec = h.w->bufrec;
  }
  lasterror = keep;
}

FIELDPEEK::~FIELDPEEK() {
  // the record read again meanwhile holds the file's bytes already
  if (!m_rec || !fieldhandleok(m_h) || m_h.w->bufrec != m_rec) return;
  const FIELDDESC& f = m_h.w->fields[m_h.field];
  // Restores f.width bytes, the same count the constructor saved, because peekbytes sized its
  // result to that width.
  std::memcpy(reinterpret_cast<char*>(m_h.w->recbuf) + f.offset, m_before, f.width);
}
