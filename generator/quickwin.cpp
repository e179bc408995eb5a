// Quick windows: opened per table in areas 1 to 29, related, counted, summed, printed.
#include "generator/quickwin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/msgbox.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "generator/quickrun.h"
#include "lang/modreg.h"
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/dictcheck.h"
#include "catalog/modload.h"
#include "generator/quickint.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/picture.h"
#include "langcore/textrules.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"


// Keeps one entry per work area, indexed by the area number, and runs the quick windows through
// it. Opening chooses an area, collects its tag titles and order, opens a browse or form and links
// the two; commands then act on the current area, and closing clears its entry. Entries hold
// module names, not window pointers, so each use looks the window up again and gets null when it
// is not there. Menus, pointing and window changes can move the current area, so the code selects
// its area again after them.
QUICKAREA quickareas[QUICKAREAS];

int quickmenu(const std::string& prompt, const std::vector<std::string>& items, int preselect) {
  if (items.empty()) return 0;
  std::string picture = "@EM";
  size_t width = 2;
  for (const std::string& i : items) {
    picture += "," + i;
    // The items BROWSE and EDIT give a width of 8, six letters and two for the number.
    width = std::max(width, i.size() + 2);   // "n." and the item
  }
  char pre[3];
  // The preselected number is two digits, 3 as "03"; the remainder by 100 keeps it within the
  // three bytes of the buffer. Zero or less preselects the first item.
  std::snprintf(pre, sizeof pre, "%02d", preselect > 0 ? preselect % 100 : 1);
  std::string value = pre;
  if (!boxask(prompt.c_str(), value, picture.c_str(), int(width))) return 0;
  return std::atoi(value.c_str());
}

bool quickquote(const std::string& text, std::string& out) {
  bool dq = text.find('"') != std::string::npos, sq = text.find('\'') != std::string::npos;
  if (dq && sq) return false;
  char q = dq ? '\'' : '"';
  // Appends to what out already holds, so a caller can build a call piece by piece; on a false
  // return out is unchanged.
  out += q + text + q;
  return true;
}

std::string quicknumber(int32_t v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, int(v));
  return buf;
}

namespace {

// The area whose entry holds the window, 0 when none.
int areaofwindow(const CTextScreenWnd* w) {
  // Without this test a null window would match an open area that lacks a form or a browse, since
  // the lookup gives null there too.
  if (!w) return 0;
  for (int a = 1; a < QUICKAREAS; a++)
    if (quickareas[a].open && (quickformwnd(quickareas[a]) == w || quickbrowsewnd(quickareas[a]) == w)) return a;
  return 0;
}

std::string aliasof(int area) {
  const WORKAREA* w = area > 0 ? arealist.slots[area] : nullptr;
  return w ? std::string(w->alias) : std::string();
}

// The tag titles of the current table: cell 4 of each row of DBF.<table>'s tag list, else the
// tag's name.
void tagtitles(QUICKAREA& q, const std::string& table) {
  q.tagtitles.clear();
  q.tagcount = curtagcount();
  if (q.tagcount <= 0) return;
  std::string name = table;   // a table name: letters, digits and "_"
  int area = areanum();
  // Loading the record leaves the table's own area, so modrestore and selectno below must both run
  // before the tags are read, whether or not the load succeeded.
  MODSTATE s = modload(name.data(), "DBF", MODMISS_REPORT);
  std::vector<std::string> cells4;
  if (s.status == 0) {
    CTYPE list = fieldtext("REMARK2");
    std::string rows = zerocells(ctypetext(list));
    size_t at = 0;
    while (at < rows.size()) {
      size_t end = rows.find('\n', at);
      if (end == std::string::npos) end = rows.size();
      // Pieces count from 0, so 3 is the fourth cell.
      CTYPE cell = splitpiece(rows.substr(at, end - at).c_str(), 3, '\t', 2);
      cells4.push_back(alltrim(ctypetext(cell)));
      at = end + 1;
    }
  }
  modrestore(s);
  selectno(area);
  // Tags count from 1 and cells from 0: tag 2 takes cells4[1]. A missing row, an empty cell or "0"
  // falls back to the tag's name.
  for (int i = 1; i <= q.tagcount; i++) {
    std::string title = size_t(i - 1) < cells4.size() ? cells4[size_t(i - 1)] : "";
    if (title.empty() || title == "0") {
      CTYPE t = curtagname(i);
      title = ctypetext(t);
    }
    q.tagtitles.push_back(title);
  }
}

// quickorder: 0 no tags, 1 the order chosen from a menu, 2 the only tag set.
int quickorder() {
  if (!arealist.cur) return 0;
  int area = areanum();
  // Areas beyond the quick range borrow entry 0, which the loops over open areas skip.
  QUICKAREA& q = quickareas[area < QUICKAREAS ? area : 0];
  int tags = curtagcount();
  if (tags <= 0) return 0;
  if (tags == 1) {
    curorderset(1);
    return 2;
  }
  std::vector<std::string> items = q.tagtitles;
  // Brought to the present number of tags so that menu numbers equal tag numbers; titles added
  // blank here are filled with tag names below.
  items.resize(size_t(tags));
  for (int i = 0; i < tags; i++)
    if (items[size_t(i)].empty()) {
      CTYPE t = curtagname(i + 1);
      items[size_t(i)] = ctypetext(t);
    }
  int n = quickmenu(msgpiece(MSG_QUICKMENUS, 0), items, curordernum());
  // Esc gives 0 and leaves the order as it was, yet the result is still 1, so callers go on.
  if (n > 0) curorderset(n);
  return 1;
}

bool modexists(const std::string& kind, const std::string& table) {
  // The closing blank ends the name: "TAB.CUST " is not the beginning of "TAB.CUST2".
  std::string key = kind + "." + big5upper(table) + " ";
  return modfind(key.c_str(), int(key.size()));
}

}  // namespace

CTextScreenWnd* quickformwnd(const QUICKAREA& q) {
  return q.form.empty() ? nullptr : windowbyname(q.form);
}

CTextScreenWnd* quickbrowsewnd(const QUICKAREA& q) {
  return q.browse.empty() ? nullptr : windowbyname(q.browse);
}

std::string quickdefname(bool form, int area) {
  char buf[24];
  // Area 3 gives "SCR.EDIT 3" and area 12 gives "SCR.EDIT12", so default windows of different
  // areas never share a name.
  std::snprintf(buf, sizeof buf, "%s%2d", form ? "SCR.EDIT" : "TAB.BROWSE", area);
  return buf;
}

void quickopen(std::string_view table, std::string_view tag, int mode) {
  if (table.empty()) return;
  std::string name = big5upper(alltrim(std::string(table)));
  if (!tablenamecheck(name)) return;
  char alias[16] = {};
  aliasname(alias, name.c_str(), false);
  bool held = arealist.cur && std::strcmp(arealist.cur->alias, alias) == 0;
  // Stays in the current area when that already holds the table; otherwise moves to a free one.
  if (!held && arealist.cur && areaselect(0) != 0) return;
  bool opened = false;
  if (areanum() < QUICKAREAS && !held) {
    CTYPE path = resolvefile(name, "DBF", false);
    int free = areanum();
    if (curuse(ctypetext(path)) != 0) return;
    // Remembers whether this call opened the table, because only then may the failure paths below
    // close it again.
    opened = areanum() == free;   // else the area that holds the table already serves
  }
  int area = areanum();
  if (area >= QUICKAREAS) {
    if (opened) curuse("");
    warnmsg(MSG_TOOMANYFILES, "");
    return;
  }
  // the new window may be made current while it opens; the caller's loop keeps its own rule
  // (a menu that may not switch windows goes on)
  uint8_t permit = win.switchpermit;
  // From here to the end there must be no early return, or the saved switch permit would not be
  // put back.
  win.switchpermit = 1;
  QUICKAREA& q = quickareas[area];
  int ordered = 0;
  // Titles and order are set up only for the area's first window; a second one joins the order in
  // use.
  if (!q.open) {
    tagtitles(q, name);
    selectno(area);
    if (!tag.empty()) curordertag(std::string(tag).c_str());
    else ordered = quickorder();
  }
  (void)ordered;
  // With a mode given the menu is skipped, so the catalogue need not be asked whether the own
  // modules exist.
  bool owntab = mode != 0 || modexists("TAB", name);
  bool ownscr = mode != 0 || modexists("SCR", name);
  if (modexists("REP", name)) q.report = name;
  if (modexists("REP", name + "_LAB")) q.label = name + "_LAB";
  int choice = mode;
  if (mode == 0) {
    std::vector<std::string> items = {"BROWSE", "EDIT"};
    if (owntab) items.push_back("[TAB]");
    if (ownscr) items.push_back("[SCR]");
    choice = quickmenu(msgpiece(MSG_QUICKMENUS, 1), items, 1);
    // Without [TAB] the item [SCR] moves up to third place, so answer 3 then means choice 4.
    if (choice == 3 && !owntab) choice = 4;
  }
  selectno(area);
  std::string browse = quickdefname(false, area), form = quickdefname(true, area);
  switch (choice) {
    case 1:
    case 3: {
      // An area has one browse at most, default or own: asking for [TAB] while the default browse
      // is open only beeps.
      if (quickbrowsewnd(q)) {
        pfbeep();
        break;
      }
      bool deflt = choice == 1;
      std::string module = deflt ? browse : "TAB." + name;
      CTextScreenWnd* w = quickbrowseopen(module.c_str(), deflt, sysvar.uiswt);
      if (!w) break;
      q.open = true;
      q.browse = module;
      // The browse is named first here and in the form case below, whichever window was opened
      // second.
      if (quickformwnd(q)) modulelink(q.browse.c_str(), q.form.c_str(), true);
      break;
    }
    case 2:
    case 4: {
      if (quickformwnd(q)) {
        pfbeep();
        break;
      }
      bool deflt = choice == 2;
      std::string module = deflt ? form : "SCR." + name;
      CTextScreenWnd* w = quickformopen(module.c_str(), deflt);
      if (!w) break;
      q.open = true;
      q.form = module;
      if (quickbrowsewnd(q)) modulelink(q.browse.c_str(), q.form.c_str(), true);
      break;
    }
    default:
      break;
  }
  // q.open is still true when an earlier window of the area exists, so Esc or a failed second
  // window leaves that window and its table alone.
  if (!q.open) {
    // nothing opened: the area is given back
    q = QUICKAREA();
    if (opened) curuse("");
  }
  selectno(area);
  win.switchpermit = permit;
}

void quickclose() {
  int area = areanum();
  if (area <= 0 || area >= QUICKAREAS || !quickareas[area].open) return;
  QUICKAREA& q = quickareas[area];
  // The copy keeps the module names for the lookups while the entry is already marked closed.
  QUICKAREA gone = q;
  q.open = false;   // the close of its windows does not come back here
  if (quickformwnd(gone)) moduleclose(gone.form.c_str(), 0, "");
  if (quickbrowsewnd(gone)) moduleclose(gone.browse.c_str(), 0, "");
  // curuse closes the table of the selected area, so the area is selected again after its windows
  // are closed.
  selectno(area);
  curuse("");
  q = QUICKAREA();
  if (CTextScreenWnd* w = modulewinnext()) w->MakeCurrent(false);
}

void quickcloseall() {
  int caller = areanum();
  for (int a = 1; a < QUICKAREAS; a++) {
    if (!quickareas[a].open) continue;
    // quickclose works on the current area only, so each open area is selected in turn.
    selectno(a);
    quickclose();
  }
  selectno(caller);
}

bool quickclosearea(int area) {
  // quickclose clears the open mark before closing windows, so a call arriving from those closes
  // ends here.
  if (area <= 0 || area >= QUICKAREAS || !quickareas[area].open) return false;
  int caller = areanum();
  selectno(area);
  quickclose();
  // When the caller's own area was closed, the area that quickclose left selected stands.
  if (caller != area) selectno(caller);
  return true;
}

void quickrelate(CTextScreenWnd* self, CTextScreenWnd* other, const char* expr, const char* mode) {
  int a = areaofwindow(self), b = areaofwindow(other);
  std::string m = big5upper(mode ? mode : "");
  // Both windows must belong to open quick areas with different aliases, and the mode must be one
  // of the two names; otherwise nothing changes and only the beeps sound.
  if (a && b && aliasof(a) != aliasof(b) && expr && *expr && (m == "MANY2ONE" || m == "ONE2MANY")) {
    QUICKAREA& q = quickareas[a];
    bool form = quickformwnd(q) == self;
    const QUICKAREA& o = quickareas[b];
    std::string othername = quickformwnd(o) == other ? o.form : o.browse;
    std::string alias = aliasof(b);
    QUICKREL* rel = nullptr;
    for (QUICKREL& r : q.relations)
      if (r.alias == alias) rel = &r;
    // One relation is kept per other alias: relating to the same table again overwrites the
    // expression, mode and windows instead of adding an entry.
    if (!rel) {
      q.relations.emplace_back();
      rel = &q.relations.back();
      rel->alias = alias;
    }
    rel->expr = expr;
    rel->mode = m;
    rel->kind = form ? '1' : '2';
    rel->other = othername;
    int caller = areanum();
    selectno(a);
    if (m == "MANY2ONE") {
      relationset(expr, alias.c_str(), '0');
      bool otherform = quickformwnd(o) == other;   // a pick from the other window, as its kind picks
      std::string call = std::string(otherform ? "SCRSELE(" : "TABSELE(");
      // substr(4) drops the kind: for the form "SCR.CUST" and the expression CUSTNO the call
      // becomes SCRSELE("CUST",CUSTNO).
      quickquote(othername.substr(4), call);
      call += "," + std::string(expr) + ")";
      quickitemlookup(self, expr, call.c_str());
    } else {
      relationset(expr, alias.c_str(), '.');
    }
    std::string selfname = form ? q.form : q.browse;
    modulelink(selfname.c_str(), othername.c_str(), true);
    if (self) self->RefreshWindow(0);
    selectno(caller);
  }
  // The two beeps sound whether or not a relation was made.
  pfbeep();
  pfbeep();
}

QUICKTOTAL quicktotal(const char* field, bool running) {
  constexpr int32_t SHOWEVERY = 50;   // records between two showings of the running count
  QUICKTOTAL t;
  if (!arealist.cur) return t;
  uint32_t at = currecno();
  auto show = [&] {
    if (running) msgwindow(1, (std::string(msgtext(MSG_COUNTING)) + " " + std::to_string(t.count)).c_str(), 0, 0);
  };
  show();
  // An error ends the loop as the end of the table does, so the totals then cover only the records
  // read so far.
  for (curgotop(); !cureof() && lasterror == 0; curskip(1)) {
    t.count++;
    // COUNT passes no field, which leaves the sum and the average at 0.
    if (field && *field) t.sum += fieldnum(field);
    // With running set, 120 records show 0, 50, 100 and finally 120.
    if (t.count % SHOWEVERY == 0) show();
  }
  show();
  t.average = t.count > 0 ? t.sum / t.count : 0;   // no records: 0
  curgoto(int32_t(at));
  return t;
}

namespace {

// The open quick windows of areas 1 to 29 but the one left out, browse before form: the user
// picks one; its window, null for none.
CTextScreenWnd* quickwinpick(int leaveout) {
  std::vector<std::string> titles;
  std::vector<CTextScreenWnd*> wins;
  int preselect = 1;
  for (int a = 1; a < QUICKAREAS; a++) {
    const QUICKAREA& q = quickareas[a];
    if (!q.open || a == leaveout) continue;
    // Taken before this area's windows are added, so it points at the first of them.
    if (a == areanum()) preselect = int(wins.size()) + 1;
    CTextScreenWnd* b = quickbrowsewnd(q);
    CTextScreenWnd* f = quickformwnd(q);
    if (b) {
      titles.push_back(q.browse);
      wins.push_back(b);
    }
    if (f) {
      // The mark appears only when the same area's browse is listed just above.
      titles.push_back(q.form + (b ? "(S)" : ""));
      wins.push_back(f);
    }
  }
  if (wins.empty()) return nullptr;
  // Only the menu is shortened; titles and windows keep the same order, so the number chosen still
  // finds its window.
  if (titles.size() > 15) titles.resize(15);
  int n = quickmenu(msgpiece(MSG_QUICKMENUS, 2), titles, preselect);
  return n > 0 && size_t(n) <= wins.size() ? wins[size_t(n - 1)] : nullptr;
}

// The area's quick window the desk's pointing commands and query act on: the current window
// when it is one of the area's, else the area's window nearest the top of the window stack
// (the generator's menu lies over the desk). Null when the area shows none.
CTextScreenWnd* areawindow(int area) {
  // The walk starts at the current window and goes down, so the nearest window of the area wins;
  // windows of no quick area give 0 and are passed.
  for (CTextScreenWnd* w = win.current; w; w = w->m_below)
    if (areaofwindow(w) == area) return w;
  return nullptr;
}

// The field text of an item the user points at in the window (made current for it); the
// caller's window current again afterwards.
std::string pointat(CTextScreenWnd* w) {
  CTextScreenWnd* caller = win.current;
  // pickitemtext takes no window and works on the current one.
  if (w != caller) w->MakeCurrent(false);
  std::string field = alltrim(pickitemtext());
  if (caller && caller != w) caller->MakeCurrent(false);
  return field;
}

// Shows a text and a number under a picture until a key is pressed.
void showvalue(const std::string& label, double x, const char* picture) {
  std::string text = label + " " + numpicture(x, picture, 0);
  warnbox(text.c_str());
}

}  // namespace

bool quickcommand(const char* command) {
  std::string c = big5upper(command ? command : "");
  int area = areanum();
  if (c == "CLOSE") {
    quickclose();
    return true;
  }
  if (c == "CLOSEALL") {
    quickcloseall();
    return true;
  }
  if (c == "ACTIVE") {
    // Areas start at 1, so leaving out 0 offers every open window.
    CTextScreenWnd* w = quickwinpick(0);
    if (w) {
      if (int a = areaofwindow(w)) selectno(a);
      w->MakeCurrent(false);
      // run from a window's key loop that switches no windows (the generator's menu): the
      // window is worked in here until Esc, as that loop would take its own window back
      if (win.keyloop && !win.switchpermit && !win.closerequests) messagetorun(0);
    }
    return true;
  }
  static const char* const rest[] = {"PRTSCR", "PRTTAB", "PRTREP", "PRTLAB", "COUNT",
                                     "SUM",    "AVERAGE", "ONE2MANY", "MANY2ONE"};
  // A known command returns true even when there is no table to act on; false is kept for names
  // that are not quick commands.
  bool known = false;
  for (const char* r : rest) known = known || c == r;
  if (!known) return false;
  if (!arealist.cur || area <= 0 || area >= QUICKAREAS) return true;
  QUICKAREA& q = quickareas[area];
  // Printing and pointing may move the record, so its number is kept here and restored at the end
  // if a table is still open.
  uint32_t at = currecno();
  if (c == "PRTSCR" || c == "PRTTAB") {
    CTextScreenWnd* w = c == "PRTSCR" ? quickformwnd(q) : quickbrowsewnd(q);
    if (w) quickprintwindow(w);
  } else if (c == "PRTREP" || c == "PRTLAB") {
    const std::string& r = c == "PRTREP" ? q.report : q.label;
    if (!r.empty()) quickreport(r.c_str(), "1111110");
  } else if (c == "COUNT") {
    QUICKTOTAL t;
    {
      // The inner block ends the popup's scope before the result is shown.
      MSGPOPUPSCOPE counting(msgtext(MSG_COUNTING));
      t = quicktotal(nullptr, counting.opened);
    }
    showvalue(msgpiece(MSG_QUICKTEXTS, 1), t.count, "9,999,999");
  } else if (c == "SUM" || c == "AVERAGE") {
    CTextScreenWnd* self = areawindow(area);
    std::string field = self ? pointat(self) : "";
    selectno(area);
    // An empty field means nothing was pointed at, and the command ends without a message.
    if (!field.empty()) {
      QUICKTOTAL t = quicktotal(field.c_str());
      bool sum = c == "SUM";
      showvalue(msgpiece(MSG_QUICKTEXTS, sum ? 2 : 3), sum ? t.sum : t.average, "999,999,999.9999");
    }
  } else {
    CTextScreenWnd* self = areawindow(area);
    std::string field = self ? pointat(self) : "";
    selectno(area);
    if (!field.empty()) {
      // The own area is left out, since quickrelate needs two different tables.
      CTextScreenWnd* other = quickwinpick(area);
      if (other) quickrelate(self, other, field.c_str(), c.c_str());
    }
  }
  selectno(area);
  if (arealist.cur) curgoto(int32_t(at));
  return true;
}

void quickinquiry(const char* argument) {
  int area = areanum();
  if (!arealist.cur || area <= 0 || area >= QUICKAREAS) return;
  CTextScreenWnd* w = areawindow(area);
  if (!w) return;
  w->MakeCurrent(false);
  selectno(area);
  if (argument && std::strcmp(argument, "0") == 0) {
    windowinquiry(0);
    return;
  }
  // Only a table without tags stops here; after Esc in the menu the query runs with the order in
  // force.
  if (quickorder() == 0) return;
  selectno(area);
  windowinquiry(curordernum());
}

bool quickinfo(int area, APPWINHOOKS::QUICKINFO& out) {
  if (area <= 0 || area >= QUICKAREAS || !quickareas[area].open) return false;
  const QUICKAREA& q = quickareas[area];
  // Uses the tag count taken when the area's first window was opened, not a fresh one.
  out.tags = q.tagcount > 0;
  out.form = quickformwnd(q) != nullptr;
  out.browse = quickbrowsewnd(q) != nullptr;
  out.report = !q.report.empty();
  out.label = !q.label.empty();
  return true;
}

namespace {

// GENOPEN(table, tag, mode)
void bigenopen() {
  const char *table, *tag;
  int32_t mode = 0;
  // Only the table is required: a missing tag becomes "" and a missing mode 0, and with both
  // missing the user is asked for order and window.
  if (!argstr(1, table) || !argstr(2, tag, "") || !argint(3, mode, 0)) return;
  quickopen(table, tag, mode);
}

// GENRELA(module, module, expression, mode): when both modules are open.
void bigenrela() {
  const char *a, *b, *expr, *mode;
  if (!argstr(1, a) || !argstr(2, b) || !argstr(3, expr) || !argstr(4, mode)) return;
  CTextScreenWnd* wa = windowbyname(big5upper(a));
  CTextScreenWnd* wb = windowbyname(big5upper(b));
  if (wa && wb) quickrelate(wa, wb, expr, mode);
}

}  // namespace

void quickbiinstall() {
  const struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"GENOPEN", bigenopen}, {"GENRELA", bigenrela}};
  // A name without a row in the keyword table is passed over, so the keyword rows must be in place
  // before this runs.
  for (const auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
