// The generator's command table and its small commands.
#include "langcore/big5text.h"
#include "langcore/textrules.h"
#include "table/dbflock.h"
#include "generator/gendispatch.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/colorset.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/texteditor.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/genentry.h"
#include "generator/genhandlers.h"
#include "generator/genstate.h"
#include "generator/design/deftab.h"
#include "generator/tabdef.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/bi/bi_log.h"
#include "lang/bi/bi_whole.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "modules/pickers.h"
#include "generator/helpwrite.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflog.h"
#include "table/binval.h"
#include "table/bindxi.h"
#include "table/dbfwhole.h"
#include "table/workarea.h"

namespace {

// ---- module lists and generator screens

uint8_t h_nothing(const char*, const char*) { return 0; }

// The expression given to modulerun splits the key into command and name: a MODULE of "DBF.CUST"
// amounts to GEN("DBF","CUST"), which comes back through gengen and gencmd to h_modrun.
uint8_t h_all(const char*, const char* arg) {
  modulerun("MODLIST", arg, MODFILTER, "10101", false, "GEN(SUBS(MODULE,1,3),SUBS(MODULE,5,16))", 0, false);
  return 0;
}

uint8_t h_dbutil(const char*, const char*) {
  modulerun("MODLIST", "DBF.", MODFILTER, "00001", false, "GEN(\"BROWSE\",SUBS(MODULE,5,8))", 0, false);
  return 0;
}

// SCR, TAB, INT, REP, BAT, CHT, DBF: the kind's generator screen over the named module.
uint8_t h_modrun(const char* command, const char* arg) {
  struct KINDSCREEN {
    const char* kind;
    const char* screen;
    int miss;
  };
  static const KINDSCREEN screens[] = {
      {"SCR", "SCRGEN", MODMISS_CREATE}, {"TAB", "TABGEN", MODMISS_REPORT}, {"INT", "INTPGEN", MODMISS_REPORT},
      {"REP", "REPGEN", MODMISS_REPORT}, {"BAT", "BATGEN", MODMISS_REPORT}, {"CHT", "CHTGEN", MODMISS_REPORT},
      {"DBF", "DBFGEN", MODMISS_REPORT}};
  // The table rows for these kinds ignore case, so the command is upper-cased before it is
  // compared. SCR alone passes MODMISS_CREATE; the other kinds pass MODMISS_REPORT.
  std::string k = big5upper(command);
  for (const KINDSCREEN& s : screens)
    if (k == s.kind) genmodrun(s.kind, arg, s.screen, s.miss);
  return 0;
}

// The first catalogue record whose key begins "DBF." + name, the catalogue current in area 51.
MODSTATE dbffirst(const char* name) {
  MODSTATE st = modload(nullptr, "DBF", MODMISS_QUIET);
  std::string key = std::string("DBF.") + name;
  // A seek that does not find the key is turned into end of file, so the callers' loops on cureof
  // run no round instead of starting at an unrelated record. The returned state must go back
  // through modrestore once the caller has finished with the catalogue.
  if (cursoftseek(key.c_str()) != 0) curgobottom(), curskip(1);
  return st;
}

// Drops the four bytes of "DBF." and the padding behind the name: "DBF.CUST   " gives "CUST", and
// a key with nothing after the dot gives an empty name.
std::string dbftable() {
  std::string m = fieldbytes("MODULE");
  return rtrim(m.size() > 4 ? m.substr(4) : "");
}

uint8_t h_clearall(const char*, const char*) {
  MODSTATE st = dbffirst("");
  // The names are gathered before any table is opened, because the loop depends on the catalogue
  // staying current and the opens below work in another area. Names beginning with SYSTEM are left
  // out.
  std::vector<std::string> names;
  for (; !cureof() && fieldbytes("MODULE").compare(0, 3, "DBF") == 0; curskip(1)) {
    std::string t = dbftable();
    if (!t.empty() && t.compare(0, 6, "SYSTEM") != 0) names.push_back(t);
  }
  modrestore(st);
  int area = areanum();
  for (const std::string& t : names) {
    if (!tablenamecheck(t)) break;   // reported; the error ends the command, its message stays
    CTYPE path = resolvefile(t, "DBF", false);
    if (!ctypetext(path)[0] || areaselect(0) != 0) {
      ctypefree(path);
      continue;
    }
    // Each table is just opened and closed again. The close depends on a successful open, and the
    // caller's area is selected again before the next name is resolved.
    if (curuse(ctypetext(path)) == 0) curclose();
    ctypefree(path);
    selectno(area);
  }
  selectno(area);
  return 0;
}

uint8_t h_restore(const char*, const char* arg) {
  // Without an argument the command covers the whole list, so it asks first; a named table goes
  // ahead unasked. The question comes before dbffirst, so a refusal has no catalogue state to put
  // back.
  if (!*arg && suremsg(MSG_SURE, 0, "") != 1) return 0;
  MODSTATE st = dbffirst(arg);
  // Record numbers are kept beside the names so that the second pass can return to each definition
  // with curgoto. That pass loads and restores the catalogue separately for each table, so
  // dbfmodsync runs with the right definition record current and the next round starts from the
  // caller's state.
  std::vector<std::pair<std::string, int32_t>> tables;
  for (; !cureof() && fieldbytes("MODULE").compare(0, 3, "DBF") == 0; curskip(1)) {
    std::string t = dbftable();
    if (t.compare(0, 6, "SYSTEM") == 0) continue;
    tables.emplace_back(t, int32_t(currecno()));
    if (*arg) break;
  }
  modrestore(st);
  MSGPOPUPSCOPE popup(sysvar.procnow);
  for (const auto& t : tables) {
    popup.add((" " + t.first).c_str());
    MODSTATE at = modload(nullptr, "DBF", MODMISS_QUIET);
    curgoto(t.second);
    dbfmodsync(t.first.c_str(), nullptr);   // the table follows the definition's own field list
    modrestore(at);
  }
  return 0;
}

uint8_t h_browse(const char*, const char* arg) {
  std::string name = alltrim(arg ? arg : "");
  if (!tablenamecheck(name)) return 0;   // a table name, never a path
  CTYPE path = resolvefile(name, "DBF", false);
  std::string p = ctypetext(path);
  ctypefree(path);
  if (p.empty() || !fileprobe(p.c_str())) return 0;
  char alias[16];
  aliasname(alias, p.c_str(), true);
  // The alias is tested before an area is taken, so a table already open under it is reported with
  // nothing to undo. The message number is also the command's answer.
  if (arealookup(alias)) {
    warnmsg(MSG_FILEINUSE, arg);
    return MSG_FILEINUSE;
  }
  int area = areanum();
  if (areaselect(0) != 0) return 0;
  if (curuse(p.c_str()) == 0) {
    curorderset(1);
    curgotop();
    // bibrowse is a built-in that works from the current call frame, which at this point still
    // describes the call that led here. The count is set to 0 so that those arguments are not
    // taken for BROWSE's own, and put back afterwards because the outer call still needs it.
    uint32_t argc = callframe.argc;
    callframe.argc = 0;
    bibrowse();
    callframe.argc = argc;
    curclose();
  }
  selectno(area);
  return 0;
}

uint8_t h_intstep(const char*, const char*) {
  runmainmodule();
  return 0;
}

// GEN("INTEDIT") edits the generator screen's items from the first; GEN("INTEDIT","TEXT") the
// program text alone (the first memo item), as E on the program screen does.
uint8_t h_intedit(const char*, const char* arg) {
  if (!win.current) return 0;
  // The range 0 to 255 stands for the whole screen. TEXT narrows it to the first item whose field
  // type is M, for example 4 to 4; when no such item exists, the range stays whole and insert mode
  // is not forced.
  int first = 0, last = 255;
  bool text = false;
  if (strcasecmp(arg, "TEXT") == 0) {
    CTextScreenWnd* w = win.current;
    for (uint32_t i = 0; i < w->m_items.count && !text; i++)
      if (fieldtypeof(itemtrim(itemcell(w->m_items, int(i), IC_NAME)).c_str()) == 'M') {
        first = last = int(i);
        text = true;
      }
  }
  // Both settings are saved before the edit and put back after it, since they belong to the
  // surrounding session and not to this screen.
  uint8_t mode = win.editormode, insert = sysvar.insswt;
  win.editormode = GENPROGRAM;
  if (text) sysvar.insswt = 1;   // a program's text is typed in insert mode: Enter splits a line
  win.current->ReadScreen(true, first, last);
  win.editormode = mode;
  sysvar.insswt = insert;
  return 0;
}

uint8_t h_intcont(const char*, const char*) {
  if (!win.current) return 0;
  // Reads item 5 alone in GENXREF mode with batch mode off, then copies the tables that the edit
  // left in editxref into gen.areamap. bigenstat falls back on that copy when editxref.tables is
  // empty. The editor mode and batch mode of the caller return afterwards.
  uint8_t mode = win.editormode;
  uint8_t batch = sysvar.batchmode;
  win.editormode = GENXREF;
  sysvar.batchmode = 0;
  win.current->ReadScreen(true, 5, 5);
  gen.areamap = editxref.tables;
  sysvar.batchmode = batch;
  win.editormode = mode;
  return 0;
}

// ---- definition tables over fields of the current module

uint8_t h_dbfmtx(const char*, const char* arg) {
  // Only an argument starting with "1" gets the editing switches; an empty one counts as no edit.
  // The argument can be indexed without a null test because gencmd passes "" in place of null. The
  // module window is refreshed after an edit, but not in design mode.
  bool edit = arg[0] == '1';
  deftabedit("DBFMTX", "REMARK2", edit ? "11140" : "00000", " *   ", 5, true);
  if (edit && !design.designmode) modulewinrefresh(nullptr, 0);
  return 0;
}

uint8_t h_batfed(const char*, const char*) {
  deftabedit("BATFIELD", "REMARK3", "11130", " *** ", 5, true);
  return 0;
}

uint8_t h_chtfed(const char*, const char*) {
  deftabedit("CHTFIELD", "REMARK3", "11150", " *   *     ", 12, true);
  return 0;
}

uint8_t h_dbfrela(const char*, const char* arg) {
  deftabedit("DBFRELA", "REMARK3", arg[0] == '1' ? "11110" : "00000", "  * *  ", 8, true);
  return 0;
}

// A settings list kept in its own catalogue record TAB.<name>: edited over that record, whatever
// module was current (message 83 when the record is missing).
void settingsedit(const char* name, const char* field, const char* mask, int exitmode,
                  const char* switches = "11110") {
  char key[MODNAMEW + 8] = {};
  std::snprintf(key, sizeof key, "%s", name);
  // deftabedit works on the record that modload made current, so it runs only when the load gave
  // status 0. modrestore stands outside that test because the caller's module has to come back
  // whether or not the record was found.
  MODSTATE st = modload(key, "TAB", MODMISS_REPORT);
  if (st.status == 0) deftabedit(name, field, switches, mask, exitmode, true);
  modrestore(st);
}

uint8_t h_phrase(const char*, const char*) {
  settingsedit("PHRASE", sysvar.genswt ? "REMARK2" : "REMARK1", "", 1);
  return 0;
}

uint8_t h_intsyx(const char*, const char*) {
  settingsedit("INTSYX", "REMARK1", "", 0);
  return 0;
}

uint8_t h_keydef(const char*, const char*) {
  settingsedit("KEYDEF", "REMARK1", "", 0, "01000");
  // settingsedit returns nothing about the outcome, so the key definitions are loaded again even
  // when the list was left as it was.
  loadkeydefs();
  return 0;
}

uint8_t h_userfun(const char*, const char*) {
  settingsedit("USERFUN", nullptr, "USERFUN", 0);
  // The reset has to come before the load, or it would undo it. Both run after every edit, as
  // settingsedit does not say whether anything changed.
  userfuncreset();
  loaduserfuns();
  return 0;
}

uint8_t h_listtable(const char* command, const char*) {   // PRINTER, TITLE
  std::string name = big5upper(command);
  settingsedit(name.c_str(), nullptr, name == "TITLE" ? "TITLE" : "", 0);   // TITLE: the row picked
  return 0;
}

uint8_t h_colorset(const char*, const char*) {
  colorcommand();
  return 0;
}

uint8_t h_user(const char*, const char*) {
  // genswt is held at 0 while USER runs and put back afterwards. During that time h_phrase, for
  // example, would edit REMARK1 and not REMARK2.
  uint8_t swt = sysvar.genswt;
  sysvar.genswt = 0;
  runanswer("USER");
  sysvar.genswt = swt;
  return 0;
}

// The unique tags of a table's index marked again from its module's tag list.
uint8_t h_unique(const char*, const char* arg) {
  if (!tablenamecheck(rtrim(arg))) return 0;
  char name[MODNAMEW + 8] = {};
  std::snprintf(name, sizeof name, "%s", arg);
  MODSTATE st = modload(name, "DBF", MODMISS_QUIET);
  std::string n = rtrim(name);
  if (st.status == 0 && n != "SYSTEM") {
    // The tag list is read while the catalogue record is still current; once curuse has opened the
    // table in another area, a field read would go to that table. The list is then passed to
    // dbfdictunique as a copy of its own.
    std::string tags = fieldbytes("REMARK2");
    CTYPE path = resolvefile(n, "DBF", false);
    std::string p = ctypetext(path);
    ctypefree(path);
    if (!p.empty() && fileprobe(p.c_str())) {
      int area = areanum();
      if (areaselect(0) == 0 && curuse(p.c_str()) == 0) {
        dbfdictunique(arealist.cur, tags.c_str());
        curclose();
      }
      selectno(area);
    } else if (n != "USER" && n != "DICT" && n != "GROUP") {
      // A missing file is reported for ordinary tables, while USER, DICT and GROUP may be absent
      // without a message.
      warnmsg(MSG_NOTFOUND, p.c_str());
    }
  }
  modrestore(st);
  return 0;
}

// MENU on the current module record: "1" its menu rows, "2" the screen with the count template,
// else the browse with the count template.
uint8_t h_menu(const char*, const char* arg) {
  std::string m = fieldbytes("MODULE");
  std::string name = rtrim(m.size() > 4 ? m.substr(4, MODNAMEW) : "");
  // Switching is held off for the whole command, and the caller's setting returns at the end on
  // either branch. The window current at the start is remembered, because the screen or browse
  // opened below can take its place.
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  CTextScreenWnd* mainchild = win.current;
  if (arg[0] == '1') {
    deftabedit("MENUGEN", "REMARK2", "11100", "    ****", 8, true);
  } else {
    char buf[MODNAMEW + 8] = {};
    std::snprintf(buf, sizeof buf, "%s", name.c_str());
    bool screen = arg[0] == '2';
    // Both openers answer 0 on success, and only then is the menu run and the module closed. The
    // close needs the full key, so the kind is put in front of the name again: "SCR." for the
    // screen, "TAB." for the browse.
    int opened = screen ? scropen(buf, "SCRCNT", 0, false, nullptr) : tabopen(buf, "TABCNT", "", 0);
    if (opened == 0) {
      menutorun(nullptr, 0);
      moduleclose((std::string(screen ? "SCR." : "TAB.") + buf).c_str(), 0, "");
    }
  }
  // The earlier window is made current again only if another one has taken its place and windowkey
  // still yields a key for it.
  if (mainchild && win.current != mainchild && windowkey(mainchild).size()) mainchild->MakeCurrent(false);
  if (arg[0] == '1' && !design.designmode) modulewinrefresh(nullptr, 0);   // the module's new stamp shown
  win.switchpermit = permit;
  return 0;
}

// ---- the small commands of the list table

uint8_t h_cmp(const char* command, const char*) {
  bool one = big5upper(command) == "CMPONE";
  MODSTATE st = modload(nullptr, "INT", MODMISS_QUIET);
  // CMPONE stays on the record it finds and passes 2 to modcompile; CMPALL starts from the top and
  // passes 1.
  if (!one) curgotop();
  modcompile(one ? 2 : 1, 1);
  modrestore(st);
  return 0;
}

// LOG on the catalogue's change log; the caller's area comes back.
uint8_t h_log(const char*, const char* arg) {
  char c = arg[0];
  int area = areanum();
  selectno(CATAREA);
  // The log switch is stored in SYS.COLOR's NO6 (a catalogue without the record stores
  // nothing); a refused lock or a failed write is reported and the switch stays as it was.
  auto colorno6 = [](int v) {
    char n[] = "COLOR";
    MODSTATE st = modload(n, "SYS", MODMISS_QUIET);
    bool stored = true;
    if (st.status == 0) {
      if (!currlock(LOCKWAIT)) {
        errorreport(MSG_LOCKREFUSED, "SYS.COLOR");
        stored = false;
      } else {
        // lasterror is cleared first so that an older error is not taken for a failure of this
        // write. It is read after the commit and before the unlock, so it speaks for the replace
        // and the commit together.
        lasterror = 0;
        curreplacenum("NO6", v);
        curcommit();
        stored = lasterror == 0;
        curunlock();
      }
    }
    modrestore(st);
    // modrestore can leave another area selected, and the log calls that follow work on the
    // current one, so the catalogue is selected again.
    selectno(CATAREA);
    return stored;
  };
  switch (c) {
    case '*':
      // This form answers through the result text, "T" or "F". gengen leaves the result alone when
      // the argument starts with "*", so the answer survives the return.
      resulttext(curhaslog() ? "T" : "F");
      break;
    case '0':
      // The value is stored before the log is switched. If storing fails, the live switch is not
      // touched, so the two do not drift apart.
      if (!colorno6(0)) break;
      curlog(false);
      modulewinrefresh(nullptr, 0);
      break;
    case '1':
      if (!colorno6(1)) break;
      curlog(true);
      modulewinrefresh(nullptr, 0);
      break;
    case '2':
      curreplay();
      break;
    case '3':
      currollback();
      break;
    case '4':
      curlogclear(false);
      break;
    case '5':
      curlogprint("", 2);
      break;
    case '6':
      curlogprint("", 1);
      break;
    default:
      break;
  }
  selectno(area);
  return 0;
}

uint8_t h_key(const char* command, const char*) {
  std::string k = big5upper(command);
  // CTRLW puts in character 23, which is Ctrl+W, INSKEY 22, and the remaining case, DELKEY, 7.
  // Only the start of the command counts, as in the table's prefix rows, so trailing characters
  // change nothing.
  char key[2] = {k.compare(0, 5, "CTRLW") == 0 ? char(23) : k.compare(0, 6, "INSKEY") == 0 ? char(22) : char(7), 0};
  keyboardput(key);
  return 0;
}

// BMPREAD on the current record of the bitmap table: the file FILE_NAME names into BMP.
uint8_t h_bmpread(const char*, const char*) {
  std::string file = rtrim(fieldbytes("FILE_NAME"));
  file.erase(0, file.find_first_not_of(' '));
  // Key 27 is Esc: a file name left by Esc is not imported, and an empty name ends quietly as
  // well. The import itself runs only under a record lock.
  if (file.empty() || keys.lastkey == 27) return 0;
  if (!fileprobe(file.c_str())) {
    warnmsg(MSG_NOTFNDTEXT, file.c_str());
    return MSG_NOTFNDTEXT;
  }
  if (currlock(LOCKWAIT)) {
    fieldimport("BMP", file.c_str());
    curunlock();
  }
  return 0;
}

uint8_t h_hlpcmp(const char*, const char* arg) {
  int area = areanum();
  selectno(CATAREA);
  int r = helpprojwrite(arg, app.basepath);
  selectno(area);
  return uint8_t(r);
}

// ---- definition rows: the changed flag, the window's current row

CBrowseWnd* defwindow() {
  // The cast gives null when there is no current window or it is not a browse. Together with the
  // row check this guarantees a valid index, so defrow may be called only after defwindow has
  // returned a window.
  auto* b = dynamic_cast<CBrowseWnd*>(win.current);
  if (!b || b->m_text.empty()) return nullptr;
  int row = b->m_first + b->m_cursor;
  if (row < 0 || row >= int(b->m_text.size())) return nullptr;
  return b;
}

std::vector<std::string>& defrow(CBrowseWnd* b) { return b->m_text[size_t(b->m_first + b->m_cursor)]; }

// Rows may hold fewer cells than a column number asks for; a missing cell reads as empty.
std::string cell(const std::vector<std::string>& r, size_t c) { return c < r.size() ? r[c] : ""; }

uint8_t h_checklen(const char*, const char* arg) {
  if (!win.editchanged) return 0;
  CBrowseWnd* b = defwindow();
  if (!b) return 0;
  std::vector<std::string>& r = defrow(b);
  // The width starts from the row's own column 3. An argument holding "(" or starting with a quote
  // is an expression: if it evaluates to text, the length of that text replaces the width, capped
  // at sysvar.repwid. With a cap of 80, a text of 12 bytes gives 12 and one of 100 gives 80. Any
  // other result keeps column 3.
  int width = std::atoi(cell(r, 3).c_str());
  std::string e = arg;
  if (e.find('(') != std::string::npos || (!e.empty() && (e[0] == '"' || e[0] == '\''))) {
    char type = 'U';
    const void* v = evalquiet(e.c_str(), '&', true, &type);
    if (type == 'C' && v) width = std::min<int>(int(std::strlen(static_cast<const char*>(v))), sysvar.repwid);
  }
  // The caption that picwidth weighs sits in column 6 of a layout row, the same cell h_clearhead
  // empties, and in column 2 of the other definition rows.
  size_t captioncol = win.editormode == GENLAYOUT ? 6 : 2;
  int w = picwidth(cell(r, 5).c_str(), cell(r, captioncol).c_str(), width);
  // A width of 0 leaves the row as it is. Otherwise the number goes back right-aligned in three
  // places, so 12 is stored as " 12", and the row is widened first if it has no column 3 yet.
  if (w != 0) {
    char t[8];
    std::snprintf(t, sizeof t, "%3d", w);
    if (r.size() < 4) r.resize(4);
    r[3] = t;
    b->DrawBrowseRow(1);
  }
  return 0;
}

uint8_t h_checktag(const char*, const char* arg) {
  if (!checktagok(arg)) warnmsg(MSG_BADEXPR, arg);
  return 0;
}

uint8_t h_clearhead(const char*, const char*) {
  if (!win.editchanged || win.editormode != GENLAYOUT) return 0;
  CBrowseWnd* b = defwindow();
  if (!b) return 0;
  std::vector<std::string>& r = defrow(b);
  std::string kind = cell(r, 0);
  // Rows of these kinds keep their heading; other kinds, and rows with an empty kind, have it
  // cleared. The test for empty is needed because strchr also matches the terminating zero, so an
  // empty kind would otherwise count as listed.
  if (!kind.empty() && std::strchr("*1234ABC", kind[0])) return 0;
  if (r.size() < 7) r.resize(7);
  r[6].clear();
  b->DrawBrowseRow(1);
  return 0;
}

// CHECKDBF: the current DBF. module's table directory (SIGN4) into the per-file path list.
uint8_t h_checkdbf(const char*, const char*) {
  std::string m = fieldbytes("MODULE");
  std::string name = rtrim(m.size() > 4 ? m.substr(4) : "");
  std::string dir = rtrim(fieldbytes("SIGN4"));
  dir.erase(0, dir.find_first_not_of(' '));
  RESOLVESET& rs = resolveset;
  uint32_t count = arraylen(rs.pathnames, ARRAYSELF);
  // The index ends on the entry with this name, or on count when there is none, so the same store
  // below either replaces an entry or appends one.
  uint32_t i = 0;
  while (i < count && name != arraytext(rs.pathnames, i)) i++;
  if (!dir.empty()) {
    // The directory is stored ready to have a file name put behind it: "DATA" becomes "DATA\",
    // while one ending in a backslash or a colon stays as it is. pathnames and pathdirs are
    // matched by index, so both are written at the same position.
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
    arraysetstr(rs.pathnames, name.c_str(), i);
    arraysetstr(rs.pathdirs, dir.c_str(), i);
  } else if (i < count) {
    // An empty SIGN4 withdraws the table's entry. Both lists lose the same index, or the
    // directories behind it would belong to the wrong names.
    arraydelete(rs.pathnames, i, 1);
    arraydelete(rs.pathdirs, i, 1);
  }
  return 0;
}

// ---- built-ins

void gengen() {
  const char *command, *argument, *name;
  if (!argstr(1, command) || !argstr(2, argument, "") || !argstr(3, name, "")) return;
  // MEMOTAB is handled before the command table because it needs the third argument, and handlers
  // receive only the command and one argument.
  if (big5upper(command) == "MEMOTAB") {
    deftabedit(argument, name, "111100", "MEMOTAB", 0, true);
    resulttext("");
    return;
  }
  std::string arg = argument;   // the argument's text may move while the command runs
  gencmd(command, arg.c_str());
  // An argument beginning with "*" asks for an answer, as LOG with "*" does, so the result set by
  // the handler is kept; otherwise GEN returns an empty text.
  if (arg[0] != '*') resulttext("");
}

void bimodint() {
  uint8_t mode = win.editormode;
  win.editormode = 4;
  modulerun("MODLIST", "INT.", MODFILTER, "10000", false, "GEN(\"INT\",SUBS(MODULE,5,16))", 0, false);
  win.editormode = mode;
}

void biclipboard() { clipboardedit(); }

void bigenstat() {
  std::string text;
  // The tables of the current cross-reference edit come first; when there are none, the copy
  // h_intcont kept in gen.areamap is shown, one entry a line.
  for (const std::string& l : editxref.tables.empty() ? gen.areamap : editxref.tables) text += l + "\n";
  CTYPE title = splitpiece(msgtext(MSG_WINDOWTITLES), 1, ',', 2);
  opentextwindow(text.c_str(), 0, 0, 10, 79, EDITVIEW, 512, 1, nullptr, ctypetext(title), 1, 1, 0, 0);
  ctypefree(title);
}

// Adapter for the wholegen hook, whose callers get no answer back; the handler's code is dropped
// here.
void wholegencmd(const char* command, const char* argument) { gencmd(command, argument); }

void wholemodulerun(const char* module, const char* kind, const char* switches, const char* expression) {
  modulerun(module, kind, nullptr, switches, false, expression, 0, false);
}

// Exact and prefix rows heed case; the others compare the whole name without it. A prefix row
// looks at its first len bytes only, so the PACK row with length 4 also takes "PACKALL", but not
// "pack". The handler gets the full command and can tell the variants apart.
bool matches(const GENROW& r, const char* command) {
  switch (r.match) {
    case GM_EXACT:
      return std::strcmp(command, r.name) == 0;
    case GM_PREFIX:
      return std::strncmp(command, r.name, r.len) == 0;
    default:
      return strcasecmp(command, r.name) == 0;
  }
}

// No edition name means no restriction, and a name other than CDX or MDX counts as MTX. UNIQUE,
// open to CDX and MDX, is thus found with no edition given but not under MTX.
uint8_t editionbit(const char* e) {
  if (!e) return ED_ALL;
  if (std::strcmp(e, "CDX") == 0) return ED_CDX;
  if (std::strcmp(e, "MDX") == 0) return ED_MDX;
  return ED_MTX;
}

}  // namespace

// The commands, in the order they are tried. GEN: the generator runs; GENDESIGN: it runs or a
// design mode is on; ARG: an argument is given.
const GENROW genrows[] = {
    {"CHECKLEN", GM_EXACT, 0, 0, ED_ALL, h_checklen},
    {"CHECKTAG", GM_EXACT, 0, 0, ED_ALL, h_checktag},
    {"CLEARHEAD", GM_EXACT, 0, 0, ED_ALL, h_clearhead},
    {"CHECKDBF", GM_EXACT, 0, 0, ED_ALL, h_checkdbf},
    {"GEN", GM_PREFIX, 3, 0, ED_ALL, h_nothing},
    {"ALL", GM_NOCASE, 0, GC_GEN, ED_ALL, h_all},
    {"DBUTIL", GM_NOCASE, 0, 0, ED_ALL, h_dbutil},
    {"OPEN", GM_NOCASE, 0, 0, ED_ALL, gen_open},
    {"CREATE", GM_NOCASE, 0, 0, ED_ALL, gen_create},
    {"ENVOPEN", GM_NOCASE, 0, 0, ED_ALL, gen_envopen},
    {"ENVSAVE", GM_NOCASE, 0, 0, ED_ALL, gen_envsave},
    {"INQUIRY", GM_NOCASE, 0, 0, ED_ALL, gen_inquiry},
    {"ACTIVE", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"CLOSE", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"CLOSEALL", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"PRTSCR", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"PRTTAB", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"PRTREP", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"PRTLAB", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"COUNT", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"SUM", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"AVERAGE", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"ONE2MANY", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"MANY2ONE", GM_NOCASE, 0, 0, ED_ALL, gen_quick},
    {"CLEARALL", GM_NOCASE, 0, 0, ED_ALL, h_clearall},
    {"BROWSE", GM_NOCASE, 0, 0, ED_ALL, h_browse},
    {"INTSTEP", GM_NOCASE, 0, 0, ED_ALL, h_intstep},
    {"SCR", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"TAB", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"INT", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"REP", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"BAT", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"CHT", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"DBF", GM_NOCASE, 0, GC_GEN, ED_ALL, h_modrun},
    {"HLP", GM_NOCASE, 0, GC_GEN, ED_ALL, gen_hlp},
    {"MENU", GM_NOCASE, 0, GC_GEN, ED_ALL, h_menu},
    {"INTCONT", GM_NOCASE, 0, GC_GEN, ED_ALL, h_intcont},
    {"INTEDIT", GM_NOCASE, 0, GC_GEN, ED_ALL, h_intedit},
    {"SCRDEF", GM_NOCASE, 0, 0, ED_ALL, gen_scrdef},
    {"TABDEF", GM_NOCASE, 0, 0, ED_ALL, gen_tabdef},
    {"REPDEF", GM_NOCASE, 0, 0, ED_ALL, gen_repdef},
    {"REPLOOP", GM_NOCASE, 0, GC_GEN, ED_ALL, gen_reploop},
    {"DBFFED", GM_NOCASE, 0, GC_GENDESIGN, ED_ALL, gen_dbffed},
    {"DBFMTX", GM_NOCASE, 0, GC_GENDESIGN, ED_ALL, h_dbfmtx},
    {"BATFED", GM_NOCASE, 0, GC_GEN, ED_ALL, h_batfed},
    {"CHTFED", GM_NOCASE, 0, GC_GEN, ED_ALL, h_chtfed},
    {"MTX", GM_NOCASE, 0, 0, ED_ALL, gen_mtx},
    {"PACK", GM_PREFIX, 4, 0, ED_ALL, gen_pack},
    {"SYSPACK", GM_NOCASE, 0, 0, ED_ALL, gen_syspack},
    {"SYSZAP", GM_NOCASE, 0, GC_GEN, ED_ALL, gen_syszap},
    {"SYSCLEAR", GM_NOCASE, 0, GC_GEN, ED_ALL, gen_sysclear},
    {"PASSWORD", GM_NOCASE, 0, GC_GEN, ED_ALL, gen_password},
    {"DBFRELA", GM_NOCASE, 0, GC_GEN, ED_ALL, h_dbfrela},
    {"COLOR", GM_NOCASE, 0, 0, ED_ALL, gen_color},
    {"COLORSET", GM_NOCASE, 0, 0, ED_ALL, h_colorset},
    {"PHRASE", GM_NOCASE, 0, 0, ED_ALL, h_phrase},
    {"MESSAGE", GM_NOCASE, 0, 0, ED_ALL, gen_message},
    {"INTSYX", GM_NOCASE, 0, GC_GEN, ED_ALL, h_intsyx},
    {"KEYDEF", GM_NOCASE, 0, 0, ED_ALL, h_keydef},
    {"USER", GM_NOCASE, 0, 0, ED_ALL, h_user},
    {"USERFUN", GM_NOCASE, 0, GC_GEN, ED_ALL, h_userfun},
    {"PRINTER", GM_NOCASE, 0, 0, ED_ALL, h_listtable},
    {"TITLE", GM_NOCASE, 0, 0, ED_ALL, h_listtable},
    {"BREAK", GM_NOCASE, 0, 0, ED_ALL, gen_break},
    {"RUN", GM_NOCASE, 0, 0, ED_ALL, gen_run},
    {"UNIQUE", GM_PREFIX, 6, 0, ED_CDX | ED_MDX, h_unique},
    // the list commands
    {"STEP", GM_NOCASE, 0, 0, ED_ALL, gen_step},
    {"WATCH", GM_NOCASE, 0, 0, ED_ALL, gen_watch},
    {"WATCHSET", GM_EXACT, 0, 0, ED_ALL, gen_watchset},
    {"USERSCR", GM_NOCASE, 0, 0, ED_ALL, gen_userscr},
    {"CMPONE", GM_NOCASE, 0, 0, ED_ALL, h_cmp},
    {"CMPALL", GM_NOCASE, 0, 0, ED_ALL, h_cmp},
    {"RESTORE", GM_NOCASE, 0, 0, ED_ALL, h_restore},
    {"MODSEARCH", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modsearch},
    {"MODMAP", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modmap},
    {"MODMENU", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modmenu},
    {"MODIDLE", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modidle},
    {"MODLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modlist},
    {"MODMANUAL", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modmanual},
    {"MODDBF", GM_EXACT, 0, GC_GEN, ED_ALL, gen_moddbf},
    {"MODRELA", GM_EXACT, 0, GC_GEN, ED_ALL, gen_modrela},
    {"DBFLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"INTLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"SCRLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"TABLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"REPLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"BATLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"CHTLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"HLPLIST", GM_EXACT, 0, GC_GEN, ED_ALL, gen_kindlist},
    {"LOG", GM_EXACT, 0, GC_ARG, ED_ALL, h_log},
    {"SYSBMP", GM_EXACT, 0, 0, ED_ALL, gen_sysbmp},
    {"BMPREAD", GM_EXACT, 0, 0, ED_ALL, h_bmpread},
    {"BMPSHOW", GM_EXACT, 0, 0, ED_ALL, gen_bmpshow},
    {"CTRLW", GM_PREFIX, 5, 0, ED_ALL, h_key},
    {"INSKEY", GM_PREFIX, 6, 0, ED_ALL, h_key},
    {"DELKEY", GM_PREFIX, 6, 0, ED_ALL, h_key},
    {"HLPCMP", GM_PREFIX, 6, 0, ED_ALL, h_hlpcmp},
    {nullptr, 0, 0, 0, 0, nullptr},
};

const GENROW* genrowfind(const char* command, const char* argument, bool generator, bool design,
                         const char* edition) {
  uint8_t ed = editionbit(edition);
  // The first row that matches and meets its conditions wins, so the order of the table matters. A
  // row whose name fits but whose condition fails is passed over and the search goes on: LOG with
  // an empty argument fails GC_ARG, finds no later row and ends as null.
  for (const GENROW* r = genrows; r->name; r++) {
    if (!matches(*r, command)) continue;
    if ((r->needs & GC_GEN) && !generator) continue;
    if ((r->needs & GC_GENDESIGN) && !generator && !design) continue;
    if ((r->needs & GC_ARG) && !(argument && *argument)) continue;
    if (!(r->editions & ed)) continue;
    return r;
  }
  return nullptr;
}

uint8_t gencmd(const char* command, const char* argument) {
  // A handler may run other modules or select other areas, so the two step settings and the area
  // are saved here and put back after it returns, including after its early exits.
  int32_t modstep = lang.modstep, exprstep = lang.exprstep;
  int area = areanum();
  const GENROW* r = genrowfind(command, argument, gen.running, design.designmode != 0, edition().name);
  // Stays the answer when no row applies, so an unknown command and one not allowed in the present
  // state look the same to the caller: MSG_BADARG with a warning.
  uint8_t answer = MSG_BADARG;
  if (r) answer = r->handler(command, argument ? argument : "");
  else warnmsg(MSG_BADARG, command);
  lang.modstep = modstep;
  lang.exprstep = exprstep;
  selectno(area);
  return answer;
}

bool checktagok(const char* key) {
  std::string text = key ? key : "";
  ARRAY pieces;
  // Splitting ignores parentheses, so a "+" inside a call leaves the piece before it unbalanced.
  // That is accepted only when the next piece starts with a digit: SUBS(A,1+2) splits into
  // "SUBS(A,1" and "2)" and passes, while UPPER(A+B) fails on the B. A+B has no unbalanced piece
  // and passes.
  uint32_t n = splitwith(text.data(), pieces, '+');   // the pieces between "+" outside quotes
  bool ok = true;
  for (uint32_t i = 0; i < n; i++) {
    const char* piece = arraytext(pieces, i);
    int depth = 0;
    for (const char* p = piece; *p; p++)
      if (!inquotes(piece, p)) depth += *p == '(' ? 1 : *p == ')' ? -1 : 0;
    // The first unbalanced piece decides and ends the loop. If it is also the last piece, the text
    // after it is empty and the key is refused.
    if (depth == 0) continue;
    const char* next = i + 1 < n ? arraytext(pieces, i + 1) : "";
    while (*next == ' ') next++;
    ok = *next >= '0' && *next <= '9';
    break;
  }
  arrayfree(pieces);
  return ok;
}

// Connects the built-ins to their keyword rows and fills the wholegen hooks, through which other
// code reaches gencmd and modulerun. The keyword table must be in place before this runs; a
// keyword without a positive row number is skipped and its handler stays unchanged.
void gendispatchinstall() {
  if (int i = keywordfind("GEN"); i > 0) kwtable.rows[i].handler = gengen;
  if (int i = keywordfind("MODINT"); i > 0) kwtable.rows[i].handler = bimodint;
  if (int i = keywordfind("CLIPBOARD"); i > 0) kwtable.rows[i].handler = biclipboard;
  if (int i = keywordfind("GENSTAT"); i > 0) kwtable.rows[i].handler = bigenstat;
  wholegen.gencmd = wholegencmd;
  wholegen.modulerun = wholemodulerun;
}
