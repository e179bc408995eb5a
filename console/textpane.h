// The text pane: the client area of a character-cell window in which every cell is drawn. It
// repaints by having its window redisplay its content, and turns its pixel size into rows and
// columns of the window's box.
#pragma once
#include <cstdint>

#include "platform/pwin.h"

class CTextScreenWnd;

class CTextPaneWnd {
 public:
  explicit CTextPaneWnd(CTextScreenWnd* owner) : m_owner(owner) {}
  ~CTextPaneWnd();
  void CreatePane(uint32_t parent, PRECT r, uint32_t flags);
  uint32_t id() const { return m_id; }
  CTextScreenWnd* owner() const { return m_owner; }

  void OnEraseBkgnd(PRECT band = {});   // the band only, when it is not empty
  void OnPaint(bool erase, PRECT band = {});   // erase: the background (of the band) first
  void OnSize(int width, int height);
  // A scroll bar's action (0 line up or left, 1 down or right, 2 and 3 a page, 4 the thumb at
  // pos, 6 and 7 the ends) on a text view: keys for a window that scrolls by keys, else the view
  // moves (console/panescroll.cpp).
  void OnVScroll(int code, int pos);
  void OnHScroll(int code, int pos);

  int32_t m_sizeEnabled = 1;

 private:
  CTextScreenWnd* m_owner;
  uint32_t m_id = 0;
};
