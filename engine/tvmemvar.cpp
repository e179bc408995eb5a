// The variable store of a context: named variables with their 11-character name directory,
// the 128 result slots, the object list, system variables and the resolution of a name in
// running code to a position (> 0 a variable, <= 0 a slot, -(500 + k) an object of the object
// list, -(2000 + p) the object held by variable p).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "langcore/numtext.h"
#include "engine/tvint.h"

namespace tv {

// Values live in two places: numbered variables, whose names and values are kept in step by
// position, and temporary slots that receive whatever an expression loads. Resolving a name either
// returns a variable's position or stores the value found in the next free slot and returns that
// slot negated. The marks in Memvar divide the entries of the running call from older ones, and
// memvarrelease cuts back to them. System variables are read into slots the same way and assigned
// by table row.
static void slotreset(Slots& s, int i) {
  if (s.own[i]) std::free(s.val[i]);
  s.own[i] = false;
  s.type[i] = 'U';
  s.val[i] = s.cell[0].b;
}

Memvar* memvarinit(THREADCTX* ctx) {
  Memvar* m = new Memvar;
  m->ctx = ctx;
  // Entry 0 is reserved in both names and values, so position 0 can mean "not found".
  m->names = "__null    ,";
  m->values = arraynew();
  arraysetstr(ctx, m->values, 0, "");
  m->objects = arraynew();
  arraysetptr(ctx, m->objects, 0, nullptr, 'P');
  // The cells are zeroed first because each reset slot points at cell 0, the shared blank value.
  std::memset(m->slots.cell, 0, sizeof m->slots.cell);
  for (int i = 0; i < SLOTS; i++) {
    // own must be false before slotreset, which would otherwise free a pointer that was never set.
    m->slots.own[i] = false;
    slotreset(m->slots, i);
  }
  m->slots.next = 1;
  m->varmark = 0;
  m->slotmark = 1;
  m->objmark = 1;
  m->scratch.resize(STACKMAX + 1);
  return m;
}

// A start of 0 or less clears all usable slots and restarts at 1. A higher start only ever lowers
// next, so clearing above the used range does not skip free slots.
void membuffclear(Slots& s, int from) {
  for (int i = from < 1 ? 1 : from; i < SLOTS; i++)
    if (s.type[i] != 'U' || s.own[i]) slotreset(s, i);
  if (from <= 0) s.next = 1;
  else if (from < s.next) s.next = from;
}

void memvarfree(Memvar* m) {
  if (!m) return;
  membuffclear(m->slots, 0);
  outsidefree(m->outside);
  arrayfree(m->values);
  arrayfree(m->objects);
  delete m;
}

// Uses malloc because slots release their text with free. Exactly n bytes are copied, so zero
// bytes inside the text survive, and a terminator is added.
static char* dup(const char* s, size_t n) {
  char* d = static_cast<char*>(std::malloc(n + 1));
  if (!d) throw std::bad_alloc();
  if (n) std::memcpy(d, s, n);
  d[n] = 0;
  return d;
}

// Stores a typed value in a slot. Slot 0 silently discards it, which lets code without a wanted
// result call this freely; a slot outside the range is reported and nothing changes.
void membuffset(THREADCTX* ctx, char letter, const void* value, int slot, long length) {
  if (slot == 0) return;
  if (slot < 0 || slot >= SLOTS) {
    report(ctx, TVM_OVERFLOW, "LOCAL");
    return;
  }
  Slots& s = memvarof(ctx)->slots;
  // Storing is what reserves a slot: next always ends up above the highest slot written.
  if (slot >= s.next) s.next = slot + 1;
  if (letter == 'N') {   // the common result, read before the slot's old value is freed
    Cell cell{};
    if (value) std::memcpy(cell.b, value, sizeof(double));
    if (s.own[slot]) std::free(s.val[slot]);
    s.cell[slot] = cell;
    s.val[slot] = s.cell[slot].b;
    s.own[slot] = false;
    s.type[slot] = 'N';
    return;
  }
  // Build the new value before the old is freed: the value may live in this very slot.
  void* nv = s.cell[slot].b;
  bool own = false;
  char t = letter;
  Cell cell{};
  switch (letter) {
    case 'C': {
      const char* txt = static_cast<const char*>(value);
      // A positive length is taken as given, so text with zero bytes inside is kept whole;
      // otherwise the text is measured up to its terminator.
      size_t n = txt ? (length > 0 ? size_t(length) : std::strlen(txt)) : 0;
      nv = dup(txt ? txt : "", n);
      own = true;
      break;
    }
    case 'M':
      t = 'C';
      // The buffer is taken over, not copied. It must come from malloc and the caller must not
      // free it, since the slot will.
      if (length > 0 && value) nv = const_cast<void*>(value);
      else nv = dup("", 0);
      own = true;
      break;
    case 'D': {
      std::memset(cell.b, ' ', 8);
      // A short date is padded with blanks to eight characters, and a null one becomes all blanks.
      if (value) std::memcpy(cell.b, value, strnlen(static_cast<const char*>(value), 8));
      cell.b[8] = 0;
      break;
    }
    case 'N': {
      double x = 0;
      if (value) std::memcpy(&x, value, sizeof x);
      std::memcpy(cell.b, &x, sizeof x);
      break;
    }
    case 'L': {
      const char* v = static_cast<const char*>(value);
      cell.b[0] = (v && (*v == 'T' || *v == 'Y' || *v == 't' || *v == 'y')) ? 'T' : 'F';
      cell.b[1] = 0;
      break;
    }
    case 'A': case 'P':
      // Only the pointer is kept and the slot does not own it, so the array or object must outlive
      // the slot.
      nv = const_cast<void*>(value);
      break;
    case 'a': case 'p': {
      TVHANDLE h = 0;
      // For the small letters the value points at the bytes of a handle, not at the object. They
      // are copied out because they may lie unaligned inside a record. 'p' is then stored as 'P',
      // while 'a' keeps its letter.
      if (value) std::memcpy(&h, value, sizeof h);
      nv = reinterpret_cast<void*>(h);
      t = letter == 'a' ? 'a' : 'P';
      break;
    }
    case 'B':
      t = 'C';
      nv = dup("", 0);
      own = true;
      break;
    default:
      t = 'U';
      nv = s.cell[0].b;
  }
  if (s.own[slot]) std::free(s.val[slot]);
  // Dates and logicals already have nv pointing at this cell, but it is filled only now, as the
  // incoming value may have been read from it.
  if (t == 'D' || t == 'N' || t == 'L') s.cell[slot] = cell;
  s.val[slot] = nv;
  s.own[slot] = own;
  s.type[slot] = t;
}

void setresult(THREADCTX* ctx, const void* value, char letter) {
  // 'X' stands for the type held in the context's rettype.
  if (letter == 'X') letter = char(ctx->rettype);
  // A null value becomes the blank of its type: empty text, zero, eight spaces or false. Other
  // letters pass the null on.
  if (!value) {
    static const char blank[] = "        ";
    static const double zero = 0;
    static const char f[] = "F";
    switch (letter) {
      case 'C': value = ""; break;
      case 'N': value = &zero; break;
      case 'D': value = blank; break;
      case 'L': value = f; break;
      default: break;
    }
  }
  membuffset(ctx, letter, value, ctx->resultslot);
}

// Builds a directory entry of exactly 11 characters: TOTAL becomes "TOTAL" with five blanks and a
// comma. Longer names are cut at ten, so names that agree in their first ten characters are the
// same variable.
static std::string nameentry(const std::string& name) {
  std::string k = name.substr(0, 10);
  k.resize(10, ' ');
  return k + ",";
}

// Searches from the end, so the newest of several equal names wins. A directory of 44 characters
// holds four entries and positions 3, 2 and 1 are tried; entry 0 is never matched. Case matters,
// so callers supply the name in its stored form.
int32_t memvarfind(Memvar* m, const std::string& name) {
  std::string key = nameentry(name);
  for (long i = long(m->names.size() / 11) - 1; i >= 1; i--)
    if (!m->names.compare(size_t(i) * 11, 11, key)) return int32_t(i);
  return 0;
}

// Assigns to an existing position or, when pos equals the current count, appends a new variable. A
// gap is refused as overflow, because names and values would fall out of step.
void memvarset(THREADCTX* ctx, int32_t pos, const char* name, const void* value, char letter) {
  Memvar* m = memvarof(ctx);
  if (pos <= 0) return;
  if (letter == 'N' && arraynumover(m->values, pos, value)) return;
  long count = arraycount(m->values);
  if (pos > count) {
    report(ctx, TVM_OVERFLOW, "MEMVAR");
    return;
  }
  // The name matters only when a variable is created; assigning to an existing position leaves its
  // directory entry alone.
  if (pos == count) m->names += nameentry(name ? name : "");
  if (letter == 'p') {
    TVHANDLE h = 0;
    if (value) std::memcpy(&h, value, sizeof h);
    arraysetptr(ctx, m->values, pos, reinterpret_cast<void*>(h), 'P');
    return;
  }
  if (letter == 'P' || letter == 'a' || letter == 'A') {
    arraysetptr(ctx, m->values, pos, value, letter);
    return;
  }
  if (letter == 'U') {
    // Even an untyped value must create its entry, otherwise the name just appended would have no
    // value beside it.
    elemclear(m->values->e[size_t(arraygrow(ctx, m->values, pos))]);
    return;
  }
  arrayset(ctx, m->values, pos, letter, value);
}

void memvarrelease(Memvar* m) {
  // The mark is the number of entries to keep: with varmark 3, positions 0 to 2 stay and 3 onwards
  // are dropped. Entry 0 survives even with a mark below 1.
  long keep = m->varmark < 1 ? 1 : m->varmark;
  while (arraycount(m->values) > keep) {
    elemclear(m->values->e.back());
    m->values->e.pop_back();
  }
  // The directory is cut to match the remaining values, 11 characters each.
  m->names.resize(size_t(arraycount(m->values)) * 11);
  long okeep = m->objmark < 1 ? 1 : m->objmark;
  while (arraycount(m->objects) > okeep) m->objects->e.pop_back();
  membuffclear(m->slots, m->slotmark);
}

// Only looks: the slot is not taken until membuffset stores into it, so two calls in a row return
// the same number.
static int32_t nextslot(THREADCTX* ctx) { return memvarof(ctx)->slots.next; }

// Stores a host typed value record (a letter, then the value) into the next free slot.
static int32_t storerecord(THREADCTX* ctx, const std::string& rec) {
  int slot = nextslot(ctx);
  if (rec.empty()) {
    membuffset(ctx, 'U', nullptr, slot);
  } else {
    char t = rec[0];
    const char* v = rec.c_str() + 1;
    if (t == 'p') membuffset(ctx, 'p', v, slot);
    else if (t == 'N') membuffset(ctx, 'N', v, slot);
    else membuffset(ctx, t, v, slot, t == 'C' ? long(rec.size() - 1) : 0);
  }
  return -slot;
}

// The host's typed value record of the path's last member; "" when there is none.
std::string objmember(THREADCTX* ctx, TVHANDLE obj, const std::string& path) {
  // Follows the path one part at a time. For "A.B" the host is asked for A; if that is an object,
  // its handle replaces obj and B is asked of it.
  std::string rest = path;
  while (true) {
    size_t dot = rest.find('.');
    std::string part = rest.substr(0, dot);
    const char* rec = TV_CALL(ctx, hostmember)(ctx, obj, part.c_str());
    if (!rec || !*rec) return "";
    // A value that is not an object ends the walk, even if path parts remain.
    if (dot == std::string::npos || rec[0] != 'p') {
      // Numbers and handles are raw bytes that may contain zeros, so their length is fixed: one
      // letter plus eight bytes, 9, for a number. Only the text-like types can be measured.
      size_t len = rec[0] == 'N' ? 9 : rec[0] == 'p' ? 1 + sizeof(TVHANDLE)
                 : rec[0] == 'L' ? 2 : 1 + std::strlen(rec + 1);
      return std::string(rec, len);
    }
    std::memcpy(&obj, rec + 1, sizeof obj);
    rest = rest.substr(dot + 1);
  }
}

// Loads a field of the current alias into a slot. The position stays 0 when there is no alias, no
// open area or no such field, or when the run is aborting, and the caller then looks elsewhere.
void fieldread(THREADCTX* ctx, const std::string& name, int32_t* pos) {
  *pos = 0;
  if (!ctx->curalias || !*ctx->curalias || ctx->abortstate >= ABORT) return;
  TVHANDLE area = TV_CALL(ctx, hostarea)(ctx, ctx->curalias);
  if (!area) return;
  TV_CALL(ctx, hostsync)(ctx);
  char t = TV_CALL(ctx, hostfieldtype)(ctx, area, name.c_str());
  if (!t || t == 'U') return;
  const void* val = nullptr;
  char type = 'U';
  TV_CALL(ctx, hostfieldget)(ctx, area, name.c_str(), &val, &type);
  int slot = nextslot(ctx);
  // To membuffset 'M' means taking over the buffer, whereas 'C' makes a copy and leaves the
  // original with its owner.
  if (type == 'M') type = 'C';
  membuffset(ctx, type, val, slot);
  *pos = -slot;
}

// The number of a compiler's marker ("@n", "%n"); a long digit run stops past every list.
static int32_t markernum(const char* s) {
  int n = 0;
  digitsread(s, &n);
  return std::min(n, ARRAYMAX + 1);
}

// Accepts "@3" and "@3.TOTAL", giving 3, but refuses "@3.TOTAL.X", where a member path follows.
// The number may already be set when the answer is false.
bool localmarker(const char* cname, int32_t* n) {
  if (!cname || cname[0] != '@' || cname[1] < '0' || cname[1] > '9') return false;
  // "@n." and its name, perhaps a member path behind it
  const char* p = cname + 1;
  *n = markernum(p);
  while (*p >= '0' && *p <= '9') p++;
  if (*p == '.') p++;
  while (*p && *p != '.') p++;
  return !*p;
}

// Mode 0 wants a value, loading it into a slot if needed. Mode 1 wants a place, so an object is
// returned as a list position instead of being read. Mode 2 looks at variables only, skipping
// fields and ignoring anything after the first dot. Markers are tried first, then fields,
// variables and host objects.
int32_t varresolve(THREADCTX* ctx, const char* cname, int mode) {
  Memvar* m = memvarof(ctx);
  int32_t local;
  if (localmarker(cname, &local)) return m->varmark + local;
  std::string name = cname ? cname : "";
  if (name.size() >= 2 && name[0] == '@' && name[1] >= '0' && name[1] <= '9') {
    int32_t n = markernum(name.c_str() + 1);
    int32_t pos = m->varmark + n;
    size_t dot = name.find('.');
    size_t dot2 = dot == std::string::npos ? dot : name.find('.', dot + 1);
    // The first dot begins the variable's name and the second its member path. With varmark 4,
    // "@3.O.X" is variable 7; outside mode 0 that gives -2007, otherwise X is read from the object
    // it holds.
    if (dot2 != std::string::npos && arraytype(m->values, pos) == 'P') {
      if (mode != 0) return -(2000 + pos);
      TVHANDLE obj = TVHANDLE(arrayvalue(m->values, pos));
      std::string member = name.substr(dot2 + 1);
      return storerecord(ctx, objmember(ctx, obj, member));
    }
    return pos;
  }
  if (name.size() >= 2 && name[0] == '%') {
    int32_t n = markernum(name.c_str() + 1);
    // With objmark 1, "%2" outside mode 0 gives -503.
    if (mode != 0) return -(500 + m->objmark + n);
    size_t dot = name.find('.');
    if (dot == std::string::npos) {
      report(ctx, TVM_BADARG, name);
      return 0;
    }
    TVHANDLE obj = TVHANDLE(arrayvalue(m->objects, m->objmark + n));
    return storerecord(ctx, objmember(ctx, obj, name.substr(dot + 1)));
  }
  size_t dot = name.find('.');
  // A field of the current alias hides a variable of the same name.
  if (dot == std::string::npos && mode != 2) {
    int32_t pos = 0;
    fieldread(ctx, name, &pos);
    if (pos) return pos;
  }
  int32_t pos = memvarfind(m, name.substr(0, dot));
  if (dot == std::string::npos || mode == 2) {
    // Outside mode 0 an unknown plain name returns 0 without a report.
    if (pos || mode != 0) return pos;
    TVHANDLE h = 0;
    // The name is looked up under the current alias first, then on its own.
    if (ctx->curalias && *ctx->curalias) h = TV_CALL(ctx, hostfind)(ctx, ctx->curalias, name.c_str());
    if (!h) h = TV_CALL(ctx, hostfind)(ctx, name.c_str(), "NONE");
    if (h) {
      int slot = nextslot(ctx);
      membuffset(ctx, 'P', reinterpret_cast<void*>(h), slot);
      return -slot;
    }
    if (ctx->errreport) report(ctx, TVM_UNDEFINED, name);
    return 0;
  }
  // A.B or A.B.C
  std::string a = name.substr(0, dot), rest = name.substr(dot + 1);
  size_t d2 = rest.find('.');
  std::string b = rest.substr(0, d2), c = d2 == std::string::npos ? "" : rest.substr(d2 + 1);
  TVHANDLE obj = 0;
  std::string member;
  if (pos) {
    const void* v;
    char t;
    varvalue(ctx, pos, &v, &t);
    // When A is a variable it must hold an object: B is its member or, for A.B.C, an item of it
    // whose member C is wanted. Any other type leaves obj at 0 and ends in the report below.
    if (t == 'P' || t == 'a') {
      obj = TVHANDLE(v);
      if (c.empty()) member = b;
      else {
        obj = TV_CALL(ctx, hostobjitem)(ctx, obj, b.c_str());
        member = c;
      }
    }
  } else {
    // With no variable A, the host is asked for object B of A, and C is the member. Failing that,
    // A is sought under the current alias and B becomes the member.
    obj = TV_CALL(ctx, hostfind)(ctx, a.c_str(), b.c_str());
    member = c;
    if (!obj) {
      if (ctx->curalias && *ctx->curalias)
        obj = TV_CALL(ctx, hostfind)(ctx, ctx->curalias, a.c_str());
      member = b;
    }
  }
  if (!obj) {
    if (ctx->errreport) report(ctx, TVM_NOMEMBEROBJ, name);
    return 0;
  }
  if (mode == 1) {
    // The object goes into the entry just below the mark, or is appended when that would be entry
    // 0. With objmark 4 it lands in entry 3 and the result is -503.
    long k = m->objmark - 1 < 1 ? arraycount(m->objects) : m->objmark - 1;
    arraysetptr(ctx, m->objects, k, reinterpret_cast<void*>(obj), 'P');
    return -(500 + int32_t(k));
  }
  // Without a member the object itself is the value.
  if (member.empty()) {
    int slot = nextslot(ctx);
    membuffset(ctx, 'P', reinterpret_cast<void*>(obj), slot);
    return -slot;
  }
  return storerecord(ctx, objmember(ctx, obj, member));
}

// Unlike argtext, this also turns numbers into text, in the default form. Arrays, objects and
// untyped values give "".
std::string valuetext(THREADCTX* ctx, int32_t pos) {
  const void* v;
  char t;
  varvalue(ctx, pos, &v, &t);
  switch (t) {
    case 'C': return v ? static_cast<const char*>(v) : "";
    case 'D': return v ? std::string(static_cast<const char*>(v), 8) : "";
    case 'L': return v && (*static_cast<const char*>(v) == 'T' || *static_cast<const char*>(v) == 'Y') ? "T" : "F";
    case 'N': {
      double x = 0;
      if (v) std::memcpy(&x, v, sizeof x);
      return numtostr(ctx, x, 0, 0);
    }
    default: return "";
  }
}

// ---------------------------------------------------------------- system variables

struct Sysvar {
  const char* name;
  char type;
};
// Row numbers are shared: sysvarget returns them, sysvarset switches on them and hostitem is
// indexed by them. Reordering or inserting rows means changing all three. The row with type 0 ends
// the search.
static const Sysvar sysvars[] = {
    {"NULL", 'I'},      {"DATE_TYPE", 'I'}, {"LAN_TYPE", 'I'},  {"LF", 'C'},
    {"STATION", 'C'},   {"SYS_DATE", 'D'},  {"USER_CODE", 'C'}, {"USER_CN", 'C'},
    {"USER_NAME", 'C'}, {"USER_LIST", 'C'}, {"USER_PASS", 'C'}, {"DECIMAL", 'I'},
    {"ERR_CODE", 'N'},  {"ERR_MSG1", 'C'},  {"ERR_MSG2", 'C'},  {"DOS_PARA", 'C'},
    {"", 0},
};
// Gives the host's item number for a row, so USER_NAME in row 8 is item 4. The numbers must agree
// with hostitems in sysvarget.
static const int hostitem[] = {0, 0, 0, 0, 0, 3, 1, 5, 4, 2, 6, 0, 0, 0, 0, 7};

int sysvarget(THREADCTX* ctx, const char* cname, int32_t* out) {
  *out = 0;
  std::string name = cname ? cname : "";
  // The row search alone would accept a shortened name, and begins alone would accept a longer
  // one. Since both must succeed, only the full name yields a value.
  size_t n = name.size() > 15 ? 15 : name.size();
  int row = 0;
  while (sysvars[row].type && (n == 0 || std::strncmp(sysvars[row].name, name.c_str(), n))) row++;
  auto begins = [&](const char* w) { return name.rfind(w, 0) == 0; };
  std::string text;
  char type = 0;
  double num = 0;
  bool have = false;
  static const char* const hostnames[] = {"SYS_DATE", "USER_CODE", "USER_LIST", "USER_CN",
                                          "USER_NAME", "USER_PASS", "DOS_PARA"};
  static const int hostitems[] = {3, 1, 2, 5, 4, 6, 7};
  bool done = false;
  for (int k = 0; k < 7 && !done; k++) {
    if (begins(hostnames[k])) {
      done = true;
      const char* v = TV_CALL(ctx, hostsysvarget)(ctx, hostitems[k]);
      if (v) {
        // The date is limited to eight characters, so it needs no terminator.
        text = k == 0 ? std::string(v, strnlen(v, 8)) : std::string(v);
        type = k == 0 ? 'D' : 'C';
        have = true;
      }
    }
  }
  if (!done) {
    done = true;
    if (begins("LAN_TYPE")) num = ctx->lantype, type = 'N', have = true;
    else if (begins("ERR_MSG1")) {
      if (ctx->errtext1) text = ctx->errtext1, type = 'C', have = true;
    } else if (begins("ERR_MSG2")) {
      text = ctx->errtext2 ? ctx->errtext2 : "", type = 'C', have = true;
    } else if (begins("ERR_CODE")) num = ctx->errcode, type = 'N', have = true;
    else if (begins("DATE_TYPE")) num = int8_t(ctx->datetype), type = 'N', have = true;
    else if (begins("DECIMAL")) num = int8_t(ctx->decimals), type = 'N', have = true;
    else if (begins("STATION")) {
      text = std::string(reinterpret_cast<const char*>(ctx->station), strnlen(reinterpret_cast<const char*>(ctx->station), 7));
      type = 'C', have = true;
    } else if (sysvars[row].type && !std::strcmp(sysvars[row].name, "LF") && name == "LF") {
      text = "\r\n", type = 'C', have = true;
    }
  }
  // A known name without a value is treated like an unknown one: the position stays 0, and a
  // report is made only if errreport is set.
  if (!sysvars[row].type || !have) {
    if (ctx->errreport) report(ctx, TVM_UNDEFINED, name);
    return 0;
  }
  int slot = nextslot(ctx);
  if (type == 'N') membuffset(ctx, 'N', &num, slot);
  else membuffset(ctx, type, text.c_str(), slot, type == 'C' ? long(text.size()) : 0);
  *out = -slot;
  return row ? row : -1;
}

// The value is a raw double for numeric rows and text for the others. Null means 0 or empty text
// for the rows kept here, while host rows receive the pointer unchanged.
void sysvarset(THREADCTX* ctx, int row, const void* value) {
  if (row < 0 || row > 15) return;
  double x = 0;
  auto num = [&] {
    if (value) std::memcpy(&x, value, sizeof x);
    return std::trunc(x);
  };
  switch (row) {
    case 5: case 6: case 7: case 8: case 9: case 10: case 15:
      TV_CALL(ctx, hostsysvarset)(ctx, hostitem[row], value);
      break;
    // Stored as a byte: -1 is kept as 255, and sysvarget's signed cast turns it back into -1.
    case 1: ctx->datetype = uint8_t(int(num())); break;
    case 2: ctx->lantype = uint8_t(int(num())); break;
    case 11: ctx->decimals = uint8_t(int(num())); break;
    case 4: {
      const char* s = value ? static_cast<const char*>(value) : "";
      std::memset(ctx->station, 0, sizeof ctx->station);
      // At most four characters are kept, and the zeroing before it clears what remains of a
      // longer old value.
      std::memcpy(ctx->station, s, strnlen(s, 4));
      break;
    }
    case 12: ctx->errcode = int16_t(int(num())); break;
    case 13: case 14: {
      char*& slot = row == 13 ? ctx->errtext1 : ctx->errtext2;
      const char* s = value ? static_cast<const char*>(value) : "";
      // The copy is made before the old text is freed, because the new value may be that very
      // text.
      char* copy = dup(s, std::strlen(s));
      std::free(slot);
      slot = copy;
      break;
    }
    default: break;   // NULL and LF hold nothing to assign
  }
}

}  // namespace tv
