// The OK/CANCEL/HELP bar a window shows while its items are edited: a menu bar pane at the top
// whose items leave the edit (RET), abandon it (ESC) or ask for help (HLP).
#include <string>
#include <vector>

#include "console/menubar.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "platform/pui.h"

namespace {

// The bar's menu rows from message 69's comma pieces (" OK ,CANCEL,HELP" when it has none);
// EDIT_OK 1 leaves the help item out.
std::string barrows() {
  std::string t = msgtext(MSG_OKCANCELBAR);
  if (t.empty()) t = " OK ,CANCEL,HELP";
  std::vector<std::string> piece = itempieces(t, ',');
  piece.resize(3);
  std::string rows = "1\t" + piece[0] + "\t\t\tRET()\t\t\t\n" + "1\t" + piece[1] + "\t\t\tESC()\t\t\t\n";
  if (sysvar.editok != 1) rows += "1\t" + piece[2] + "\t\t\tHLP()\t\t\t\n";
  return rows;
}

}  // namespace

void CTextScreenWnd::BuildButtonBar(bool on) {
  if (on == (m_buttonMenuOn != 0) || !winhooks.buildmenu || !winhooks.deletemenu) return;
  if (on) {
    USERMENU* bar = winhooks.buildmenu(barrows().c_str(), false, 1);
    if (!bar) return;
    m_savedUserMenu = m_userMenu;
    m_savedMenuBar = m_menuBar;
    m_savedMenuLines = m_menuLines;
    m_savedMenuAtTop = m_menuAtTop;
    m_userMenu = bar;
    m_menuBar = nullptr;
    m_buttonMenuOn = 1;
    m_barGrown = 0;
    if (m_savedMenuBar) pui().winshow(m_savedMenuBar->id(), PS_HIDE);
    int rows = m_savedMenuBar && m_menuLines > 0 ? m_menuLines : 1;
    m_menuLines = uint8_t(rows);
    m_menuAtTop = 1;
    if (!m_hwnd) return;
    PRECT c = pui().winclient(m_hwnd);
    auto* pane = new CMenuBarWnd;
    if (pane->CreateMenuBar(this, bar, rows, 1, PRECT{0, 0, c.width(), CMenuBarWnd::heightfor(m_cellHeight, rows)}))
      m_menuBar = pane;
    else
      delete pane;
    if (!m_savedMenuBar && m_zoom != ZOOM_MAXIMIZED && this != win.main) {
      m_barGrown = m_cellHeight + 6;
      growframe(0, m_barGrown);
    } else {
      LayoutPanes();
    }
    return;
  }
  delete m_menuBar;
  winhooks.deletemenu(m_userMenu);
  m_userMenu = m_savedUserMenu;
  m_menuBar = m_savedMenuBar;
  m_menuLines = m_savedMenuLines;
  m_menuAtTop = m_savedMenuAtTop;
  m_savedUserMenu = nullptr;
  m_savedMenuBar = nullptr;
  m_buttonMenuOn = 0;
  if (!m_hwnd) return;
  if (m_menuBar) pui().winshow(m_menuBar->id(), PS_SHOW);
  if (m_barGrown) growframe(0, -m_barGrown);
  else LayoutPanes();
  m_barGrown = 0;
}
