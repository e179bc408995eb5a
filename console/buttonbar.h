// The button bar: a strip at the top of the main window that holds the image buttons of the
// hot keys, drawn as a light grey band between a light top line and a dark bottom line.
#pragma once
#include <cstdint>

class CTextScreenWnd;

class CButtonBarWnd {
 public:
  CButtonBarWnd() = default;
  ~CButtonBarWnd();
  CButtonBarWnd(const CButtonBarWnd&) = delete;
  CButtonBarWnd& operator=(const CButtonBarWnd&) = delete;

  // A visible child of the owner's frame on (x, y) to (x + 1 + width, y + 1 + height); the
  // head hot-key table's image buttons are placed on it from the left.
  bool CreateBar(CTextScreenWnd* owner, int x, int y, int width, int height);
  static int BarHeight();        // BMP_HEIGHT + 2 pixels
  bool OnCommand(int, int) { return true; }   // the buttons run their hot keys themselves
  void OnPaint();
  uint32_t id() const { return m_id; }

 private:
  uint32_t m_id = 0;
};
