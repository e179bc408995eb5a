// The user menu: building, greying, messages, hot keys, running an item and the menu loop.
#include "console/usermenu.h"

#include <algorithm>
#include <cstring>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/menubar.h"
#include "console/statusbar.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"

// Turns a definition text into platform menus plus one MENUROW per text row, and runs the rows'
// actions. An item's id is its row number plus 1, which is how a menu command or hot key finds its
// row again. menuloop waits for keys and hands them to the menu bar pane, to menurunitem or to the
// general hot keys. The pull-down menu on the main window is tracked in menushown, which building
// leaves alone and showing, freeing and running an action keep current. usermenuinit makes the
// building, loop and freeing available through winhooks.
MENUHOOKS menuhooks;

namespace {

// Platform id, 0 for none. It has to change together with every winsetmenu call here, since
// menushowpulldown and menufree decide by it.
uint32_t menushown = 0;   // the pull-down menu set on the main window

// CR, LF and CR LF each end one row. Empty rows in the middle stay, because item ids count rows;
// the empty piece after a final line end is dropped, so "a\r\nb\r\n" gives two rows and an empty
// text none.
std::vector<std::string> splitrows(const std::string& text) {
  std::vector<std::string> rows;
  size_t i = 0;
  while (i <= text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) e = text.size();
    rows.push_back(text.substr(i, e - i));
    if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') e++;
    i = e + 1;
  }
  if (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> splitcells(const std::string& row) {
  std::vector<std::string> cells;
  size_t i = 0;
  for (;;) {
    size_t t = row.find('\t', i);
    cells.push_back(row.substr(i, t == std::string::npos ? std::string::npos : t - i));
    if (t == std::string::npos) break;
    i = t + 1;
  }
  // At least 8 cells, so that menubuild can index 0 to 7 in a short row.
  cells.resize(std::max<size_t>(cells.size(), 8));
  return cells;
}

// The kind is a single digit 1 to 5 with only blanks around it: " 2 " gives 2, while "12", "7" or
// an empty cell gives 0 and the row is skipped.
int kindof(const std::string& cell) {
  size_t i = cell.find_first_not_of(' ');
  if (i == std::string::npos || (i + 1 < cell.size() && cell.find_first_not_of(' ', i + 1) != std::string::npos)) return 0;
  return cell[i] >= '1' && cell[i] <= '5' ? cell[i] - '0' : 0;
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// A condition that is given and evaluates to false.
bool condfalse(const std::string& cond) { return !blank(cond) && evallogical(cond.c_str(), '&') != 'T'; }

int upperkey(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

// The hot key of a row: a key name, one character, or the prompt's first non-blank character.
int hotkeyof(const std::string& cell, const std::string& prompt) {
  if (!blank(cell)) {
    // A key name wins over the plain character, which is tried only when keynamecode gives 0.
    if (int k = keynamecode(cell.c_str())) return k;
    size_t i = cell.find_first_not_of(' ');
    return upperkey(uint8_t(cell[i]));
  }
  size_t i = prompt.find_first_not_of(' ');
  return i == std::string::npos ? 0 : upperkey(uint8_t(prompt[i]));
}

// Popup 7 opened by a level-2 item gives 4096 + 14 + 1 = 4111; doubling the popup id leaves the
// low bit free for the level.
int popupid(uint32_t popup, int kind) { return MENUPOPUPBASE + 2 * int(popup) + (kind == 2 ? 1 : 0); }

bool switchallowed() { return win.switchpermit || win.closerequests; }

}  // namespace

USERMENU* menubuild(const char* text, bool pulldown) {
  auto* m = new USERMENU;
  m->pulldown = pulldown;
  std::vector<std::string> lines = splitrows(text ? text : "");
  std::vector<std::vector<std::string>> cells;
  for (auto& l : lines) cells.push_back(splitcells(l));
  m->rows.resize(lines.size());
  PUIBACKEND& ui = pui();
  uint32_t menus[3] = {ui.menucreate(false), 0, 0};
  int depth = 0, hide = 0;
  // Evaluating conditions may move nextfree; it is set back at the end, but never below 1.
  int32_t mark = memvar.slots.nextfree;
  // The level of the next row after r that shows (kinds 4 and 5 passed over), 0 at the end.
  auto nextlevel = [&](size_t r) {
    for (size_t k = r + 1; k < cells.size(); k++) {
      int kind = kindof(cells[k][0]);
      if (kind < 1 || kind > 3) continue;
      if (blank(cells[k][1]) && blank(cells[k][4])) continue;
      if (!blank(cells[k][5]) && condfalse(cells[k][5])) continue;
      return kind;
    }
    return 0;
  };
  // depth is the menu that takes the next item, and the level of the row after it moves it. With
  // kinds 1, 2, 2, 1 the first row sees level 2 and opens a popup (depth 1), the second stays
  // there, the third sees level 1 and goes back to depth 0 for the last.
  for (size_t r = 0; r < cells.size(); r++) {
    auto& c = cells[r];
    MENUROW& row = m->rows[r];
    int kind = kindof(c[0]);
    if (kind == 0 || (kind <= 3 && blank(c[1]) && blank(c[4]))) continue;
    // Rows under a hidden item go with it, whatever their own conditions say.
    if (hide) {
      // Separators and disabled lines have kinds 4 and 5, above any hidden level, so they
      // disappear with the item too.
      if (kind > hide) continue;
      hide = 0;
    }
    if (condfalse(c[5])) {
      if (kind <= 3) hide = kind;
      continue;
    }
    row.kind = kind;
    row.prompt = c[1];
    row.message = c[2];
    row.hotkey = kind <= 3 ? hotkeyof(c[3], c[1]) : 0;
    row.action = c[4];
    row.condition = c[5];
    row.grey = c[6];
    row.alternate = c[7];
    row.owner = menus[depth];
    if (kind == 4) {
      // At the top level the separator is left out of the platform menu, though its row is kept.
      if (depth > 0) ui.menuappend(menus[depth], 0, "", PMF_SEPARATOR, 0);
      continue;
    }
    if (kind == 5) {
      ui.menuappend(menus[depth], 0, row.prompt.c_str(), PMF_GRAYED, 0);
      continue;
    }
    int next = nextlevel(r);
    // A popup goes down one level at a time, even if the next row skips one, and depth stops at 2,
    // the last of the three menus.
    if (next > depth + 1 && depth < 2) {
      uint32_t popup = ui.menucreate(true);
      menus[depth + 1] = popup;
      ui.menuappend(menus[depth], 0, row.prompt.c_str(), PMF_POPUP, popup);
      row.submenu = popup;
      depth++;
      // In a menu bar pane's menu the popup row keeps id 0, which menuhotkey answers with a
      // negative number.
      if (pulldown) row.id = popupid(popup, kind);
    } else {
      row.id = int(r) + 1;
      ui.menuappend(menus[depth], row.id, row.prompt.c_str(), 0, 0);
      if (next < depth + 1) depth = std::max(0, next - 1);
    }
  }
  m->menu = menus[0];
  memvar.slots.nextfree = std::max(mark, 1);
  return m;
}

void menufree(USERMENU* m) {
  if (!m) return;
  if (m->pushed) statusmenumessage(m, 0);   // an item's message goes with its menu
  if (m->pulldown && menushown == m->menu) {   // the main window no longer shows it
    if (win.main && win.main->frameid()) {
      // The menu is taken off the frame before it is destroyed below.
      pui().winsetmenu(win.main->frameid(), 0);
      win.main->LayoutPanes();   // its text takes the menu bar's room back
    }
    menushown = 0;
  }
  if (m->menu) pui().menudestroy(m->menu);
  delete m;
}

void menushowpulldown(CTextScreenWnd* w) {
  if (!win.main || !win.main->frameid()) return;
  USERMENU* m = w ? w->m_userMenu : nullptr;
  // A window without a pull-down menu leaves the menu bar as it is.
  if (!m || !m->pulldown || m->menu == menushown) return;
  pui().winsetmenu(win.main->frameid(), m->menu);
  menushown = m->menu;
  win.main->LayoutPanes();
}

uint32_t menumainshown() { return menushown; }

void menumainrestore(uint32_t menu) {
  if (menu == menushown || !win.main || !win.main->frameid()) return;
  if (menu == 0) {
    pui().winsetmenu(win.main->frameid(), 0);
    menushown = 0;
    win.main->LayoutPanes();
    return;
  }
  for (CTextScreenWnd* w = win.current; w; w = w->m_below)   // only a menu a window still owns
    if (w->m_userMenu && w->m_userMenu->pulldown && w->m_userMenu->menu == menu) {
      menushowpulldown(w);
      return;
    }
}

void menugrey(USERMENU* m) {
  if (!m || m->design) return;
  for (auto& r : m->rows) {
    // Passes over rows without an id and popup items; only commands are greyed.
    if (r.id < 1 || r.id > MENUPOPUPBASE) continue;
    // With menuhidden off the grey condition is not evaluated and the item is enabled.
    bool off = sysvar.menuhidden && condfalse(r.grey);
    pui().menuenable(r.owner, r.id, !off);
  }
}

const MENUROW* menurow(const USERMENU* m, int id) {
  if (!m || id <= 0) return nullptr;
  if (id <= MENUIDMAX) {
    size_t r = size_t(id - 1);
    // Skipped rows keep their place with id 0, so the comparison rejects an id that points at one.
    return r < m->rows.size() && m->rows[r].id == id ? &m->rows[r] : nullptr;
  }
  for (auto& r : m->rows)
    if (r.id == id) return &r;
  return nullptr;
}

std::string menumessage(const USERMENU* m, int id) {
  const MENUROW* r = menurow(m, id);
  return r ? r->message : std::string();
}

int menuhotkey(const USERMENU* m, int key) {
  if (!m) return 0;
  key = upperkey(key);
  for (size_t i = 0; i < m->rows.size(); i++) {
    const MENUROW& r = m->rows[i];
    // A match without an id, such as a popup of the pane's menu, returns minus its row number:
    // index 2 gives -3. Key 0 is refused because rows without a hot key hold 0.
    if (r.kind >= 1 && r.kind <= 3 && r.hotkey == key && key) return r.id ? r.id : -int(i) - 1;
  }
  return 0;
}

int menupopupheight(const USERMENU* m, uint32_t popup, const LOGFONT& font) {
  int xw = 0, xh = 0;
  pui().measure(font, "X", &xw, &xh);
  int height = 0;
  // With an "X" 16 pixels high an item takes 18 and a separator 9.
  for (const MENUROW& r : m->rows)
    if (r.owner == popup) height += r.kind == 4 ? (xh + 2) / 2 : xh + 2;
  return height;
}

int menurunitem(CTextScreenWnd* w, USERMENU* m, int id) {
  const MENUROW* found = menurow(m, id);
  if (!found) return 0;
  MENUROW row = *found;   // the action may rebuild or free the menu
  bool design = m->design;
  int32_t mark = memvar.slots.nextfree;
  if (m->design) {
    if (menuhooks.genlaunch) menuhooks.genlaunch(row.action.c_str(), row.prompt.c_str());
    m->lastid = id;
  } else if (condfalse(row.grey)) {
    // The grey condition is tested again here whatever menuhidden says, so an item that looks
    // enabled can still answer with its alternate text. The result is 1 in this case too.
    const char* t = evaltext(row.alternate.c_str(), '&');
    warnbox(t ? t : "");
  } else {
    uint8_t context = lang.errorcontext;
    lang.errorcontext = CTX_RUN;
    if (!blank(row.action)) {
      bool pulldown = m->pulldown;
      uint32_t menu = m->menu;
      // An attached pull-down menu is off the main window while its action runs, so it can't be
      // chosen from again meanwhile.
      bool detach = m->attached && pulldown && win.main && win.main->frameid();
      if (detach) {
        pui().winsetmenu(win.main->frameid(), 0);
        menushown = 0;
      }
      CTextScreenWnd* remembered = win.current;
      exprun(row.action.c_str(), '&');
      m->lastid = id;
      m->chosen = 1;
      if (win.current != remembered) {
        // The action left another window current: either the switch is allowed and noted for the
        // waiting loops, or the earlier window becomes current again.
        if (switchallowed()) win.switchtarget = win.current;
        else if (remembered) remembered->MakeCurrent(false);
      }
      if (detach && win.main && win.main->frameid() && menushown != menu) {
        pui().winsetmenu(win.main->frameid(), menu);
        menushown = menu;
      }
    }
    lang.errorcontext = context;
  }
  memvar.slots.nextfree = std::max(mark, 1);
  // shown at once, not at the next key (unless the action closed the window)
  for (CTextScreenWnd* o = win.current; o && w && !design; o = o->m_below)
    if (o == w) {
      if (menuhooks.ran) menuhooks.ran(w);
      break;
    }
  return 1;
}

int menuloop(CTextScreenWnd* w, int seconds, bool returnonbar) {
  USERMENU* m = w ? w->m_userMenu : nullptr;
  if (!m) return 0;
  if (m->pulldown) menushowpulldown(w);
  for (;;) {
    int item = 0;
    // Return points from the generator are run before any key is read, until none is left.
    while (sysvar.genswt == 1 && menuhooks.genmarktake && menuhooks.genmarktake(&item)) {
      win.keytext[0] = 0;
      if (!m->pulldown && w->m_menuBar) w->m_menuBar->SelectItem(w->m_menuBar->indexof(item), false);
      menurunitem(w, m, item);
    }
    // The time limit starts anew after each handled key, but not after one that only restored a
    // minimized window.
    int64_t start = pfmonotonicms();
    int key = 0;
    for (;;) {
      key = getkey(-1);
      if (key && minimizedkey(w)) {
        key = 0;
        continue;
      }
      if (key) break;
      // Looked at only when no key came, so a switch made by a message ends the wait with 254.
      if (win.current != w || (win.switchtarget && win.switchtarget != w)) return 254;
      if (seconds > 0) {
        int64_t left = int64_t(seconds) * 1000 - (pfmonotonicms() - start);
        if (left <= 0) return 255;
        // Waits at most 50 ms at a time, and less near the end: with 5 seconds set and 4980 ms
        // gone it waits 20. Pending messages or queued key text skip the wait.
        if (pmsgcount() == 0 && !win.keytext[0]) pui().waitms(int(std::min<int64_t>(left, 50)));
      } else if (pmsgcount() == 0 && !win.keytext[0]) {
        pui().waitms(-1);
      }
    }
    // 27 is Esc and 23 is Ctrl+W.
    if (key == 27 || key == 23) {
      if (sysvar.genswt == 2 && menuhooks.genmarkset) menuhooks.genmarkset(m->lastid);
      return 0;
    }
    if (win.current != w) return 254;
    if (w->m_menuBar) {
      if (w->m_menuBar->MenuBarKey(key) && returnonbar) return 0;
    } else if (int id = menuhotkey(m, key); id > 0) {
      menurunitem(w, m, id);
    } else if (id == 0) {
      // Reached only for 0, a key that no row has; a negative result, a row without a command,
      // does nothing.
      hotkeyrun(key);
    }
    // m may have been replaced by the action: the window's own menu goes on.
    m = w->m_userMenu;
    if (!m) return 0;
  }
}

namespace {

USERMENU* buildhook(const char* text, bool design, uint8_t rows) {
  // No menu lines means a pull-down menu in the main window's bar.
  USERMENU* m = menubuild(text, rows == 0);
  m->design = design;
  return m;
}
int loophook(CTextScreenWnd* w) {
  CMenuBarWnd* bar = w->m_menuBar;
  if (bar) bar->SetMenuActive(true);
  int r = menuloop(w, 0, false);
  // An action may have replaced or removed the pane during the loop, so it is switched off only if
  // it is still the window's own.
  if (bar && bar == w->m_menuBar) bar->SetMenuActive(false);
  return r;
}
void deletehook(USERMENU* m) { menufree(m); }

}  // namespace

void usermenuinit() {
  winhooks.buildmenu = buildhook;
  winhooks.menuloop = loophook;
  winhooks.deletemenu = deletehook;
}
