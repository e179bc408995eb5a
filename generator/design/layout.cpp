// The layout designers: SCRDEF, TABDEF and REPDEF over the catalogue's current record.
#include "generator/design/layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/keys.h"
#include "console/texteditor.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "langcore/big5text.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/design/deftab.h"
#include "catalog/modload.h"
#include "generator/tabdef.h"
#include "lang/compile.h"
#include "lang/defbrowse.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "print/repengine.h"
#include "appbi/boxbi.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

constexpr const char* MASKCOLUMNS = "  * ** *  ** *****";   // browse columns

DEFROWS arrayrows(const ARRAY& a, int cells) {
  DEFROWS rows;
  for (uint32_t i = 0; i < a.count; i++) {
    DEFROW r;
    for (int c = 0; c < cells; c++) r.push_back(arraysubtext(a, i, uint32_t(c)));
    rows.push_back(r);
  }
  return rows;
}

void rowsarray(const DEFROWS& rows, ARRAY& a) {
  arrayfree(a);
  std::string text = defrowstext(rows);
  if (!text.empty()) rowssplit(text.c_str(), a);
}

DEFROWS listrows(CBrowseWnd* list, int cells) {
  std::string text;
  list->GetBrowseText(text, cells, nullptr);
  return rowsfilled(defrowsread(text.c_str()));
}

void listshow(CBrowseWnd* list, const DEFROWS& rows) {
  list->m_text.assign(rows.begin(), rows.end());
  list->FillBrowsePage(0);
}

// Compiles rows with a mask; -1, or the first faulty row (the messages then shown).
int rowscheck(const DEFROWS& rows, const char* mask, std::string& obj, int nopage) {
  if (nopage >= 0)   // a report item below the page
    for (size_t i = 0; i < rows.size(); i++) {
      const std::string& k = rows[i].empty() ? std::string() : rows[i][0];
      if (k.size() == 1 && std::strchr("1234ABC", k[0]) && rows[i].size() > 1 &&
          std::atoi(rows[i][1].c_str()) > nopage) {
        warnmsg(MSG_OVERLIMIT, ("PROW,LINE:" + std::to_string(i + 1)).c_str());
        return int(i);
      }
    }
  int bad = -1;
  obj = rowscompile(rows, mask, &bad);
  if (bad < 0) return -1;
  compilemessages();
  return std::max(0, bad);
}

// The browse designer's view shows the item list's columns (left as they were while a row
// does not compile).
void viewfollow(CBrowseWnd* view, CBrowseWnd* list) {
  int bad = -1;
  std::string obj = rowscompile(listrows(list, 18), MASKCOLUMNS, &bad);
  if (bad < 0) view->SetTemplateColumns(obj.c_str());
}

// The design's own record again, written under a record lock and stamped.
bool recordwrite(uint32_t recno, const std::function<void()>& write) {
  int area = areanum();
  areaselect(CATAREA);
  curgoto(int32_t(recno));
  areaselect(area);
  return catrecordwrite(write) == 0;
}

// The design mode while a designer runs: set when neither it nor the generator is on.
struct DESIGNMODE {
  uint8_t old = design.designmode;
  explicit DESIGNMODE(uint8_t mode) {
    if (old == 0 && sysvar.genswt == 0) design.designmode = mode;
  }
  ~DESIGNMODE() { design.designmode = old; }
};

struct DESIGNED {
  std::string name;     // the module's name
  uint32_t recno = 0;   // its catalogue record
};

DESIGNED designed() {
  DESIGNED d;
  std::string key = fieldbytes("SYSTEM->MODULE");
  d.name = alltrim(key.size() > 4 ? key.substr(4) : "");
  d.recno = uint32_t(arearecnoof(CATAREA));
  return d;
}

// The report designer's list and rows, for the text window's layout hook, and its setup text:
// the value of the first statement of the report's REMARK2 (its data table), "" when that is
// empty or calls a program.
// The table an empty screen layout took over its fields from, for a screen without a table of
// its own ("" none).
std::string screentaken;

struct REPORTDESIGN {
  CBrowseWnd* list = nullptr;
  ARRAY* rows = nullptr;
  std::string setup;
  std::string loop;   // the record loop a taken-over table gives a report without one
  int width = 0;      // the page's columns (REP_WID is one more while the designer runs)
} report;

std::string reportsetup() {
  ARRAY words;
  std::string source = fieldbytes("SYSTEM->REMARK2");
  stmtsplit(source.c_str(), words);
  std::string first = words.count ? alltrim(arraytext(words, 0)) : "";
  arrayfree(words);
  if (first.empty() || big5upper(first).rfind("INTP(", 0) == 0) return "";
  char type = 0;
  const void* v = evalquiet(first.c_str(), 'C', true, &type);
  return type == 'C' && v ? alltrim(static_cast<const char*>(v)) : "";
}

// A caption that is no text expression (a field's caption typed as 代碼) becomes a quoted text.
void captionquote(std::string& cell) {
  std::string cap = alltrim(cell);
  if (cap.empty()) return;
  char type = 0;
  const void* v = evalquiet(cap.c_str(), 'C', true, &type);
  if (type == 'C' && v && *static_cast<const char*>(v)) return;
  cell = cap.find('"') == std::string::npos ? "\"" + cap + "\"" : "'" + cap + "'";
}

// A report taking over a table's fields: side by side, each caption a text expression and the
// column headings with a rule under them above the detail line; a report without a record loop
// walks the table from its first record in its order.
void reporttakeover(DEFROWS& rows, int kind, const char* table, std::vector<std::string>& lines) {
  // a number with decimals and no picture of its own prints them all (1234.50, not 1234.5)
  for (const DEFROW& f : tablefieldrows(table)) {
    if (f.size() < 4 || big5upper(alltrim(f[1])) != "N") continue;
    int len = std::atoi(f[2].c_str()), dec = std::atoi(f[3].c_str());
    if (dec <= 0 || len < dec + 2) continue;
    for (DEFROW& r : rows)
      if (alltrim(r[4]) == alltrim(f[0]) && alltrim(r[5]).empty())
        r[5] = "\"" + nines(len, dec) + "\"";
  }
  if (kind == 3) {
    for (DEFROW& r : rows) captionquote(r[6]);
    std::string heads = gettabcols(rows, '-', true);
    std::vector<std::string> top = heads.empty() ? std::vector<std::string>() : textsplitat(heads, '\n');
    for (DEFROW& r : rows) r[1] = std::to_string(std::atoi(r[1].c_str()) + int(top.size()));
    lines.insert(lines.begin(), top.begin(), top.end());
  }
  if (report.setup.empty()) {
    report.setup = big5upper(alltrim(table));
    report.loop = reportloopover(report.setup);
  }
}

}  // namespace

void layoutdesign(CTextViewWnd* layout, CBrowseWnd* list, ARRAY& rows, int mode) {
  bool screen = mode == 1;
  int cells = screen ? 18 : 10;
  DESIGNED d = designed();
  int nopage = -1;
  if (!screen) {
    nopage = int(fieldnum("SYSTEM->NO6"));
    report.setup = reportsetup();
  }
  uint8_t context = win.inputcontext;
  win.inputcontext = 1;
  DEFROWS before = arrayrows(rows, cells);
  std::string linesbefore;
  {
    CTYPE t;
    layout->GetTextLines(t);
    linesbefore = ctypetext(t);
    ctypefree(t);
  }
  bool saved = false;
  // the item list in front of the layout, on a row, until it is left; then the layout again
  auto front = [](CTextScreenWnd* w) {
    w->MakeCurrent(false);
    win.current = w;   // (already on top: current all the same)
  };
  auto runlist = [&](int row) {
    front(list);
    list->RunBrowse(row, 0);   // ends with a key, or with a click on the layout
    win.switchtarget = nullptr;
    rowsarray(listrows(list, cells), rows);
  };
  uint8_t permit = win.switchpermit;
  for (;;) {
    front(layout);
    design.pickedrow.clear();
    layout->m_layoutItems = &rows;
    win.switchpermit = 1;   // a click on the item list brings it in front
    int code = EditText(layout, EDITTEXT, &rows, true);
    win.switchpermit = permit;
    if (code == EDITSWITCH) {   // the list chosen by the pointer runs; then the layout again
      bool tolist = win.switchtarget == list;
      win.switchtarget = nullptr;
      if (tolist) {
        listshow(list, arrayrows(rows, cells));
        if (keys.mouseonpane && sysvar.mousemode == MM_PRESSED) list->BrowseMouse();   // on the cell pressed
        runlist(-1);
      }
      continue;
    }
    if (code == EDITITEM) {   // an item chosen: its row in the list (the list shows the rows)
      int at = EditItemAt(layout, rows);
      DEFROWS now = arrayrows(rows, cells);
      listshow(list, now);
      runlist(std::clamp(at, 0, std::max(0, int(now.size()) - 1)));
      continue;
    }
    DEFROWS now = arrayrows(rows, cells);
    CTYPE t;
    layout->GetTextLines(t);
    std::string lines = ctypetext(t);
    ctypefree(t);
    bool changed = now != before || lines != linesbefore || layout->m_modified;
    if (screen && code != EDITESC) {   // accepted: the items in row and column order
      DEFROWS sorted = now;
      itemsort(sorted, true);
      changed = changed || sorted != now;
      now = sorted;
    }
    if (code != EDITESC && changed) {
      std::string obj;
      int bad = rowscheck(now, screen ? MASKSCR : MASKREP, obj, nopage);
      if (bad >= 0) {
        listshow(list, now);
        runlist(bad);
        continue;
      }
      std::string items = defrowstext(now, cells);
      bool layoutchanged = lines != linesbefore || layout->m_modified;
      saved = recordwrite(d.recno, [&] {
        curreplace("OBJ1", obj.c_str());
        curreplace("REMARK3", items.c_str());
        if (layoutchanged) curreplace("REMARK1", lines.c_str());
        if (!screen && !report.loop.empty()) curreplace("REMARK2", report.loop.c_str());
        if (screen && !screentaken.empty()) curreplace("SIGN2", screentaken.c_str());
      });
      rowsarray(now, rows);
      break;
    }
    if (!changed || suremsg(MSG_DROPEDITS, 0, "") == 1) break;
  }
  // the placement and font only with a saved design: Esc leaves the record as it was
  if (screen && saved) winlayoutsave(layout);
  layout->m_layoutItems = nullptr;
  win.inputcontext = context;
}

void scrdef() {
  DESIGNMODE mode(1);
  screentaken.clear();
  DESIGNED d = designed();
  std::string listname = design.designmode ? "USCRFIELD" : "SCRFIELD";
  std::string text = fieldbytes("SYSTEM->REMARK3");
  CTextScreenWnd* home = win.current;
  CBrowseWnd* list = nullptr;
  CTextViewWnd* scr = nullptr;
  if (tabopen(listname.c_str(), text.empty() ? "\r\n" : text.c_str(), "01110", 0, &list) == 0 && list &&
      scropen(d.name.c_str(), "SCRDEF", 0, false, "", &scr) == 0 && scr) {
    ARRAY rows;
    if (!text.empty()) rowssplit(text.c_str(), rows);
    layoutdesign(scr, list, rows, 1);
    arrayfree(rows);
  }
  if (scr) ::moduleclose(("SCR." + d.name).c_str(), 0, "");
  if (list) ::moduleclose(("TAB." + listname).c_str(), 0, "");
  win.current = home;
}

namespace {

// The item list of the running browse designer; its live view's column edits follow there.
CBrowseWnd* columnlist = nullptr;

// A new column of the view: a blank row inserted in the item list at its place and filled
// there; a row left without a field or expression goes again. None without a designer's list.
bool columnadd(CBrowseWnd* w, int at, bool ask) {
  if (!columnlist) return false;
  if (ask && suremsg(MSG_COLUMNADD, 0, "") != 1) return false;
  DEFROWS rows = listrows(columnlist, 18);
  size_t i = size_t(std::clamp(at, 0, int(rows.size())));
  DEFROW blank(18);
  blank[0] = "0";
  rows.insert(rows.begin() + ptrdiff_t(i), blank);
  listshow(columnlist, rows);
  CTextScreenWnd* back = win.current;
  win.current = columnlist;
  columnlist->m_curColumn = 4;
  columnlist->RunBrowse(int(i), 0);
  win.current = back;
  rows = listrows(columnlist, 18);
  if (i < rows.size() && alltrim(rows[i][4]).empty()) {
    rows.erase(rows.begin() + ptrdiff_t(i));
    listshow(columnlist, rows);
    return false;
  }
  columnlist->m_layoutChanged = true;
  size_t before = w->m_columns.size();
  viewfollow(w, columnlist);
  if (w->m_columns.size() <= before) return false;
  w->m_curColumn = int(std::min(i, w->m_columns.size() - 1));
  return true;
}

// The view's column edits in the item list: kind 0 column a deleted, 1 columns a and b swapped.
void columnsedited(CBrowseWnd*, int kind, int a, int b) {
  if (!columnlist) return;
  DEFROWS rows = listrows(columnlist, 18);
  if (a < 0 || a >= int(rows.size())) return;
  if (kind == 0) rows.erase(rows.begin() + a);
  else if (b >= 0 && b < int(rows.size())) std::swap(rows[size_t(a)], rows[size_t(b)]);
  listshow(columnlist, rows);
  columnlist->m_layoutChanged = true;
}

}  // namespace

void tabdef() {
  DESIGNMODE mode(1);
  DESIGNED d = designed();
  std::string listname = design.designmode ? "UTABFIELD" : "TABFIELD";
  std::string text = fieldbytes("SYSTEM->REMARK3");
  CTextScreenWnd* home = win.current;
  CBrowseWnd* list = nullptr;
  CBrowseWnd* view = nullptr;
  DEFROWS before = rowsfilled(defrowsread(text.c_str()));
  bool saved = false;
  // the generator's empty browse first takes over a table's fields as its columns (its own
  // table offered, else the current one); Esc adds them one by one
  // (a browse without a table of its own becomes that table's)
  DEFROWS taken;
  std::string takentable;
  if (text.empty() && design.designmode == 0 && editask) {
    std::string own = alltrim(fieldbytes("SYSTEM->SIGN2"));
    std::string name = own.empty() && areanum() != CATAREA ? curaliastext() : own;
    if (editask(msgtext(MSG_TAKELAYOUT), name, 8)) {
      name = big5upper(alltrim(name));
      std::vector<std::string> lines;
      moditemlist(taken, 1, name.c_str(), lines, 0);
      for (DEFROW& r : taken) captionquote(r[2]);
      if (own.empty() && !taken.empty()) takentable = name;
    }
  }
  if (tabopen(listname.c_str(), text.empty() ? "\r\n" : text.c_str(), "01110", 0, &list) == 0 && list &&
      tabopen(d.name.c_str(), "TABDEF", "", 0, &view) == 0 && view) {
    if (!taken.empty()) {
      listshow(list, taken);
      list->m_layoutChanged = true;
    }
    CBrowseWnd* outer = columnlist;
    columnlist = list;
    viewfollow(view, list);
    for (;;) {
      win.current = view;
      int code = view->RunBrowse(-1, 0);
      if (code >= 0 || code == -2) {   // a column chosen, or the windows switched: its row
        win.current = list;
        list->RunBrowse(std::max(code, 0), 0);
        viewfollow(view, list);
        continue;
      }
      DEFROWS now = listrows(list, 18);
      bool changed = defrowstext(now, 18) != defrowstext(before, 18) || list->m_layoutChanged;
      if (keys.lastkey != 27 && changed) {   // Ctrl-W, not Esc
        std::string obj;
        int bad = rowscheck(now, MASKCOLUMNS, obj, -1);
        if (bad >= 0) {
          win.current = list;
          list->RunBrowse(bad, 0);
          continue;
        }
        std::string items = defrowstext(now, 18);
        saved = recordwrite(d.recno, [&] {
          curreplace("OBJ1", obj.c_str());
          curreplace("REMARK3", items.c_str());
          if (!takentable.empty()) curreplace("SIGN2", takentable.c_str());
        });
        break;
      }
      if (!changed || suremsg(MSG_DROPEDITS, 0, "") == 1) break;
    }
    columnlist = outer;
    if (saved) winlayoutsave(view);
  }
  if (view) ::moduleclose(("TAB." + d.name).c_str(), 0, "");
  if (list) ::moduleclose(("TAB." + listname).c_str(), 0, "");
  win.current = home;
}

void repdef() {
  DESIGNMODE mode(31);
  DESIGNED d = designed();
  std::string listname = design.designmode ? "UREPFIELD" : "REPFIELD";
  std::string text = fieldbytes("SYSTEM->REMARK3");
  std::string layouttext = fieldbytes("SYSTEM->REMARK1");
  int rows5 = int(fieldnum("SYSTEM->NO5"));
  int32_t width = sysvar.repwid;
  sysvar.repwid = int32_t(fieldnum("SYSTEM->NO3")) + 1;
  std::string title = alltrim(fieldbytes("SYSTEM->NAME"));
  if (!title.empty()) {
    char type = 0;
    const void* v = evalquiet(title.c_str(), 'C', true, &type);
    if (type == 'C' && v) title = static_cast<const char*>(v);
  }
  CTextScreenWnd* home = win.current;
  CBrowseWnd* list = nullptr;
  // Ins or Down on the last row adds an item in the list as well as in the layout
  if (tabopen(listname.c_str(), text.empty() ? "\r\n" : text.c_str(), "11110", 0, &list) == 0 && list) {
    ARRAY rows;
    if (!text.empty()) rowssplit(text.c_str(), rows);
    report.list = list;
    report.rows = &rows;
    report.width = int(fieldnum("SYSTEM->NO3"));
    uint8_t editor = win.editormode;
    win.editormode = GENLAYOUT;
    int bottom = std::min(rows5 + 1, 22), right = std::min(int(sysvar.repwid) + 1, 78);
    opentextwindow(layouttext.c_str(), 1, 0, std::max(bottom, 3), std::max(right, 10), EDITTEXT, 512, 1,
                   nullptr, title.c_str(), 1, 1, 0, 0);
    win.editormode = editor;
    report = REPORTDESIGN();
    arrayfree(rows);
    ::moduleclose(("TAB." + listname).c_str(), 0, "");
  }
  sysvar.repwid = width;
  win.current = home;
}

namespace {

// A report's record loop (REMARK2) as rows, one a record level: its table, its key (level 1:
// the start key; below it the expression whose value the level's records begin with) and, for
// level 1, the WHILE condition. A loop through a program (INTP(...)) stands whole in a row.
DEFROWS looprows(const std::string& source) {
  DEFROWS rows;
  std::string s = alltrim(source);
  if (s.empty()) return rows;
  if (big5upper(s).rfind("INTP(", 0) == 0) return {{s, "", ""}};
  std::vector<std::string> w = reportloopwords(s);
  w.resize(std::max<size_t>(w.size(), 3));
  rows.push_back({w[0], w[1], w[2]});
  for (size_t i = 3; i < w.size(); i += 2) rows.push_back({w[i], i + 1 < w.size() ? w[i + 1] : "", ""});
  for (DEFROW& r : rows)
    for (std::string& c : r)
      if (c == "\"\"") c.clear();
  return rows;
}

// A cell as one word of the loop: "" when empty, in brackets when a blank outside quotes and
// brackets would part it.
std::string loopword(const std::string& cell) {
  std::string c = alltrim(cell);
  if (c.empty()) return "\"\"";
  return reportloopwords(c).size() > 1 ? "(" + c + ")" : c;
}

std::string loopsource(const DEFROWS& rows) {
  if (rows.empty()) return "";
  std::string first = alltrim(rows[0][0]);
  if (big5upper(first).rfind("INTP(", 0) == 0) return first;
  std::vector<std::string> w = {first, loopword(rows[0][1]), loopword(rows[0][2])};
  for (size_t i = 1; i < rows.size(); i++) {
    w.push_back(alltrim(rows[i][0]));
    w.push_back(loopword(rows[i][1]));
  }
  while (w.size() > 1 && w.back() == "\"\"") w.pop_back();   // no WHILE: the current record only
  std::string out;
  for (const std::string& x : w) out += (out.empty() ? "" : " ") + x;
  return out;
}

// The first row that cannot make a loop (a level without its table, a level below the first
// without its key, levels below a first one without WHILE), -1 when none; its warning shown.
int loopcheck(const DEFROWS& rows) {
  for (size_t i = 0; i < rows.size(); i++) {
    if (i == 0 && big5upper(alltrim(rows[0][0])).rfind("INTP(", 0) == 0) return -1;
    bool bad = alltrim(rows[i][0]).empty() || (i > 0 && alltrim(rows[i][1]).empty()) ||
               (i == 0 && rows.size() > 1 && alltrim(rows[0][2]).empty());
    if (bad) {
      warnmsg(MSG_EMPTYARG, ("LINE:" + std::to_string(i + 1)).c_str());
      return int(i);
    }
  }
  return -1;
}

}  // namespace

std::string reportloopover(const std::string& table) { return table + " \"\" .NOT.EOF()"; }

void reploop() {
  DESIGNED d = designed();
  std::string source = fieldbytes("SYSTEM->REMARK2");
  DEFROWS before = looprows(source);
  CTextScreenWnd* home = win.current;
  CBrowseWnd* list = nullptr;
  if (tabopen("REPLOOP", before.empty() ? "\r\n" : defrowstext(before, 3).c_str(), "11110", 0, &list) == 0 && list) {
    int start = -1;
    for (;;) {
      list->MakeCurrent(false);
      win.current = list;
      int code = list->RunBrowse(start, 0);
      std::string shown;
      list->GetBrowseText(shown, 3, nullptr);
      DEFROWS now;
      for (DEFROW& r : defrowsread(shown.c_str())) {   // blank rows left out
        r.resize(3);
        if (!alltrim(r[0] + r[1] + r[2]).empty()) now.push_back(r);
      }
      bool changed = defrowstext(now, 3) != defrowstext(before, 3);
      if (code != 0 && changed) {
        std::string obj;
        start = rowscheck(now, " **", obj, -1);
        if (start < 0) start = loopcheck(now);
        if (start >= 0) continue;
        std::string text = loopsource(now);
        recordwrite(d.recno, [&] { curreplace("REMARK2", text.c_str()); });
        break;
      }
      if (!changed || suremsg(MSG_DROPEDITS, 0, "") == 1) break;
      start = -1;
    }
    ::moduleclose("TAB.REPLOOP", 0, "");
  }
  win.current = home;
}

void layoutinstall() {
  CBrowseWnd::hooks.columnadd = columnadd;
  CBrowseWnd::hooks.columnsedited = columnsedited;
  // Insert in a layout: the field picked from a field list (DBFSTRU) becomes an item row of the
  // design's kind with its label before it; the pick is used up.
  edithooks.fieldpick = [](std::string* label, int* width, std::vector<std::string>* cells) {
    if (design.pickedrow.size() < 2) return false;
    bool rep = win.editormode == GENLAYOUT;
    std::string table = rep ? report.setup : alltrim(fieldbytes("SYSTEM->SIGN2"));
    DEFROWS rows(1, DEFROW(rep ? 10 : 18));
    if (!itemfromdef(rows, 0, rep ? 2 : 0, table.c_str(), &design.pickedrow)) return false;
    *label = itemlabel(design.pickedrow, 1);
    *width = std::max(1, std::atoi(rows[0][3].c_str()));
    *cells = rows[0];
    design.pickedrow.clear();
    return true;
  };
  edithooks.layoutdesign = [](CTextViewWnd* w) {
    if (!report.list || !report.rows) return int(EDITESC);
    layoutdesign(w, report.list, *report.rows, 2);
    w->m_modified = 0;   // written by the designer itself
    return int(EDITESC);
  };
  edithooks.moditemlist = [](const char* module, int mode, std::vector<std::string>& lines, ARRAY& items) {
    DEFROWS rows;
    int kind = mode == 0 ? 0 : mode == 2 ? 2 : 3;
    bool rep = win.editormode == GENLAYOUT;
    moditemlist(rows, kind, module, lines, rep && report.width > 0 ? report.width : int(sysvar.repwid));
    if (rows.empty()) return false;
    if (rep) reporttakeover(rows, kind, module, lines);
    // a form without a table of its own becomes the table's (a module's layout names none)
    else if (design.designmode == 0 && alltrim(fieldbytes("SYSTEM->SIGN2")).empty() && tablenameok(module))
      screentaken = big5upper(alltrim(module));
    rowsarray(rows, items);
    return true;
  };
}
