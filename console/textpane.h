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

  int32_t m_sizeEnabled = 1;

 private:
  CTextScreenWnd* m_owner;
  uint32_t m_id = 0;
};
