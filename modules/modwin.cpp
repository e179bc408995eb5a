// Built-ins on the current module window and the window helpers behind the language's window
// built-ins.
#include "modules/modwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console/app.h"
#include "console/colour.h"
#include "console/getedit.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/statusbar.h"
#include "console/texteditor.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"

MODWINSTATE modwin;
MODWINHOOKS modwinhooks;

namespace {

constexpr int KEY_CTRLLEFT = 1, KEY_CTRLRIGHT = 6, KEY_CTRLW = 23;
constexpr int NAMEBUF = 17;
constexpr int COLUMNSMAX = 60;
constexpr int HEADCHOSEN = 19;    // colour setting of the heading being chosen

// The current window as a browse, or as a screen (a text view other than the main window).
CBrowseWnd* curbrowse() { return dynamic_cast<CBrowseWnd*>(win.current); }
CTextViewWnd* curscreen() {
  CTextScreenWnd* w = win.current;
  if (!w || w == win.main || w->m_mode != 1) return nullptr;
  return dynamic_cast<CTextViewWnd*>(w);
}

// The window of a module key, or of a name taken as a browse, then as a screen; null when not
// open.
CTextScreenWnd* windowof(std::string name) {
  upperbig5(name.data());
  for (const std::string& key : {name, "TAB." + name, "SCR." + name}) {
    int32_t i = modulefind(key.c_str());
    if (i >= 0 && (key.rfind("TAB.", 0) == 0 || key.rfind("SCR.", 0) == 0))
      return static_cast<CTextScreenWnd*>(const_cast<void*>(arrayelem(memvar.modobjects, uint32_t(i))));
  }
  return nullptr;
}

// The module key a window is registered under, "" when none.
std::string keyof(const CTextScreenWnd* w) {
  for (uint32_t i = memvar.modobjects.count; i-- > 0;)
    if (arrayelem(memvar.modobjects, i) == w && i < memvar.modnames.count) return arraytext(memvar.modnames, i);
  return "";
}

// Close requests suspended for a run and put back after it.
struct REQUESTSHELD {
  uint8_t requests = win.closerequests;
  REQUESTSHELD() { win.closerequests = 0; }
  ~REQUESTSHELD() { win.closerequests = requests; }
};

// The heading of column c drawn highlighted or normal.
void drawhead(CBrowseWnd& w, int c, bool on) {
  if (c < 0 || c >= int(w.m_columns.size()) || w.m_columns[size_t(c)].col < 0) return;
  const BRCOLUMN& col = w.m_columns[size_t(c)];
  int room = w.m_viewRight - w.m_viewLeft + 1;
  int width = std::min(col.width, room - col.col);
  if (width <= 0) return;
  std::string t = col.headtext.substr(0, size_t(std::min<int>(width, int(col.headtext.size()))));
  t.resize(size_t(width), ' ');
  // highlighted in colour setting 19, or the heading colour's enhanced pair without one
  bool own = on && win.colorlist.size() >= size_t(HEADCHOSEN);
  int colour = setcolorno(own ? HEADCHOSEN : int(w.m_headColour));
  uint8_t stdmode = sysvar.stdmode;
  sysvar.stdmode = on && !own ? 1 : 0;
  w.DrawCells(0, col.col, t.c_str(), width, 0);
  sysvar.stdmode = stdmode;
  setcolorno(colour);
}

// The catalogue record of a browse window's module: TAB.BROWSE<n> is read as TAB.BROWSE.
std::string modulename(const CBrowseWnd& w) {
  std::string key = keyof(&w);
  if (key.rfind("TAB.BROWSE", 0) == 0) key.resize(10);
  return key.size() > 4 ? key.substr(4) : "";
}

}  // namespace

int choosecolumn(CBrowseWnd& w, int column, int mode) {
  int n = int(w.m_columns.size());
  if (n == 0) return -1;
  std::string name = modulename(w);
  if (column < 0 && mode == 1) {
    char buf[NAMEBUF] = {};
    std::strncpy(buf, name.c_str(), NAMEBUF - 1);
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    std::string marks = st.status == 0 ? rtrim(fieldbytes("SIGN4"), " \r") : "";
    modrestore(st);
    w.selectown();
    w.m_colMarks = marks.find_first_not_of(' ') == std::string::npos ? std::string(size_t(n), '1') : marks;
    if (int(w.m_colMarks.size()) < n) w.m_colMarks.resize(size_t(n), '0');
  } else if (column < 0 && mode == 2) {
    w.m_colMarks.assign(COLUMNSMAX, '1');
  }
  w.RedrawContent(true);
  if (column < 0) errorstatus(0, mode == 0 ? MSG_COLUMNSEDIT : MSG_CHOOSEMARKED, "");
  int result = -1;
  bool once = column >= 0;
  if (once) w.m_curColumn = std::min(column, n - 1);
  for (;;) {
    int c = std::max(0, std::min(w.m_curColumn, n - 1));
    int key = GK_ENTER;
    if (!once) {
      drawhead(w, c, true);
      key = getkey(0);
      drawhead(w, c, false);
    }
    if (key == GK_ESC || key == KEY_CTRLW) break;
    if (key == GK_ENTER) {
      if (mode == 0 || c >= COLUMNSMAX) {
        size_t at = w.m_frozen.find(char(c + 1));
        if (at != std::string::npos) {
          w.m_frozen.erase(at, 1);
          w.m_firstColumn = std::min(w.m_firstColumn, c);   // it shows again where it was
        } else {
          w.m_frozen.push_back(char(c + 1));
        }
      } else if (mode == 1) {
        if (size_t(c) < w.m_colMarks.size()) w.m_colMarks[size_t(c)] = w.m_colMarks[size_t(c)] == '1' ? '0' : '1';
      } else {
        result = c;
        break;
      }
      w.RedrawContent(true);
      if (once) break;
      continue;
    }
    switch (key) {
      case GK_LEFT: w.m_curColumn = std::max(0, c - 1); break;
      case GK_RIGHT: w.m_curColumn = std::min(n - 1, c + 1); break;
      case KEY_CTRLLEFT: w.BrowseColumnLeft(0); break;
      case KEY_CTRLRIGHT: w.BrowseColumnRight(0); break;
      default: break;
    }
    if (w.m_curColumn < w.m_firstColumn || w.m_curColumn > w.m_lastColumn) {
      w.m_firstColumn = w.m_curColumn;
      w.RedrawContent(true);
    }
  }
  if (column < 0) errorstatus(0, 0, nullptr);
  if (mode == 1 && column < 0) {   // the marks go back into the module's record
    char buf[NAMEBUF] = {};
    std::strncpy(buf, name.c_str(), NAMEBUF - 1);
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    if (st.status == 0 && currlock(LOCKWAIT)) {
      curreplace("SIGN4", w.m_colMarks.c_str());
      curunlock();
    }
    modrestore(st);
  }
  if (mode != 0) w.m_colMarks.clear();
  w.selectown();
  w.RedrawContent(true);
  return result;
}

// --- window helpers --------------------------------------------------------------------------

CTextScreenWnd* modulewindow(const char* name) { return windowof(name ? name : ""); }

std::string modulewindowkey(const CTextScreenWnd* w) { return keyof(w); }

void modulewinselect(const char* key) {
  if (key && *key) {
    CTextScreenWnd* w = windowof(key);
    if (!w) {
      std::string k = key;
      upperbig5(k.data());
      errorreport(MSG_MODMISSING, k.c_str());
      return;
    }
    w->MakeCurrent(false);
    return;
  }
  if (win.closerequests == 0) return;
  if (CTextScreenWnd* w = modulewinnext()) win.switchtarget = w;
}

CTextScreenWnd* modulewinnext() {
  // the running module's windows, from the one after the last chosen round to the first
  uint32_t n = memvar.modnames.count;
  uint32_t base = uint32_t(std::clamp<int32_t>(memvar.stackbase, 0, int32_t(n)));
  if (base >= n) return nullptr;
  uint32_t span = n - base;
  uint32_t from = modwin.lastchosen >= int32_t(base) && modwin.lastchosen < int32_t(n)
                      ? uint32_t(modwin.lastchosen) - base + 1 : 0;
  for (uint32_t step = 0; step < span; step++) {
    uint32_t i = base + (from + step) % span;
    const char* k = arraytext(memvar.modnames, i);
    if (std::strncmp(k, "SCR.", 4) != 0 && std::strncmp(k, "TAB.", 4) != 0) continue;
    auto* w = static_cast<CTextScreenWnd*>(const_cast<void*>(arrayelem(memvar.modobjects, i)));
    if (!w || w == win.current) continue;
    modwin.lastchosen = int32_t(i);
    return w;
  }
  return nullptr;
}

int menutorun(const char* key, int arg) {
  REQUESTSHELD held;
  CTextScreenWnd* before = win.current;
  uint32_t beforeframe = before ? before->frameid() : 0;   // read now: the run may close it
  uint32_t menu = menumainshown();
  if (key && *key) {
    modulewinselect(key);
    if (!windowof(key)) return 0;
  }
  CTextScreenWnd* w = win.current;
  int result = w ? w->RunWindow(arg) : 0;
  if (before && before != win.current && CTextScreenWnd::fromplatform(beforeframe) == before)
    before->MakeCurrent(false);
  menumainrestore(menu);
  return result;
}

void messagetorun(int arg) {
  uint8_t permit = win.switchpermit;
  uint32_t menu = menumainshown();
  win.switchpermit = 1;
  win.closerequests = 0;
  while (CTextScreenWnd* w = win.current) {
    win.switchtarget = nullptr;
    int r = w->RunWindow(arg);
    if (win.switchtarget && win.switchtarget != w) {   // the user went to another window
      win.switchtarget->MakeCurrent(false);
      win.switchtarget = nullptr;
      continue;
    }
    if (r != 0) continue;
    if (!win.escape || win.escape == w) break;
    if (keys.lastkey == GK_ESC && win.closerequests > 0) {   // the user closed the window
      std::string key = keyof(w);
      win.closerequests--;
      int area = w->hastable() ? arealookup(ctypetext(w->m_alias)) : 0;
      if (area > 0 && modwinhooks.quickclose && modwinhooks.quickclose(area)) continue;
      if (key.empty()) break;
      moduleclose(key.c_str(), 0, "");
      continue;
    }
    modulewinselect(nullptr);
    if (!win.switchtarget) break;
    win.switchtarget->MakeCurrent(false);
    win.switchtarget = nullptr;
  }
  win.switchpermit = permit;
  menumainrestore(menu);
}

void modulewinrefresh(const char* key, int mode) {
  CTextScreenWnd* w = win.current;
  if (key && *key) {
    w = windowof(key);
    if (!w) {
      errorreport(MSG_MODMISSING, key);
      return;
    }
  }
  if (!w) return;
  int area = areanum();
  w->RefreshWindow(mode);
  selectno(area);
}

bool windowappend(int mode, bool cont) {
  if (CBrowseWnd* b = curbrowse()) return b->AppendRow(true, mode, cont);
  if (CTextViewWnd* s = curscreen()) return s->AddRecordCmd(uint8_t(mode), uint8_t(cont));
  return false;
}

bool windowinquiry(int tag) {
  CTextScreenWnd* w = win.current;
  if (!w || w == win.main) return false;
  CBrowseWnd* b = curbrowse();
  auto query = [&](int8_t order) { return b ? b->BrowseQuery(order) : w->QueryByForm(order); };
  if (tag != -2) return query(int8_t(tag));
  // a first query on the whole screen, then the query keeping the order: a key left empty
  // goes on to it; only the end of the table or Esc gives up
  query(127);
  bool end = w->hastable() && areaselectalias(ctypetext(w->m_alias)) == 0 && cureof();
  if (end || keys.lastkey == GK_ESC) {
    keys.lastkey = GK_ESC;
    return false;
  }
  return query(-1);
}

bool windowdelete(bool confirm) {
  if (CBrowseWnd* b = curbrowse()) return b->DeleteRow(confirm);
  if (CTextViewWnd* s = curscreen()) return s->DeleteRecordCmd(confirm);
  return false;
}

bool screenedit(const char* name, int mode, bool* opened) {
  REQUESTSHELD held;
  int area = areanum();
  int32_t record = curaliastext()[0] ? int32_t(currecno()) : 0;
  uint8_t add = sysvar.add;
  sysvar.add = 0;
  CTextScreenWnd* before = win.current;
  auto* prev = dynamic_cast<CBrowseWnd*>(before);
  bool result = false, same = false;
  CTextViewWnd* w = nullptr;
  char buf[NAMEBUF] = {};
  std::strncpy(buf, name ? name : "", NAMEBUF - 1);
  bool open = scropen(buf, nullptr, record, false, nullptr, &w) == 0 && w;
  if (opened) *opened = open;
  if (open) {
    if (mode == 0) {
      errorstatus(0, MSG_ANYKEY, "");
      getkey(0);
      errorstatus(0, 0, nullptr);
    } else {
      std::string file = ctypetext(w->m_dataFile);
      bool own = !file.empty() && areaselectalias(file.c_str()) == 0;
      // a browse under it on the same table: its totals follow the edit
      same = own && prev && areanum() <= 50 && prev->selectown() && areanum() == arealookup(file.c_str());
      if (own) areaselectalias(file.c_str());
      if (same && !cureof()) prev->UpdateTotals(-1, -1, true);
      if (mode == 1) {
        result = w->ReadScreen(true, 0, 255);
      } else {
        result = w->AddRecordCmd(0, 0);
        if (mode >= 3)
          while (result && w->AddRecordCmd(0, 0)) {}
      }
      if (own) areaselectalias(file.c_str());
      if (same && !cureof()) prev->UpdateTotals(1, -1, true);
      if (result && mode > 1 && own) curgoto(w->m_openRecno);
    }
  }
  std::string key = std::string("SCR.") + buf;
  moduleclose(key.c_str(), 0, "");
  sysvar.add = add;
  if (same) {
    if (!result) {
      selectno(area);
      if (record > 0) curgoto(record);
    } else if (prev) {
      if (mode == 1) prev->DrawBrowseRow(0);
      else prev->FillBrowsePage(1);
      prev->DrawTotalsLine();
    }
  } else if (result && before && before != win.main) {
    before->RefreshWindow(0);
  }
  selectno(area);
  return result;
}

std::string dirpick(const char* mask) {
  REQUESTSHELD held;
  std::string m = mask ? mask : "";
  size_t a = m.find_first_not_of(' ');
  m = a == std::string::npos ? "" : rtrim(m.substr(a), " \r");
  std::vector<PFFOUND> files = m.empty() ? std::vector<PFFOUND>() : pffindfiles(m.c_str());
  if (files.empty()) {
    warnmsg(MSG_NOTFNDTEXT, m.c_str());
    return "";
  }
  std::string rows;
  for (const PFFOUND& f : files) {
    char line[600];
    std::time_t t = std::time_t(f.mtime);
    std::tm tm{};
    if (f.mtime > 0 && localtime_r(&t, &tm))
      std::snprintf(line, sizeof line, "%s\t%9lld\t%2d-%2d-%4d %2d:%2d\n", f.name.c_str(), (long long)f.size,
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
    else
      std::snprintf(line, sizeof line, "%s\t%9lld\t00-00-0000 00:00\n", f.name.c_str(), (long long)f.size);
    rows += line;
  }
  CBrowseWnd* w = nullptr;
  std::string result;
  if (tabopen("DIR", rows.c_str(), nullptr, 0, &w) != 0 || !w) return "";
  if (w->RunBrowse(-1, 0) != 0) {
    size_t line = size_t(w->m_first + w->m_cursor);
    std::string name = line < w->m_text.size() && !w->m_text[line].empty() ? w->m_text[line][0] : "";
    size_t cut = m.find_last_of("\\/:");
    result = rtrim((cut == std::string::npos ? "" : m.substr(0, cut + 1)) + name, " \r");
  }
  moduleclose("TAB.DIR", 0, "");
  return result;
}

std::string dictpick(bool readonly, const char* key) {
  std::string k = key ? key : "";
  std::string sw = readonly ? "000000" : "141000";
  if (!k.empty()) sw[5] = '1';
  int area = areanum();
  bool opened = false;
  if (!aliasarea("DICT")) {
    if (areaselect(0) != 0) return "";
    CTYPE path = resolvefile("DICT", "DBF", false);
    int rc = curuse(ctypetext(path));
    ctypefree(path);
    if (rc != 0) {
      selectno(area);
      return "";
    }
    dictrulesload("", false, "");
    opened = true;
  } else {
    areaselectalias("DICT");
  }
  if (k.empty() && modwin.dictrecord > 0) curgoto(modwin.dictrecord);
  else curgotop();
  std::string result = modulerun("DICT", k.c_str(), sysvar.genswt ? "TYPE" : "!TYPE", sw.c_str(), k.empty(),
                                 "DESCRIP", 0, false);
  if (areaselectalias("DICT") == 0) {
    modwin.dictrecord = int32_t(currecno());
    if (opened) curuse("");
  }
  selectno(area);
  return rtrim(result, " \r");
}

std::string pickitemtext() {
  REQUESTSHELD held;
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  std::string result;
  if (CBrowseWnd* b = curbrowse()) {
    int c = choosecolumn(*b, -1, 2);
    if (c >= 0 && size_t(c) < b->m_columns.size()) result = b->m_columns[size_t(c)].field;
  } else if (CTextViewWnd* s = curscreen()) {
    while (EditText(s, EDITLAYOUTVIEW, &s->m_items, false) == EDITITEM) {
      int row = EditItemAt(s, s->m_items);
      if (row < 0) continue;
      result = rtrim(arraysubtext(s->m_items, uint32_t(row), IC_NAME), " \r");
      break;
    }
    s->ShowItems(false);
  }
  win.switchpermit = permit;
  return result;
}

namespace {

constexpr int HELPAREA = 52;
constexpr uint32_t JUMPKEY = 4;   // the help key a jump row names

// SYSHLP.DBF open in its area: the help texts are its records, else the catalogue's.
bool syshelpopen() {
  int area = areanum();
  bool open = selectno(HELPAREA) == 0 && curaliastext()[0] != 0;
  selectno(area);
  return open;
}

// One help page on the current record of the help table (area 51 or 52): viewed, or edited
// while HLP_EDIT is on and then saved into the catalogue record. Its jump list (OBJ1) is the
// editor's layout: Enter on a jump leaves with the help key it names. The cursor starts at
// (line, col) and is left there. The key of the jump chosen, "" when none.
std::string helppage(bool catalogue, int& line, int& col) {
  std::string key = fieldbytes("MODULE");
  std::string text = fieldbytes("REMARK1");
  if (text.empty() && !sysvar.hlpedit) return "";
  ARRAY jumps;
  std::string obj = rtrim(fieldbytes("OBJ1"), " \r");
  while (!obj.empty() && obj.back() == '\n') obj.pop_back();
  rowssplit(obj.c_str(), jumps);
  std::snprintf(sysvar.gentitle, sizeof sysvar.gentitle, "%s",
                rtrim(key.size() > 4 ? key.substr(4, 16) : "", " \r").c_str());
  uint32_t record = currecno();
  int area = areanum();
  if (catalogue) helpgenkey = rtrim(key, " \r");
  CTextViewWnd* w = nullptr;
  char name[NAMEBUF] = "HLPGEN";
  if (scropen(name, text.c_str(), 0, false, nullptr, &w) != 0 || !w) {
    arrayfree(jumps);
    return "";
  }
  w->m_curLine = line;
  w->m_curCol = col;
  bool edit = sysvar.hlpedit != 0;
  ARRAY* layout = jumps.count > 0 ? &jumps : nullptr;
  int type = edit ? EDITTEXT : layout ? EDITLAYOUTVIEW : EDITVIEW;
  int code = 0;
  for (;;) {
    code = EditText(w, type, layout, false);
    if (!edit || code == EDITSAVE || !w->m_modified || suremsg(MSG_DROPEDITS, 0, "") == 1) break;
  }
  std::string next;
  if (code == EDITITEM && layout) {
    int row = EditItemAt(w, jumps);
    if (row >= 0) next = rtrim(arraysubtext(jumps, uint32_t(row), JUMPKEY), " \r");
  }
  line = w->m_curLine;
  col = w->m_curCol;
  if (edit && code == EDITSAVE && catalogue) {
    CTYPE lines;
    w->GetTextLines(lines);
    selectno(area);
    curgoto(int32_t(record));
    if (currlock(LOCKWAIT)) {
      curreplace("REMARK1", ctypetext(lines));
      CTYPE compiled;
      helpcompile(ctypetext(lines), compiled);
      curreplace("OBJ1", ctypetext(compiled));
      ctypefree(compiled);
      curunlock();
    }
    ctypefree(lines);
  }
  arrayfree(jumps);
  moduleclose("SCR.HLPGEN", 0, "");
  selectno(area);
  curgoto(int32_t(record));
  return next;
}

}  // namespace

void helplist(const char* key) {
  REQUESTSHELD held;
  std::string k = key ? key : "";
  int area = areanum();
  bool sys = syshelpopen();
  if (k == "ALLHLP") {
    char name[NAMEBUF] = "HLPLIST";
    MODSTATE st = modload(name, "TAB", MODMISS_QUIET);
    modrestore(st);
    // the list only over help texts that exist: SYSHLP.DBF's, else the catalogue's HLP. pages
    if (st.status == 0 && (sys || modfind("HLP.", 4))) {
      if (sys) {
        selectno(HELPAREA);
        if (modwin.helprecord > 0) curgoto(modwin.helprecord);
        else curgotop();
      }
      modulerun("HLPLIST", "HLP.", nullptr, "00000", sys, "HLP(SUBS(MODULE,5,16))", 0, false);
      if (sys && selectno(HELPAREA) == 0) modwin.helprecord = int32_t(currecno());
    }
    selectno(area);
    return;
  }
  char name[NAMEBUF] = {};
  std::strncpy(name, k.c_str(), NAMEBUF - 1);
  MODSTATE st = modload(name, "HLP", MODMISS_QUIET);
  bool found = false;
  if (sys) {
    selectno(HELPAREA);
    found = curseek(("HLP." + k).c_str()) == 0 && !cureof();
  } else {
    found = st.status == 0;
  }
  modwin.helplevels++;
  if (found) {
    // the page again after each jump it made, until no jump is chosen or Ctrl-W ends them all
    int pagearea = areanum();
    uint32_t record = currecno();
    int line = 0, col = 0;
    for (;;) {
      selectno(pagearea);
      curgoto(int32_t(record));
      std::string next = helppage(!sys, line, col);
      if (next.empty()) break;
      helplist(next.c_str());
      if (keys.lastkey == KEY_CTRLW) break;
    }
  }
  modwin.helplevels--;
  modrestore(st);
  selectno(area);
}

void windowhelp() {
  CTextScreenWnd* w = win.current;
  if (!w) return;
  if (w->m_itemHelp && *w->m_itemHelp) {
    // set aside while it runs: a help action calling HLP() itself gets the window's help
    const char* help = w->m_itemHelp;
    uint32_t id = w->frameid();
    w->m_itemHelp = nullptr;
    int32_t level = memvar.slots.nextfree;
    exprun(help, '&');
    membuffclear(level);
    if (CTextScreenWnd::fromplatform(id) == w) w->m_itemHelp = help;
    return;
  }
  std::string key = rtrim(ctypetext(w->m_helpKey), " \r");
  helplist(key.empty() ? "ALLHLP" : key.c_str());
}

// --- built-ins -------------------------------------------------------------------------------

namespace {

void moved(CTextScreenWnd* w) {
  if (w->m_statusBar) {
    w->m_statusBar->Layout();
    w->m_statusBar->OnPaint();
  }
  w->m_geometryChanged = 1;
}

void biboxmove() {
  if (CTextScreenWnd* w = win.current) {
    w->StartMove();
    moved(w);
  }
}

void biboxzoom() {
  if (CTextScreenWnd* w = win.current) {
    w->ToggleZoom();
    moved(w);
  }
}

void bitablock() {
  if (CBrowseWnd* b = curbrowse()) choosecolumn(*b, -1, 0);
}

void bitabfield() {
  REQUESTSHELD held;
  if (CBrowseWnd* b = curbrowse()) choosecolumn(*b, -1, 1);
}

void bitabcopy() {
  CBrowseWnd* b = curbrowse();
  if (!b) return;
  b->m_marked = b->m_dataMode == 0 ? b->cursorrecord() : b->m_first + b->m_cursor;
  b->DrawBrowseRow(0);
}

void biscrcopy() {
  CTextViewWnd* s = curscreen();
  if (s && s->hastable()) s->AddRecordCmd(2, 0);
}

void bitabline() {
  if (CBrowseWnd* b = curbrowse()) {
    b->DrawBrowseRow(1);
    b->RefreshLinks();
  }
}

void bitabright() {
  if (CBrowseWnd* b = curbrowse()) b->BrowseColumnRight(0);
}

void bitableft() {
  if (CBrowseWnd* b = curbrowse()) b->BrowseColumnLeft(0);
}

void binext() {
  if (CBrowseWnd* b = curbrowse()) b->BrowsePageDown();
  else if (CTextViewWnd* s = curscreen()) s->SkipNextRecord();
}

void biprevious() {
  if (CBrowseWnd* b = curbrowse()) b->BrowsePageUp();
  else if (CTextViewWnd* s = curscreen()) s->SkipPrevRecord();
}

// A pick from rows of text in a browse module without the line-number gutter: the first cell
// of the row picked (cursor row in *row), or "" after Esc.
std::string textpick(const char* module, const std::string& rows, int start, int32_t* row) {
  std::string seq = sysvar.seqhead;
  sysvar.seqhead[0] = 0;
  CBrowseWnd* w = nullptr;
  std::string result;
  bool picked = false;
  if (tabopen(module, rows.c_str(), nullptr, 0, &w) == 0 && w) {
    if (w->RunBrowse(start, 0) != 0) {
      size_t line = size_t(w->m_first + w->m_cursor);
      if (line < w->m_text.size() && !w->m_text[line].empty()) result = w->m_text[line][0];
      if (row) *row = int32_t(line);
      picked = true;
    }
    moduleclose((std::string("TAB.") + module).c_str(), 0, "");
  }
  std::snprintf(sysvar.seqhead, sizeof sysvar.seqhead, "%s", seq.c_str());
  if (!picked && row) *row = -1;
  return result;
}

void bihisttab() { resulttext(histpick().c_str()); }

void bicmpmsg() { compilemessages(); }

}  // namespace

void compilemessages() {
  modwin.gotoline = -1;
  std::string list = ctypetext(compilestate.log);
  if (list.empty()) return;
  int start = list == modwin.cmplist && modwin.cmprow >= 0 ? modwin.cmprow : 0;
  int32_t row = -1;
  std::string first = textpick("CMPMSG", list, start, &row);
  if (row >= 0) {
    modwin.gotoline = std::atoi(first.c_str()) - 1;
    modwin.cmprow = row;
    modwin.cmplist = list;
  }
  win.switchtarget = nullptr;
}

namespace {

void biscrview() {
  if (CTextViewWnd* s = curscreen()) EditText(s, EDITVIEW, nullptr, false);
}

// ACTIVE(key): that window current; without a key the escape window after Alt+F10, else the
// next open window while close requests are pending.
void biactive() {
  const char* key;
  if (!argstr(1, key, "")) return;
  constexpr int KEY_ALTF10 = -39;
  if (!*key && win.escape && keys.lastkey == KEY_ALTF10) win.switchtarget = win.escape;
  else modulewinselect(key);
}

// MENUTO(name, refresh, number): the window's result.
void bimenuto() {
  const char* key;
  int32_t refresh = 0, number = 0;
  if (!argstr(1, key, "") || !argint(2, refresh, 0) || !argint(3, number, 0)) return;
  int r = menutorun(key, number);
  if (refresh == 1 && win.current) win.current->RefreshWindow(0);
  resultnum(r);
}

void bimessageto() {
  int32_t number = 0;
  if (!argint(1, number, 0)) return;
  messagetorun(number);
}

// MSR(name): runs the screen module as the current window and closes it.
void bimsr() {
  const char* name;
  if (!argstr(1, name)) return;
  char buf[NAMEBUF] = {};
  std::strncpy(buf, name, NAMEBUF - 1);
  if (scropen(buf, nullptr, 0, false, nullptr) != 0) return;
  menutorun(nullptr, 0);
  moduleclose((std::string("SCR.") + buf).c_str(), 0, "");
}

bool flagtrue(const char* f) { return f[0] == 'T' || f[0] == 't'; }

// REFLASH(name, flag): without arguments a browse refreshes with "T".
void bireflash() {
  const char *key, *flag;
  if (!argstr(1, key, "") || !argstr(2, flag, "")) return;
  bool t = flagtrue(flag) || (argtype(1) == 'U' && curbrowse());
  modulewinrefresh(key, t ? 1 : 0);
}

void biadd() {
  const char *mode, *cont;
  if (!argstr(1, mode, "F") || !argstr(2, cont, "F")) return;
  resultlog(windowappend(flagtrue(mode) ? 1 : 0, flagtrue(cont)));
}

// INQUIRY(tag): a tag name is taken as its order number on the window's table.
void biinquiry() {
  int32_t tag = 126;
  if (argtype(1) == 'C') {
    const char* name;
    if (!argstr(1, name)) return;
    CTextScreenWnd* w = win.current;
    int area = areanum();
    int order = 0;
    if (w && w->hastable() && areaselectalias(ctypetext(w->m_alias)) == 0) {
      order = curordernum();
      curordertag(name);
      tag = curordernum();
    }
    bool found = windowinquiry(tag);
    if (w && w->hastable() && areaselectalias(ctypetext(w->m_alias)) == 0) curorderset(order);
    selectno(area);
    resultlog(found);
    return;
  }
  if (!argint(1, tag, 126)) return;
  resultlog(windowinquiry(tag));
}

void bierase() {
  const char* confirm;
  if (!argstr(1, confirm, "T")) return;
  resultlog(windowdelete(flagtrue(confirm)));
}

void biscredt() {
  const char* name;
  int32_t mode = 1;
  if (!argstr(1, name, "") || !argint(2, mode, 1)) return;
  resultlog(screenedit(name, mode));
}

void bidir() {
  const char* mask;
  if (!argstr(1, mask, "*.*")) return;
  resulttext(dirpick(mask).c_str());
}

// HLP(key): the help of the key, or the current window's help.
void bihlp() {
  const char* key;
  if (!argstr(1, key, "")) return;
  if (*key) helplist(key);
  else windowhelp();
}

void bidict() {
  const char *key, *editable;
  if (!argstr(1, key, "") || !argstr(2, editable, "T")) return;
  resulttext(dictpick(!(flagtrue(editable) && win.inputcontext != 3), key).c_str());
}

}  // namespace

std::string histpick() { return rtrim(textpick("GETHIST", app.history, -1, nullptr), " \r"); }

namespace {

// GETTAB over a browse module that stores no columns: the current browse window's own, each a
// column row with its title and picture as they were shown; a column that shows no field has no
// text to give and is left out.
bool wincolumns(std::string& rows) {
  CBrowseWnd* b = curbrowse();
  if (!b) return false;
  rows.clear();
  for (const BRCOLUMN& c : b->m_columns)
    if (!c.field.empty())
      rows += std::string{c.kind, '\t', c.totalkind, '\t'} + textliteral(c.headtext) + '\t' + std::to_string(c.width) +
              '\t' + c.field + '\t' + textliteral(c.pictext) + '\n';
  return true;
}

// GETSCR over a screen module that stores no lines or items: the current form's own lines, its
// items that show a value now (no text marks, passwords or controls) as item rows with their
// pictures as shown, and its table's alias.
bool winform(std::string& lines, std::string& items, std::string& alias) {
  CTextViewWnd* s = curscreen();
  if (!s) return false;
  lines.clear();
  items.clear();
  for (uint32_t i = 0; i < s->m_lines.count; i++) lines += std::string(arraytext(s->m_lines, i)) + '\n';
  int area = areanum();
  if (s->hastable() && aliasarea(ctypetext(s->m_alias))) areaselectalias(ctypetext(s->m_alias));
  for (int i = 0; i < int(s->m_items.count); i++) {
    char kind = itemkind(s->m_items, i);
    if (kind == '*' || kind == '2' || *itemcell(s->m_items, i, IC_CTLKIND) || !itemcond(s->m_items, i, IC_SHOW))
      continue;
    std::string name = itemtrim(itemcell(s->m_items, i, IC_NAME));
    if (name.empty()) continue;
    for (uint32_t c : {IC_KIND, IC_ROW, IC_COL, IC_WIDTH}) items += itemtrim(itemcell(s->m_items, i, c)) + '\t';
    items += name + '\t' + textliteral(itemeval(s->m_items, i, IC_PICTURE)) + '\n';
  }
  selectno(area);
  alias = ctypetext(s->m_alias);
  return true;
}

}  // namespace

void modwinInstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"BOXMOVE", biboxmove},   {"BOXZOOM", biboxzoom},     {"TABLOCK", bitablock},
              {"TABFIELD", bitabfield}, {"TABCOPY", bitabcopy},     {"SCRCOPY", biscrcopy},
              {"TABLINE", bitabline},   {"TABRIGHT", bitabright},   {"TABLEFT", bitableft},
              {"NEXT", binext},         {"PREVIOUS", biprevious},   {"HISTTAB", bihisttab},
              {"CMPMSG", bicmpmsg},     {"SCRVIEW", biscrview},     {"ACTIVE", biactive},
              {"MENUTO", bimenuto},     {"MESSAGETO", bimessageto}, {"MSR", bimsr},
              {"REFLASH", bireflash},   {"ADD", biadd},             {"INQUIRY", biinquiry},
              {"ERASE", bierase},       {"SCREDT", biscredt},       {"DIR", bidir},
              {"DICT", bidict},         {"HLP", bihlp}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
  biseam.wincolumns = wincolumns;
  biseam.winform = winform;
}
