// Window messages, layout and zoom of the character-cell window: the menu bar pane beside the
// text pane, system commands (maximize, minimize and restore inside the main window, close as
// queued keys, mouse move and size), frame size and move, activation by a click, menu commands.
#include <algorithm>
#include <cstring>

#include "console/buttonbar.h"
#include "langcore/msgno.h"
#include "lang/bi/bi_area.h"
#include "lang/errors.h"
#include "console/hotkeys.h"
#include "console/menubar.h"
#include "console/msgbox.h"
#include "console/statusbar.h"
#include "console/output.h"
#include "console/textpane.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"

namespace {

bool switchflag() { return win.switchpermit || win.closerequests; }

void saveplace(CTextScreenWnd* w) {
  w->m_restoreTop = w->m_top;
  w->m_restoreLeft = w->m_left;
  w->m_restoreBottom = w->m_bottom;
  w->m_restoreRight = w->m_right;
  w->m_restoreRect = pui().winrect(w->frameid());
}

// A window of an enclosing module level (its own level's windows excluded).
bool enclosingmodulewindow(const CTextScreenWnd* w) {
  int32_t base = std::min<int32_t>(memvar.stackbase, int32_t(memvar.modobjects.count));
  for (int32_t i = 0; i < base; i++)
    if (arraytype(memvar.modobjects, uint32_t(i)) == 'P' && arrayelem(memvar.modobjects, uint32_t(i)) == w) return true;
  return false;
}

bool haspulldown(const CTextScreenWnd* w) { return w && w->m_userMenu && w->m_userMenu->pulldown; }

void postsyscommand(uint32_t window, int code) {
  if (!window) return;
  PMSG m;
  m.kind = PM_SYSCOMMAND;
  m.window = window;
  m.key = code;
  pmsgpost(m);
}

}  // namespace

bool minimizedkey(CTextScreenWnd* w) {
  if (!w || w->m_zoom != CTextScreenWnd::ZOOM_MINIMIZED || win.current != w) return false;
  postsyscommand(w->frameid(), PSC_RESTORE);
  return true;
}

namespace {

bool syscommandid(int id) { return id >= PSC_SIZE || id == PSC_FONT; }

// The system menu of a child frame below its caption's left end: its items post the system
// commands to the frame; a text view or a browse adds the font command.
void systemmenu(CTextScreenWnd* w) {
  PUIBACKEND& ui = pui();
  if (w->m_sysMenu) ui.menudestroy(w->m_sysMenu);
  uint32_t menu = w->m_sysMenu = ui.menucreate(true);
  bool normal = w->m_zoom == CTextScreenWnd::ZOOM_NORMAL, fixed = w->m_fixed;
  struct ITEM {
    int id;
    const char* text;
    bool on;
  };
  bool minimized = w->m_zoom == CTextScreenWnd::ZOOM_MINIMIZED;
  bool maximized = w->m_zoom == CTextScreenWnd::ZOOM_MAXIMIZED;
  const ITEM items[] = {{PSC_RESTORE, "Restore", !normal},   {PSC_MOVE, "Move", normal},
                        {PSC_SIZE, "Size", normal && !fixed}, {PSC_MINIMIZE, "Minimize", !minimized && !fixed},
                        {PSC_MAXIMIZE, "Maximize", !maximized && !fixed}};
  for (const ITEM& i : items) ui.menuappend(menu, i.id, i.text, i.on ? 0u : uint32_t(PMF_GRAYED), 0);
  ui.menuappend(menu, 0, "", PMF_SEPARATOR, 0);
  ui.menuappend(menu, PSC_CLOSE, "Close", 0, 0);
  if (w->m_mode == 1 || w->m_mode == 2) ui.menuappend(menu, PSC_FONT, "\xA6\x72\xA7\xCE[&F]", 0, 0);   // 字形
  ui.menutrack(menu, w->frameid(), 0, 0);
}

}  // namespace

void CTextScreenWnd::CreatePanes() {
  // The main window's button bar holds the image buttons of the head hot-key table.
  bool buttons = false;
  if (hotkeyhead)
    for (const HOTKEYROW& r : hotkeyhead->rows) buttons = buttons || r.button;
  if (this == win.main && !win.loginscreen && buttons && !m_buttonBar) {
    m_buttonBar = new CButtonBarWnd;
    PRECT c = pui().winclient(m_hwnd);
    if (!m_buttonBar->CreateBar(this, 0, 0, c.width() - 1, CButtonBarWnd::BarHeight() - 1)) {
      delete m_buttonBar;
      m_buttonBar = nullptr;
    }
  }
  // The main window's status bar: cell 1 the message line, cell 4 the insert mark.
  if (this == win.main && !win.loginscreen && sysvar.msgline < 25 && !m_statusBar) {
    m_statusBar = new CStatusBarWnd;
    PRECT c = pui().winclient(m_hwnd);
    if (!m_statusBar->CreateStatusBar(this, "1001", 0, 0, c.width(), CStatusBarWnd::StatusBarHeight())) {
      delete m_statusBar;
      m_statusBar = nullptr;
    } else {
      statuscellattach(true);
    }
  }
  if (m_userMenu && !m_userMenu->pulldown && m_menuLines > 0 && !m_menuBar) {
    int h = CMenuBarWnd::heightfor(m_cellHeight, m_menuLines);
    PRECT c = pui().winclient(m_hwnd);
    m_menuBar = new CMenuBarWnd;
    if (!m_menuBar->CreateMenuBar(this, m_userMenu, m_menuLines, 1, PRECT{0, 0, c.width(), h})) {
      delete m_menuBar;
      m_menuBar = nullptr;
    } else if (this != win.main && !m_placeKnown) {
      // The frame was made for the text: it grows by the pane, inside its parent (a remembered
      // frame holds the pane already).
      PRECT r = pui().winrect(m_hwnd);
      r.bottom += h;
      pui().winsetrect(m_hwnd, r);
      m_pixHeight = r.height();
    }
  }
  LayoutPanes();
  if (haspulldown(this) && win.current == this) menushowpulldown(this);
}

void CTextScreenWnd::LayoutPanes() {
  if (!m_hwnd || !m_pane) return;
  PRECT c = pui().winclient(m_hwnd);
  int top = 0, bottom = c.height();
  if (m_buttonBar) {
    top = std::min(CButtonBarWnd::BarHeight(), c.height());
    pui().winsetrect(m_buttonBar->id(), PRECT{0, 0, c.width(), top});
    m_buttonBar->OnPaint();
  }
  if (m_statusBar) {
    int h = std::min(CStatusBarWnd::StatusBarHeight(), std::max(0, bottom - top));
    PRECT r = sysvar.msgline == 0 ? PRECT{0, top, c.width(), top + h} : PRECT{0, bottom - h, c.width(), bottom};
    if (sysvar.msgline == 0) top += h;
    else bottom -= h;
    pui().winsetrect(m_statusBar->id(), r);
    m_statusBar->Layout();
  }
  if (m_menuBar && m_menuLines) {
    int h = std::min(CMenuBarWnd::heightfor(m_cellHeight, m_menuLines), c.height());
    PRECT r = m_menuAtTop == 1 ? PRECT{0, top, c.width(), top + h} : PRECT{0, bottom - h, c.width(), bottom};
    if (m_menuAtTop == 1) top += h;
    else bottom -= h;
    pui().winsetrect(m_menuBar->id(), r);
    m_menuBar->OnSize();
  }
  pui().winsetrect(m_pane->id(), PRECT{0, top, c.width(), std::max(top, bottom)});
  PRECT p = pui().winclient(m_pane->id());
  m_pane->OnSize(p.width(), p.height());
}

void CTextScreenWnd::FontCommand() {
  LOGFONT f = m_logFont;
  if (!pui().fontdialog(f)) return;
  m_logFont = f;
  m_font = f;
  int oldw = m_cellWidth, oldh = m_cellHeight;
  int w = 0, h = 0, xw = 0, xh = 0;
  pui().measure(m_font, "\xA4\xA4", &w, &h);
  pui().measure(m_font, "X", &xw, &xh);
  m_cellWidth = std::max({1, (w + 1) / 2, xw});
  m_cellHeight = std::max(1, h + sysvar.linegap);
  pui().setcellsize(paneid(), m_cellWidth, m_cellHeight);
  if (m_zoom != ZOOM_MAXIMIZED && this != win.main) {
    int cols = m_viewRight - m_viewLeft + 1, rows = m_viewBottom - m_viewTop + 1;
    int menurows = m_menuBar ? m_menuLines : 0;   // the menu bar pane's rows follow the cells too
    growframe((m_cellWidth - oldw) * cols, (m_cellHeight - oldh) * (rows + menurows));
  } else {
    LayoutPanes();
  }
  pui().invalidate(paneid(), true);
  m_geometryChanged = 1;
}

void CTextScreenWnd::StartMove() {
  if (m_style != STYLE_INNER && m_zoom != ZOOM_MINIMIZED) postsyscommand(m_hwnd, PSC_MOVE);
}

void CTextScreenWnd::StartSize() {
  if (m_style != STYLE_INNER) postsyscommand(m_hwnd, PSC_SIZE);
}

void CTextScreenWnd::ToggleZoom() {
  if (m_style == STYLE_INNER) return;
  OnSysCommand(m_zoom == ZOOM_MAXIMIZED ? PSC_RESTORE : PSC_MAXIMIZE);
}

void CTextScreenWnd::OnSysCommand(int code) {
  code &= 0xFFF0;
  if (!m_hwnd) return;
  CTextScreenWnd* cur = win.current;
  // The menu key at another window while a text or browse window is current goes to that one.
  if (code == PSC_KEYMENU && cur && cur != this && cur->m_mode != 0 && win.modulewindow != win.main && !haspulldown(cur)) {
    postsyscommand(cur->frameid(), code);
    return;
  }
  if (m_fixed && (code == PSC_SIZE || code == PSC_MAXIMIZE || code == PSC_MINIMIZE)) return;
  if (m_zoom == ZOOM_MAXIMIZED && (code == PSC_SIZE || code == PSC_MOVE)) return;
  if (this == win.main) {
    switch (code) {
      case PSC_MAXIMIZE: pui().winshow(m_hwnd, PS_MAXIMIZE); return;
      case PSC_MINIMIZE: pui().winshow(m_hwnd, PS_MINIMIZE); return;
      case PSC_RESTORE: pui().winshow(m_hwnd, PS_RESTORE); return;
      case PSC_SIZE: case PSC_MOVE: return;   // the desktop's window manager does these
      default: break;
    }
  }
  if (code == PSC_TASKLIST || code == PSC_NEXTWINDOW || code == PSC_PREVWINDOW) return;
  if (code == PSC_KEYMENU || code == PSC_MOUSEMENU) {
    // The system menu: the current window's own; the main window's belongs to the desktop.
    if (this == cur && this != win.main && m_style != STYLE_INNER) systemmenu(this);
    return;
  }
  bool innerabove = m_above && m_above->m_style == CTextScreenWnd::STYLE_INNER;
  if (!switchflag() && this != cur && !innerabove) return;
  if (code == PSC_FONT) {
    FontCommand();
    return;
  }
  bool zoomable = m_style != STYLE_INNER && this != win.main;
  switch (code) {
    case PSC_MAXIMIZE: {
      if (!zoomable || !win.main) return;
      if (m_zoom == ZOOM_NORMAL) saveplace(this);
      if (m_zoom == ZOOM_MINIMIZED) {
        pui().winshow(m_hwnd, PS_HIDE);
        pui().winshow(m_hwnd, PS_SHOW);
      }
      m_zoom = ZOOM_MAXIMIZED;
      win.zoomed = this;
      pui().winshow(m_hwnd, PS_MAXIMIZE);
      pui().winsetrect(m_hwnd, pui().winclient(win.main->paneid()));
      pui().winraise(m_hwnd);
      LayoutPanes();
      return;
    }
    case PSC_MINIMIZE: {
      if (!zoomable) return;
      if (this != cur && !switchflag()) return;
      if (m_zoom == ZOOM_NORMAL) saveplace(this);
      m_zoom = ZOOM_MINIMIZED;
      if (win.zoomed == this) win.zoomed = nullptr;
      pui().winshow(m_hwnd, PS_MINIMIZE);
      return;
    }
    case PSC_RESTORE: {
      if (!zoomable || m_zoom == ZOOM_NORMAL) return;
      if (win.zoomed == this) win.zoomed = nullptr;
      bool minimized = m_zoom == ZOOM_MINIMIZED;
      m_zoom = ZOOM_NORMAL;
      if (minimized) pui().winshow(m_hwnd, PS_HIDE);
      pui().winshow(m_hwnd, PS_RESTORE);
      pui().winsetrect(m_hwnd, m_restoreRect);
      m_top = m_restoreTop;
      m_left = m_restoreLeft;
      int menurows = m_bottom - m_textBottom;
      m_bottom = m_restoreBottom;
      m_right = m_restoreRight;
      m_textBottom = m_bottom - menurows;
      LayoutPanes();
      m_pixWidth = m_restoreRect.width();
      m_pixHeight = m_restoreRect.height();
      m_posX = m_restoreRect.left;
      m_posY = m_restoreRect.top;
      return;
    }
    case PSC_CLOSE: {
      if (dynamic_cast<CMessageBoxWnd*>(this)) return;   // a box ends only by its own keys
      if (win.closerequests < 255) win.closerequests++;
      if (win.editing) {   // the field keeps what was typed, then the window closes as by Esc
        closeinedit(this);
        return;
      }
      // The running key loop reads the keys and closes the window.
      auto* view = m_mode == 1 ? static_cast<CTextViewWnd*>(this) : nullptr;
      size_t n = std::strlen(win.keytext);
      const char* keys = view && view->m_viewKind == 1 ? "\x1bQUIT\r" : "\x1b";
      if (n + std::strlen(keys) < sizeof win.keytext) std::strcat(win.keytext, keys);
      return;
    }
    case PSC_MOVE: case PSC_SIZE:
      pui().wintrack(m_hwnd, code == PSC_SIZE);
      return;
    default:
      return;
  }
}

void CTextScreenWnd::OnFrameSize(int, int) {
  if (m_zoom == ZOOM_MINIMIZED) return;
  win.eventflag = 1;
  LayoutPanes();
  if (this == win.main && win.zoomed && win.zoomed != this && win.zoomed->frameid())
    pui().winsetrect(win.zoomed->frameid(), pui().winclient(paneid()));
  if (m_zoom == ZOOM_NORMAL) {
    PRECT r = pui().winrect(m_hwnd);
    m_pixWidth = r.width();
    m_pixHeight = r.height();
  }
  m_geometryChanged = 1;
}

void CTextScreenWnd::OnMove(int x, int y) {
  if (this != win.main && m_style != STYLE_INNER && win.main && m_zoom != ZOOM_MINIMIZED) {
    // The box follows the frame, in the main window's cells (frames are placed at cells).
    int cw = std::max(1, win.main->m_cellWidth), ch = std::max(1, win.main->m_cellHeight);
    int left = std::max(0, x) / cw, top = std::max(0, y - sysvar.linegap) / ch;
    int dl = left - m_left, dt = top - m_top;
    m_left += dl;
    m_right += dl;
    m_top += dt;
    m_bottom += dt;
    m_textBottom += dt;
    if (m_zoom == ZOOM_NORMAL) {
      m_posX = x;
      m_posY = y;
    }
    m_geometryChanged = 1;
  } else if (this != win.main) {
    m_posX = x;
    m_posY = y;
    m_geometryChanged = 1;
  }
  win.eventflag = 1;
}

void CTextScreenWnd::OnMouseActivate(bool right) {
  if (right || this == win.current || this == win.main) return;
  if (!switchflag()) return;   // (a window above of style 6 is only activated, not made current)
  if (enclosingmodulewindow(this)) return;
  MakeCurrent(false);
  win.switchtarget = this;
}

void CTextScreenWnd::OnActivate(bool active) {
  static int savedcaret = -1;
  CTextScreenWnd* cur = win.current;
  if (!active) {
    win.appactive = 0;
    if (savedcaret < 0) savedcaret = caretshape(0);
    sysvar.mousemode = MM_RELEASED;
  } else {
    win.appactive = 1;
    if (savedcaret >= 0) caretshape(savedcaret);
    savedcaret = -1;
    bool dialog = cur && cur->m_mode == 1 && static_cast<CTextViewWnd*>(cur)->m_viewKind == 2;
    if (cur && (cur->m_mode == 0 || dialog)) win.eventflag = 1;
  }
  if (cur && cur != this) {
    CTextScreenWnd* shown = cur->m_style == CTextScreenWnd::STYLE_INNER && cur->m_below ? cur->m_below : cur;
    if (shown != win.main) shown->flash(true);
  }
}

void CTextScreenWnd::OnCommand(int id, int) {
  if (id == 0) return;
  CTextScreenWnd* cur = win.current;
  if (haspulldown(cur)) {
    menurunitem(cur, cur->m_userMenu, id);
    return;
  }
  CTextScreenWnd* mw = win.modulewindow;
  if (haspulldown(mw) && mw != cur) {
    mw->MakeCurrent(false);
    win.switchtarget = mw;
    PMSG m;
    m.kind = PM_COMMAND;
    m.window = mw->frameid();
    m.key = id;
    pmsgpost(m);
  }
}

bool windowmessage(const PMSG& m) {
  if (CMenuBarWnd* bar = CMenuBarWnd::fromplatform(m.window)) {
    CTextScreenWnd* owner = bar->owner();
    if (m.kind == PM_LBUTTONDOWN) {
      if (owner && owner != win.current) owner->OnMouseActivate(false);
      if (owner && owner == win.current) bar->OnClick(m.x, m.y);
      return true;
    }
    if (m.kind == PM_COMMAND) {
      bar->OnCommand(m.key, -1);
      return true;
    }
    if (m.kind == PM_MENUSELECT) statusmenumessage(bar->menu(), m.key);
    return m.kind == PM_MENUSELECT;
  }
  if (m.kind == PM_SYSKEYDOWN) {   // Alt+Space: the current window's system menu
    if (m.key == PVK_SPACE && win.current) win.current->OnSysCommand(PSC_KEYMENU);
    return true;
  }
  CTextScreenWnd* w = CTextScreenWnd::fromplatform(m.window);
  if (!w) return m.kind != PM_LBUTTONDOWN;
  switch (m.kind) {
    case PM_COMMAND:
      if (m.window == w->frameid()) {
        if (syscommandid(m.key) && w != win.main) w->OnSysCommand(m.key);
        else w->OnCommand(m.key, 0);
      } else if (m.window == w->paneid() && m.key >= ITEMBUTTONID && m.key < ITEMBUTTONID + ITEMMAX) {
        w->ItemMouseUp(m.key - ITEMBUTTONID);   // an item's image button let go over it
      }
      return true;
    case PM_SYSCOMMAND:
      w->OnSysCommand(m.key);
      return true;
    case PM_ACTIVATE:
      if (m.window == w->frameid()) w->OnActivate(m.key != 0);
      return true;
    case PM_LBUTTONDOWN:
      if (w == win.current) return false;
      w->OnMouseActivate(false);
      return true;
    case PM_VSCROLL: case PM_HSCROLL:
      if (w->m_pane && m.window == w->m_pane->id()) {
        for (int i = 0; i < std::max(1, m.repeat); i++) {   // the wheel's lines come as one
          if (m.kind == PM_VSCROLL) w->m_pane->OnVScroll(m.key, m.ch);
          else w->m_pane->OnHScroll(m.key, m.ch);
        }
      }
      return true;
    case PM_MENUSELECT: {   // a pull-down menu's item: its message on the status bar
      CTextScreenWnd* cur = win.current;
      if (w != win.main || !cur || cur->m_mode == 0) return true;
      CTextScreenWnd* owner = haspulldown(cur) ? cur : nullptr;
      if (!owner && haspulldown(win.modulewindow) && win.modulewindow != cur) owner = win.modulewindow;
      if (owner) statusmenumessage(owner->m_userMenu, m.key);
      return true;
    }
    default:
      return true;
  }
}

// The session ends: without a main window the program agrees; else the user is asked (SURE
// box) with the main window raised, and on yes every work area is closed first.
bool CTextScreenWnd::OnQueryEndSession() {
  if (!win.main) return true;
  if (m_hwnd) pui().winraise(m_hwnd);
  if (!suremsg(MSG_EXIT, 0, "")) return false;
  bicloseall();
  return true;
}

// An input method the user selected needs nothing of the window: the GET editor switches input
// methods itself around the fields that ask for one.
void CTextScreenWnd::OnImeReport(int, int) {}
