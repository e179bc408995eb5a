// The generator's entry, its unwinding and return points, and module-call launches.
#include "langcore/textrules.h"
#include "table/dbflock.h"
#include "generator/genentry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/app.h"
#include "console/getread.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/statusbar.h"
#include "console/sysinit.h"
#include "console/texteditor.h"
#include "console/textscreen.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/gendispatch.h"
#include "generator/genpass.h"
#include "generator/debugger.h"
#include "generator/genstate.h"
#include "generator/tabdef.h"
#include "catalog/modload.h"
#include "lang/eval.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/pfile.h"
#include "platform/pwin.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/dbfwhole.h"

namespace {

constexpr int PASSWORDPIECE = 3;
constexpr int HELPAREA = 52;
constexpr int KEYESC = 27;

std::string padded(std::string s, size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s.substr(0, n);
}

// Asks for the password in a masked field: true when it matches (the password is then
// forgotten for the rest of the run), true at once when none is held.
bool passwordok() {
  std::string& pw = syssettings.password;
  if (rtrim(pw).empty()) return true;
  CTYPE prompt = splitpiece(msgtext(MSG_PASSPROMPTS), PASSWORDPIECE, ',', 2);
  std::string typed;
  bool ok = genpassask(ctypetext(prompt), typed) && genpasscheck(typed.c_str());
  ctypefree(prompt);
  std::fill(typed.begin(), typed.end(), ' ');
  if (ok) std::fill(pw.begin(), pw.end(), ' '), pw.clear();
  return ok;
}

// SYSHLP.DBF of the system directory in area 52, its index and compiled help texts made when it
// has none: true when it was opened here.
bool syshelpopen() {
  std::string path = app.sysdir + "SYSHLP.DBF";
  if (!pfexists(path.c_str())) return false;
  int area = areanum();
  int excl = exclget();
  selectno(HELPAREA);
  exclset(0);
  if (curuse(path.c_str()) != 0) {
    exclset(excl);
    selectno(area);
    return false;
  }
  if (!curhasindex()) {
    exclset(1);
    curuse(path.c_str());
    curpack(false);
    curindexbuild(arealist.cur, "SYSHLP\tMODULE\t0\n", BUILDPROD);
    curuse(path.c_str());
    curorderset(1);
    curgotop();
    msgpopup("HELP MODULE:", 0, -1, -1, 1);
    for (; !cureof(); curskip(1)) {
      msgpopup(rtrim(fieldbytes("MODULE")).c_str(), 1, -1, -1, 1);
      CTYPE obj;
      helpcompile(fieldbytes("REMARK1").c_str(), obj);
      if (ctypetext(obj)[0] && currlock(LOCKWAIT)) {
        curreplace("OBJ1", ctypetext(obj));
        curunlock();
      }
      ctypefree(obj);
    }
    msgpopup(nullptr, 0, -1, -1, 0);
    exclset(excl);
    curuse(path.c_str());
  }
  curorderset(1);
  selectno(area);
  exclset(excl);
  return true;
}

// Runs INT.GENMAIN: true when it answered the logical true.
bool genmain() { return runanswer("GENMAIN"); }

// The main window's hiding while the generator runs.
void mainshow(CTextScreenWnd* w, bool show) {
  if (w && w->frameid()) pui().winshow(w->frameid(), show ? PS_SHOW : PS_HIDE);
}

// The kind of a call text by its start (upper-cased copy).
int callkind(const std::string& u) {
  auto starts = [&](const char* p) { return u.compare(0, std::strlen(p), p) == 0; };
  if (starts("INTP")) return 1;
  if (starts("SCR(") || starts("MSR(")) return 2;
  if (starts("TAB(")) return 3;
  if (starts("REP(")) return 4;
  if (u.find("TABSELE(") != std::string::npos && !starts("VOID(")) return 3;
  if (u.find("SCREDT(") != std::string::npos) return 2;
  if (starts("REPINIT(")) return 4;
  if (starts("BAT(")) return 5;
  if (starts("HLP(")) return 6;
  if (starts("CHT(")) return 7;
  return 0;
}

// The literal text arguments of the call's argument list (from just after the first "("), up
// to two; an argument that is no literal text ends the list.
int literalargs(const std::string& s, std::string out[2]) {
  size_t p = s.find('(');
  if (p == std::string::npos) return 0;
  p++;
  int n = 0;
  while (n < 2) {
    while (p < s.size() && s[p] == ' ') p++;
    if (p >= s.size()) break;
    char q = s[p];
    if (q != '"' && q != '\'') break;
    size_t e = s.find(q, p + 1);
    if (e == std::string::npos) break;
    out[n++] = s.substr(p + 1, e - p - 1);
    p = e + 1;
    while (p < s.size() && s[p] == ' ') p++;
    if (p >= s.size() || s[p] != ',') break;
    p++;
  }
  return n;
}

const char* const KINDS[] = {"", "INT", "SCR", "TAB", "REP", "BAT", "HLP", "CHT"};
const char* const SCREENS[] = {"", "INTPGEN", "SCRGEN", "TABGEN", "REPGEN", "BATGEN", "HLPGEN", "CHTGEN"};

// The text editor's module calls: the call's column and length in the line.
bool linecall(const std::string& line, int* col, int* len) {
  CTYPE name;
  int kind = modcallparse(line.c_str(), name, false);
  ctypefree(name);
  if (kind == 0) return false;
  size_t start = line.find_first_not_of(' ');
  size_t end = line.find("&&");
  std::string call = line.substr(0, end);
  call.erase(call.find_last_not_of(' ') + 1);
  *col = int(start);
  *len = int(call.size() - start);
  return true;
}

void menumarkset(int item) { genmarkset(item); }
bool menumarktake(int* item) {
  if (gen.marks.empty()) return false;
  genmarktake(item, nullptr);
  return true;
}
void editmarkset(int link) { genmarkset(link); }
void browsemarkset(const char* key) { genmarkset(0, nullptr, key); }
bool browsemarktake(std::string& key) {
  if (gen.marks.empty()) return false;
  key = genmarktake(nullptr, nullptr);
  return true;
}

// The program editor's save: the text compiled as the program module on the catalogue's
// current record; without errors the text, its object text and its procedure index are stored
// under the record lock and the record stamped. The 1-based line of the first error, else 0.
int programcompile(const std::string& text) {
  compilestate.faults.clear();
  ctypeset(compilestate.log, "");
  CTYPE obj;
  progcompile(text.c_str(), obj);
  int errline = compilestate.faults.empty() ? 0 : compilestate.faults.front().line + 1;
  if (errline == 0) {
    int area = areanum();
    selectno(CATAREA);
    if (currlock(LOCKWAIT)) {
      CTYPE index;
      procindex(ctypetext(obj), index);
      curreplace("REMARK3", text.c_str());
      curreplace("OBJ1", ctypetext(obj));
      curreplace("REMARK4", ctypetext(index));
      modstamp();
      curunlock();
      ctypefree(index);
    }
    selectno(area);
  }
  ctypefree(obj);
  if (errline > 0) compilemessages();   // the messages, each with its line
  return errline;
}

void biroruz() { roruz(); }
void bidbrun() { dbrun(); }

}  // namespace

bool roruz() {
  if (sysvar.genswt != 0) return false;
  if (hotkeyhead && hotkeyhead->nesting > 1) return false;
  if (debugstate.open || design.designmode) return false;
  CTextScreenWnd* mainw = win.main;
  CTextScreenWnd* current = win.current;
  sysvar.genswt = 1;
  gen.running = true;
  if (!passwordok()) {
    bell();
    sysvar.genswt = 0;
    gen.running = false;
    return false;
  }
  int area = areanum();
  int excl = exclget();
  HOTKEYTABLE* keys = hotkeyinit();
  loadsyntaxtable();
  gen.syshlpopened = syshelpopen();
  mainshow(mainw, false);
  win.main = nullptr;
  win.current = nullptr;

  bool answer = genmain();

  if (sysvar.genswt == 2 && win.keytext[0] == KEYESC) std::memset(win.keytext, 0, sizeof win.keytext);
  clearsyntaxtable();
  if (gen.syshlpopened) {
    selectno(HELPAREA);
    curclose();
    gen.syshlpopened = false;
  }
  hotkeyfree(keys);
  syslogsetting();
  sysvar.genswt = 0;
  gen.running = false;
  exclset(excl);
  selectno(area);
  win.main = mainw;
  win.current = current;
  // the generator's main window took the message line with it: the application's is it again
  statuscellattach(mainw && mainw->m_statusBar);
  mainshow(mainw, true);
  return answer;
}

void dbrun() {
  if (debugstate.open || sysvar.genswt == 0) return;
  if (hotkeyhead && hotkeyhead->nesting >= 2) return;
  sysvar.genswt = 2;
}

void genmarkset(int item, CTYPE* text, const char* key) {
  GENMARK m;
  m.item = item;
  m.text = text;
  m.key = key ? key : "";
  gen.marks.insert(gen.marks.begin(), m);
}

std::string genmarktake(int* item, CTYPE** text) {
  if (gen.marks.empty()) {
    if (item) *item = 0;
    if (text) *text = nullptr;
    return "";
  }
  GENMARK m = gen.marks.front();
  gen.marks.erase(gen.marks.begin());
  if (item) *item = m.item;
  if (text) *text = m.text;
  if (!gen.marks.empty()) keyboardput("\r");
  return m.key;
}

int modcallparse(const char* text, CTYPE& name, bool prefix, CTYPE* second) {
  std::string given = text ? text : "";
  std::string u = given;
  upperbig5(u.data());
  int kind = callkind(u);
  ctypeset(name, "");
  if (second) ctypeset(*second, "");
  if (kind == 0) return 0;
  std::string s = kind == 6 ? given : u;
  size_t cut = s.find("&&");
  if (cut != std::string::npos) s.resize(cut);
  // The name of a TABSELE or SCREDT call inside another call is that call's own argument.
  size_t at = 0;
  if (kind == 3 && u.compare(0, 4, "TAB(") != 0) at = u.find("TABSELE(");
  else if (kind == 2 && u.compare(0, 4, "SCR(") != 0 && u.compare(0, 4, "MSR(") != 0) at = u.find("SCREDT(");
  std::string args[2];
  int n = literalargs(s.substr(at), args);
  std::string nm = n > 0 ? args[0] : "";
  if (second && n > 1) ctypeset(*second, args[1].c_str());
  if (prefix) {
    std::string key = kind == 7 ? nm : std::string(KINDS[kind]) + "." + nm;
    nm = padded(key, MODKEYW);
    if (rtrim(nm).size() <= 4 && kind != 7) kind = 0;
    if (kind == 7 && rtrim(nm).empty()) kind = 0;
  } else if (nm.empty()) {
    kind = 0;
  }
  if (kind == 0) {
    ctypeset(name, "");
    return 0;
  }
  ctypeset(name, nm.c_str());
  return kind;
}

std::string gentitle(const char* title) {
  std::string t = title ? title : "";
  if (t.size() > 58) t.resize(58);
  if (t.empty() || t[0] != '"') t = "\"" + rtrim(t) + "\"";
  return padded(t, 60);
}

void genlaunch(const char* calltext, const char* title) {
  CTYPE name;
  int kind = modcallparse(calltext, name, false);
  if (kind == 0) {
    ctypefree(name);
    warnmsg(MSG_NOMODULE, calltext ? calltext : "");
    return;
  }
  if (title) std::snprintf(sysvar.gentitle, sizeof sysvar.gentitle, "%s", gentitle(title).c_str());
  genmodrun(KINDS[kind], ctypetext(name), SCREENS[kind], MODMISS_CREATE);
  ctypefree(name);
}

void genmodrun(const char* kind, const char* name, const char* screen, int missmode) {
  if (!gen.running) return;
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  char buf[MODNAMEW + 8] = {};
  std::snprintf(buf, sizeof buf, "%s", name ? name : "");
  MODSTATE st = modload(buf, kind, missmode);
  if (st.status == 0) {
    int32_t recn = sysvar.genrecn;
    sysvar.genrecn = int32_t(currecno());
    char scr[MODNAMEW + 8] = {};
    std::snprintf(scr, sizeof scr, "%s", screen);
    if (scropen(scr, nullptr, -1, false, nullptr) == 0) {
      menutorun(nullptr, 0);
      moduleclose((std::string("SCR.") + scr).c_str(), 0, "");
    }
    sysvar.genrecn = recn;
  }
  modrestore(st);
  win.switchpermit = permit;
}

void geninstall() {
  app.generator = roruz;
  if (int i = keywordfind("RORUZ"); i > 0) kwtable.rows[i].handler = biroruz;
  if (int i = keywordfind("DBRUN"); i > 0) kwtable.rows[i].handler = bidbrun;
  menuhooks.genlaunch = genlaunch;
  menuhooks.genmarkset = menumarkset;
  menuhooks.genmarktake = menumarktake;
  edithooks.compile = programcompile;
  edithooks.modcallparse = linecall;
  edithooks.genlaunch = genlaunch;
  edithooks.genmarkset = editmarkset;
  CBrowseWnd::hooks.genmarkset = browsemarkset;
  CBrowseWnd::hooks.genmarktake = browsemarktake;
  gendispatchinstall();
}
