// Screen, table and box built-ins: writing into a screen window, the totals and the row or READ
// of the current window, and the settings of the current module window ("box"): its alias,
// filter, after-delete action, closing check, save switch, menu bar, key groups, the value of
// one of its items, and its placement stored into the module's catalogue record (BOXSAVE).
#include "appbi/boxbi.h"

#include <algorithm>
#include <string>

#include "console/menubar.h"
#include "console/output.h"
#include "console/screenitem.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "console/colour.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/report.h"
#include "catalog/modload.h"
#include "lang/boxpos.h"
#include "lang/args.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/slots.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "platform/pui.h"
#include "appbi/appbi.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"

namespace {

bool flagtrue(const char* s) { return s[0] == 'T' || s[0] == 't'; }

// The current module window (never the main window); null without one.
CTextScreenWnd* boxwindow() { return win.current && win.current != win.main ? win.current : nullptr; }

// The window named, made current for the call (empty: the current one); null, after message 83
// with the name, when it is not open.
struct NAMEDWINDOW {
  CTextScreenWnd* w = nullptr;
  CTextScreenWnd* prev = nullptr;
  explicit NAMEDWINDOW(const char* name) {
    prev = win.current;
    if (!name || !*name) {
      w = boxwindow();
      return;
    }
    w = windowbyname(name);
    if (!w) errorreport(MSG_MODMISSING, name);
    else if (w != prev) w->MakeCurrent(false);
  }
  ~NAMEDWINDOW() {
    if (w && prev && prev != w && win.current == w) prev->MakeCurrent(false);
  }
};

// SCRSAY(line, column, value, picture): into a screen window's client area only, counted from
// its first shown line and column; cut at the right edge when there is no picture.
void biscrsay() {
  int32_t line = 0, col = 0;
  const char* picture = nullptr;
  if (!argint(1, line) || !argint(2, col) || !argstr(4, picture, "")) return;
  auto* w = dynamic_cast<CTextViewWnd*>(boxwindow());
  if (!w || windowkey(w).rfind("SCR.", 0) != 0 || argtype(3) == 'U' || argtype(3) == 'A') return;
  int row = line - w->m_firstLine, c = col - w->m_firstCol;
  if (row < 0 || c < 0 || row >= w->textrows() || c >= w->textcols()) return;
  int savedno = win.colorno;
  setcolorno(w->m_colorNo);
  char t = argtype(3) == 'P' ? 'C' : argtype(3);
  sayvalue(row, c, t, callframe.argv[3], picture, *picture ? 0 : w->textcols() - c, 0);
  setcolorno(savedno);
}

// SCRON, SCROFF: while SCRON is set, new text and browse windows open maximised or not.
void biscron() {
  if (sysvar.scron) win.windowdisplay = 3;
}
void biscroff() {
  if (sysvar.scron) win.windowdisplay = 1;
}

// TABTOTAL(window, column, text): a text makes column n a computed total shown from the text;
// else n not 0 adds the cursor row into the totals, 0 computes them again over the table.
void bitabtotal() {
  const char *name, *text;
  int32_t n = 0;
  if (!argstr(1, name, "") || !argint(2, n, 0) || !argstr(3, text, "")) return;
  NAMEDWINDOW nw(name);
  auto* b = dynamic_cast<CBrowseWnd*>(nw.w);
  if (!b) return;
  int area = areanum();
  b->selectown();
  if (*text) {
    if (n < 1 || n > int(b->m_columns.size())) return (void)selectno(area);
    BRCOLUMN& c = b->m_columns[size_t(n - 1)];
    c.totalkind = '4';
    c.totalexpr = text;
    b->m_hasTotals = true;
  } else if (n != 0) {
    b->UpdateTotals(1, n - 1, true);
    b->RedrawContent(true);
  } else {
    b->ComputeTotals(true);
  }
  b->DrawTotalsLine();
  selectno(area);
}

// UPDATE(flag, first, last): the current record read by the screen window's items first to
// last, or the browse window's cursor row edited, with ADD off; .T. when stored.
void biupdate() {
  const char* flag;
  int32_t first = 1, last = 255;
  if (!argstr(1, flag, "T") || !argint(2, first, 1) || !argint(3, last, 255)) return;
  CTextScreenWnd* w = boxwindow();
  if (!w) return resultlog(false);
  uint8_t add = sysvar.add;
  sysvar.add = 0;
  bool stored = false;
  if (auto* b = dynamic_cast<CBrowseWnd*>(w)) stored = b->EditBrowseRow(flagtrue(flag), first - 1, last - 1);
  else stored = w->ReadScreen(flagtrue(flag), first - 1, last - 1);
  sysvar.add = add;
  resultlog(stored);
}

void biskipedit() {
  int32_t n = 0;
  CTextScreenWnd* w = boxwindow();
  if (!argint(1, n) || !w) return;
  int count = int(w->m_items.count);
  if (count > 0) w->m_curItem = std::clamp(int(w->m_curItem) + n, 0, count - 1);
}

void biboxalias() {
  CTextScreenWnd* w = boxwindow();
  resulttext(w ? ctypetext(w->m_alias) : "");
}

void biboxerase() {
  const char* action;
  CTextScreenWnd* w = boxwindow();
  if (argstr(1, action, "") && w) ctypeset(w->m_eraseAction, action);
}

void biboxfield() {
  CTextScreenWnd* w = boxwindow();
  std::string name;
  if (w && w->m_curItem >= 0 && uint32_t(w->m_curItem) < w->m_items.count)
    name = itemtrim(itemcell(w->m_items, w->m_curItem, IC_NAME));
  resulttext(name.c_str());
}

// BOXGET(window, variable, value): the item's value, or the value given to the item.
void biboxget() {
  const char *name, *var;
  if (!argstr(1, name, "") || !argstr(2, var)) return;
  CTextScreenWnd* w = *name ? windowbyname(name) : boxwindow();
  if (!w) {
    if (*name && lang.errordisplay) errorreport(MSG_MODMISSING, name);
    return;
  }
  int32_t slot = w->FindItemSlot(var, nullptr, 'U');
  if (slot <= 0) {   // no such item, or one that holds no value
    if (lang.errordisplay) errorreport(MSG_NOVAR, var);
    return;
  }
  if (argtype(3) != 'U') {
    char t = argtype(3) == 'P' ? 'C' : argtype(3);
    w->FindItemSlot(var, callframe.argv[3], t);
    return;
  }
  setresult(membuffvalue(slot), membufftype(slot));
}

void biboxbatsave() {
  const char* flag;
  CTextScreenWnd* w = boxwindow();
  if (argstr(1, flag, "F") && w) w->m_batchSave = flagtrue(flag) ? 1 : 0;
}

void biboxmenu() {
  const char* flag;
  CTextScreenWnd* w = boxwindow();
  if (argstr(1, flag, "F") && w && w->m_menuBar) w->m_menuBar->SetMenuActive(flagtrue(flag));
}

// BOXWHILE(expression): the key expression whose value scopes the window's table.
void biboxwhile() {
  const char* expr;
  CTextScreenWnd* w = boxwindow();
  if (!argstr(1, expr, "") || !w) return;
  ctypeset(w->m_scopeExpr, expr);
  w->ApplyWindowFilter(false);
}

void biboxunique() {
  int32_t n = 0;
  CTextScreenWnd* w = boxwindow();
  if (argint(1, n) && w) w->m_keyGroup = uint8_t(std::clamp(n, 0, 255));
}

void biboxvalid() {
  const char *cond, *msg;
  CTextScreenWnd* w = boxwindow();
  if (!argstr(1, cond, "") || !argstr(2, msg, "") || !w) return;
  ctypeset(w->m_readValid, cond);
  ctypeset(w->m_readValidMsg, msg);
}

// SETBOXPOS(module, top, left, bottom, right): the rectangle the module's window opens in next.
void bisetboxpos() {
  const char* name;
  int32_t r[4] = {};
  if (!argstr(1, name) || !argint(2, r[0]) || !argint(3, r[1]) || !argint(4, r[2]) || !argint(5, r[3])) return;
  boxposset(name, r);
}

void biboxsave() {
  if (CTextScreenWnd* w = boxwindow(); w && winlayoutsave(w)) pfbeep();
}

}  // namespace

bool winlayoutsave(CTextScreenWnd* w) {
  std::string key = windowkey(w);
  if (key.size() < 5) return false;
  // the help editor's screen keeps its layout on the help module it shows
  std::string owner = key == "SCR.HLPGEN" && helpgenkey.size() > 4 ? helpgenkey : key;
  std::string kind = owner.substr(0, 3), name = owner.substr(4);
  MODPLACE place = modloadcall(name.data(), kind.c_str(), 2);
  bool saved = false;
  if (!place.missing && currlock(LOCKWAIT)) {
    SCREENREGION r = w->SaveScreenRegion();
    curreplacenum("NO21", r.x);
    curreplacenum("NO22", r.y);
    curreplacenum("NO23", r.width);
    curreplacenum("NO24", r.height);
    scrregionfree(r);
    CTYPE font = logfonttext(w->m_logFont, false);
    curreplace("REMARK4", ctypetext(font));
    ctypefree(font);
    if (auto* b = dynamic_cast<CBrowseWnd*>(w)) curreplace("SIGN3", b->m_frozen.c_str());
    uint32_t at = arrayfind(memvar.layoutkeys, key.c_str(), 0, true);
    if (at < memvar.layoutkeys.count && at < memvar.layouts.count) {   // the record's placement holds now
      arraydrop(memvar.layouts, at);
      memvar.layouts.types[at] = 'U';
    }
    if (modseam.recordstamp) modseam.recordstamp();
    curunlock();
    saved = true;
  }
  modrestorecall(place);
  return saved;
}

void boxbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"SCRSAY", biscrsay},       {"SCRON", biscron},         {"SCROFF", biscroff},
              {"TABTOTAL", bitabtotal},   {"UPDATE", biupdate},       {"SKIPEDIT", biskipedit},
              {"BOXALIAS", biboxalias},   {"BOXERASE", biboxerase},   {"BOXFIELD", biboxfield},
              {"BOXGET", biboxget},       {"BOXBATSAVE", biboxbatsave}, {"BOXSAVE", biboxsave},
              {"BOXMENU", biboxmenu},     {"BOXMENURC", kwnothing},   {"BOXWHILE", biboxwhile},
              {"BOXUNIQUE", biboxunique}, {"BOXVALID", biboxvalid},   {"SETBOXPOS", bisetboxpos}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
