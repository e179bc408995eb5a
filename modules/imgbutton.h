// CImageButton: the push button that shows a picture of the system bitmaps (SYSBMP) or a text:
// the hot-key button bar's buttons (kind 1), picture buttons (2) and text buttons (3) of
// windows, and the menu bar's items (4 text, 5 picture). Pressed it is drawn sunken; a button
// with the release action acts when the mouse button is let go over it, one without it at the
// press. Its tool-tip stands on the main window's status line while the mouse is over it.
#pragma once
#include <cstdint>
#include <string>

#include "modules/bitmap.h"
#include "platform/pwin.h"

class CImageButton {
 public:
  CImageButton() = default;
  // With the named picture of SYSBMP: ok() tells whether it loaded.
  explicit CImageButton(const char* picture);
  ~CImageButton();
  CImageButton(const CImageButton&) = delete;
  CImageButton& operator=(const CImageButton&) = delete;

  bool ok() const { return m_hasPicture; }
  // Kind 1: a child of the button bar at (x, 1), the picture's width + 5 wide and BMP_HEIGHT - 1
  // high, with its tool-tip; needs a picture.
  bool CreateBarButton(uint32_t bar, int x, const char* tooltip);
  // Kind 2: on a rectangle of a parent window, with the named picture (replacing the one held),
  // command id, release action and tool-tip.
  bool CreatePictureButton(uint32_t parent, PRECT r, const char* picture, int id, bool release,
                           const char* tooltip);
  // Kind 3: on a rectangle, with a caption, a font (null: the owning window's), command id,
  // colour setting (-1 the current one), release action and tool-tip.
  bool CreateTextButton(uint32_t parent, PRECT r, const char* caption, const LOGFONT* font, int id,
                        int colour, bool release, const char* tooltip);
  // Raises (down) or lowers the pressed count, repainting when it goes from 0 or back to 0;
  // answers the former count.
  int setpressed(bool down);

  void OnPaint();
  void OnButtonDown();
  void OnButtonUp(int x, int y);
  void OnMouseMove();
  void OnClose();

  uint32_t id() const { return m_id; }
  int kind() const { return m_kind; }
  int pressed() const { return m_pressed; }
  int pictureWidth() const;
  // The button of a platform window, null for any other.
  static CImageButton* fromplatform(uint32_t id);

  BITMAPHOLDER m_picture;
  bool m_hasPicture = false;
  std::string m_caption, m_tooltip;
  LOGFONT m_font;
  bool m_hasFont = false;
  int m_command = 0;
  int m_kind = 0;
  int m_pressed = 0;
  bool m_captured = false;
  int m_colour = -1;
  bool m_release = true;
  int m_hotkey = 0;   // a bar button's key in the hot-key table

 private:
  bool create(uint32_t parent, PRECT r, uint32_t flags);
  bool reacts() const;
  uint32_t m_id = 0, m_parent = 0;
};

// The commands the buttons post to their parents (PM_COMMAND); null: the queue.
extern void (*imagebuttonpost)(uint32_t parent, int id);
// Binds the buttons to the hot-key table's hooks and their mouse messages to the console, and
// the message boxes' pictures to the system bitmaps.
void imagebuttoninstall();
