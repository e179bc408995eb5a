// CItemFrameWnd: the value list an item shows below itself while it is edited, a double frame
// around lines of text. At most one stands at a time (itemframe); the user may drag it while
// its owner window is current.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pwin.h"

class CTextScreenWnd;

class CItemFrameWnd {
 public:
  CItemFrameWnd() = default;
  ~CItemFrameWnd();
  CItemFrameWnd(const CItemFrameWnd&) = delete;
  CItemFrameWnd& operator=(const CItemFrameWnd&) = delete;

  // Over the cells top to bottom and left to right of the owner's text pane (5 pixels around
  // them), placed in the main window's text pane; text lines separated by "\n".
  bool Create(int top, int left, int bottom, int right, const std::string& text, CTextScreenWnd* owner);
  void OnPaint();
  void OnLButtonDown();

  uint32_t id() const { return m_id; }
  CTextScreenWnd* owner() const { return m_owner; }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  uint32_t m_id = 0;
  std::vector<std::string> m_lines;
  CTextScreenWnd* m_owner = nullptr;
};

extern CItemFrameWnd* itemframe;   // the one that stands, null when none

// A message of the item frame's window: true when taken.
bool itemframemessage(const PMSG& m);
// Drops the frame of an owner that goes (null: whatever frame stands).
void itemframeclose(const CTextScreenWnd* owner);
