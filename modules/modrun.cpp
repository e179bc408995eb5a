// The module runner: opening SCR. and TAB. modules from their catalogue records, remembered
// layouts, the close hook of the open-module registry, picks, and the built-ins over them.
#include "modules/modrun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "console/getedit.h"
#include "console/getread.h"
#include "console/keys.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "langcore/big5text.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/bi/bi_log.h"
#include "lang/bi/bi_sys.h"
#include "lang/defbrowse.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modwin.h"
#include "modules/pickers.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"
#include "platform/pui.h"

std::string helpgenkey;

namespace {

constexpr int NAMEBUF = 17;
constexpr int KEY_CTRLW = 23;

std::string trimmed(std::string s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

int catnum(const char* name) {
  std::string t = trimmed(fieldbytes(name));
  return t.empty() ? 0 : std::atoi(t.c_str());
}

// Positions from..to (1-based, inclusive) of a text; positions past its end read as blank.
std::string piece(const std::string& s, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i <= to; i++) out.push_back(i - 1 < s.size() ? s[i - 1] : ' ');
  return out;
}

// A switch text given by the program laid over the default digit by digit; a non-digit keeps
// the default's digit.
std::string overlay(const char* dflt, const char* given) {
  std::string out = dflt;
  for (size_t i = 0; given && given[i] && i < out.size(); i++)
    if (given[i] >= '0' && given[i] <= '9') out[i] = given[i];
  return out;
}

// 0 no menu, 2 a menu with a second level (a line of level 2 anywhere), else 1.
int menukindof(const std::string& text) {
  if (text.empty()) return 0;
  return text.find("\n2") != std::string::npos ? 2 : 1;
}

// The window of entry i of the open-module lists; null for a module of another kind.
CTextScreenWnd* windowat(uint32_t i) {
  if (i >= memvar.modobjects.count || i >= memvar.modnames.count) return nullptr;
  const char* key = arraytext(memvar.modnames, i);
  if (std::strncmp(key, "TAB.", 4) != 0 && std::strncmp(key, "SCR.", 4) != 0) return nullptr;
  return static_cast<CTextScreenWnd*>(const_cast<void*>(arrayelem(memvar.modobjects, i)));
}

// Removes w from o's linked windows (held by frame id); false when it was not there.
bool detailremove(CTextScreenWnd* o, CTextScreenWnd* w) {
  for (uint32_t j = 0; j < o->m_details.count; j++)
    if (uint32_t(arrayint(o->m_details, j)) == w->frameid()) {
      arraydelete(o->m_details, j, 1);
      return true;
    }
  return false;
}

int clip(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

bool modulelayout(const char* key, SCREENREGION& r, int32_t* start) {
  uint32_t i = arrayfind(memvar.layoutkeys, key, 0, true);
  if (i >= memvar.layoutkeys.count || i >= memvar.layouts.count ||
      arraytype(memvar.layouts, i) != 'A')
    return false;
  const ARRAY& row = arraynest(memvar.layouts, i);
  auto num = [&](uint32_t j) { return j < row.count ? arrayint(row, j) : 0; };
  r.top = int16_t(num(0));
  r.left = int16_t(num(1));
  r.bottom = int16_t(num(2));
  r.right = int16_t(num(3));
  r.x = int16_t(num(5));
  r.y = int16_t(num(6));
  r.width = int16_t(num(7));
  r.height = int16_t(num(8));
  ctypeset(r.text, 9 < row.count ? arraytext(row, 9) : "");
  if (start) *start = num(4);
  return true;
}

namespace {

// The window settings of a module's catalogue record (the current record of area 51), read
// before the caller's area comes back; blank for a layout template without a record.
struct MODWINSET {
  bool found = false;
  uint8_t templatekind = 0;   // 0 module, 1 definition, 2 count, 4 layout template
  std::string menu;
  int style = 1, no6 = 0, no7 = 0, no8 = 0, no11 = 0, no12 = 0, no14 = 0, no15 = 0, no16 = 0,
      no17 = 0, swt2 = 0, swt3 = 0;
  std::string name1;
  SCREENREGION region;
  int32_t remembered = 0;
  bool known = false;         // the layout came from the remembered layouts
  MODWINSET() { scrregioninit(region); }
  ~MODWINSET() { scrregionfree(region); }
  MODWINSET(const MODWINSET&) = delete;
  MODWINSET& operator=(const MODWINSET&) = delete;
};

// The cell rectangle of the current catalogue record (NO1-NO4).
void cellrect(SCREENREGION& r) {
  r.top = int16_t(clip(catnum("NO1"), -1, 999));
  r.left = int16_t(clip(catnum("NO2"), -1, 999));
  r.bottom = int16_t(clip(catnum("NO3"), -1, 999));
  r.right = int16_t(clip(catnum("NO4"), -1, 999));
}

void readwinset(MODWINSET& m, const std::string& key) {
  if (m.found) {
    m.style = clip(catnum("NO5"), 0, 6);
    m.no6 = catnum("NO6"), m.no7 = catnum("NO7"), m.no8 = catnum("NO8");
    m.no11 = catnum("NO11"), m.no12 = catnum("NO12"), m.no14 = catnum("NO14");
    m.no15 = catnum("NO15"), m.no16 = catnum("NO16"), m.no17 = catnum("NO17");
    std::string t = trimmed(fieldbytes("SWT2"));
    m.swt2 = t.empty() ? 0 : clip(t[0] - '0', 0, 9);
    t = trimmed(fieldbytes("SWT3"));
    m.swt3 = t.empty() ? 0 : clip(t[0] - '0', 0, 9);
    m.name1 = trimmed(fieldbytes("NAME1"));
  }
  // template windows of kinds 1 to 3 neither use nor store a layout
  m.known = (m.templatekind == 0 || m.templatekind == 4) && modulelayout(key.c_str(), m.region, &m.remembered);
  if (!m.known && m.found) {
    cellrect(m.region);
    m.region.x = int16_t(clip(catnum("NO21"), 0, 30000));
    m.region.y = int16_t(clip(catnum("NO22"), 0, 30000));
    m.region.width = int16_t(clip(catnum("NO23"), 0, 30000));
    m.region.height = int16_t(clip(catnum("NO24"), 0, 30000));
    ctypeset(m.region.text, fieldbytes("REMARK4").c_str());
  }
}

// A layout template text read at its fixed positions; without a remembered layout the window
// goes below and right of the caller's area. The size at 76-78, or -1 when the layout was
// remembered.
int templateread(MODWINSET& m, const std::string& t, std::string& caption, std::string& datafile,
                 std::string& items) {
  caption = trimmed(piece(t, 16, 75));
  datafile = trimmed(piece(t, 8, 15));
  items = t.size() > 78 ? t.substr(78) : "";
  if (m.known) return -1;
  int area = areanum();
  m.region.top = int16_t(std::min(area, 10));
  m.region.left = int16_t(std::min(2 * area, 20));
  m.region.bottom = int16_t(999);
  m.region.right = int16_t(999);
  return clip(std::atoi(piece(t, 76, 78).c_str()), 0, 999);
}

// Opens the window's frame in the cell rectangle (kept inside the main window's view, whatever
// the record says) with the record's settings, and takes its pixel placement and help key.
void openframe(CTextScreenWnd* w, const MODWINSET& m, const std::string& caption, int menukind) {
  int maxrow = win.main ? win.main->m_viewBottom : 24, maxcol = win.main ? win.main->m_viewRight : 79;
  const SCREENREGION& r = m.region;
  int top = clip(r.top, 0, maxrow), left = clip(r.left, 0, maxcol);
  int bottom = clip(r.bottom, 0, maxrow), right = clip(r.right, 0, maxcol);
  w->m_templateKind = m.templatekind == 4 ? 0 : m.templatekind;
  w->OpenWindow(top, left, bottom, right, uint8_t(m.style), uint8_t(clip(m.no6, 0, 255)), m.menu.c_str(),
                uint8_t(clip(m.no7, 0, 255)), uint8_t(menukind), uint8_t(clip(m.no8, 0, 255)),
                caption.c_str(), uint8_t(m.swt2), uint8_t(m.no14 != 0), uint8_t(m.no15 != 0),
                uint8_t(clip(m.no16, 0, 255)), ctypetext(r.text));
  if (r.width > 0 && r.height > 0) {
    w->m_posX = r.x;
    w->m_posY = r.y;
    w->m_pixWidth = r.width;
    w->m_pixHeight = r.height;
    w->m_placeKnown = 1;
  }
  ctypeset(w->m_helpKey, m.name1.c_str());
}

// The caption: NAME evaluated as a text expression with "&" macros (quietly for templates).
std::string captionof(const std::string& title, bool quiet) {
  if (title.empty()) return "";
  uint8_t shown = lang.errordisplay;
  if (quiet) lang.errordisplay = 0;
  std::string c = evaltext(title.c_str(), '&');
  lang.errordisplay = shown;
  return c;
}

}  // namespace

int tabopen(const char* name, const char* datatext, const char* switches, int32_t start,
            CBrowseWnd** opened) {
  if (opened) *opened = nullptr;
  std::string data = datatext ? datatext : "";
  MODWINSET m;
  m.templatekind = data.rfind("TABDEF", 0) == 0 ? 1 : data.rfind("TABCNT", 0) == 0 ? 2
                 : data.rfind("TABBRW", 0) == 0 ? 4 : 0;
  bool layouttext = m.templatekind == 4;
  char buf[NAMEBUF] = {};
  std::strncpy(buf, name ? name : "", NAMEBUF - 1);
  MODSTATE st = modload(buf, "TAB", layouttext ? MODMISS_QUIET : MODMISS_REPORT);
  m.found = st.status == 0;
  if (!m.found && !layouttext) {
    modrestore(st);
    return st.status;
  }
  if (m.templatekind == 1 || m.templatekind == 2) data.clear();
  uint8_t shown = lang.errordisplay;
  if (m.templatekind == 1) lang.errordisplay = 0;   // the definition template opens quietly
  std::string key = std::string("TAB.") + buf;
  std::string sw = switches ? switches : "";
  if (m.found && !(sw.size() >= 7 && sw[6] == '0')) m.menu = fieldbytes("REMARK2");
  readwinset(m, key);
  if (layouttext && (logarealetter[0] || std::string(sysvar.logalias).find_first_not_of(' ') != std::string::npos)) {
    // a browse of the change log: apply again or undo the change of the cursor row
    std::string t = msgtext(MSG_LOGMENU);
    size_t comma = t.find(',');
    m.menu = "1\t" + t.substr(0, comma) + "\t\t\tSETLOG(7)\t\t\t\r\n1\t" +
             (comma == std::string::npos ? "" : t.substr(comma + 1)) + "\t\t\tSETLOG(8)\t\t\t\r\n";
    m.no7 = 1;
  }
  std::string caption, datafile, items, frozen;
  if (layouttext) {
    int width = templateread(m, data, caption, datafile, items);
    if (width >= 0) m.region.right = int16_t(m.region.left + width + 2);
  } else {
    datafile = trimmed(fieldbytes("SIGN2"));
    upperbig5(datafile.data());
    items = fieldbytes("OBJ1");
    caption = captionof(trimmed(fieldbytes("NAME")), m.templatekind != 0);
    if (caption.empty() && m.templatekind == 0) caption = buf;   // untitled: its name
    frozen = trimmed(fieldbytes("SIGN3"));
  }
  std::string title = layouttext ? "" : trimmed(fieldbytes("NAME"));
  if (start == 0) start = m.remembered;
  if (m.found && datafile == "SYSTEM" && start == 0) start = int32_t(currecno());
  modrestore(st);

  auto* w = new CBrowseWnd;
  openframe(w, m, caption, menukindof(m.menu) + (m.templatekind == 1 || m.templatekind == 2 ? 3 : 0));
  ctypeset(w->m_dataFile, datafile.c_str());
  ctypeset(w->m_titleExpr, title.c_str());
  moduleregister(key.c_str(), w);
  std::string browsedata = !datafile.empty() ? datafile : layouttext ? std::string() : data;
  w->BrowseOpen(items.c_str(), clip(m.no12, 0, 255), clip(m.no11, 0, 255), browsedata.c_str(),
                switches, frozen.c_str(), start);
  lang.errordisplay = shown;
  if (opened) *opened = w;
  return 0;
}

int scropen(const char* name, const char* text, int32_t start, bool uitemplate, const char* layouttext,
            CTextViewWnd** opened) {
  if (opened) *opened = nullptr;
  char buf[NAMEBUF] = {};
  std::strncpy(buf, name ? name : "", NAMEBUF - 1);
  std::string given = text ? text : "";
  std::string layout = layouttext ? layouttext : "";
  MODWINSET m;
  m.templatekind = given == "SCRDEF" ? 1 : given == "SCRCNT" ? 2 : !layout.empty() ? 4 : 0;
  MODSTATE st = modload(buf, "SCR", m.templatekind == 4 ? MODMISS_QUIET : MODMISS_REPORT);
  m.found = st.status == 0;
  if (!m.found && m.templatekind != 4) {
    modrestore(st);
    return st.status;
  }
  if (strcasecmp(buf, "GETUSER") == 0) win.loginscreen = 1;
  std::string key = std::string("SCR.") + buf;
  bool definition = m.templatekind == 1 || m.templatekind == 2;
  if (m.found && !(m.templatekind == 1 && catnum("NO7") == 0)) m.menu = fieldbytes("REMARK2");
  readwinset(m, key);
  if (strcasecmp(buf, "HLPGEN") == 0 && helpgenkey.size() > 4) {
    // the help page's own rectangle, when its record gives one
    char help[NAMEBUF] = {};
    std::strncpy(help, helpgenkey.c_str() + 4, NAMEBUF - 1);
    MODSTATE h = modload(help, "HLP", MODMISS_QUIET);
    if (h.status == 0 && catnum("NO3") != 0 && catnum("NO4") != 0) cellrect(m.region);
    modrestore(h);
  }
  std::string caption, datafile, lines, items, title, back;
  if (m.templatekind == 4) {
    int rows = templateread(m, layout, caption, datafile, items);
    if (rows >= 0) m.region.bottom = int16_t(m.region.top + rows + 3);
  } else {
    datafile = trimmed(fieldbytes("SIGN2"));
    title = trimmed(fieldbytes("NAME"));
    caption = captionof(title, definition);
    if (caption.empty() && m.templatekind == 0) caption = buf;   // untitled: its name
    if (!definition) items = fieldbytes("OBJ1");
  }
  lines = !given.empty() && !definition ? given : m.found ? fieldbytes("REMARK1") : "";
  back = m.found ? trimmed(fieldbytes("SIGN5")) : "";
  if (start == 0) start = m.remembered;
  if (uitemplate) {   // the menu of the template record, the catalogue put back
    char ui[NAMEBUF] = "UI_TEMPLATE";
    MODSTATE u = modload(ui, "SCR", MODMISS_QUIET);
    m.menu = u.status == 0 ? fieldbytes("REMARK2") : "";
    modrestore(u);
  }
  modrestore(st);

  uint8_t shown = lang.errordisplay;
  if (m.templatekind) lang.errordisplay = 0;
  auto* w = new CTextViewWnd;
  openframe(w, m, caption, menukindof(m.menu) + (definition ? 3 : 0));
  lang.errordisplay = shown;
  ctypeset(w->m_dataFile, datafile.c_str());
  ctypeset(w->m_titleExpr, title.c_str());
  if (strcasecmp(buf, "CALENDAR") == 0) w->setviewkind(2);
  // -1: the data file's current record
  if (start < 0) {
    int area = areanum();
    start = !datafile.empty() && areaselectalias(datafile.c_str()) == 0 ? int32_t(currecno()) : 0;
    selectno(area);
  }
  moduleregister(key.c_str(), w);
  CTYPE t, it;
  ctypeset(t, lines.c_str());
  ctypeset(it, items.c_str());
  w->CreateTextView(t, clip(m.no11, 0, 255), items.empty() ? nullptr : &it, 512, clip(m.no12, 0, 255),
                    datafile.c_str(), start, back.c_str(), uint8_t(clip(m.no17, 0, 255)));
  ctypefree(it);
  if (m.swt3 == 2) w->m_scrollKeys = 0;
  if (w->m_items.count) w->ShowItems(false);   // the record it opened on
  if (opened) *opened = w;
  return 0;
}

void modulewinclose(const char* key, uint32_t index) {
  CTextScreenWnd* w = windowat(index);
  if (!w) return;
  if (w->m_templateKind == 0) {
    uint32_t at = arrayfind(memvar.layoutkeys, key, 0, true);
    if (at >= memvar.layoutkeys.count) arraysetstr(memvar.layoutkeys, key, at);
    SCREENREGION r = w->SaveScreenRegion();
    int32_t start = 0;
    std::string file = ctypetext(w->m_dataFile);
    if (!file.empty() && file != "SYSTEM") {
      if (auto* b = dynamic_cast<CBrowseWnd*>(w)) start = b->m_rows.empty() ? 0 : int32_t(b->m_rows[0]);
      else start = w->m_openRecno;
    }
    int32_t values[9] = {r.top, r.left, r.bottom, r.right, start, r.x, r.y, r.width, r.height};
    ARRAY& row = arraynest(memvar.layouts, at);
    for (uint32_t j = 0; j < 9; j++) arraysetint(row, values[j], j);
    CTYPE font = logfonttext(w->m_logFont, false);
    arraysetstr(row, ctypetext(font), 9);
    ctypefree(font);
    scrregionfree(r);
  }
  modulewinunlink(w);
  delete w;
}

void modulewinunlink(CTextScreenWnd* w) {
  for (uint32_t i = 0; i < memvar.modobjects.count; i++) {   // no linked window points at it
    CTextScreenWnd* o = windowat(i);
    if (!o || o == w) continue;
    if (auto* b = dynamic_cast<CBrowseWnd*>(o)) {
      std::erase(b->m_links, w);
      std::erase_if(b->m_totalTargets, [w](CBrowseWnd* t) { return static_cast<CTextScreenWnd*>(t) == w; });
    }
    detailremove(o, w);
  }
}

namespace {

// The first entry of the open-module lists with the key; -1 when none.
int32_t modulefirst(const char* key) {
  for (uint32_t i = 0; i < memvar.modnames.count; i++)
    if (std::strcmp(arraytext(memvar.modnames, i), key) == 0) return int32_t(i);
  return -1;
}

// The key expression of the data file's current order (the file selected); "" without one.
std::string orderkey(const std::string& datafile) {
  if (areaselectalias(datafile.c_str()) != 0 || curordernum() <= 0) return "";
  CTYPE tag = curtagexpr(0);
  std::string t = ctypetext(tag);
  ctypefree(tag);
  return t;
}

// A data file that the pick does not scope: a text file of rows, or the catalogue by name.
bool scopeless(const std::string& file) {
  return file == "=>SYSTEM" || (file.size() >= 4 && file.compare(file.size() - 4, 4, ".TXT") == 0);
}

// One pick's run (modulerun): what it found, chose and keeps to put back at its end.
struct PICK {
  bool screen = false;
  uint8_t requests = 0, permit = 0;   // the window flags, cleared while it runs
  int area = 0;
  // the caller's own scope, put back at the end (the data file's is saved apart)
  bool callerscoped = false;
  std::string callertop, callerbot;
  char buf[NAMEBUF] = {};
  std::string modkey, key, datafile, sw, expr;
  CTextScreenWnd* reused = nullptr;   // an open BROWSE* or EDIT* window run again
  bool inget = false;                 // a lookup run by a GET item
  uint8_t editget = 0;
  bool asked = false;                 // a "?" typed in the GET asked for the window
  int kind = 1;   // 0 the start expression runs on Enter; 1 the result by it or the key; 2 marks
  bool hasfile = false;
  std::string savedfilter, savedtop, savedbot;
  int savedorder = 0;
};

// The window flags the pick cleared put back.
void pickdone(const PICK& p) {
  win.closerequests = p.requests;
  win.switchpermit = p.permit;
}

// The module loaded for its data file (or the open window's): false when it cannot run (or the
// generator's picks run quietly with error display off).
bool pickload(PICK& p, const char* name) {
  const char* kindname = p.screen ? "SCR" : "TAB";
  std::strncpy(p.buf, name ? name : "", NAMEBUF - 1);
  MODSTATE st = modload(p.buf, kindname, MODMISS_REPORT);
  if (st.status != 0 || (sysvar.genswt && !lang.errordisplay)) {
    modrestore(st);
    return false;
  }
  p.modkey = std::string(kindname) + "." + p.buf;
  // BROWSE* browses and EDIT* screens that are open are run again in their window
  bool reusable = p.screen ? std::strncmp(p.buf, "EDIT", 4) == 0 : std::strncmp(p.buf, "BROWSE", 6) == 0;
  int32_t open = reusable ? modulefirst(p.modkey.c_str()) : -1;
  p.reused = open >= 0 ? windowat(uint32_t(open)) : nullptr;
  p.datafile = p.reused ? ctypetext(p.reused->m_dataFile) : trimmed(fieldbytes("SIGN2"));
  upperbig5(p.datafile.data());
  modrestore(st);
  if (p.datafile == "SYSHLP" && !aliasarea("SYSHLP")) p.datafile = "SYSTEM";
  selectno(p.area);
  return true;
}

// The last n characters of the key (n the GET's width) edited in place: the code editfield
// ended with, the text typed into typed.
int getedit(const std::string& k, size_t n, std::string& typed) {
  CTYPE text;
  ctypeset(text, k.substr(k.size() - n).c_str());
  int code = 0;
  if (k.find('?', k.size() - n) == std::string::npos && win.current) {
    errorstatus(0, MSG_TYPEVALUE, "");
    do {
      code = editfield(win.current->m_cursorRow, win.current->m_cursorCol, text,
                       ctypetext(win.getpicture), 0, win.current->m_viewBottom);
    } while (code == 255);
    errorstatus(0, 0, nullptr);
  }
  typed = ctypetext(text);
  ctypefree(text);
  return code;
}

// The typed key sought under prefix in the data file (the filter holding); a key not found is
// appended when the switches allow and the user agrees, else a beep and the GET again.
void getseek(const PICK& p, const std::string& key, bool blank, const char* filter) {
  if (p.datafile.empty() || areaselectalias(p.datafile.c_str()) != 0) return;
  bool found = curseek(key.c_str()) == 0 && !cureof() && lasterror == 0;
  if (found && filter && *filter && !blank && evallogical(filter, '&') != 'T') found = false;
  if (found || blank) return;
  if (p.sw.size() > 0 && p.sw[0] == '1' && suremsg(MSG_MODCREATE, 0, key.c_str()) == 1)
    appendbykey(key.c_str());
  else
    pfbeep(), sysvar.repeat = 1;
}

// A lookup run by a GET item: the last n characters of the key are edited in place and sought
// under the rest; only a "?" in them (or a double click) opens the window. True with the answer
// in typed when the window is not to open.
bool getlookup(PICK& p, const char* filter, std::string& typed) {
  sysvar.editget = 1;
  size_t n = win.getwidth;
  std::string& k = p.key;
  if (k.empty() || n == 0 || k.size() < n) return false;
  std::string prefix = k.substr(0, k.size() - n);
  int code = getedit(k, n, typed);
  if (typed.find('?') == std::string::npos && code != 10) {
    if (code != 6) getseek(p, prefix + typed, typed.find_first_not_of(' ') == std::string::npos, filter);
    selectno(p.area);
    return true;
  }
  p.asked = typed.find('?') != std::string::npos;
  typed = code == 10 ? "" : typed.substr(0, typed.find('?'));
  k = prefix + typed;
  return false;
}

// What the pick answers: 0 when the start expression is a call of the system's own (it runs on
// each Enter), 2 for a browse that marks records, else 1.
int pickkind(const PICK& p) {
  int kind = 1;
  const std::string& expr = p.expr;
  if (!expr.empty()) {
    std::string head = expr.substr(0, expr.find('(') == std::string::npos ? expr.size() : expr.find('(') + 1);
    upperbig5(head.data());
    if (head.back() == '(' &&
        std::string("INTP(GEN(HLP(MODCOPY(MODCOPY1(MODINT(MODLIST(MODMAP(").find(head) != std::string::npos)
      kind = 0;
  }
  if (!p.screen && p.sw.size() > 1 && p.sw[1] == '3') kind = 2;
  return kind;
}

// The data file's order, filter and scope saved, then its scope set to the key and its filter
// to filter: the record the window starts at (0 without a data file).
int32_t pickscope(PICK& p, const char* filter, bool keeprecord) {
  p.hasfile = !p.datafile.empty() && !scopeless(p.datafile) && areaselectalias(p.datafile.c_str()) == 0;
  if (!p.hasfile) return 0;
  p.savedorder = curordernum();
  p.savedfilter = curfiltertext();
  p.savedtop = curscopetop();
  p.savedbot = curscopebot();
  int32_t kept = int32_t(currecno());
  if (!p.key.empty()) curscope(p.key.c_str(), p.key.c_str());
  if (filter && *filter) curfilter(filter);
  if (!keeprecord) curgotop();
  else curgoto(kept);   // setting the scope or the filter moved it
  return int32_t(currecno());
}

// The window to run: the open one made current, or the module opened at record start.
CTextScreenWnd* pickwindow(PICK& p, int32_t start, const char* switches) {
  if (CTextScreenWnd* w = p.reused) {
    w->m_savedRecno = int32_t(currecno());
    w->MakeCurrent(false);
    if (p.screen) w->ShowItems(false);
    return w;
  }
  if (p.screen) {
    CTextViewWnd* v = nullptr;
    return scropen(p.buf, nullptr, start, true, nullptr, &v) == 0 ? v : nullptr;
  }
  CBrowseWnd* b = nullptr;
  return tabopen(p.buf, p.key.c_str(), switches, start, &b) == 0 ? b : nullptr;
}

// The window run until the user picks or leaves: true when left with Esc.
bool pickrun(const PICK& p, CTextScreenWnd* w) {
  bool esc;
  if (auto* b = dynamic_cast<CBrowseWnd*>(w)) {
    b->m_lookupRun = true;
    int r = 0;
    for (;;) {
      r = b->RunBrowse(-1, 0);
      if (r == 0 || p.kind != 0) break;
      int32_t level = memvar.slots.nextfree;
      exprun(p.expr.c_str(), '&');
      membuffclear(level);
      b->DrawBrowseRow(0);
    }
    b->m_lookupRun = false;
    esc = r == 0;
  } else {
    int r = w->RunWindow(0);
    if (p.inget && r == 0 && keys.lastkey == KEY_CTRLW) keys.lastkey = 0;
    esc = keys.lastkey == GK_ESC;
  }
  // a multiple selection inside GET editing answers what was marked however it ended
  if (p.inget && p.kind == 2 && (esc || keys.lastkey == KEY_CTRLW)) keys.lastkey = 0, esc = false;
  return esc;
}

// Each marked record's start expression, else its key in the current order, joined by commas.
std::string pickmarks(const PICK& p, CTextScreenWnd* w) {
  std::string each = !p.expr.empty() ? p.expr : p.hasfile ? orderkey(p.datafile) : "";
  if (each.empty()) each = "RECNO()";
  std::string result;
  std::string sel = static_cast<CBrowseWnd*>(w)->m_selection;
  for (size_t at = 0; at + 7 <= sel.size(); at += 7) {
    curgoto(std::atoi(sel.substr(at, 6).c_str()));
    if (!result.empty()) result += ",";
    result += evaltext(each.c_str(), '&');
  }
  return result;
}

// What a pick that was not left with Esc answers.
std::string pickanswer(const PICK& p, CTextScreenWnd* w) {
  if (!p.expr.empty() && p.kind == 1) return evaltext(p.expr.c_str(), '&');
  if (p.kind == 2) return pickmarks(p, w);
  if (p.kind == 0) return p.key;
  if (std::string tag = p.hasfile ? orderkey(p.datafile) : ""; !tag.empty()) {
    std::string v = evaltext(tag.c_str(), '&');
    int n = win.getwidth;
    if (n > 0) v = n >= int(v.size()) ? v : v.substr(v.size() - size_t(n));
    return v;
  }
  return p.hasfile ? "" : p.key;
}

// The data file's order, scope and filter put back, on the record picked.
void pickunscope(const PICK& p) {
  if (!p.hasfile || areaselectalias(p.datafile.c_str()) != 0) return;
  uint32_t picked = currecno();
  if (curordernum() != p.savedorder) curorderset(p.savedorder);
  curscope(p.savedtop.c_str(), p.savedbot.c_str());
  curfilter(p.savedfilter.c_str());
  curgoto(int32_t(picked));
}

}  // namespace

std::string modulerun(const char* name, const char* key, const char* filter, const char* switches,
                      bool keeprecord, const char* startexpr, int keygroup, bool screen) {
  PICK p;
  p.screen = screen;
  p.requests = win.closerequests, p.permit = win.switchpermit;
  win.closerequests = 0;
  win.switchpermit = 0;
  p.area = areanum();
  p.callerscoped = curaliastext()[0] != 0;
  if (p.callerscoped) p.callertop = curscopetop(), p.callerbot = curscopebot();
  if (!pickload(p, name)) {
    pickdone(p);
    return "";
  }
  p.editget = sysvar.editget;
  p.key = key ? key : "";
  p.sw = switches ? switches : "";
  p.inget = win.inputcontext == 3;
  if (std::string typed; p.inget && getlookup(p, filter, typed)) {
    sysvar.editget = p.editget;
    pickdone(p);
    return typed;
  }
  p.expr = startexpr ? startexpr : "";
  p.kind = pickkind(p);
  int32_t start = pickscope(p, filter, keeprecord);
  uint8_t add = sysvar.add;
  sysvar.add = 0;
  CTextScreenWnd* before = win.current;
  CTextScreenWnd* w = pickwindow(p, start, switches);
  bool esc = true;
  std::string result;
  if (w) {
    uint8_t group = w->m_keyGroup;
    if (keygroup > 0 && !p.reused) {
      w->m_keyGroup = uint8_t(std::min(keygroup, 255));
      if (auto* b = dynamic_cast<CBrowseWnd*>(w)) b->FillBrowsePage(1);
      else w->RefreshWindow(0);
    }
    esc = pickrun(p, w);
    if (!esc) result = pickanswer(p, w);
    w->m_keyGroup = group;
    if (!p.reused) moduleclose(p.modkey.c_str(), 0, "");
    else if (before && before != w) before->MakeCurrent(false);
  }
  pickunscope(p);
  if (p.asked && esc) keys.lastkey = 0;
  if (p.inget && esc && !p.asked) sysvar.repeat = 1;
  if (esc) result.clear();
  sysvar.editget = p.editget;
  sysvar.add = add;
  selectno(p.area);
  if (p.callerscoped && curaliastext()[0] && (p.callertop != curscopetop() || p.callerbot != curscopebot()))
    curscope(p.callertop.c_str(), p.callerbot.c_str());
  pickdone(p);
  return result;
}

CTextScreenWnd* windowbyname(std::string name) {
  upperbig5(name.data());
  for (const std::string& key : {name, "TAB." + name, "SCR." + name}) {
    int32_t i = modulefind(key.c_str());
    if (i >= 0) return windowat(uint32_t(i));
  }
  return nullptr;
}

std::string windowkey(const CTextScreenWnd* w) {
  for (uint32_t i = memvar.modnames.count; w && i-- > 0;)
    if (windowat(i) == w) return arraytext(memvar.modnames, i);
  return "";
}

namespace {

// Both windows over one open table (the same work area).
bool sametable(CTextScreenWnd* a, CTextScreenWnd* b) {
  if (!a->hastable() || !b->hastable()) return false;
  int area = areanum();
  bool same = areaselectalias(ctypetext(a->m_alias)) == 0 && arealookup(ctypetext(b->m_alias)) == areanum();
  selectno(area);
  return same;
}

}  // namespace

std::string tabswitch(const char* given) {
  std::string sw = overlay("1111001", given);
  if (sw[1] == '3') sw[1] = '0';
  return sw;
}

std::string tabseleswitch(const char* given, int group) {
  std::string sw = overlay("0000001", given);
  if (group > 0) sw[5] = '2';
  return sw;
}

bool modulelink(const char* parent, const char* child, bool link) {
  std::string p = trimmed(parent ? parent : ""), c = trimmed(child ? child : "");
  if (p.empty() || c.empty()) {
    errorreport(MSG_BADARG, "MODRELA()");
    return false;
  }
  CTextScreenWnd* pw = windowbyname(p);
  CTextScreenWnd* cw = windowbyname(c);
  auto* pb = dynamic_cast<CBrowseWnd*>(pw);
  if (!pw || !cw) {
    errorreport(MSG_MODMISSING, (!pw ? p : c).c_str());
    return false;
  }
  auto* cb = dynamic_cast<CBrowseWnd*>(cw);
  if (link && sametable(pw, cw)) {
    if (cb) cb->m_sharesParent = true;
    else if (pb) pb->m_parentOfScreen = true;
  }
  if (!pb) {   // a screen parent keeps its linked windows by frame id
    if (!link) {
      if (!detailremove(pw, cw)) {
        errorreport(MSG_MODMISSING, c.c_str());
        return false;
      }
      return true;
    }
    bool there = false;
    for (uint32_t j = 0; j < pw->m_details.count && !there; j++)
      there = uint32_t(arrayint(pw->m_details, j)) == cw->frameid();
    if (!there) arraysetint(pw->m_details, int32_t(cw->frameid()), pw->m_details.count);
    return true;
  }
  auto at = std::find(pb->m_links.begin(), pb->m_links.end(), cw);
  if (!link) {
    if (at == pb->m_links.end()) {
      errorreport(MSG_MODMISSING, c.c_str());
      return false;
    }
    pb->m_links.erase(at);
    if (cb) std::erase(cb->m_totalTargets, pb);
    return true;
  }
  if (at == pb->m_links.end()) pb->m_links.push_back(cw);
  if (cb && cb->m_hasTotals && pb->m_hasTotals &&
      std::find(cb->m_totalTargets.begin(), cb->m_totalTargets.end(), pb) == cb->m_totalTargets.end())
    cb->m_totalTargets.push_back(pb);
  return true;
}

namespace {

// MODRELA(parent, child, mode): links for a mode other than 0.
void bimodrela() {
  const char *parent, *child;
  int32_t mode = 1;
  if (!argstr(1, parent, "") || !argstr(2, child, "") || !argint(3, mode, 1)) return;
  modulelink(parent, child, mode != 0);
}

// TAB(name, switch): opens the browse module and leaves it current.
void bitab() {
  const char *name, *given;
  if (!argstr(1, name) || !argstr(2, given, "")) return;
  std::string sw = tabswitch(given);
  tabopen(name, "", sw.c_str(), sw[5] == '1' ? -1 : 0);
}

// TABSELE(name, key, filter, switch, start expression, key-group length): the picked text.
void bitabsele() {
  const char *name, *key, *filter, *given, *expr;
  int32_t group = 0;
  if (!argstr(1, name) || !argstr(2, key, "") || !argstr(3, filter, "") || !argstr(4, given, "") ||
      !argstr(5, expr, "") || !argint(6, group, 0))
    return;
  std::string sw = tabseleswitch(given, group);
  std::string picked = modulerun(name, key, filter, sw.c_str(), sw[5] == '1', expr, group, false);
  if (sw[4] == '1' && win.inputcontext != 3 && win.current) win.current->RefreshWindow(0);
  resulttext(picked.c_str());
}

// SCR(name, flag): opens the screen module and leaves it current; "T" starts on the data
// file's current record.
void biscr() {
  const char *name, *flag;
  if (!argstr(1, name) || !argstr(2, flag, "F")) return;
  scropen(name, nullptr, (flag[0] == 'T' || flag[0] == 't') ? -1 : 0, false, nullptr);
}

// SCRSELE(name, key, filter, switch, start expression, length): the text picked from the screen.
void biscrsele() {
  const char *name, *key, *filter, *given, *expr;
  int32_t length = 0;
  if (!argstr(1, name) || !argstr(2, key, "") || !argstr(3, filter, "") || !argstr(4, given, "") ||
      !argstr(5, expr, "") || !argint(6, length, 0))
    return;
  std::string sw = overlay("111", given);
  resulttext(modulerun(name, key, filter, sw.c_str(), false, expr, clip(length, 0, 255), true).c_str());
}

// BROWSE's default browse table (the layout template "TABBRW") or EDIT's default edit screen
// ("SCREDT", its prompt text as the screen's lines, on the current record) over the current
// table, run and closed under the key "TAB.BROWSE" + area or "SCR.EDIT" + area in two digits.
void defrun(int kind, const DEFMODULE& module, const CTYPE& compiled) {
  std::string text = module.header;
  text.resize(78, ' ');
  text += ctypetext(compiled);
  if (kind == DEFEDIT) {
    char name[NAMEBUF];
    std::snprintf(name, sizeof name, "EDIT%02d", areanum());
    CTextViewWnd* s = nullptr;
    if (scropen(name, module.prompt.c_str(), int32_t(currecno()), false, text.c_str(), &s) != 0 || !s) return;
    s->RunWindow(0);
    moduleclose((std::string("SCR.") + name).c_str(), 0, "");
    return;
  }
  std::string name = "BROWSE" + std::to_string(areanum());
  CBrowseWnd* w = nullptr;
  if (tabopen(name.c_str(), text.c_str(), "1111001", 0, &w) != 0 || !w) return;
  w->RunBrowse(-1, 0);
  moduleclose(("TAB." + name).c_str(), 0, "");
}

uint32_t wincurrent() { return win.current ? win.current->frameid() : 0; }

bool winselect(const char* name) {
  CTextScreenWnd* w = windowbyname(name ? name : "");
  if (!w) {
    errorreport(MSG_MODMISSING, name ? name : "");
    return false;
  }
  w->MakeCurrent(false);
  return true;
}

void winactivate(uint32_t id) {
  if (CTextScreenWnd* w = CTextScreenWnd::fromplatform(id)) w->MakeCurrent(false);
}

void winrefresh() {
  CTextScreenWnd* w = win.current;
  if (auto* b = dynamic_cast<CBrowseWnd*>(w)) {
    int area = areanum();
    if (b->selectown()) b->FillBrowsePage(1);
    selectno(area);
  } else if (w) {
    w->RefreshWindow(0);
  }
}

// The language's screen edit (the report's range and PRINTER screens, GETUSER's login screen):
// the last key; Esc when the screen did not open or was interrupted.
int screeneditkey(const char* name, int mode) {
  bool opened = false;
  screenedit(name, mode, &opened);
  return opened && !stepstopped() ? keys.lastkey : GK_ESC;
}

int runbrowse(CTextScreenWnd* w, int arg) {
  auto* b = dynamic_cast<CBrowseWnd*>(w);
  return b ? b->RunBrowse(arg >= 0 ? -1 : arg, 0) : 0;
}

// GETTOT over the current browse window: the running total of its column row (from 1).
bool browsetot(int row, double& total) {
  auto* b = dynamic_cast<CBrowseWnd*>(win.current);
  if (!b) return false;
  total = row >= 1 && size_t(row) <= b->m_columns.size() ? b->m_columns[size_t(row - 1)].total : 0;
  return true;
}

// SETLOG 5: the default browse of the log table in the current area.
void logbrowse(const DEFMODULE& module, const CTYPE& compiled) { defrun(DEFBROWSERUN, module, compiled); }

// The error box's LIST: the help records of SYSERR.DBF in the browse module SYSERR.
CBrowseWnd* errhelpwnd = nullptr;

bool errhelpopen(const char* module, const char* switches) {
  errhelpwnd = nullptr;
  return tabopen(module, "", switches, 0, &errhelpwnd) == 0 && errhelpwnd;
}

void errhelprun() {
  if (errhelpwnd) errhelpwnd->RunBrowse(-1, 0);
}

void errhelpclose(const char* key) {
  errhelpwnd = nullptr;
  moduleclose(key, 0, "");
}

}  // namespace

void modrunInstall() {
  if (int i = keywordfind("TAB"); i > 0) kwtable.rows[i].handler = bitab;
  if (int i = keywordfind("TABSELE"); i > 0) kwtable.rows[i].handler = bitabsele;
  if (int i = keywordfind("MODRELA"); i > 0) kwtable.rows[i].handler = bimodrela;
  if (int i = keywordfind("SCR"); i > 0) kwtable.rows[i].handler = biscr;
  if (int i = keywordfind("SCRSELE"); i > 0) kwtable.rows[i].handler = biscrsele;
  biseam.defrun = defrun;
  biseam.wincurrent = wincurrent;
  biseam.winselect = winselect;
  biseam.winactivate = winactivate;
  biseam.winrefresh = winrefresh;
  biseam.screenedit = screeneditkey;
  biseam.browsetot = browsetot;
  logviewers.browse = logbrowse;
  errhelpview = ERRHELPVIEW{errhelpopen, errhelprun, errhelpclose};
  winhooks.runbrowse = runbrowse;
  menuhooks.ran = [](CTextScreenWnd* w) {
    if (auto* b = dynamic_cast<CBrowseWnd*>(w)) b->menuran();
  };
  modwinclose = modulewinclose;
  modwinInstall();
  pickersinstall();
}
