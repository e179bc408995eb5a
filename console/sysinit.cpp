// System initialisation and the settings records of the catalogue.
#include "console/sysinit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "console/app.h"
#include "console/colour.h"
#include "console/echo.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/winstate.h"
#include "langcore/big5text.h"
#include "core/ctext.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/scramble.h"
#include "core/textfile.h"
#include "lang/appexit.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "platform/pfile.h"
#include "platform/pproc.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbflog.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "table/workarea.h"

SYSSETTINGS syssettings;

namespace {

struct SYSTEXT {
  int id;
  const char* text;
};
const SYSTEXT SYSTEXTS[] = {
    {9501, "Syntax: KST5 [G/U] [S:Station] [AS:File/AR:File,Seconds] [L1/L2] [P:Parameters]"},
    {9502, "   G/U: roRuz Or UserInterface.    S: Network Station No."},
    {9503, "    AS: Auto-Save keys to File.   AR: Auto-Run keys from File(timeout=Seconds)."},
    {9504, " L1/L2: Language 1 or 2.           P: User define Parameters."},
    {9508, "System File : %s Not Found !"},
    {9509, "SYSTEM.MTX Automatic Creating Now...."},
    {9510, "SYSTEM.DBF Modify structure Now...."},
    {9511, "Reading Command Syntax...."},
    {9512, "Compile All Of Moudle...."},
    {9513, "Module Checking Now...."},
    {9514, "Append Moudel :%s"},
    {9515, "Version Updating Now...."},
    {9516, "Compile All Of Module...."},
    {9517, "Version Update OK !\n    ....Press Any Key"},
    {9518, "SYSBMP Creating Index...."},
    {9519, "TAB.KEYDEF Not Found : Default Keys In Use."},
    {9520, "Make a new, empty application here (Y/N) ? "},
};

const char CATTAGS[] = "SYSTEM\tMODULE\t0\t1\n";
const char BMPTAGS[] = "SYSBMP\tFUN_NAME\t0\t0\n";
const char ERRTAGS[] = "SYSERR\tERR_CODE+ERR_SUB\t0\n";
constexpr int MAXLINES = 512;

std::vector<std::string> lines(const std::string& text, size_t most) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < text.size() && out.size() < most) {
    size_t e = text.find('\n', p);
    std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return out;
}

std::string cell(const std::string& line, int n) {
  size_t p = 0;
  for (int i = 0; i < n; i++) {
    p = line.find('\t', p);
    if (p == std::string::npos) return "";
    p++;
  }
  size_t e = line.find('\t', p);
  return line.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// A settings record by kind and name: the field's text, or false when the record is missing.
bool settingsfield(const char* kind, const char* name, const char* fieldname, std::string& out) {
  char n[24];
  std::snprintf(n, sizeof n, "%s", name);
  MODPLACE place = modloadcall(n, kind, 2);
  bool found = !place.missing;
  if (found) out = fieldbytes(fieldname);
  modrestorecall(place);
  return found;
}

std::string envdir(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return dirclose(v && *v ? std::string(v) : fallback);
}

void textinto(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

// A catalogue of an older release: without NO24, or with OBJ2 binary.
bool oldstructure() {
  FIELDHANDLE h;
  return fieldhandle("NO24", &h) != 0 || fieldtypeof("OBJ2") == 'B';
}

// A folder without a catalogue: asked first, a new empty one made by kstmkcat (beside the
// program, else on PATH) in the program's edition; true when it is there afterwards.
bool catalogueoffer() {
  sysecho(systext(9520));
  if (pfask("", 0) != 1) return false;
  std::string mkcat = app.sysdir + "kstmkcat";
  if (!pfexists(mkcat.c_str())) mkcat = "kstmkcat";
  std::string dir = syssettings.cfgdir.empty() ? "." : syssettings.cfgdir;
  int pid = pfspawn({mkcat, "-o", dir, "-e", edition().indexext + 1});
  return pid > 0 && pfwaitproc(pid) == 0 && pfexists(syssettings.catalogue.c_str());
}

// The catalogue's files set aside while a new structure replaces it.
std::string asidename(const char* ext) { return syssettings.cfgdir + "$SYSOLD" + ext; }

// A structure change cut short between its renames: the old catalogue comes back.
void structurerecover() {
  if (pfexists(syssettings.catalogue.c_str()) || !pfexists(asidename(".DBF").c_str())) return;
  pfrename(asidename(".DBF").c_str(), syssettings.catalogue.c_str());
  std::string dbx = syssettings.cfgdir + "SYSTEM.DBX";
  if (!pfexists(dbx.c_str()) && pfexists(asidename(".DBX").c_str())) pfrename(asidename(".DBX").c_str(), dbx.c_str());
}

// The catalogue takes the structure of the shipped update table: its records are appended to a
// new table "$SYSTEM" first; then the old files are set aside, the new ones renamed in, and the
// old ones removed only once the new catalogue has opened (a failure puts the old ones back).
// Screen and browse modules get the values of their new fields. Area 51 holds the catalogue
// (exclusive) afterwards.
void structureupdate(const std::string& upd) {
  sysecho(systext(9510));
  const char* cat = syssettings.catalogue.c_str();
  std::string dbx = syssettings.cfgdir + "SYSTEM.DBX";
  std::string newdbf = syssettings.cfgdir + "$SYSTEM.DBF", newdbx = syssettings.cfgdir + "$SYSTEM.DBX";
  selectno(CATAREA);
  int err = curuse(upd.c_str());
  if (!err) err = dbfcreatefile(arealist.cur, newdbf.c_str(), 2, 0);
  if (!err) err = curuse(newdbf.c_str());
  if (!err) {
    dbfappendfrom(arealist.cur, cat, nullptr, 5);
    err = lasterror;
    if (!err) err = dbfcommit(arealist.cur);
  }
  curclose();
  bool swapped = false;
  if (!err && pfrename(cat, asidename(".DBF").c_str()) == 0) {
    bool dbxaside = !pfexists(dbx.c_str()) || pfrename(dbx.c_str(), asidename(".DBX").c_str()) == 0;
    if (dbxaside && pfrename(newdbf.c_str(), cat) == 0) {
      if (pfexists(newdbx.c_str())) pfrename(newdbx.c_str(), dbx.c_str());
      swapped = curuse(cat) == 0;
      if (!swapped) {   // the new catalogue does not open: the old one comes back
        curclose();
        pfremove(cat);
        pfremove(dbx.c_str());
      }
    }
    if (!swapped) structurerecover();
  }
  if (!swapped) {
    pfremove(newdbf.c_str());
    pfremove(newdbx.c_str());
    curuse(cat);
    return;
  }
  pfremove(asidename(".DBF").c_str());
  pfremove(asidename(".DBX").c_str());
  for (curgotop(); !cureof(); curskip(1)) {
    std::string module = fieldbytes("MODULE");
    bool scr = module.compare(0, 3, "SCR") == 0, tab = module.compare(0, 3, "TAB") == 0;
    if (!scr && !tab) continue;
    curreplacenum("NO14", 1);
    curreplacenum("NO16", 2);
    curreplacenum("NO15", scr ? 0 : 1);
    if (scr && fieldnum("NO17") == 0) curreplacenum("NO17", 1);
  }
}

// Every record of the shipped update table that carries the system-module date and is missing
// (or deleted, or SCR.UGENMAIN) in the catalogue is appended to it.
void moduleupdate(const std::string& updfile) {
  sysecho(systext(9513));
  selectno(UPDAREA);
  if (curuse(updfile.c_str())) {
    selectno(CATAREA);
    return;
  }
  std::string updalias = curaliastext();
  for (curgotop(); !cureof(); curskip(1)) {
    std::string module = fieldbytes("MODULE");
    std::string date = fieldbytes("DATE");
    selectno(CATAREA);
    SEEKKEY key;
    std::string k = module;   // the whole key, blank-padded
    key.text = k.c_str();
    key.len = uint32_t(k.size());
    bool found = dbfseekkey(arealist.cur, key, SEEKEXACT) == 0 && !cureof();
    if (found && rtrim(module, " \r") == "SCR.UGENMAIN" && currlock(LOCKWAIT)) {
      curdelete();
      curunlock();
    }
    bool replace = !found || curdeleted();
    if (replace && date == SYSMODDATE) {
      char line[128];
      std::snprintf(line, sizeof line, systext(9514), rtrim(module, " \r").c_str());
      sysecho(line);
      if (curflock(LOCKWAIT)) {
        curappendcopy(updalias.c_str());
        curunlock();
      }
    }
    selectno(UPDAREA);
  }
  curclose();
  selectno(CATAREA);
}

// Each error of the last compile of every module: its message and status text (module and
// line) in the echo window and a record in ERROR.LOG. The lines stay failing in the object
// text, so running one reports it again.
void compilefaultsshow() {
  for (const COMPILEFAULT& f : compilestate.modfaults) {
    std::string status = errorlogonly(f.num, f.text.c_str(), f.module.c_str(), f.line);
    sysecho((std::string(msgtext(f.num)) + status).c_str());
  }
  compilestate.modfaults.clear();
}

// The shipped update program, run as object text under its own name.
void updateprogram(const std::string& file) {
  sysecho(systext(9515));
  CTYPE text;
  if (filereadtext(file.c_str(), text) >= 0) runmodule(ctypetext(text), "$UPDATE.522", "", 0, nullptr);
  ctypefree(text);
  sysecho(systext(9516));
  selectno(CATAREA);
  modcompile(3, 1);
  sysecho(systext(9517));
  bool was = win.echo && win.echo->buttonenabled();
  if (win.echo) win.echo->EnableButton(true);
  while (getkey(-1) == 0) pui().waitms(20);
  if (win.echo) win.echo->EnableButton(was);
}

// The files an update consumed go; other "$" files are removed only from a temporary
// directory that this station was given of its own (KSTTMP).
void updatefilesremove(const std::vector<std::string>& consumed) {
  for (const std::string& f : consumed) pfremove(f.c_str());
  const char* own = std::getenv("KSTTMP");
  if (!own || !*own) return;
  std::string dir = resolveset.tmpdir;
  for (const std::string& name : pffind((dir + "$*.*").c_str())) pfremove((dir + name).c_str());
}

// A file of the catalogue directory (any case): its path, or "" when there is none.
std::string cfgfile(const char* name) {
  std::string p = syssettings.cfgdir + name;
  return pfexists(p.c_str()) ? p : std::string();
}

void tablepaths() {
  arrayinit(resolveset.pathnames, 0);
  arrayinit(resolveset.pathdirs, 0);
  selectno(CATAREA);
  uint32_t n = 0;
  for (curgotop(); !cureof(); curskip(1)) {
    std::string module = fieldbytes("MODULE");
    if (module.compare(0, 3, "DBF") != 0) continue;
    std::string dir = rtrim(fieldbytes("SIGN4"), " \r");
    if (dir.empty()) continue;
    std::string name = rtrim(module.size() > 4 ? module.substr(4) : "", " \r");
    arraysetstr(resolveset.pathnames, name.c_str(), n);
    arraysetstr(resolveset.pathdirs, dirclose(dir).c_str(), n);
    n++;
  }
}

void sysbmpopen() {
  std::string path = app.sysdir + "SYSBMP.DBF";
  if (!pfexists(path.c_str())) path = syssettings.cfgdir + "SYSBMP.DBF";
  if (!pfexists(path.c_str())) return;
  selectno(BMPAREA);
  if (curuse(path.c_str())) return;
  if (!curhasindex()) {
    sysecho(systext(9518));
    int excl = exclget();
    exclset(1);
    if (curuse(path.c_str()) == 0) {
      curpack(false);
      curindexbuild(arealist.cur, BMPTAGS, BUILDPROD);
    }
    exclset(0);
    curuse(path.c_str());
    exclset(excl);
  }
  curorderset(1);
}

}  // namespace

std::string genpassworddefault() {
  const char* v = std::getenv("KSTGENPASS");
  std::string pw = big5upper(v ? v : "");
  return pw.substr(0, 8);
}

ERRHELPVIEW errhelpview;

void lookuperrtext(int code) {
  std::string path = syssettings.cfgdir + "SYSERR.DBF";
  if (!pfexists(path.c_str())) return;
  int caller = areanum();
  if (areaselect(0) != 0) return;
  int excl = exclget();
  if (curuse(path.c_str()) == 0 && !curhasindex()) {
    exclset(1);
    if (curuse(path.c_str()) == 0) {
      curpack(false);
      curindexbuild(arealist.cur, ERRTAGS, BUILDPROD);
    }
    exclset(excl);
    curuse(path.c_str());
  }
  if (arealist.cur) {
    curorderset(1);
    char key[56];
    std::snprintf(key, sizeof key, "%s", numtostr(code, 3, 0));
    curscope(key, key);
    curgotop();
    if (errhelpview.open && errhelpview.open("SYSERR", "020001")) {
      if (errhelpview.run) errhelpview.run();
      if (errhelpview.close) errhelpview.close("TAB.SYSERR");
    }
    curclose();
  }
  areaselect(caller);
}

const char* systext(int id) {
  for (const SYSTEXT& t : SYSTEXTS)
    if (t.id == id) return t.text;
  return "";
}

std::string dirclose(const std::string& dir) {
  if (dir.empty() || std::strchr("/\\:", dir.back())) return dir;
  return dir + "/";
}

void sysecho(const char* text) {
  if (!text) return;
  syssettings.progress.push_back(text);
  echoprint(text);   // the echo window takes it as one line
  echoprint("\n");
}

// 1, 2: editor search texts, insert state, caret, display flags, rule lists.
static void systemreset() {
  syssettings.searchtexts.assign(2, "");
  sysvar.insswt = 0;   // the Insert key's toggle state is not known here
  caretshape(0);
  syssettings.colour = true;
  sysvar.xmsstatus = 0;
  rulesreset();
  resolveset.dbfname.clear();
}

// 3: the evaluator stack and the folders the environment names.
static void systemenvironment() {
  const char* stk = std::getenv("KSTSTK");
  long cells = stk && *stk ? std::strtol(stk, nullptr, 10) : long(EVALSTACKSIZE);
  evalstackinit(uint32_t(std::clamp(cells, 64L, 65535L)));
  resolveset.tmpdir = envdir("KSTTMP", app.basepath);
  resolveset.datadir = envdir("KSTDFT", app.basepath);
  resolveset.seconddir = envdir("KSTSND", app.basepath);
  syssettings.cfgdir = envdir("KSTCFG", app.basepath);
}

// 4 to 7: the catalogue found (or offered when missing) and opened in its area.
static void catalogueopen() {
  syssettings.catalogue = syssettings.cfgdir + "SYSTEM.DBF";
  structurerecover();
  if (!pfexists(syssettings.catalogue.c_str())) {
    char line[600];
    std::snprintf(line, sizeof line, systext(9508), syssettings.catalogue.c_str());
    sysecho(line);
    if (!catalogueoffer()) {
      lang.errorlevel = 2;
      appexit(2);
    }
  }
  deletedset(1);
  areamaxset(1);
  exclset(0);
  selectno(CATAREA);
  curuse(syssettings.catalogue.c_str());
  fieldkeyinit();   // 6: the field scrambler's key
  exclset(1);
  talkset(0);
}

// 8: the catalogue's index, built when it came without one.
static void catalogueindex() {
  const char* cat = syssettings.catalogue.c_str();
  syssettings.indexbuilt = false;
  if (curhasindex()) {
    curorderset(1);
    loaduserfuns();
  } else {
    std::string creating = systext(9509);   // names the edition's own index file
    creating.replace(creating.find(".MTX"), 4, edition().indexext);
    sysecho(creating.c_str());
    curuse(cat);
    std::string upd = cfgfile("$UPDATE.DBF");
    if (oldstructure() && !upd.empty()) structureupdate(upd);
    curindexbuild(arealist.cur, CATTAGS, BUILDPROD);
    curorderset(1);
    sysecho(systext(9511));
    sysecho(systext(9512));
    loaduserfuns();
    modcompile(3, 1);
    exclset(0);
    curuse(cat);
    curorderset(1);
    syssettings.indexbuilt = true;
  }
}

// 9: the generator's password and the change log, from the COLOR module.
static void systempassword() {
  exclset(0);
  char n[] = "COLOR";
  MODPLACE place = modloadcall(n, "SYS", 2);
  if (!place.missing) {
    std::string pw = fieldbytes("SIGN3").substr(0, 8);
    std::vector<char> buf(pw.begin(), pw.end());
    buf.push_back(0);
    fielddecode(buf.data());
    syssettings.password = rtrim(buf.data(), " \r");
    if (fieldnum("NO6") == 1) curlog(true);
  } else {
    syssettings.password = genpassworddefault();
  }
  modrestorecall(place);
}

// 10: without a MAIN module (or its object text) the program starts in mode 1.
static void mainmodulecheck(int* startmode) {
  char n[] = "MAIN";
  MODPLACE place = modloadcall(n, "INT", 2);
  if (place.missing || fieldbytes("OBJ1").empty()) *startmode = 1;
  modrestorecall(place);
}

// 11: shipped updates, only with a catalogue that came without its index.
static void shippedupdates() {
  std::vector<std::string> consumed;
  std::string upd = cfgfile("$UPDATE.DBF");
  if (!upd.empty()) {
    moduleupdate(upd);
    consumed.push_back(upd);
    for (const char* memo : {"$UPDATE.DBX", "$UPDATE.DBT"})
      if (std::string m = cfgfile(memo); !m.empty()) consumed.push_back(m);
  }
  std::string prog = cfgfile("$UPDATE.522");
  if (!prog.empty()) {
    updateprogram(prog);
    consumed.push_back(prog);
  }
  updatefilesremove(consumed);
}

// 12 to 17: table paths, SYSBMP, settings records, colours, keyboard layout, key macro file.
static void systemsettings() {
  tablepaths();
  talkset(1);
  selectno(CATAREA);
  curgotop();
  sysbmpopen();

  // 15 to 17: settings records, colours, keyboard layout, key macro file
  selectno(1);
  loadsysmessages();
  compilefaultsshow();   // the compile of every module above, now that the texts are loaded
  loadcolors();
  loadpalette();
  loadkeydefs();
  talkset(1);
  setcolorno(17);
  if (sysvar.chinese) imeswitch(0);
  keymacroopen();
}

// 18, 19: the help folder, the title and the start's system variables.
static void systemvariables() {
  if (!pfexists((app.sysdir + "SYSHLP.DBF").c_str())) app.sysdir = syssettings.cfgdir;
  std::string title = sysvar.gentitle;
  title.resize(SYSVARTEXT, ' ');
  textinto(sysvar.gentitle, sizeof sysvar.gentitle, title);
  sysvar.sysdate = sysdate();
  sysvar.lantype = 1;
  sysvar.usercode[0] = sysvar.userpass[0] = sysvar.username[0] = sysvar.usercn[0] = 0;
}

void systeminit(int* startmode) {
  systemreset();
  systemenvironment();
  catalogueopen();
  catalogueindex();
  systempassword();
  mainmodulecheck(startmode);
  if (syssettings.indexbuilt) shippedupdates();
  systemsettings();
  systemvariables();
}

void syslogsetting() {
  int caller = areanum();
  selectno(CATAREA);
  curuse(syssettings.catalogue.c_str());
  curorderset(1);
  char n[] = "COLOR";
  MODPLACE place = modloadcall(n, "SYS", 2);
  if (!place.missing && fieldnum("NO6") == 1) curlog(true);
  selectno(CATAREA);
  curgoto(sysvar.genrecn);
  selectno(caller);
}

void loadsysmessages() {
  std::string text;
  if (!settingsfield("SYS", "MESSAGE", app.language == 1 ? "REMARK1" : "REMARK2", text)) return;
  msgtablereset();
  std::string kept;
  for (const std::string& l : lines(text, MAXLINES)) kept += l + "\n";
  msgtableload(kept.c_str());
  std::string m1 = msgtext(MSG_MARKS);
  if (m1.empty()) m1 = "    >>Ins ";
  m1.resize(10, ' ');
  syssettings.menumark = m1.substr(4, 2);
  syssettings.insmark = m1.substr(6, 4);
  const size_t widths[3] = {22, 40, 40};
  for (int i = 0; i < 3; i++) syssettings.boxsets[i] = std::string(msgtext(MSG_BOXSETS + i)).substr(0, widths[i]);
  textinto(sysvar.anykey, sizeof sysvar.anykey, msgtext(MSG_ANYKEY));
  textinto(sysvar.notfnd, sizeof sysvar.notfnd, msgtext(MSG_NOTFNDTEXT));
  textinto(sysvar.noright, sizeof sysvar.noright, msgtext(MSG_NORIGHTTEXT));
  std::string m65 = msgtext(MSG_PROCNOW);
  size_t comma = m65.find(',');
  std::string now = comma == std::string::npos ? "" : m65.substr(comma + 1);
  now = now.substr(0, now.find(','));
  if (!now.empty()) textinto(sysvar.procnow, sizeof sysvar.procnow, now);
}

void loadcolors() {
  std::string text;
  if (!settingsfield("SYS", "COLOR", syssettings.colour ? "REMARK1" : "REMARK2", text)) return;
  win.colorlist.clear();
  for (const std::string& l : lines(text, MAXLINES)) win.colorlist.push_back(cell(l, 1) + "," + cell(l, 2));
}

void loadpalette() {
  std::string text;
  if (!settingsfield("SYS", "COLOR", "REMARK3", text) || rtrim(text, " \r").empty()) return;
  size_t p = 0;
  for (int s = 0; s < 16; s++) {
    size_t e = text.find(',', p);
    std::string piece = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
    long v = std::strtol(piece.c_str(), nullptr, 10);
    syssettings.rawpalette[s] = int32_t(v);
    // stored as red in the low byte, then green and blue
    win.palette[s] = prgb(int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255));
    if (e == std::string::npos) p = text.size();
    else p = e + 1;
  }
}

void loaduserfuns() {
  std::string text;
  if (!settingsfield("TAB", "USERFUN", "REMARK1", text)) return;
  std::string list;
  for (std::string l : lines(text, SIZE_MAX)) {
    if (l.size() >= 4 && strncasecmp(l.c_str(), "INT.", 4) == 0) l.replace(0, 4, "INT.");
    list += l + "\n";
  }
  userfunsbind(list.c_str());
}

void loadkeydefs() {
  std::string text;
  if (!settingsfield("TAB", "KEYDEF", "REMARK1", text)) {
    text = KEYDEFDEFAULT;
    sysecho(systext(9519));
  }
  std::vector<std::string> rows = lines(text, EDITKEYCOUNT);
  for (size_t i = 0; i < rows.size(); i++)
    syssettings.editkeys[i] = keynamecode(rtrim(cell(rows[i], 1), " \r").c_str());
}

void loadsyntaxtable() { loadsyntax(); }
void clearsyntaxtable() { syntaxclear(); }
