// Work-area built-ins: USE, SELECT, ALIAS, CLOSE, CLOSEALL, USED, PUSH and POP.
//
// USE and CLOSE keep the area's right letter (lang/rights.h) and its dictionary rules
// (table/rules.h) in step with the table open there: a table leaving an area takes with it the
// rule rows of every area that relate to its alias.
#include "lang/bi/bi_area.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "langcore/big5text.h"
#include "core/ctext.h"
#include "core/ctype.h"
#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/rights.h"
#include "platform/big5conv.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"

namespace {

constexpr int USERAREAS = 50;   // areas 51 to 53 hold the system tables

void novalue() { setresult(nullptr, 'U'); }

// Message 93 with the area as two digits when a system area is current.
bool systemarea() {
  if (areanum() <= USERAREAS) return false;
  errorreport(MSG_LOGAREA, numtostr(double(areanum()), 2, 0));
  return true;
}

// Drops the rule rows of areas 1 to 50 that name alias as their target.
void droprelations(const std::string& alias) {
  if (alias.empty()) return;
  for (int a = 1; a <= USERAREAS; a++) {
    std::vector<RULEROW>& rows = rulelist(a);
    std::erase_if(rows, [&](const RULEROW& r) { return r.alias == alias; });
  }
}

// The options of USE's mode text after its first character: the word EXCLUSIVE (four letters
// suffice) and ALIAS followed by a name.
struct USEMODE {
  bool quiet = false;
  bool exclusive = false;
  std::string alias;
};

USEMODE usemode(const char* text) {
  USEMODE m;
  std::string t = big5upper(text ? text : "");
  m.quiet = !t.empty() && t[0] == 'F';
  std::vector<std::string> words;
  size_t i = t.empty() ? 0 : 1;
  while (i < t.size()) {
    while (i < t.size() && t[i] == ' ') i++;
    size_t j = i;
    while (j < t.size() && t[j] != ' ') j++;
    if (j > i) words.push_back(t.substr(i, j - i));
    i = j;
  }
  auto is = [](const std::string& w, const char* full) {
    return w.size() >= 4 && std::strncmp(full, w.c_str(), w.size()) == 0;
  };
  for (size_t k = 0; k < words.size(); k++) {
    if (is(words[k], "EXCLUSIVE")) m.exclusive = true;
    else if (is(words[k], "ALIAS") && k + 1 < words.size()) m.alias = words[++k];
  }
  return m;
}


// CLOSE of the current area, after the system-area check.
void closearea() {
  arearightclose(areanum());
  dictrulesfree();
  droprelations(curaliastext());
  curclose();
}

}  // namespace

int usealias(const std::string& name) {
  char alias[16];
  aliasname(alias, name.c_str(), false);
  if (!*alias || !arealist.cur) return 0;
  int held = arealookup(alias);
  if (held && held != areanum()) {
    curclose();
    errorreport(MSG_TABLEINUSE, alias);
    return MSG_TABLEINUSE;
  }
  size_t n = std::min(std::strlen(alias), sizeof arealist.cur->alias - 1);
  std::memcpy(arealist.cur->alias, alias, n);
  arealist.cur->alias[n] = 0;
  return 0;
}

void biuse() {
  if (systemarea()) {
    resultnum(0);
    return;
  }
  if (callframe.argc == 0) {
    closearea();
    resultnum(0);
    return;
  }
  const char *name, *tag, *mode;
  if (!argstr(1, name) || !argstr(2, tag, "") || !argstr(3, mode, "T")) return;
  std::string tagtext = big5upper(tag);
  USEMODE m = usemode(mode);

  int excl = exclget();
  if (m.exclusive || strncasecmp(name, "TEMP", 4) == 0) exclset(1);
  dictrulesfree();
  arearightclose(areanum());
  std::string replaced = curaliastext();

  int quiet = fileerrorquiet();
  if (m.quiet) fileerrorquietset(1);
  CTYPE path = resolvefile(name, "DBF", false);
  int area = areanum();
  int failed = curuse(ctypetext(path), tagtext.empty() ? nullptr : tagtext.c_str());
  int result = 0;
  if (m.quiet) {
    result = fileerrorquiet();
    if (result == 1) result = 0;
    // A failure that was no file error was reported; it still is no success.
    if (result == 0 && failed) result = lasterror;
  }
  fileerrorquietset(quiet);
  // a table already open in another area is selected there and keeps its alias
  if (!failed && !m.alias.empty() && areanum() == area) {
    int refused = usealias(m.alias);
    if (m.quiet && refused) result = refused;
  }

  // rows relating to the table this open replaced go with it, unless its alias is open again
  if (!replaced.empty() && !arealookup(replaced.c_str())) droprelations(replaced);
  arearightuse();
  exclset(excl);
  resultnum(result);
}

void biselect() {
  if (argtype(1) == 'U') {
    resultnum(areanum());
    return;
  }
  std::string text;
  if (argtype(1) == 'N') {
    int32_t n;
    if (!argint(1, n)) return;
    selectno(n);
    novalue();
    return;
  }
  const char* s;
  if (!argstr(1, s)) return;
  text = big5upper(s);
  size_t b = text.find_first_not_of(' ');
  text = b == std::string::npos ? "" : text.substr(b);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    long n = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000; i++)
      n = n * 10 + (text[i] - '0');
    selectno(int(n));
  } else {
    selectalias(text.c_str());
  }
  novalue();
}

void bialias() {
  int32_t n;
  if (!argint(1, n, 0)) return;
  if (n < 1) {
    resulttext(curaliastext());
    return;
  }
  int was = areanum();
  std::string alias;
  if (selectno(n) == 0) alias = curaliastext();
  selectno(was);
  resulttext(alias.c_str());
}

void biclose() {
  if (!systemarea()) closearea();
  novalue();
}

void bicloseall() {
  for (int a = 1; a <= USERAREAS; a++) {
    selectno(a);
    closearea();
  }
  novalue();
}

void biused() {
  const char* alias;
  if (!argstr(1, alias, "")) return;
  std::string a = alias;
  while (!a.empty() && a.back() == ' ') a.pop_back();
  size_t b = a.find_first_not_of(' ');
  a = b == std::string::npos ? "" : a.substr(b);
  if (a.empty()) {
    std::string cur = curaliastext();
    resultlog(cur.find_first_not_of(' ') != std::string::npos);
    return;
  }
  resultlog(aliasarea(big5upper(a.c_str()).c_str()));
}

// ---- data settings and directories

namespace {

// A switch setting: with a number argument sets it (non-zero on) and answers nothing;
// without one answers it as a logical.
void switchsetting(void (*set)(int), int (*get)()) {
  if (argtype(1) == 'U') {
    resultlog(get() != 0);
    return;
  }
  double x;
  if (!argreal(1, x)) return;
  set(x != 0 ? 1 : 0);
  novalue();
}

// A number setting whose setter checks the range itself (message 121 with the number).
void numbersetting(void (*set)(int), int (*get)()) {
  if (argtype(1) == 'U') {
    resultnum(get());
    return;
  }
  int32_t n;
  if (!argint(1, n)) return;
  set(n);
  novalue();
}

// A directory setting: a non-empty text gets a closing "\" unless it ends in "\" or ":".
void dirsetting(std::string& dir) {
  if (argtype(1) == 'U') {
    resulttext(dir.c_str());
    return;
  }
  const char* s;
  if (!argstr(1, s)) return;
  std::string d = s;
  if (!d.empty() && d.back() != '\\' && d.back() != ':') d += '\\';
  dir = d;
  novalue();
}

}  // namespace

void bisetexcl() { switchsetting(exclset, exclget); }
void bisetdele() { switchsetting(deletedset, deletedget); }
void bisettalk() { switchsetting(talkset, talkget); }

void bisetsafe() {
  if (argtype(1) == 'U') {
    resultlog(safetyget() != 0);
    return;
  }
  const char* s;
  if (!argstr(1, s)) return;
  safetyset(s[0] == 'T' ? 1 : 0);
  novalue();
}

void bisetmtxbk() { numbersetting(mtxbkset, mtxbkget); }
void bisetdbxbk() { numbersetting(dbxbkset, dbxbkget); }
void bisetdft() { dirsetting(resolveset.datadir); }
void bisetsnd() { dirsetting(resolveset.seconddir); }

void bipath() {
  std::error_code ec;
  std::string cwd = utf8tobig5(std::filesystem::current_path(ec).string());
  if (cwd.size() > 256) cwd.resize(256);
  resulttext(cwd.c_str());
}

// ---- save stacks

namespace {

struct CATPLACE {
  int area;
  int64_t recno;
};

struct STACKS {
  std::vector<int> areas;
  std::vector<uint32_t> windows;   // window ids, checked again at POP
  std::vector<CATPLACE> places;
} stacks;

AREAWINHOOKS winhooks;

// Selects a work area, a system area included.
void areaback(int n) {
  bool wide = areamaxget();
  if (n > USERAREAS) areamaxset(1);
  selectno(n);
  areamaxset(wide);
}

// The catalogue's record whose key begins with key: a seek in its order when it has an index,
// else the first such MODULE in record order; past the end when there is none.
void catalogueseek(const std::string& key) {
  WORKAREA* w = arealist.cur;
  if (!w) return;
  if (curhasindex() && curordernum() > 0) {
    SEEKKEY k;
    k.text = key.c_str();
    k.len = uint32_t(key.size());
    dbfseekkey(w, k, SEEKEXACT);
    return;
  }
  int32_t count = curreccount();
  for (int32_t r = 1; r <= count; r++) {
    curgoto(r);
    char* value = nullptr;
    char type = 'U';
    int width = fieldvalue("MODULE", &value, &type);
    if (type != 'C') break;
    if (size_t(width) >= key.size() && std::memcmp(value, key.data(), key.size()) == 0) return;
  }
  curgoto(count + 1);
}

// The kind letter of PUSH and POP: 'S' SCR, 'L' SLT, 'B' BOX, 'Y' SYS; 0 after message 121.
char stackkind(const char* text) {
  std::string k = big5upper(text ? text : "");
  if (k == "SCR") return 'S';
  if (k == "SLT") return 'L';
  if (k == "BOX") return 'B';
  if (k == "SYS") return 'Y';
  errorreport(MSG_BADARG, text);
  return 0;
}

const char* stackname(char kind) {
  return kind == 'L' ? "PUSH('SLT')" : kind == 'B' ? "PUSH('BOX')" : "PUSH('SYS')";
}

size_t depth(char kind) {
  return kind == 'L' ? stacks.areas.size() : kind == 'B' ? stacks.windows.size() : stacks.places.size();
}

// Message 80 for a full stack (push) or an empty one (pop).
void stackfault(char kind, bool push) {
  std::string text = stackname(kind);
  if (!push) text += "<0";
  errorreport(MSG_OVERLIMIT, text.c_str());
}

}  // namespace

void areawinhooksset(const AREAWINHOOKS& h) { winhooks = h; }
const AREAWINHOOKS& areawinhooks() { return winhooks; }

void bipush() {
  const char *kindtext, *key;
  if (!argstr(1, kindtext) || !argstr(2, key, "")) return;
  char kind = stackkind(kindtext);
  if (kind == 0 || kind == 'S') {
    novalue();
    return;
  }
  if (depth(kind) >= PUSHDEPTH) {
    stackfault(kind, true);
    novalue();
    return;
  }
  if (kind == 'L') {
    stacks.areas.push_back(areanum());
  } else if (kind == 'B') {
    stacks.windows.push_back(winhooks.current ? winhooks.current() : 0);
  } else {
    stacks.places.push_back({areanum(), arearecnoof(CATAREA)});
    areaback(CATAREA);
    catalogueseek(key);
  }
  novalue();
}

void bipop() {
  const char* kindtext;
  if (!argstr(1, kindtext)) return;
  char kind = stackkind(kindtext);
  if (kind == 0 || kind == 'S') {
    novalue();
    return;
  }
  if (depth(kind) == 0) {
    stackfault(kind, false);
    novalue();
    return;
  }
  if (kind == 'L') {
    int area = stacks.areas.back();
    stacks.areas.pop_back();
    areaback(area);
  } else if (kind == 'B') {
    uint32_t id = stacks.windows.back();
    stacks.windows.pop_back();
    // a window closed since the PUSH is never made current again
    if (id && winhooks.activate && !winhooks.activate(id)) stackfault(kind, false);
  } else {
    CATPLACE p = stacks.places.back();
    stacks.places.pop_back();
    areaback(CATAREA);
    if (p.recno > 0 && arealist.cur) curgoto(int32_t(p.recno));
    areaback(p.area);
  }
  novalue();
}

void areastacksreset() { stacks = STACKS(); }

int areastackdepth(char kind) { return int(depth(kind == 'S' ? 'Y' : kind)); }
