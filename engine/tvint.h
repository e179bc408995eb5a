// Internal declarations of the script engine library. Nothing here is exported from the .so:
// the library is built with hidden visibility and a version script that names the three
// exports only. Every piece of state lives in a THREADCTX or in objects hung on it, except
// the read-only keyword table and the definition data read once per process.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "engine/tarvik32.h"
#include "engine/tvmsgno.h"

namespace tv {

constexpr uint16_t ABORT = 65530;        // stmtindex / abortstate value that stops a run
constexpr int STACKMAX = 2048;           // engine stack entries
constexpr int SLOTS = 128;               // result slots of a MEMBUFF
constexpr int ARRAYMAX = 16384;          // highest element index of an ARRAY
constexpr int TEXTMAX = 262144;          // longest text the text helpers build
constexpr int MACROMAX = 64;             // macro evaluations nested in one another

// ---------------------------------------------------------------- values (ARRAY)
struct Array;
struct Elem {
  uintptr_t w = 0;   // owned pointer (C N D A B), byte or integer (L I), handle (P a)
  char t = 'U';
  bool own = false;
};
struct Decoded;
void decodedfree(Decoded* d);
struct Array {
  std::vector<Elem> e;
  char* src = nullptr;       // the owned copy of the text the list was parsed from
  // The executor's decoded form of a statement or step list: read-only once set, so contexts
  // on several threads may run one list; made when the list is parsed, or on its first run
  // (installed by compare-and-swap).
  std::atomic<Decoded*> dec{nullptr};
  Array* parent = nullptr;   // the list that owns this one as an element
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
};
// Drops the decoded forms of a list and of the lists holding it (a decoded form may carry what
// it read from a nested list): every change of a list's elements calls it.
void arraytouchup(Array* a);
[[gnu::always_inline]] inline void arraytouch(Array* a) {
  if (a && (a->parent || a->dec.load(std::memory_order_relaxed))) arraytouchup(a);
}

// A number stored over a number element keeps its block: true when stored so.
[[gnu::always_inline]] inline bool arraynumover(Array* a, long i, const void* value) {
  if (!a || i < 0 || i >= long(a->e.size())) return false;
  Elem& el = a->e[size_t(i)];
  if (el.t != 'N' || !el.own || !el.w) return false;
  arraytouch(a);
  double x = 0;
  if (value) std::memcpy(&x, value, sizeof x);
  std::memcpy(reinterpret_cast<void*>(el.w), &x, sizeof x);
  return true;
}

Array* arraynew();
void arrayfree(Array* a);                    // the list and everything it owns
void arrayclear(Array* a);                   // every element dropped, the source text kept
void elemclear(Elem& el);
int arraygrow(THREADCTX* ctx, Array* a, long i);   // makes room for index i (capped); answers i
void arrayset(THREADCTX* ctx, Array* a, long i, char letter, const void* value);
void arraysetptr(THREADCTX* ctx, Array* a, long i, const void* ptr, char letter);
void arrayadopt(THREADCTX* ctx, Array* a, long i, Array* list);   // a nested list it then owns
void arraysetnum(THREADCTX* ctx, Array* a, long i, double x);
void arraysetstr(THREADCTX* ctx, Array* a, long i, const char* s);
inline char arraytype(const Array* a, long i) {
  if (!a || i < 0 || i >= long(a->e.size())) return 'U';
  char t = a->e[size_t(i)].t;
  if (t >= 'b' && t <= 'z') return char(t - 32);   // "a" (a host array) stays
  return t;
}
inline const char* arraytext(const Array* a, long i) {   // never null
  char t = arraytype(a, i);
  if (t == 'C' || t == 'P' || t == 'D') {
    const char* s = reinterpret_cast<const char*>(a->e[size_t(i)].w);
    return s ? s : "";
  }
  return "";
}
inline Array* arraynest(const Array* a, long i) {   // the nested list of an "A" element, or null
  if (arraytype(a, i) != 'A') return nullptr;
  return reinterpret_cast<Array*>(a->e[size_t(i)].w);
}
inline const void* arrayvalue(const Array* a, long i) {   // value pointer as a handler sees it
  if (!a || i < 0 || i >= long(a->e.size())) return nullptr;
  const Elem& el = a->e[size_t(i)];
  switch (el.t) {
    case 'L': case 'I': return &el.w;   // the byte itself, little-endian
    default: return reinterpret_cast<const void*>(el.w);
  }
}
void arrayparse(THREADCTX* ctx, Array* a, const char* text);
inline long arraycount(const Array* a) { return a ? long(a->e.size()) : 0; }
// A decimal integer at the start of a text (an optional "-", then digits).
inline long long leadint(const char* s) {
  bool neg = *s == '-';
  if (neg) s++;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (v < 100000000000000000LL) v = v * 10 + (*s - '0');   // a longer run stays past every count
  return neg ? -v : v;
}

// ---------------------------------------------------------------- text helpers
std::string numtostr(THREADCTX* ctx, double x, int width, int decimals);
std::string numtobuf(double x, int width, int decimals);
std::string trim(const std::string& s);
long findoutside(const std::string& s, const std::string& pat, size_t from = 0);   // outside quotes
void fieldcode(THREADCTX* ctx, char* text, const char* key, bool encode);
double texttonum(const char* s);              // VAL()'s reader
CORESET ctxset(THREADCTX* ctx);              // the context's settings for the shared rules

// ---------------------------------------------------------------- dates
uint32_t datetoday(const char* d);
std::string daytodate(uint32_t n);
int dateweekday(const char* d);
std::string datetotext(int layout, const char* d, int mode);
std::string texttodate(int layout, int pivot, const char* text, int mode);
std::string datecheck(const char* d);
std::string sysdate();

// ---------------------------------------------------------------- keyword table
using Handler = void (*)(THREADCTX*);
struct Keyword {
  const char* name;
  Handler handler;
  uint8_t argc;
  char result;
};
extern const Keyword keywords[];
extern const int keywordcount;   // named rows; the end row follows
int keywordfind(const char* name);

// ---------------------------------------------------------------- definition data
struct Defs {
  Array* define = nullptr;
  Array* dll = nullptr;
  Array* syntax = nullptr;
  std::string definenames;   // 13-character entries
};
const Defs& defs();
void loaddefs(THREADCTX* ctx, const char* path);
void defsreset();   // for tests: forget the definitions (only while no context uses them)
bool stmtsplit(THREADCTX* ctx, const std::string& line, std::vector<std::string>& words);

// ---------------------------------------------------------------- variable store
struct Cell {
  alignas(8) unsigned char b[16];
};
struct Slots {
  void* val[SLOTS];
  char type[SLOTS];
  bool own[SLOTS];
  Cell cell[SLOTS];
  int next = 1;
};
// What a program opened outside the engine: FOPEN's files by handle (1 to 254) and LOAD's
// libraries (handle 32 + index); closed when the context ends.
constexpr int FILESMAX = 254;
struct Outside {
  int fds[FILESMAX + 1];   // -1 free
  std::vector<void*> libs; // null once released
  Outside() {
    for (int& f : fds) f = -1;
  }
};
void outsidefree(Outside* o);

struct Memvar {
  THREADCTX* ctx = nullptr;
  Outside* outside = nullptr;
  std::string active;          // ACTIVE's name, the current alias it set
  std::string names;   // 11 characters per variable
  Array* values = nullptr;
  Array* objects = nullptr;
  Slots slots;
  int32_t varmark = 0;
  int slotmark = 1;
  int32_t objmark = 1;
  int publics = 0;          // variables of the public region, after entry 0
  std::string picbuf;       // PICTURE results
  std::string strbuf;       // STR() results
  std::string datebuf;
  std::vector<Cell> scratch;   // the engine stack's conversion cells
  int keyword = 0;             // row of the running built-in
  int macros = 0;              // macro evaluations running, nested
  std::string svc[8];          // texts the services answer with
  long compilefaults = 0;      // compile errors reported so far
  std::atomic<bool> stop{false};   // setabort's stop, cleared only by clearabort
};
inline Memvar* memvarof(THREADCTX* ctx) { return static_cast<Memvar*>(ctx->memvar); }
// A stop the host asked for, perhaps from another thread while a program runs: the executor
// tests it at every statement and step, and no jump or restore of the executor clears it.
inline bool stopasked(THREADCTX* ctx) {
  Memvar* m = static_cast<Memvar*>(ctx->memvar);
  return m && m->stop.load(std::memory_order_acquire);
}
Memvar* memvarinit(THREADCTX* ctx);
Outside& outside(THREADCTX* ctx);
void fileerrorreport(THREADCTX* ctx, const char* name, int err);   // 71 to 78 by the error
void memvarfree(Memvar* m);
void membuffset(THREADCTX* ctx, char letter, const void* value, int slot, long length = 0);
void membuffclear(Slots& s, int from);
void memvarset(THREADCTX* ctx, int32_t pos, const char* name, const void* value, char letter);
void memvarrelease(Memvar* m);
int32_t memvarfind(Memvar* m, const std::string& name);   // newest first; 0 when none
inline void varvalue(THREADCTX* ctx, int32_t pos, const void** value, char* type) {
  Memvar* m = memvarof(ctx);
  if (pos > 0) {
    *type = arraytype(m->values, pos);
    *value = arrayvalue(m->values, pos);
  } else if (-pos < SLOTS) {
    *type = m->slots.type[-pos];
    *value = m->slots.val[-pos];
  } else {
    *type = 'U';
    *value = nullptr;
  }
}
int32_t varresolve(THREADCTX* ctx, const char* name, int mode);
// A local the compiler marked ("@n" and its name, no member path): true with its number.
bool localmarker(const char* name, int32_t* n);
void setresult(THREADCTX* ctx, const void* value, char letter);
int sysvarget(THREADCTX* ctx, const char* name, int32_t* pos);
void sysvarset(THREADCTX* ctx, int row, const void* value);
std::string valuetext(THREADCTX* ctx, int32_t pos);
std::string objmember(THREADCTX* ctx, TVHANDLE obj, const std::string& path);

// ---------------------------------------------------------------- compilers
struct Names {   // the name lists of the program part being compiled (",A,B,")
  std::string objects = ",", externals = ",", locals = ",";
};
void exprsplit(THREADCTX* ctx, const std::string& text, std::string& out, Names* names);
void compilelogic(std::string& text);
bool exprcompile(THREADCTX* ctx, const std::string& text, Array* steps);
int compilename(THREADCTX* ctx, std::string& name);
int compileobjref(THREADCTX* ctx, std::string& name, Names* names, int mode);
uint8_t objpathcall(THREADCTX* ctx, TVHANDLE obj, const std::string& path);
void progcompile(THREADCTX* ctx, const char* source, std::string& out);
void compileerror(THREADCTX* ctx, int number, const std::string& text);

// ---------------------------------------------------------------- executor
struct Intp {
  THREADCTX* ctx = nullptr;
  std::string trys, modname, scope, caseflags;
  Intp* caller = nullptr;
  uint16_t resume = 0;
  int argc = 0;
  int resultslot = 0;
  bool eventflag = false;
  int eventcount = 0;
  std::shared_ptr<Array> hold;   // keeps the cached list alive while it runs
  Array* list = nullptr;
  bool aborted = false;
  bool again = false;   // run the current statement index next, not the one after it
  int32_t svar = 0;
  int sslot = 1;
  int32_t sobj = 1;
};
struct Cache {   // modules by scope and name, each with the object text it was parsed from
  std::vector<std::string> keys;
  std::vector<std::string> texts;
  std::vector<std::shared_ptr<Array>> lists;
};
inline Intp* innermost(THREADCTX* ctx) { return static_cast<Intp*>(ctx->modules); }
Array* modulecode(THREADCTX* ctx, const std::string& scope, const std::string& name,
                  const char* objtext);
void cachedrop(THREADCTX* ctx, const std::string& name);
// The object text a module of the cache was parsed from; null when it is not cached.
const std::string* cachedtext(THREADCTX* ctx, const std::string& scope, const std::string& name);
void runmodulecode(THREADCTX* ctx, const std::string& name, const char* objtext, int resultslot,
                   Array* direct = nullptr);
void intpload(Intp* ip, THREADCTX* ctx, const std::string& name, const char* objtext, int slot,
              Array* direct = nullptr);
void intprun(Intp* ip);
void intpfree(Intp* ip);
int execstmt(THREADCTX* ctx, Array* stmt, int start, int last, int slot);
int32_t exprunsteps(THREADCTX* ctx, Array* list);
void decodetree(Array* a);   // the decoded forms of a parsed list and every list in it
int32_t exprunany(THREADCTX* ctx, const void* code, int mode);
int32_t fetchoperand(THREADCTX* ctx, const char* tok, int entry, bool target = false);
void errorreport(THREADCTX* ctx, int code, const char* text, int flag, intptr_t word,
                 const char* text2);
inline void report(THREADCTX* ctx, int code, const std::string& text) {
  errorreport(ctx, code, text.c_str(), 0, 0, nullptr);
}
std::string& ctext(void* p);   // a CTYPE field of the context
void fieldread(THREADCTX* ctx, const std::string& name, int32_t* pos);
bool checkargs(THREADCTX* ctx, int min, const char* sig, const char* name);
// The handler's arguments, 1-based: values, type letters ('U' past the last), a number (def
// when absent or no number), the stored text of a text, date or logical ("" otherwise).
inline void** argv(THREADCTX* ctx) { return static_cast<void**>(ctx->args); }
inline char argt(THREADCTX* ctx, int i) { return i <= ctx->argc ? ctx->argtypes[i] : 'U'; }
inline double argnum(THREADCTX* ctx, int i, double def = 0) {
  if (i > ctx->argc || argt(ctx, i) != 'N' || !argv(ctx)[i]) return def;
  double x;
  std::memcpy(&x, argv(ctx)[i], sizeof x);
  return x;
}
std::string argtext(THREADCTX* ctx, int i);
// Argument 1, a number, through f into the result; 0 after a failed check.
template <typename F>
void numunary(THREADCTX* ctx, const char* name, F f) {
  double x = checkargs(ctx, 1, "N", name) ? f(argnum(ctx, 1)) : 0;
  setresult(ctx, &x, 'N');
}
// A built-in that takes argc numbers only and gives a number: rule is what its handler gives
// for arguments that pass its check (x[0], x[1]); null for any other handler.
struct NumBuiltin {
  Handler handler;
  const char* name;
  int argc;
  double (*rule)(const double* x);
};
const NumBuiltin* numbuiltin(Handler h);
// The next statement a jump to line n runs: -1 (a loop on line 0) runs line 0 next, without the
// increment that follows a jump.
inline void stmtjump(THREADCTX* ctx, double n) {
  long s = long(std::trunc(n));
  if (s < 0) {
    Intp* ip = innermost(ctx);
    if (ip) ip->again = true;
    s = 0;
  }
  ctx->stmtindex = uint16_t(s);
}
// A conditional jump is taken unless its condition holds: a text, date or logical whose first
// letter is T; a condition without a value (U) takes none.
inline bool gotaken(char t, const void* v) {
  if (t == 'U') return false;
  const char* s = static_cast<const char*>(v);
  return !(s && (t == 'C' || t == 'D' || t == 'L') && s[0] == 'T');
}
void installservices(THREADCTX* ctx);
void builtinmissing(THREADCTX* ctx);

// intrinsics (handlers)
void h_intgo(THREADCTX*);
void h_intgoif(THREADCTX*);
void h_intcase(THREADCTX*);
void h_return(THREADCTX*);
void h_intsay(THREADCTX*);
void h_inttry(THREADCTX*);
void h_raiseerr(THREADCTX*);
void h_if(THREADCTX*);
void h_case(THREADCTX*);
void h_void(THREADCTX*);
void h_macro(THREADCTX*);
void h_pcount(THREADCTX*);
void h_public(THREADCTX*);
void h_userfun(THREADCTX*);
void h_usermethod(THREADCTX*);
void h_userdll(THREADCTX*);
void h_whoami(THREADCTX*);
void h_getipaddr(THREADCTX*);
void h_setlevel(THREADCTX*);
void h_transform(THREADCTX*);
void h_str(THREADCTX*);
void h_aread(THREADCTX*);
void h_aset(THREADCTX*);
void h_array(THREADCTX*);
void h_abs(THREADCTX*);
void h_int(THREADCTX*);
void h_inta(THREADCTX*);
void h_mod(THREADCTX*);
void h_divi(THREADCTX*);
void h_pow(THREADCTX*);
void h_sqrt(THREADCTX*);
void h_exp(THREADCTX*);
void h_log(THREADCTX*);
void h_round(THREADCTX*);
void h_rounda(THREADCTX*);
void h_roundd(THREADCTX*);
void h_max(THREADCTX*);
void h_min(THREADCTX*);
void h_random(THREADCTX*);
void h_date(THREADCTX*);
void h_serverdate(THREADCTX*);
void h_servertime(THREADCTX*);
void h_time(THREADCTX*);
void h_seconds(THREADCTX*);
void h_ctod(THREADCTX*);
void h_ctod2(THREADCTX*);
void h_dtoc(THREADCTX*);
void h_dtoc2(THREADCTX*);
void h_dtos(THREADCTX*);
void h_stod(THREADCTX*);
void h_year(THREADCTX*);
void h_month(THREADCTX*);
void h_day(THREADCTX*);
void h_dow(THREADCTX*);
void h_cdow(THREADCTX*);
void h_cmonth(THREADCTX*);
void h_firstday(THREADCTX*);
void h_lastday(THREADCTX*);
void h_dton(THREADCTX*);
void h_ntod(THREADCTX*);
void h_chinnum(THREADCTX*);
void h_saytotal(THREADCTX*);
void h_hextodec(THREADCTX*);
void h_dectohex(THREADCTX*);
void h_sin(THREADCTX*);
void h_cos(THREADCTX*);
void h_tan(THREADCTX*);
void h_asin(THREADCTX*);
void h_acos(THREADCTX*);
void h_atan(THREADCTX*);
void h_filesize(THREADCTX*);
void h_aliaspath(THREADCTX*);
// text (tvtext.cpp)
void h_alltrim(THREADCTX*);
void h_ltrim(THREADCTX*);
void h_trim(THREADCTX*);
void h_upper(THREADCTX*);
void h_lower(THREADCTX*);
void h_descend(THREADCTX*);
void h_asc(THREADCTX*);
void h_chr(THREADCTX*);
void h_at(THREADCTX*);
void h_rat(THREADCTX*);
void h_len(THREADCTX*);
void h_csubstr(THREADCTX*);
void h_substr(THREADCTX*);
void h_right(THREADCTX*);
void h_strmid(THREADCTX*);
void h_stuff(THREADCTX*);
void h_strrepl(THREADCTX*);
void h_strcount(THREADCTX*);
void h_getrepl(THREADCTX*);
void h_space(THREADCTX*);
void h_replicate(THREADCTX*);
void h_strzero(THREADCTX*);
void h_val(THREADCTX*);
void h_reform(THREADCTX*);
void h_mlqty(THREADCTX*);
void h_getenv(THREADCTX*);
void h_type(THREADCTX*);
void h_empty(THREADCTX*);
// arrays (tvarray.cpp)
void h_ains(THREADCTX*);
void h_adel(THREADCTX*);
void h_afill(THREADCTX*);
void h_mtoa(THREADCTX*);
void h_atom(THREADCTX*);
// files, directories, memory, counters (tvfile.cpp) and libraries (tvdll.cpp)
void h_file(THREADCTX*);
void h_fopen(THREADCTX*);
void h_fclose(THREADCTX*);
void h_fseek(THREADCTX*);
void h_ftell(THREADCTX*);
void h_fread(THREADCTX*);
void h_fwrite(THREADCTX*);
void h_memoread(THREADCTX*);
void h_memowrite(THREADCTX*);
void h_memoappe(THREADCTX*);
void h_delfile(THREADCTX*);
void h_makedir(THREADCTX*);
void h_getdir(THREADCTX*);
void h_diskspace(THREADCTX*);
void h_isready(THREADCTX*);
void h_copyfile(THREADCTX*);
void h_peek(THREADCTX*);
void h_poke(THREADCTX*);
void h_memcpy(THREADCTX*);
void h_autoid(THREADCTX*);
void h_getstru(THREADCTX*);
void h_load(THREADCTX*);
void h_release(THREADCTX*);
void h_call(THREADCTX*);
// host hand-offs and system (tvhost.cpp)
void h_message(THREADCTX*);
void h_warning(THREADCTX*);
void h_wait(THREADCTX*);
void h_message2(THREADCTX*);
void h_sure(THREADCTX*);
void h_inkey(THREADCTX*);
void h_wcursor(THREADCTX*);
void h_tone(THREADCTX*);
void h_quit(THREADCTX*);
void h_calculator(THREADCTX*);
void h_calendar(THREADCTX*);
void h_clock(THREADCTX*);
void h_watch(THREADCTX*);
void h_userinfo(THREADCTX*);
void h_phrase(THREADCTX*);
void h_packswin(THREADCTX*);
void h_locktime(THREADCTX*);
void h_strtocolor(THREADCTX*);
void h_strtokey(THREADCTX*);
void h_getprint(THREADCTX*);
void h_qmhandle(THREADCTX*);
void h_qmscopy(THREADCTX*);
void h_qmslist(THREADCTX*);
void h_whlp(THREADCTX*);
void h_run(THREADCTX*);
void h_os(THREADCTX*);
void h_memory(THREADCTX*);
void h_station(THREADCTX*);
void h_newform(THREADCTX*);
void h_newrep(THREADCTX*);
void h_newobj(THREADCTX*);
void h_getobj(THREADCTX*);
void h_getdict(THREADCTX*);
void h_delform(THREADCTX*);
void h_delobj(THREADCTX*);
void h_active(THREADCTX*);
void h_setevent(THREADCTX*);
void h_getevent(THREADCTX*);
void h_include(THREADCTX*);
void h_exclude(THREADCTX*);
void h_ismember(THREADCTX*);
void h_union(THREADCTX*);
void h_difference(THREADCTX*);
void h_intersect(THREADCTX*);
void h_addalias(THREADCTX*);
void h_delalias(THREADCTX*);
void h_updalias(THREADCTX*);
void h_savestru(THREADCTX*);
void h_reststru(THREADCTX*);

// PICTURE
std::string formatpicture(THREADCTX* ctx, const char* value, const char* picture);
std::string numpicture(THREADCTX* ctx, double x, const char* picture, int flag);
std::string picturetemplate(THREADCTX* ctx, const char* picture, const char* value, double x);
std::string pictureread(THREADCTX* ctx, const char* edited, const char* picture, int flag);

}  // namespace tv
