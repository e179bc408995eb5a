// The echo window: the program's console before the main window exists and its last word
// after a fatal stop. A popup with a picture area, a list of message lines and an OK button.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pwin.h"

class CEchoWnd {
 public:
  CEchoWnd();    // created hidden, 50 x 15 cells of "X", centred on the screen
  ~CEchoWnd();
  CEchoWnd(const CEchoWnd&) = delete;
  CEchoWnd& operator=(const CEchoWnd&) = delete;

  void OnCommand(int id);      // 0x2000 OK: Esc into the pending-key text; 0x3000 "Y", 0x4000 "N"
  void OnClose();              // hides the window and answers as OK does
  // A message for the window or its list: the list's scroll bars, a click on the enabled OK
  // button, the close box. True when it was the echo window's.
  bool OnMessage(const PMSG& m);
  void OnActivate();
  void Show(bool on);
  void EnableButton(bool on);
  void Repaint();

  uint32_t id() const { return m_id; }
  uint32_t listid() const { return m_list; }   // the list's pane
  int listtop() const { return m_top; }        // first line and column shown
  int listleft() const { return m_left; }
  PRECT buttonrect() const;                    // the OK button in the window's client pixels
  bool visible() const;
  const std::vector<std::string>& lines() const { return m_lines; }
  int selected() const { return m_selected; }
  bool buttonenabled() const { return m_button; }
  bool buttonfocus() const { return m_focus; }
  int cellwidth() const { return m_w; }
  int lineheight() const { return m_line; }

 private:
  uint32_t m_id = 0, m_list = 0;
  int m_w = 8, m_h = 16, m_line = 17;
  int m_top = 0, m_left = 0;   // the list's scroll position
  int listrows() const;
  int listcols() const;
  void scrollto(int top, int left);
  std::vector<std::string> m_lines;   // Big5
  int m_selected = -1;
  bool m_button = false, m_focus = false;
  void* m_picture = nullptr;    // KSTGEN.BMP through the message boxes' picture hooks
  bool m_pictureTried = false;
  friend int echoprintf(CEchoWnd* w, const char* format, ...);
};

// Formats like printf (at most 1023 characters), removes line feeds and tabs, appends the
// text as the last list line and selects it; shows a hidden window. The formatted length.
int echoprintf(CEchoWnd* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Creates the process-wide echo window (win.echo) when there is none; deletes it.
CEchoWnd* echocreate();
void echodelete();
// The echo window takes the echo texts of the lower layers (a line at each line feed) and
// shows a box opened while there is no main window, whose answer its keys give.
void echoconsoleinstall();
