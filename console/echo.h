// The echo window: the program's console before the main window exists and its last word
// after a fatal stop. A popup with a picture area, a list of message lines and an OK button.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CEchoWnd {
 public:
  CEchoWnd();    // created hidden, 50 x 15 cells of "X", centred on the screen
  ~CEchoWnd();
  CEchoWnd(const CEchoWnd&) = delete;
  CEchoWnd& operator=(const CEchoWnd&) = delete;

  void OnCommand(int id);      // 0x2000 OK: Esc into the pending-key text; 0x3000 "Y", 0x4000 "N"
  void OnClose();
  void OnActivate();
  void Show(bool on);
  void EnableButton(bool on);
  void Repaint();

  uint32_t id() const { return m_id; }
  bool visible() const;
  const std::vector<std::string>& lines() const { return m_lines; }
  int selected() const { return m_selected; }
  bool buttonenabled() const { return m_button; }
  bool buttonfocus() const { return m_focus; }
  int cellwidth() const { return m_w; }
  int lineheight() const { return m_line; }

 private:
  uint32_t m_id = 0;
  int m_w = 8, m_h = 16, m_line = 17;
  std::vector<std::string> m_lines;   // Big5
  int m_selected = -1;
  bool m_button = false, m_focus = false;
  friend int echoprintf(CEchoWnd* w, const char* format, ...);
};

// Formats like printf (at most 1023 characters), removes line feeds and tabs, appends the
// text as the last list line and selects it; shows a hidden window. The formatted length.
int echoprintf(CEchoWnd* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Creates the process-wide echo window (win.echo) when there is none; deletes it.
CEchoWnd* echocreate();
void echodelete();
