// The menu bar pane: a window's user menu (not a pull-down) as one or more rows of buttons
// above or below its text pane, one button per top-level item, with a "more" button that pages
// when the items do not fit. Keys from the menu loop and clicks move the highlight and choose
// an item; a button that stands for a sub-menu opens it as a popup below the button (pane at
// the top) or above it (pane at the bottom).
//
// The pane is one platform window on which the buttons are drawn; a click is turned into the
// button's command here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pwin.h"

class CTextScreenWnd;
struct USERMENU;

constexpr int MENUMOREID = 0x1000;   // the "more" button's command

struct MBBUTTON {
  int id = 0;               // item id (0: a popup item of a pane menu)
  int row = -1;             // definition row of the item
  uint32_t submenu = 0;     // popup it opens
  std::string text;         // Big5
  bool bitmap = false;      // a picture button: keeps its width when widened
  int picwidth = 0;         // width of its picture
  PRECT rect;               // place in the pane; empty when hidden
  bool shown = false, hilite = false;
};

class CMenuBarWnd {
 public:
  CMenuBarWnd() = default;
  ~CMenuBarWnd();
  CMenuBarWnd(const CMenuBarWnd&) = delete;
  CMenuBarWnd& operator=(const CMenuBarWnd&) = delete;

  bool CreateMenuBar(CTextScreenWnd* owner, USERMENU* menu, int rows, int flag, PRECT r);
  int MenuBarKey(int key);
  void SetMenuActive(bool on);
  void SelectItem(int index, bool showmessage);
  void ScrollToItem(int index);
  void LayoutItems();
  // A command of a button (index of the button, -1 for none or the "more" button) or of a popup.
  bool OnCommand(int id, int index);
  void OnSize();
  void OnClick(int x, int y);
  void OnClose();

  uint32_t id() const { return m_id; }
  CTextScreenWnd* owner() const { return m_owner; }
  USERMENU* menu() const { return m_menu; }
  int count() const { return int(m_buttons.size()); }
  int indexof(int itemid) const;      // button of an item id, -1 when none
  const MBBUTTON& button(int i) const { return m_buttons[size_t(i)]; }
  const MBBUTTON& more() const { return m_more; }
  int hilited() const { return m_first + m_hilite; }
  static CMenuBarWnd* fromplatform(uint32_t id);
  // Height of a pane of rows rows for a cell height.
  static int heightfor(int cellheight, int rows) { return (cellheight + 6) * rows - 1; }
  // Where the last popup opened (pane pixels) and which: for tests and the backends.
  int m_popupX = 0, m_popupY = 0;
  uint32_t m_popupMenu = 0;

  int32_t m_moreShown = 0;
  int32_t m_moreWidth = 0;
  int32_t m_first = 0, m_last = -1;
  int32_t m_hilite = 0;
  int32_t m_active = 0;
  int32_t m_rows = 1;
  int32_t m_flag = 0;
  std::vector<int> m_widths;   // place width of each button (as last laid out)

 private:
  int placewidth(const MBBUTTON& b) const;
  int pageend(int first) const;   // last item of a "more" page starting at first
  void paint();
  CTextScreenWnd* m_owner = nullptr;
  USERMENU* m_menu = nullptr;
  bool m_statusKept = false;   // the status line's text before the pane's first message, kept
                               // to come back when the pane goes
  std::vector<MBBUTTON> m_buttons;
  MBBUTTON m_more;
  uint32_t m_id = 0;
};
