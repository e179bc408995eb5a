// The database command bridge: one wrapper per host entry of the current work area, the
// environment guard, field references with "->", the work-area status text and table paths.
#include "engine/tvdb.h"

#include <cstdio>
#include <cstring>

namespace tv {

namespace {

// The scope key as a text that is never null, for the host calls that take the key itself instead
// of an area handle.
const char* scopekey(THREADCTX* ctx) { return ctx->curalias ? ctx->curalias : ""; }

// The synchronisation comes before the area is looked up, so the handle is asked for after the
// host has caught up. It runs even when dbarea then answers 0.
TVHANDLE qarea(THREADCTX* ctx) {
  TV_CALL(ctx, hostsync)(ctx);
  return dbarea(ctx);
}

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

// The tests run before the host is asked, so an empty key, an abort or a requested stop all look
// to callers like a missing area. Loops and wrappers built on this therefore fall through to their
// neutral answers once a stop is under way.
TVHANDLE dbarea(THREADCTX* ctx) {
  if (!ctx->curalias || !ctx->curalias[0] || ctx->abortstate >= ABORT || stopasked(ctx)) return 0;
  return TV_CALL(ctx, hostarea)(ctx, ctx->curalias);
}

TVHANDLE dbcmdarea(THREADCTX* ctx) {
  TVHANDLE a = dbarea(ctx);
  if (!a) report(ctx, TVM_NOTABLE, "");
  return a;
}

// ---------------------------------------------------------------- queries

bool areaindexed(THREADCTX* ctx) {
  // Unlike the other queries this one goes to dbarea directly, without hostsync.
  TVHANDLE a = dbarea(ctx);
  return a && TV_CALL(ctx, hostindexexists)(ctx, a) != 0;
}
std::string areaindexkey(THREADCTX* ctx, int order) {
  TVHANDLE a = qarea(ctx);
  return a ? text(TV_CALL(ctx, hostindexkey)(ctx, a, order)) : "";
}
std::string areaindextag(THREADCTX* ctx, int order) {
  TVHANDLE a = qarea(ctx);
  return a ? text(TV_CALL(ctx, hostindextag)(ctx, a, order)) : "";
}
int areaindexqty(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? TV_CALL(ctx, hostindexqty)(ctx, a) : 0;
}
int areaorder(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  // -1 keeps a missing area apart from 0, which callers such as GETRECN treat as an area without a
  // controlling order. A test for "no usable order" must therefore be <= 0.
  return a ? TV_CALL(ctx, hostindexord)(ctx, a) : -1;
}
bool areabof(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a && TV_CALL(ctx, hostbof)(ctx, a) != 0;
}
bool areaeof(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a && TV_CALL(ctx, hosteof)(ctx, a) != 0;
}
int32_t arearecno(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? TV_CALL(ctx, hostrecno)(ctx, a) : 0;
}
bool areaflock(THREADCTX* ctx, int seconds) {
  TVHANDLE a = qarea(ctx);
  return a && TV_CALL(ctx, hostflock)(ctx, a, seconds) != 0;
}
bool arearlock(THREADCTX* ctx, int seconds) {
  TVHANDLE a = qarea(ctx);
  // The host takes the wait as one byte, so seconds has to lie within 0 to 255 to arrive
  // unchanged.
  return a && TV_CALL(ctx, hostrlock)(ctx, a, uint8_t(seconds)) != 0;
}
bool areadeleted(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a && TV_CALL(ctx, hostdeleted)(ctx, a) != 0;
}
int32_t areareccount(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? TV_CALL(ctx, hostreccount)(ctx, a) : 0;
}
std::string areagetfilter(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? text(TV_CALL(ctx, hostgetfilter)(ctx, a)) : "";
}
std::string areagetwhile(THREADCTX* ctx, int which) {
  TVHANDLE a = qarea(ctx);
  return a ? text(TV_CALL(ctx, hostgetcond)(ctx, a, which)) : "";
}
bool areaserver(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a && TV_CALL(ctx, hostserver)(ctx, a, 0) != 0;
}
char areafieldtype(THREADCTX* ctx, const std::string& field) {
  TVHANDLE a = qarea(ctx);
  char t = a ? TV_CALL(ctx, hostfieldtype)(ctx, a, field.c_str()) : 'U';
  // A zero letter from the host is turned into 'U' as well, so callers have one value to test for
  // an unknown field.
  return t ? t : 'U';
}
std::string areaalias(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  // The handle serves only as the guard here; the host is asked for the alias by scope key.
  return a ? text(TV_CALL(ctx, hostaliasof)(ctx, scopekey(ctx))) : "";
}
int32_t areafieldlen(THREADCTX* ctx, const std::string& field) {
  TVHANDLE a = qarea(ctx);
  return a ? TV_CALL(ctx, hostfieldlen)(ctx, a, field.c_str()) : 0;
}
void areaedit(THREADCTX* ctx) {
  if (TVHANDLE a = qarea(ctx)) TV_CALL(ctx, hostedit)(ctx, a);
}
void areapost(THREADCTX* ctx) {
  if (TVHANDLE a = qarea(ctx)) TV_CALL(ctx, hostpost)(ctx, a);
}
int32_t areastate(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? TV_CALL(ctx, hoststate)(ctx, a) : -1;
}
int32_t areaaccright(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? TV_CALL(ctx, hostaccright)(ctx, a) : 0;
}
std::string areastructure(THREADCTX* ctx) {
  TVHANDLE a = qarea(ctx);
  return a ? text(TV_CALL(ctx, hoststructure)(ctx, a)) : "";
}

// ---------------------------------------------------------------- commands

#define DBCMD(call)                   \
  TVHANDLE a = dbcmdarea(ctx);        \
  if (!a) return false;               \
  call;                               \
  return true;

// DBCMD declares the handle, returns false when dbcmdarea has reported a missing area, and
// otherwise makes the call and returns true. True means only that there was an area: what the host
// made of the command is not passed back, so a caller that needs the outcome must query it, as
// AUTONO does with areaeof after its seek.
bool areasetorder(THREADCTX* ctx, int order) { DBCMD(TV_CALL(ctx, hostsetorder)(ctx, a, order)) }
bool areasetindex(THREADCTX* ctx, const std::string& files) {
  DBCMD(TV_CALL(ctx, hostsetindex)(ctx, a, files.c_str()))
}
bool areagoto(THREADCTX* ctx, int32_t recno) { DBCMD(TV_CALL(ctx, hostgoto)(ctx, a, recno)) }
bool areagotop(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostgotop)(ctx, a)) }
bool areagobottom(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostgobottom)(ctx, a)) }
bool areaseek(THREADCTX* ctx, const std::string& key) {
  DBCMD(TV_CALL(ctx, hostseek)(ctx, a, key.c_str()))
}
bool areaseekval(THREADCTX* ctx, double key) { DBCMD(TV_CALL(ctx, hostseekval)(ctx, a, key)) }
bool areasoftseek(THREADCTX* ctx, const std::string& key) {
  DBCMD(TV_CALL(ctx, hostsoftseek)(ctx, a, key.c_str()))
}
bool areasoftseekval(THREADCTX* ctx, double key) {
  // Both host calls run under one area check, the exact seek first and the soft one after it.
  DBCMD(TV_CALL(ctx, hostseekval)(ctx, a, key); TV_CALL(ctx, hostsoftseekval)(ctx, a, key))
}
bool areaskip(THREADCTX* ctx, int32_t n) { DBCMD(TV_CALL(ctx, hostskip)(ctx, a, n)) }
bool areaunlock(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostunlock)(ctx, a)) }
bool areafieldset(THREADCTX* ctx, const std::string& field, const void* value) {
  DBCMD(TV_CALL(ctx, hostfieldset)(ctx, a, field.c_str(), value))
}
bool areareplace(THREADCTX* ctx, const std::string& field, double value) {
  DBCMD(TV_CALL(ctx, hostreplace)(ctx, a, field.c_str(), value))
}
bool areadelete(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostdelete)(ctx, a)) }
bool arearecall(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostrecall)(ctx, a)) }
bool areaappend(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostappend)(ctx, a)) }
bool areafilterset(THREADCTX* ctx, const std::string& cond) {
  DBCMD(TV_CALL(ctx, hostfilterset)(ctx, a, cond.c_str()))
}
bool areasetcond(THREADCTX* ctx, const std::string& low, const std::string& high) {
  DBCMD(TV_CALL(ctx, hostsetcond)(ctx, a, low.c_str(), high.c_str()))
}
bool areacopyfields(THREADCTX* ctx, const char* field) {
  DBCMD(TV_CALL(ctx, hostcopyfields)(ctx, a, field))
}
bool areacancel(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostcancel)(ctx, a)) }
bool areadisable(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostdisable)(ctx, a)) }
bool areaenable(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostenable)(ctx, a)) }
bool areaappendfrom(THREADCTX* ctx, const std::string& file, const std::string& db,
                    const std::string& option) {
  DBCMD(TV_CALL(ctx, hostappendfrom)(ctx, a, file.c_str(), db.c_str(), option.c_str()))
}
bool areaappendsdf(THREADCTX* ctx, const std::string& file) {
  DBCMD(TV_CALL(ctx, hostappendsdf)(ctx, a, file.c_str()))
}
bool areacopyto(THREADCTX* ctx, int32_t count, const std::string& file, const std::string& db) {
  DBCMD(TV_CALL(ctx, hostcopyto)(ctx, a, count, file.c_str(), db.c_str()))
}
bool areacopyto2(THREADCTX* ctx, const std::string& file, const std::string& db) {
  DBCMD(TV_CALL(ctx, hostcopyto2)(ctx, a, file.c_str(), db.c_str()))
}
bool areacopyto3(THREADCTX* ctx, int32_t count, const std::string& file) {
  DBCMD(TV_CALL(ctx, hostcopyto3)(ctx, a, count, file.c_str()))
}
bool areatotal(THREADCTX* ctx, int32_t count, const std::string& file, const std::string& db,
               const std::string& key) {
  DBCMD(TV_CALL(ctx, hosttotal)(ctx, a, count, file.c_str(), db.c_str(), key.c_str()))
}
bool areapack(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostpack)(ctx, a)) }
bool areazap(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostzap)(ctx, a)) }
bool areaindexon(THREADCTX* ctx, const std::string& taglist) {
  DBCMD(TV_CALL(ctx, hostindexon)(ctx, a, taglist.c_str()))
}
bool areabrowse(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostbrowse)(ctx, a)) }
bool areamoved(THREADCTX* ctx) { DBCMD(TV_CALL(ctx, hostmoved)(ctx, a)) }

#undef DBCMD

// ---------------------------------------------------------------- settings, selection

int settalk(THREADCTX* ctx, int value) { return TV_CALL(ctx, hostsettalk)(ctx, value); }
int setexcl(THREADCTX* ctx, int value) { return TV_CALL(ctx, hostsetexcl)(ctx, value); }
int setdele(THREADCTX* ctx, int value) { return TV_CALL(ctx, hostsetdeleted)(ctx, value); }

// Opening cannot go through the guard, since the scope key may have no area yet; the key is passed
// so that the host can tie the table to it. The host's number is returned unchanged.
int32_t areause(THREADCTX* ctx, const std::string& file, const std::string& mode,
                const std::string& db) {
  TV_CALL(ctx, hostsync)(ctx);
  return TV_CALL(ctx, hostuse)(ctx, file.c_str(), mode.c_str(), db.c_str(), scopekey(ctx));
}
void areaclose(THREADCTX* ctx) { TV_CALL(ctx, hostclose)(ctx, scopekey(ctx)); }
void areaselect(THREADCTX* ctx, int n) {
  TV_CALL(ctx, hostsync)(ctx);
  TV_CALL(ctx, hostselectno)(ctx, scopekey(ctx), n);
}
int32_t areacurno(THREADCTX* ctx) {
  TV_CALL(ctx, hostsync)(ctx);
  return TV_CALL(ctx, hostareano)(ctx, scopekey(ctx));
}
// A name of one character is taken as an area letter and turned into a number: "c" becomes 'C',
// code 67, and 67 - 64 selects area 3. Longer names go to the host as aliases, so an alias of a
// single letter cannot be reached by name. A blank name is reported and leaves the selection as it
// was.
void selectarea(THREADCTX* ctx, const std::string& name) {
  if (trim(name).empty()) {
    report(ctx, TVM_NOTABLE, name);
    return;
  }
  TV_CALL(ctx, hostsync)(ctx);
  if (name.size() == 1)
    TV_CALL(ctx, hostselectno)(ctx, scopekey(ctx), big5upper(name)[0] - 64);
  else
    TV_CALL(ctx, hostselectname)(ctx, scopekey(ctx), name.c_str());
}
bool areaused(THREADCTX* ctx, const std::string& name, const std::string& current) {
  TV_CALL(ctx, hostsync)(ctx);
  if (trim(name).empty()) return false;
  // The scope to look from comes from the caller as current, not from curalias.
  return TV_CALL(ctx, hostused)(ctx, name.c_str(), current.c_str()) != 0;
}

// ---------------------------------------------------------------- field references

int dbfieldread(THREADCTX* ctx, const std::string& ref, const void** value, char* type) {
  *value = nullptr;
  *type = 'U';
  TV_CALL(ctx, hostsync)(ctx);
  size_t arrow = ref.find("->");
  TVHANDLE a = 0;
  // The position of the arrow tells the forms apart. At 1 there is a single area letter before it,
  // as in "B->NAME", which is area 66 - 64 = 2; further on there is an alias, as in "CUST->NAME".
  // Without an arrow the current area is read through the guard. The current selection is not
  // changed in any of these cases.
  if (arrow == 1) {
    char letter = big5upper(ref.substr(0, 1))[0];
    a = TV_CALL(ctx, hostareabyno)(ctx, scopekey(ctx), letter - 64);
  } else if (arrow != std::string::npos && arrow > 1) {
    a = TV_CALL(ctx, hostfind)(ctx, scopekey(ctx), ref.substr(0, arrow).c_str());
  } else {
    a = dbarea(ctx);
  }
  if (!a) return 0;
  // The whole reference goes to hostfieldget, prefix included, while hostfieldlen below gets the
  // bare field name. An empty type letter is mapped to 'U' so that the switch ends in width 0.
  TV_CALL(ctx, hostfieldget)(ctx, a, ref.c_str(), value, type);
  if (!*type) *type = 'U';
  switch (*type) {
    case 'C':
    // A text's width is its length up to the terminator, not the field's defined width; a null
    // value counts as 0.
    case 'M': return *value ? int(std::strlen(static_cast<const char*>(*value))) : 0;
    case 'D': return 8;
    case 'L': return 1;
    case 'N':
    case 'F': {
      std::string name = arrow == std::string::npos ? ref : ref.substr(arrow + 2);
      return TV_CALL(ctx, hostfieldlen)(ctx, a, name.c_str());
    }
    default: return 0;
  }
}

void dbfieldwrite(THREADCTX* ctx, char type, const std::string& ref, const void* value) {
  // This check covers the area current at the start, even when the reference names another one, so
  // a write through an alias also needs a valid current area.
  if (!dbcmdarea(ctx)) return;
  if (type == 'U') {
    report(ctx, TVM_UNDEFINED, ref);
    return;
  }
  size_t arrow = ref.find("->");
  std::string field = ref;
  int32_t former = 0;
  bool bracket = false;
  if (arrow != std::string::npos) {
    // The former area number has to be taken before selectarea changes it, because areaselect goes
    // back to it at the end.
    former = areacurno(ctx);
    selectarea(ctx, ref.substr(0, arrow));
    field = ref.substr(arrow + 2);
    // the area asked about is the one written: the alias's, now current
    TVHANDLE target = dbarea(ctx);
    // When hostfieldok answers 0 for the target, the write is enclosed in areaedit and areapost.
    // This happens only for references with an arrow; for plain ones the caller does it, as
    // REPLALL does.
    bracket = target && TV_CALL(ctx, hostfieldok)(ctx, target) == 0;
    if (bracket) areaedit(ctx);
  }
  if (type == 'N' || type == 'F') {
    double x = 0;
    // The number is copied bytewise because value is an untyped pointer with no promise of
    // alignment for a double. A null value writes 0.
    if (value) std::memcpy(&x, value, sizeof x);
    areareplace(ctx, field, x);
  } else {
    areafieldset(ctx, field, value);
  }
  if (arrow != std::string::npos) {
    // The post must come before the former area is selected again, since areapost acts on whatever
    // area is current.
    if (bracket) areapost(ctx);
    areaselect(ctx, former);
  }
}

// ---------------------------------------------------------------- DBFENV

DBFENV::DBFENV(THREADCTX* c) : ctx(c) {
  // The host is asked directly here, not through dbarea, so the save does not depend on the abort
  // and stop state. With no area the token stays 0 and the destructor does nothing.
  area = TV_CALL(ctx, hostarea)(ctx, scopekey(ctx));
  if (area) token = TV_CALL(ctx, hostenvsave)(ctx, area);
}
DBFENV::~DBFENV() {
  // The restore goes by token alone, so it does not depend on which scope key is current when the
  // guard ends.
  if (area && token) TV_CALL(ctx, hostenvrestore)(ctx, token);
}

// ---------------------------------------------------------------- status text, table paths

std::string areastatustext(THREADCTX* ctx, const char* alias) {
  char* saved = ctx->curalias;
  std::string key = big5upper(alias ? alias : "");
  // The area wrappers work only on curalias, so it is pointed at the local key for the queries. It
  // must be put back before this function returns, because key's buffer dies with it; an early
  // return added in between would leave a dangling pointer.
  ctx->curalias = key.data();
  char num[40];
  std::string s = "[";
  std::snprintf(num, sizeof num, "%2d", int(areacurno(ctx)));
  s += num;
  s += "]" + areaalias(ctx);
  std::snprintf(num, sizeof num, "(%2d)", areaorder(ctx));
  s += num;
  s += ",Rec:";
  // The record number is asked for only when areaserver answers false. A table in area 3 with
  // order 1 at record 12 of 340 reads "[ 3]CUST( 1),Rec:    12/   340", followed by the flags and
  // the tag part.
  if (!areaserver(ctx)) {
    std::snprintf(num, sizeof num, "%6d", int(arearecno(ctx)));
    s += num;
  } else {
    s += "Unknow";
  }
  std::snprintf(num, sizeof num, "/%6d", int(areareccount(ctx)));
  s += num;
  if (areaeof(ctx)) s += ",EOF";
  if (areabof(ctx)) s += ",BOF";
  s += ",Tag:";
  std::string key0 = areaindexkey(ctx, 0);
  ctx->curalias = saved;
  s += key0;
  // Pads with blanks or cuts, so a long index key cannot make the text exceed 120 characters.
  s.resize(120, ' ');
  return s;
}

std::string dbtablepath(THREADCTX* ctx, const std::string& name, const char* ext) {
  std::string n = name;
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.empty()) return "";
  n = big5upper(n);
  size_t dot = n.find('.');
  bool hasext = false;
  while (dot != std::string::npos) {
    // A dot counts as the start of an extension unless another dot follows it. The pair in
    // "..\DATA\CUST" is skipped as a whole, so that name still gets its extension. A trailing dot
    // counts too, so "CUST." stays without one.
    if (dot + 1 >= n.size() || n[dot + 1] != '.') {
      hasext = true;
      break;
    }
    dot = n.find('.', dot + 2);
  }
  // The directory is put in front as it stands, with no separator added, so defaultdir must end in
  // its own.
  std::string dir = ctx->defaultdir ? ctx->defaultdir : "";
  std::string out;
  // rfind with position 0 is a prefix test. Names starting with TEMP go to the default directory;
  // with ext given they are cut to 6 characters and the station is added, which keeps stations
  // apart: "TEMPAB" at station "01" with "DBF" becomes "TEMPAB01.DBF".
  if (n.rfind("TEMP", 0) == 0) {
    out = dir;
    if (!ext) {
      out += n;
      if (!hasext) out += ".";
    } else {
      out += n.substr(0, 6);
      out += std::string(reinterpret_cast<const char*>(ctx->station),
                         strnlen(reinterpret_cast<const char*>(ctx->station), sizeof ctx->station));
      if (!hasext) out += std::string(".") + ext;
    }
    return out;
  }
  // A backslash, slash or colon means the name brings its own directory or drive, and the default
  // one is left out.
  if (n.find_first_of("\\/:") == std::string::npos) out = dir;
  out += n;
  if (!hasext) out += std::string(".") + (ext ? ext : "");
  return out;
}

// ---------------------------------------------------------------- compiled expressions

DBEXPR::~DBEXPR() { arrayfree(steps); }

// A blank text compiles to nothing and succeeds; the empty flag then makes holds answer true and
// number answer 0. Otherwise success also needs stmtindex below ABORT, so an error raised while
// compiling counts as failure even if exprcompile answered true. The step array is made once and
// reused.
bool DBEXPR::compile(THREADCTX* ctx, const std::string& t) {
  empty = trim(t).empty();
  if (empty) return true;
  if (!steps) steps = arraynew();
  return exprcompile(ctx, t, steps) && ctx->stmtindex < ABORT;
}

int32_t DBEXPR::run(THREADCTX* ctx) { return steps ? exprunany(ctx, steps, 'A') : 0; }

bool DBEXPR::holds(THREADCTX* ctx) {
  if (empty) return true;
  Memvar* m = memvarof(ctx);
  // Evaluation may take value slots, so the slot top is noted and put back after the value has
  // been read. Without this a loop over many records would use up more slots with each one. The
  // value must not be used after the reset.
  int next = m->slots.next;
  int32_t pos = run(ctx);
  bool yes = false;
  if (pos) {
    const void* v;
    char t;
    varvalue(ctx, pos, &v, &t);
    // Only a logical value of 'T' holds; a number, a text or a failed run counts as false.
    yes = t == 'L' && v && *static_cast<const char*>(v) == 'T';
  }
  m->slots.next = next;
  return yes;
}

double DBEXPR::number(THREADCTX* ctx) {
  if (empty) return 0;
  Memvar* m = memvarof(ctx);
  int next = m->slots.next;
  int32_t pos = run(ctx);
  double x = 0;
  if (pos) {
    const void* v;
    char t;
    varvalue(ctx, pos, &v, &t);
    // A value of another type gives 0, so a sum goes on as if the record had added nothing.
    if (t == 'N' && v) std::memcpy(&x, v, sizeof x);
  }
  m->slots.next = next;
  return x;
}

}  // namespace tv
