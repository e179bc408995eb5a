/*
 * Connects the script engine's host entries to the table layer's functions that act on a current
 * work area. The engine calls in with a scope key or an area handle; the entry selects that area
 * and then runs the matching operation on it. In the other direction, hooks let the table layer
 * have filters, keys and other expressions evaluated by the engine, and report its errors there.
 * Both directions share one engine context, a small ring of returned texts and one number slot.
 * Install the entries before opening a table, and end the layer while the context is still alive.
 */
#include "tests/tools/tvhostdb.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/mem.h"
#include "langcore/numtext.h"
#include "core/report.h"
#include "table/arealist.h"
#include "table/bindxi.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/exprhooks.h"
#include "table/indexbind.h"
#include "table/workarea.h"

namespace {

// Borrowed from the caller, who frees it. Null before tvdbinstall and after tvdbend, which valueof
// and tableerror test.
THREADCTX* g_ctx = nullptr;
// Keys are stored in upper case. A scope asked for the first time starts in area 1, the area
// tvdbopen fills.
std::map<std::string, int> g_current;   // current work area per scope key
// A text returned by keep stays valid until its slot comes round again: the ninth call overwrites
// the first text.
std::string g_texts[8];                 // texts handed to the engine, in turn
int g_textnext = 0;
// One slot for numbers handed out by address, shared by e_fieldget and quiet, so a result must be
// read before the next numeric one is asked for.
double g_num = 0;

const char* keep(const std::string& s) {
  std::string& t = g_texts[g_textnext++ % 8];
  t = s;
  return t.c_str();
}
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}
std::string scopeof(const char* key) { return upper(key ? key : ""); }
// The scope's current-area number; the last key asked is remembered (every data entry asks).
int& currentof(const char* key) {
  // The cache compares the key as given, so "main" after "MAIN" misses it but still reaches the
  // same map entry. Keeping a pointer into the map works because std::map nodes do not move on
  // insertion and nothing here erases them.
  static std::string lastkey;
  static int* last = nullptr;
  if (!key) key = "";
  if (last && lastkey == key) return *last;
  auto it = g_current.find(scopeof(key));
  if (it == g_current.end()) it = g_current.emplace(scopeof(key), 1).first;
  lastkey = key;
  last = &it->second;
  return *last;
}
// Selecting is a side effect the callers depend on: the cur* calls that follow act on this area.
// An empty area stays selected even though the result is false, while a number outside 1 to 50
// leaves the selection as it was.
bool open(int n) {
  if (n < 1 || n > 50) return false;
  areaselect(n);
  return curaliastext()[0] != 0;
}
// Makes the area of a handle the table layer's current one: false when it holds no table.
bool sel(TVHANDLE area) { return open(int(area)); }

// ---------------------------------------------------------------- users and rights

struct USER {
  std::string name, password, group;
  // The value is the one character after the equals sign.
  std::map<std::string, char> rights;   // by upper-case alias; "*" every other
};
std::vector<USER> g_users;
// Points into g_users, so that vector must not grow or be rebuilt while somebody is logged in.
const USER* g_user = nullptr;           // the logged-in user, null before a login

// Before a login every alias gets '5'. After one, the alias's own right wins, then "*", then '0',
// which e_use and e_accright treat as no access. With CUST=3,*=1, CUST gives '3' and ORDERS gives
// '1'.
char rightof(const std::string& alias) {
  if (!g_user) return '5';
  auto it = g_user->rights.find(upper(alias));
  if (it == g_user->rights.end()) it = g_user->rights.find("*");
  return it == g_user->rights.end() ? '0' : it->second;
}

// A row is name, password, group and rights, split by tabs, the rights split again by commas.
// Name, group and aliases are raised to upper case to match later lookups; the password is kept
// exactly. Rows are added to those already in g_users.
bool loadusers(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    // Rows with fewer than four cells, blank lines among them, are skipped without an error.
    if (cells.size() < 4) continue;
    USER u{upper(cells[0]), cells[1], upper(cells[2]), {}};
    std::stringstream rs(cells[3]);
    while (std::getline(rs, cell, ',')) {
      size_t eq = cell.find('=');
      // A right without an alias separator or without a character after it is ignored. Just one
      // character is taken, so CUST=35 stores '3'; a repeated alias keeps the last one.
      if (eq != std::string::npos && eq + 1 < cell.size()) u.rights[upper(cell.substr(0, eq))] = cell[eq + 1];
    }
    g_users.push_back(u);
  }
  return true;
}

// Case and trailing blanks in the user name do not matter, but the password must match exactly. A
// failed attempt leaves the former login in force.
int32_t login(const char* user, const char* password) {
  std::string name = upper(user ? user : "");
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return 0;
  for (const USER& u : g_users)
    if (u.name == name) {
      // The first row with this name decides; a later duplicate is not tried.
      if (u.password != (password ? password : "")) return 0;
      g_user = &u;
      return 1;
    }
  return 0;
}

// ---------------------------------------------------------------- expressions for the table

// A compiled expression is its source text in slot 0; the engine runs it on this context.
char valueof(const char* text, const void** v) {
  *v = nullptr;
  // 'U' with a null value is also what callers get once the context is gone, and each turns it
  // into its own empty result.
  if (!g_ctx) return 'U';
  return TV_CALL(g_ctx, getvalue)(g_ctx, text, '&', v, "MAIN", 0);
}
// Nothing is parsed here, so a faulty expression shows up when it is evaluated, not when it is
// compiled. Empty text gives null. The array is allocated anew; for filters, filterrelease
// disposes of it.
ARRAY* compile(const char* text) {
  if (!text || !*text) return nullptr;
  auto* a = new ARRAY(1);
  arraysetstr(*a, text, 0);
  return a;
}
// A result of another type counts as 0. The bytes are copied out, so the engine's pointer need not
// be aligned for a double.
double number(ARRAY& code) {
  const void* v;
  double x = 0;
  if (valueof(arraytext(code, 0), &v) == 'N' && v) std::memcpy(&x, v, sizeof x);
  return x;
}
const char* text(ARRAY& code) {
  const void* v;
  char t = valueof(arraytext(code, 0), &v);
  // A date is taken as exactly eight characters, without relying on a terminator after them.
  if (t == 'D') return keep(std::string(static_cast<const char*>(v), 8));
  return keep(t == 'C' && v ? static_cast<const char*>(v) : "");
}
// Writes just the output that fits the type: num for 'N', out for 'C', 'D' and 'L'. The other
// stays untouched, so callers set both beforehand.
char value(ARRAY& code, double* num, const char** out) {
  const void* v;
  char t = valueof(arraytext(code, 0), &v);
  if (t == 'N' && v) std::memcpy(num, v, sizeof *num);
  else if ((t == 'C' || t == 'D') && v) *out = keep(t == 'D' ? std::string(static_cast<const char*>(v), 8) : static_cast<const char*>(v));
  else if (t == 'L' && v) *out = keep(std::string(1, *static_cast<const char*>(v)));
  return t;
}
// The number goes through g_num because the address of the local x would be dead after the return.
// Texts already lie in the ring.
const void* quiet(ARRAY& code, char* type) {
  double x = 0;
  const char* s = nullptr;
  *type = value(code, &x, &s);
  if (*type == 'N') {
    g_num = x;
    return &g_num;
  }
  return s;
}
// Anything but a logical true is 'F', including an expression that fails or has another type.
char logical(ARRAY& code) {
  const void* v;
  return valueof(arraytext(code, 0), &v) == 'L' && v && *static_cast<const char*>(v) == 'T' ? 'T' : 'F';
}
// Evaluates the expression and measures its present value, so a character result's length can
// differ from record to record. Numbers report 10, dates 8 and logicals 1; an unknown type reports
// 0.
int typelen(ARRAY& code, int* flag) {
  double x = 0;
  const char* s = nullptr;
  char t = value(code, &x, &s);
  *flag = t == 'N';
  return t == 'N' ? 10 : s ? int(std::strlen(s)) : 0;
}
// Hands on the engine's own pointer without copying it into the ring, unlike quiet.
const void* macro(const char* t, char* type) {
  const void* v;
  *type = valueof(t, &v);
  return v;
}
int32_t mark() { return 0; }
void release(int32_t) {}
const char* msgtext(int) { return ""; }
void msgwindow(int32_t, const char*, int32_t, int) {}

void* filtercompile(const char* t) { return compile(t); }
void filterrelease(void* code) { arraydispose(static_cast<ARRAY*>(code)); }
// The work area argument is not used: the expression is evaluated on the engine context. A
// condition that does not yield a logical true excludes the record.
bool filterholds(void* code, WORKAREA*) { return logical(*static_cast<ARRAY*>(code)) == 'T'; }
const FILTERCOMPILER g_filters = {filtercompile, filterrelease, filterholds};

// Fills an array the caller provides instead of allocating one. On empty text it returns 0 and
// leaves that array uninitialised.
int wholecompile(const char* t, ARRAY& out) {
  if (!t || !*t) return 0;
  arrayinit(out, 1);
  arraysetstr(out, t, 0);
  return 1;
}
// Copies the text into the caller's string, so the key survives later reuse of the ring slot. A
// numeric key leaves out unchanged.
char wholekey(ARRAY& code, double* num, std::string* out) {
  const char* s = nullptr;
  char t = value(code, num, &s);
  if (s) *out = s;
  return t;
}

void tableerror(int num, const char* t) {
  if (g_ctx) TV_CALL(g_ctx, errorreport)(g_ctx, num, t ? t : "", 0, 0, nullptr);
}

// ---------------------------------------------------------------- environments of commands

// What a command changes on the way and the host puts back: the order, and the FOR condition,
// WHILE keys and field list lent through the table layer's command scope.
struct ENV {
  int area = 0;
  int order = 0;
  std::unique_ptr<CMDSCOPE> scope;
};
// A restored slot is emptied, not erased, so that the tokens of later environments keep pointing
// at their own entries.
std::vector<std::unique_ptr<ENV>> g_envs;   // token = index + 1
// Searches from the newest entry back, so nested commands on one area reach the innermost
// environment.
ENV* envof(int area) {
  for (auto it = g_envs.rbegin(); it != g_envs.rend(); ++it)
    if (*it && (*it)->area == area) return it->get();
  return nullptr;
}
// A count of 10 stays 10. A negative count becomes -1, or INT32_MAX when the environment's scope
// has lent keys.
int32_t loopcount(ENV* e, int32_t count) {
  if (count >= 0) return count;
  return e && e->scope && e->scope->lentkeys ? INT32_MAX : -1;
}

// A file name as the engine formed it (upper-case), found in its directory whatever its case.
std::string realfile(const std::string& path) {
  // An exact match wins, so the directory is read only when the name as given does not exist.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return path;
  // With no match the path comes back unchanged, which lets a file still to be created keep its
  // given name.
  std::string found = path;
  while (dirent* e = readdir(d))
    if (upper(e->d_name) == upper(base)) {
      // For /data/CUST.DBF with cust.dbf on disk, dir is /data and the result is /data/cust.dbf.
      // Only the last part is matched without case; the directory must be spelled as on disk. Of
      // several matches, the first one listed is used.
      found = (slash == std::string::npos ? "" : dir + "/") + e->d_name;
      break;
    }
  closedir(d);
  return found;
}
// A new file keeps the engine's name but gets the lower-case extension the other programs use.
std::string newfile(const std::string& path) { return realfile(path); }

// ---------------------------------------------------------------- entries

TVHANDLE e_area(THREADCTX*, const char* key) {
  // The handle is the area number itself, and 0 stands for an area without a table.
  int n = currentof(key);
  return open(n) ? n : 0;
}
int32_t e_selectno(THREADCTX*, const char* key, int32_t n) {
  // A number out of range is ignored, and the scope keeps its area.
  if (n >= 1 && n <= 50) currentof(key) = n;
  return 0;
}
int32_t e_selectname(THREADCTX*, const char* key, const char* name) {
  int n = arealookup(upper(name ? name : "").c_str());
  // An unknown alias leaves the scope where it was; the lookup result is returned either way.
  if (n >= 1 && n <= 50) currentof(key) = n;
  return n;
}
TVHANDLE e_areabyno(THREADCTX*, const char*, int32_t n) { return open(n) ? n : 0; }
const char* e_aliasof(THREADCTX*, const char* key) {
  return keep(open(currentof(key)) ? curaliastext() : "");
}
int32_t e_areano(THREADCTX*, const char* key) { return currentof(key); }
int32_t e_use(THREADCTX* ctx, const char* file, const char*, const char*, const char* key) {
  // Selects directly instead of through open, since an area without a table is a normal target
  // here.
  areaselect(currentof(key));
  std::string path = realfile(file ? file : "");
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::string alias = upper(base.substr(0, base.find('.')));
  // The right is checked by the alias derived from the file name up to its first dot, so
  // /data/cust.dbf is checked as CUST. This comes before curuse, so a refused file leaves the
  // area's present table open.
  if (rightof(alias) == '0') {
    TV_CALL(ctx, errorreport)(ctx, 74, alias.c_str(), 0, 0, nullptr);
    return 74;
  }
  return curuse(path.c_str());
}
int32_t e_close(THREADCTX*, const char* key) {
  // curuse with an empty name closes the table.
  if (open(currentof(key))) curuse("");
  return 0;
}
// Handle 0 fails the range check in open, so this and the similar entries below do nothing, or
// return an empty result, for an area without a table.
void e_skip(THREADCTX*, TVHANDLE a, int32_t n) {
  if (sel(a)) curskip(n);
}
void e_goto(THREADCTX*, TVHANDLE a, int32_t n) {
  if (sel(a)) curgoto(n);
}
void e_gotop(THREADCTX*, TVHANDLE a) {
  if (sel(a)) curgotop();
}
void e_gobottom(THREADCTX*, TVHANDLE a) {
  if (sel(a)) curgobottom();
}
int32_t e_recno(THREADCTX*, TVHANDLE a) { return sel(a) ? int32_t(currecno()) : 0; }
uint8_t e_eof(THREADCTX*, TVHANDLE a) { return sel(a) && cureof(); }
uint8_t e_bof(THREADCTX*, TVHANDLE a) { return sel(a) && curbof(); }
int32_t e_flock(THREADCTX*, TVHANDLE a, int32_t s) { return sel(a) && curflock(s); }
int32_t e_rlock(THREADCTX*, TVHANDLE a, uint8_t s) { return sel(a) && currlock(s); }
int32_t e_unlock(THREADCTX*, TVHANDLE a) { return sel(a) ? curunlock() : 0; }
int32_t e_reccount(THREADCTX*, TVHANDLE a) { return sel(a) ? curreccount() : 0; }
char e_fieldtype(THREADCTX*, TVHANDLE a, const char* f) { return sel(a) ? fieldtypeof(f) : 'U'; }
int32_t e_fieldlen(THREADCTX*, TVHANDLE a, const char* f) {
  int len = 0, dec = 0;
  return sel(a) && fieldinfo(f, &len, &dec) != 'U' ? len : 0;
}
void e_fieldget(THREADCTX*, TVHANDLE a, const char* field, const void** value, char* type) {
  *value = nullptr;
  *type = 'U';
  if (!sel(a)) return;
  char* v = nullptr;
  char t = 'U';
  int width = fieldvalue(field, &v, &t);
  // The bytes are copied before the memo buffer is freed on the next line; other field types are
  // not freed here. The given width bounds the copy, so no terminator is needed.
  std::string bytes(v ? v : "", v ? size_t(width) : 0);
  if (t == 'M') memfree(v);
  if (t == 'N' || t == 'F') {
    // 'F' fields are reported as 'N', so the engine sees one numeric type.
    g_num = strtodn(bytes.data(), int(bytes.size()));
    *value = &g_num;
    t = 'N';
  } else if (t == 'L') {
    *value = keep(bytes == "T" || bytes == "Y" || bytes == "t" || bytes == "y" ? "T" : "F");
  } else if (t != 'U') {
    *value = keep(bytes);
  }
  *type = t;
}
void e_fieldset(THREADCTX*, TVHANDLE a, const char* f, const void* v) {
  if (sel(a)) curreplace(f, v ? static_cast<const char*>(v) : "");
}
void e_replace(THREADCTX*, TVHANDLE a, const char* f, double x) {
  if (sel(a)) curreplacenum(f, x);
}
// Every record in natural order straight from the table's read blocks, by the table layer's
// run pass; 0 where that pass cannot serve the area (an order, a filter, a range, TALK).
int32_t e_recruns(THREADCTX*, TVHANDLE a, TVF_recrun each, void* cookie) {
  if (!sel(a) || !each) return 0;
  struct PASS {
    TVF_recrun each;
    void* cookie;
  } pass{each, cookie};
  // The lambda captures nothing, which lets it convert to a plain function pointer; the engine's
  // callback and cookie travel in PASS instead. The callback's result is returned to the pass.
  auto step = [](void* p, const uint8_t* recs, int32_t n, size_t len) {
    auto* s = static_cast<PASS*>(p);
    return s->each(s->cookie, recs, n, len);
  };
  return dbfscoperuns(arealist.cur, step, &pass) < 0 ? 0 : 1;
}
// Answers yes for several entries without looking at the area.
int32_t e_one(THREADCTX*, TVHANDLE) { return 1; }
void e_seek(THREADCTX*, TVHANDLE a, const char* k) {
  if (sel(a)) curseek(k ? k : "");
}
void e_softseek(THREADCTX*, TVHANDLE a, const char* k) {
  if (sel(a)) cursoftseek(k ? k : "");
}
void e_seekval(THREADCTX*, TVHANDLE a, double x) {
  if (sel(a)) curseeknum(x);
}
void e_softseekval(THREADCTX*, TVHANDLE a, double x) {
  if (sel(a)) cursoftseeknum(x);
}
void e_setcond(THREADCTX*, TVHANDLE a, const char* low, const char* high) {
  if (!sel(a)) return;
  ENV* e = envof(int(a));
  // Inside a saved environment the limits go to the command's scope, which e_envrestore ends;
  // otherwise they are set on the area itself and stay.
  if (e && e->scope) cmdscopekeys(*e->scope, low ? low : "", high ? high : "");
  else curscope(low ? low : "", high ? high : "");
}
const char* e_getcond(THREADCTX*, TVHANDLE a, int32_t which) {
  if (!sel(a)) return "";
  return keep(which == 1 ? curscopetop() : curscopebot());
}
void e_delete(THREADCTX*, TVHANDLE a) {
  if (sel(a)) curdelete();
}
void e_recall(THREADCTX*, TVHANDLE a) {
  if (sel(a)) currecall();
}
int32_t e_deleted(THREADCTX*, TVHANDLE a) { return sel(a) && curdeleted(); }
void e_append(THREADCTX*, TVHANDLE a) {
  if (sel(a)) curappend();
}
void e_appendfrom(THREADCTX*, TVHANDLE a, const char* file, const char*, const char*) {
  if (sel(a)) dbfappendfrom(arealist.cur, realfile(file).c_str(), "", 5);
}
void e_appendsdf(THREADCTX*, TVHANDLE a, const char* file) {
  if (sel(a)) dbfappendsdf(arealist.cur, realfile(file).c_str());
}
void e_copyto(THREADCTX*, TVHANDLE a, int32_t count, const char* file, const char*) {
  if (sel(a)) dbfcopyto(arealist.cur, newfile(file).c_str(), loopcount(envof(int(a)), count), KIND_TABLE);
}
void e_copyto2(THREADCTX*, TVHANDLE a, const char* file, const char*) {
  if (sel(a)) curcopystru(newfile(file).c_str());
}
void e_copyto3(THREADCTX*, TVHANDLE a, int32_t count, const char* file) {
  if (sel(a)) dbfcopysdf(arealist.cur, newfile(file).c_str(), loopcount(envof(int(a)), count));
}
void e_total(THREADCTX*, TVHANDLE a, int32_t count, const char* file, const char*, const char* key) {
  if (sel(a)) dbftotal(arealist.cur, newfile(file).c_str(), key, loopcount(envof(int(a)), count));
}
void e_copyfields(THREADCTX*, TVHANDLE a, const char* field) {
  if (!sel(a) || !field) return;   // no field named: every field
  ENV* e = envof(int(a));
  if (e && e->scope) cmdscopefields(*e->scope, field);
}
void e_filterset(THREADCTX*, TVHANDLE a, const char* cond) {
  if (!sel(a)) return;
  std::string c = cond ? cond : "";
  ENV* e = envof(int(a));
  // A leading @ marks a command's own condition. "@AGE>30" inside a saved environment lends AGE>30
  // to its scope and leaves the area's filter alone; without an environment it becomes the area's
  // filter, minus the @. Empty text goes to curfilter, as c[0] of an empty string is a null
  // character.
  if (!c.empty() && c[0] == '@' && e && e->scope) cmdscopefor(*e->scope, c.c_str() + 1);
  else curfilter(c[0] == '@' ? c.c_str() + 1 : c.c_str());
}
const char* e_getfilter(THREADCTX*, TVHANDLE a) { return keep(sel(a) ? curfiltertext() : ""); }
uint8_t e_indexord(THREADCTX*, TVHANDLE a) { return sel(a) ? uint8_t(curordernum()) : 0; }
void e_setorder(THREADCTX*, TVHANDLE a, int32_t n) {
  if (sel(a)) curorderset(n);
}
void e_setindex(THREADCTX*, TVHANDLE a, const char* tag) {
  if (sel(a)) curordertag(tag ? tag : "");
}
const char* e_indexkey(THREADCTX*, TVHANDLE a, int32_t n) {
  // A positive n names a tag by number; otherwise the current order is meant, and with no order
  // active the result is empty.
  return keep(sel(a) && (n > 0 || curordernum() > 0) ? ctypetext(curtagexpr(n)) : "");
}
const char* e_indextag(THREADCTX*, TVHANDLE a, int32_t n) {
  return keep(sel(a) && (n > 0 || curordernum() > 0) ? ctypetext(curtagname(n)) : "");
}
int32_t e_indexqty(THREADCTX*, TVHANDLE a) { return sel(a) ? curtagcount() : 0; }
int32_t e_indexexists(THREADCTX*, TVHANDLE a) { return sel(a) && curhasindex(); }
void e_indexon(THREADCTX*, TVHANDLE a, const char* taglist) {
  if (sel(a)) curindexbuild(arealist.cur, taglist ? taglist : "", BUILDPROD);
}
const char* e_structure(THREADCTX*, TVHANDLE a) {
  if (!sel(a)) return "";
  std::string s;
  WORKAREA* w = arealist.cur;
  for (int i = 0; i < w->fieldcount; i++) {
    const FIELDDESC& f = w->fields[i];
    // One line per field, in table order, for example NAME,C,20,0 followed by CR LF.
    s += std::string(f.name) + "," + f.type + "," + std::to_string(f.len) + "," + std::to_string(f.dec) + "\r\n";
  }
  return keep(s);
}
void e_pack(THREADCTX*, TVHANDLE a) {
  if (sel(a)) curpack(true);
}
void e_zap(THREADCTX*, TVHANDLE a) {
  if (sel(a)) curzap();
}
intptr_t e_envsave(THREADCTX*, TVHANDLE a) {
  if (!sel(a)) return 0;
  auto e = std::make_unique<ENV>();
  e->area = int(a);
  e->order = curordernum();
  e->scope = std::make_unique<CMDSCOPE>();
  cmdscopeinit(*e->scope);
  g_envs.push_back(std::move(e));
  // The size after the push is index + 1, so the first token is 1 and 0 is free to mean that
  // nothing was saved.
  return intptr_t(g_envs.size());
}
void e_envrestore(THREADCTX*, intptr_t token) {
  // A token that is out of range or already restored is ignored.
  if (token < 1 || size_t(token) > g_envs.size() || !g_envs[size_t(token) - 1]) return;
  ENV& e = *g_envs[size_t(token) - 1];
  // The environment's area may not be the selected one, so the selection is noted here and put
  // back at the end.
  int former = areanum();
  if (open(e.area)) {
    cmdscopeend(*e.scope);
    if (curordernum() != e.order) curorderset(e.order);
  }
  areaselect(former);
  // Emptied slots at the end are then dropped. With tokens 1, 2 and 3, restoring 2 leaves a gap;
  // restoring 3 removes both, and the next save gets token 2 again.
  g_envs[size_t(token) - 1].reset();
  while (!g_envs.empty() && !g_envs.back()) g_envs.pop_back();
}
int32_t e_settalk(THREADCTX*, int32_t v) {
  // A negative value just asks for the setting; the same holds for the two entries below.
  if (v >= 0) talkset(v);
  return talkget();
}
int32_t e_setexcl(THREADCTX*, int32_t v) {
  if (v >= 0) exclset(v);
  return exclget();
}
int32_t e_setdeleted(THREADCTX*, int32_t v) {
  if (v >= 0) deletedset(v);
  return deletedget();
}
int32_t e_used(THREADCTX*, const char* alias, const char*) {
  int n = arealookup(upper(alias ? alias : "").c_str());
  return n >= 1 && n <= 50;
}
int32_t e_state(THREADCTX*, TVHANDLE) { return 1; }
void e_nothing(THREADCTX*, TVHANDLE) {}

// users and rights
int32_t e_loginqm(THREADCTX*, const char* user, const char* password) { return login(user, password); }
// The database name is ignored: both kinds of login use the same user list.
int32_t e_logindb(THREADCTX*, const char*, const char* user, const char* password) {
  return login(user, password);
}
int32_t e_logout(THREADCTX*) {
  // Without a user, rightof answers '5' again for every alias.
  g_user = nullptr;
  return 1;
}
int32_t e_logoutdb(THREADCTX*, const char*) { return e_logout(nullptr); }
uint8_t e_getright(THREADCTX*, const char*, const char* alias) { return uint8_t(rightof(alias ? alias : "")); }
int32_t e_accright(THREADCTX*, TVHANDLE a) { return sel(a) && rightof(curaliastext()) != '0'; }
// Looks up any listed user, logged in or not, whereas e_accgroup tests the logged-in one.
const char* e_getgroup(THREADCTX*, const char* user) {
  std::string name = upper(user ? user : "");
  for (const USER& u : g_users)
    if (u.name == name) return keep(u.group);
  return "";
}
int32_t e_accgroup(THREADCTX*, const char* group, const char*) {
  return g_user && g_user->group == upper(group ? group : "");
}
int32_t e_getuser(THREADCTX*) { return g_user != nullptr; }

template <class F>
void set(THREADCTX* ctx, int index, F f) {
  // The cast hides the real signature from the compiler, so f must have exactly the signature the
  // engine uses for this index.
  ctx->entry[index] = reinterpret_cast<TVENTRY>(f);
}

intptr_t e_zero(THREADCTX*) { return 0; }

}  // namespace

void tvhostctx(THREADCTX* ctx, char* defs, TVF_hostsay say, TVF_hosterror error) {
  ctx->level = TARVIK_LEVEL;
  ctx->path = defs;
  // Fill every slot first: entries set before this loop would be overwritten, so tvdbinstall has
  // to come after this function.
  for (int i = 0; i < TV_NENTRIES; i++) set(ctx, i, e_zero);
  ctx->entry[TV_useronerror] = nullptr;
  set(ctx, TV_hostsay, say);
  set(ctx, TV_hosterror, error);
}

bool tvdbinstall(THREADCTX* ctx, const std::string& users) {
  g_ctx = ctx;
  // A user file that cannot be read stops the installation before any hook or entry is set.
  if (!users.empty() && !loadusers(users)) return false;
  editionset(EDITION_CDX);
  xibindinstall(EDITION_CDX);
  // The initialisers are positional and must follow the member order of EXPRHOOKS.
  exprhooks = EXPRHOOKS{compile, number, text, quiet, logical, typelen, value, macro, mark, release, msgtext, msgwindow};
  filtercompilerset(&g_filters);
  wholehooks.compile = wholecompile;
  wholehooks.keyvalue = wholekey;
  errorhook(tableerror);
  set(ctx, TV_hostarea, e_area);
  set(ctx, TV_hostselectno, e_selectno);
  set(ctx, TV_hostselectname, e_selectname);
  set(ctx, TV_hostareabyno, e_areabyno);
  set(ctx, TV_hostaliasof, e_aliasof);
  set(ctx, TV_hostareano, e_areano);
  set(ctx, TV_hostuse, e_use);
  set(ctx, TV_hostclose, e_close);
  set(ctx, TV_hostskip, e_skip);
  set(ctx, TV_hostgoto, e_goto);
  set(ctx, TV_hostgotop, e_gotop);
  set(ctx, TV_hostgobottom, e_gobottom);
  set(ctx, TV_hostrecno, e_recno);
  set(ctx, TV_hosteof, e_eof);
  set(ctx, TV_hostbof, e_bof);
  set(ctx, TV_hostflock, e_flock);
  set(ctx, TV_hostrlock, e_rlock);
  set(ctx, TV_hostunlock, e_unlock);
  set(ctx, TV_hostreccount, e_reccount);
  set(ctx, TV_hostfieldget, e_fieldget);
  set(ctx, TV_hostfieldset, e_fieldset);
  set(ctx, TV_hostfieldtype, e_fieldtype);
  set(ctx, TV_hostfieldlen, e_fieldlen);
  set(ctx, TV_hostreplace, e_replace);
  set(ctx, TV_hostfieldok, e_one);
  set(ctx, TV_hostedit, e_one);
  set(ctx, TV_hostpost, e_one);
  set(ctx, TV_hostseek, e_seek);
  set(ctx, TV_hostsoftseek, e_softseek);
  set(ctx, TV_hostseekval, e_seekval);
  set(ctx, TV_hostsoftseekval, e_softseekval);
  set(ctx, TV_hostsetcond, e_setcond);
  set(ctx, TV_hostgetcond, e_getcond);
  set(ctx, TV_hostdelete, e_delete);
  set(ctx, TV_hostrecall, e_recall);
  set(ctx, TV_hostdeleted, e_deleted);
  set(ctx, TV_hostappend, e_append);
  set(ctx, TV_hostappendfrom, e_appendfrom);
  set(ctx, TV_hostappendsdf, e_appendsdf);
  set(ctx, TV_hostcopyto, e_copyto);
  set(ctx, TV_hostcopyto2, e_copyto2);
  set(ctx, TV_hostcopyto3, e_copyto3);
  set(ctx, TV_hosttotal, e_total);
  set(ctx, TV_hostcopyfields, e_copyfields);
  set(ctx, TV_hostfilterset, e_filterset);
  set(ctx, TV_hostgetfilter, e_getfilter);
  set(ctx, TV_hostindexord, e_indexord);
  set(ctx, TV_hostsetorder, e_setorder);
  set(ctx, TV_hostsetindex, e_setindex);
  set(ctx, TV_hostindexkey, e_indexkey);
  set(ctx, TV_hostindextag, e_indextag);
  set(ctx, TV_hostindexqty, e_indexqty);
  set(ctx, TV_hostindexexists, e_indexexists);
  set(ctx, TV_hostindexon, e_indexon);
  set(ctx, TV_hoststructure, e_structure);
  set(ctx, TV_hostpack, e_pack);
  set(ctx, TV_hostzap, e_zap);
  set(ctx, TV_hostrecruns, e_recruns);
  set(ctx, TV_hostenvsave, e_envsave);
  set(ctx, TV_hostenvrestore, e_envrestore);
  set(ctx, TV_hostsettalk, e_settalk);
  set(ctx, TV_hostsetexcl, e_setexcl);
  set(ctx, TV_hostsetdeleted, e_setdeleted);
  set(ctx, TV_hostused, e_used);
  set(ctx, TV_hoststate, e_state);
  set(ctx, TV_hostmoved, e_nothing);
  set(ctx, TV_hostloginqm, e_loginqm);
  set(ctx, TV_hostlogindb, e_logindb);
  set(ctx, TV_hostlogoutqm, e_logout);
  set(ctx, TV_hostlogoutdb, e_logoutdb);
  set(ctx, TV_hostgetright, e_getright);
  set(ctx, TV_hostaccright, e_accright);
  set(ctx, TV_hostgetgroup, e_getgroup);
  set(ctx, TV_hostaccgroup, e_accgroup);
  set(ctx, TV_hostgetuser, e_getuser);
  return true;
}

bool tvdbopen(const std::string& file) {
  // Area 1 is where a new scope starts, so the program finds this table without selecting. Rights
  // are not checked on this path.
  areaselect(1);
  return curuse(realfile(file).c_str()) == 0;
}

void tvdbend() {
  // Commits each area that holds a table before the area list is freed.
  for (int i = 1; i <= 50; i++)
    if (open(i)) curcommit();
  g_envs.clear();
  arealistfree();
  // Cleared last, so that errors and expressions arising from the steps above can still reach the
  // engine.
  g_ctx = nullptr;
}
