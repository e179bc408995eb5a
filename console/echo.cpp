// The echo window: a popup whose pane shows a picture area, the list of lines and the OK
// button, drawn in cells of "X".
#include "console/echo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/winstate.h"
#include "lang/sysvar.h"
#include "platform/pwin.h"

namespace {

const char CAPTION[] = "Echo Message Window";
const char OKTEXT[] = " \xBD\x54 \xA9\x77 ";   // " 確 定 "
constexpr int COLS = 50, LINES = 15;
constexpr int LISTTOP = 7, LISTBOTTOM = 12;     // list rows: the middle to two lines above the bottom

const PCOLOR GREY = prgb(192, 192, 192), BLACK = prgb(0, 0, 0), WHITE = prgb(255, 255, 255),
             NAVY = prgb(0, 0, 128);

}  // namespace

CEchoWnd::CEchoWnd() {
  LOGFONT f;   // the display's default font
  pui().measure(f, "X", &m_w, &m_h);
  m_line = m_h + sysvar.linegap;
  int sw = 0, sh = 0;
  pui().screensize(&sw, &sh);
  int w = std::min(COLS * m_w, sw - 1), h = std::min(LINES * m_line, sh - 1);
  int fw = w + 2 * PFRAME, fh = h + 2 * PFRAME + PCAPTION;
  PRECT r{(sw - fw) / 2, (sh - fh) / 2, (sw - fw) / 2 + fw, (sh - fh) / 2 + fh};
  m_id = pui().wincreate(PW_POPUP, 0, r, PWF_CAPTION | PWF_FRAME | PWF_PANE, CAPTION);
  pui().setcellsize(m_id, m_w, m_line);
  m_focus = true;   // the OK button has the focus, disabled
}

CEchoWnd::~CEchoWnd() { OnClose(); }

bool CEchoWnd::visible() const { return m_id && pui().winvisible(m_id); }

void CEchoWnd::OnCommand(int id) {
  const char* key = id == 0x2000 ? "\x1B" : id == 0x3000 ? "Y" : id == 0x4000 ? "N" : nullptr;
  if (key) {
    win.keytext[0] = key[0];
    win.keytext[1] = 0;
  }
}

void CEchoWnd::OnClose() {
  if (m_id) pui().windestroy(m_id);
  m_id = 0;
}

void CEchoWnd::OnActivate() { m_focus = true; }

void CEchoWnd::Show(bool on) {
  if (!m_id) return;
  pui().winshow(m_id, on ? PS_SHOW : PS_HIDE);
  if (on) Repaint();
}

void CEchoWnd::EnableButton(bool on) {
  m_button = on;
  Repaint();
}

void CEchoWnd::Repaint() {
  if (!m_id) return;
  PRECT c = pui().winclient(m_id);
  pui().fillrect(m_id, c, GREY);
  LOGFONT f;
  int rows = LISTBOTTOM - LISTTOP + 1;
  int first = std::max(0, int(m_lines.size()) - rows);
  for (int i = 0; i < rows && first + i < int(m_lines.size()); i++) {
    std::string t = m_lines[size_t(first + i)];
    t.resize(size_t(COLS - 2), ' ');
    bool sel = first + i == m_selected;
    pui().drawcells(m_id, m_w, (LISTTOP + i) * m_line, m_w, m_line, t.c_str(), int(t.size()),
                    sel ? WHITE : BLACK, sel ? NAVY : WHITE, f);
  }
  int bx = (COLS - 10) / 2 * m_w, by = (LISTBOTTOM + 1) * m_line + m_line / 2;
  std::string ok = OKTEXT;
  ok.resize(10, ' ');
  pui().drawcells(m_id, bx, by, m_w, m_line, ok.c_str(), int(ok.size()), m_button ? BLACK : prgb(128, 128, 128), GREY, f);
  pui().drawline(m_id, bx - 1, by - 1, bx + 10 * m_w, by - 1, WHITE);
  pui().drawline(m_id, bx + 10 * m_w, by - 1, bx + 10 * m_w, by + m_line + 5, prgb(64, 64, 64));
}

int echoprintf(CEchoWnd* w, const char* format, ...) {
  if (!format) return 0;
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  n = std::min(n, int(sizeof buf) - 1);
  if (!w) return n;
  std::string line;
  for (int i = 0; i < n; i++)
    if (buf[i] != '\n' && buf[i] != '\t') line += buf[i];
  w->m_lines.push_back(line);
  w->m_selected = int(w->m_lines.size()) - 1;
  if (!w->visible()) w->Show(true);
  else w->Repaint();
  return n;
}

CEchoWnd* echocreate() {
  if (!win.echo) win.echo = new CEchoWnd;
  return win.echo;
}

void echodelete() {
  delete win.echo;
  win.echo = nullptr;
}
