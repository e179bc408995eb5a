// The echo window: a popup whose pane shows a picture area and the OK button, drawn in cells of
// "X", and a child pane with both scroll bars holding the list of lines.
#include "console/echo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/msgbox.h"
#include "console/winstate.h"
#include "lang/appexit.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pwin.h"

namespace {

const char CAPTION[] = "Echo Message Window";
const char OKTEXT[] = " \xBD\x54 \xA9\x77 ";   // " 確 定 "
constexpr int COLS = 50, LINES = 15;
constexpr int LISTTOP = 7, LISTBOTTOM = 12;     // list rows: the middle to two lines above the bottom

const PCOLOR GREY = prgb(192, 192, 192), BLACK = prgb(0, 0, 0), WHITE = prgb(255, 255, 255),
             NAVY = prgb(0, 0, 128);

// Columns from col on of a Big5 line, width cells wide: a pair cut by either edge shows a blank.
std::string columns(const std::string& line, int col, int width) {
  std::string out;
  size_t i = 0;
  int at = 0;
  while (i < line.size() && at < col + width) {
    size_t len = big5charlen(line, i);
    int end = at + int(len);
    if (at >= col && end <= col + width) out.append(line, i, len);
    else if (end > col) out.append(size_t(std::min(end, col + width) - std::max(at, col)), ' ');
    at = end;
    i += len;
  }
  out.resize(size_t(width), ' ');
  return out;
}

// Texts written through echoprint, a line at each line feed.
std::string g_pending;
void echosink(const char* text) {
  g_pending += text;
  for (size_t nl; (nl = g_pending.find('\n')) != std::string::npos;) {
    std::string line = g_pending.substr(0, nl);
    g_pending.erase(0, nl + 1);
    if (!line.empty() && win.echo) echoprintf(win.echo, "%s", line.c_str());
  }
}

// A box opened before the main window exists: its text and keys in the echo window, whose
// keys answer it.
void boxshow(const BOXREC& box) {
  if (win.main || !win.echo) return;
  echoprintf(win.echo, "%s", box.text.c_str());
  std::string keys;
  for (size_t i = 0; i < box.buttons.size(); i++) {
    if (!keys.empty()) keys += "  ";
    keys += box.buttons[i];
    if (i < box.keys.size() && box.keys[i] != ' ') keys += std::string("(") + box.keys[i] + ")";
  }
  echoprintf(win.echo, "%s: %s", box.title.c_str(), keys.c_str());
}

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
  PRECT list{m_w, LISTTOP * m_line, (COLS - 1) * m_w, (LISTBOTTOM + 1) * m_line};
  m_list = pui().wincreate(PW_CHILD, m_id, list, PWF_PANE | PWF_VSCROLL | PWF_HSCROLL | PWF_VISIBLE, "");
  pui().setcellsize(m_list, m_w, m_line);
  m_focus = true;   // the OK button has the focus, disabled
}

CEchoWnd::~CEchoWnd() {
  if (m_picture && boxpicturehooks.release) boxpicturehooks.release(m_picture);
  m_picture = nullptr;
  if (m_list) pui().windestroy(m_list);
  if (m_id) pui().windestroy(m_id);
  m_id = m_list = 0;
}

bool CEchoWnd::visible() const { return m_id && pui().winvisible(m_id); }

void CEchoWnd::OnCommand(int id) {
  const char* key = id == 0x2000 ? "\x1B" : id == 0x3000 ? "Y" : id == 0x4000 ? "N" : nullptr;
  if (key) {
    win.keytext[0] = key[0];
    win.keytext[1] = 0;
  }
}

// The close box hides the window and answers as the OK button does, so that no wait on the
// window goes on unseen.
void CEchoWnd::OnClose() {
  if (m_id) pui().winshow(m_id, PS_HIDE);
  OnCommand(0x2000);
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

int CEchoWnd::listrows() const { return std::max(1, pui().winclient(m_list).height() / m_line); }
int CEchoWnd::listcols() const { return std::max(1, pui().winclient(m_list).width() / m_w); }

PRECT CEchoWnd::buttonrect() const {
  int bx = (COLS - 10) / 2 * m_w, by = (LISTBOTTOM + 1) * m_line + m_line / 2;
  return PRECT{bx, by, bx + 10 * m_w, by + m_line + 5};
}

void CEchoWnd::scrollto(int top, int left) {
  int widest = 0;
  for (const std::string& l : m_lines) widest = std::max(widest, int(l.size()));
  m_top = std::clamp(top, 0, std::max(0, int(m_lines.size()) - listrows()));
  m_left = std::clamp(left, 0, std::max(0, widest - listcols()));
  Repaint();
}

bool CEchoWnd::OnMessage(const PMSG& m) {
  if (!m_id) return false;
  if (m.window == m_list && (m.kind == PM_VSCROLL || m.kind == PM_HSCROLL)) {
    bool v = m.kind == PM_VSCROLL;
    int pos = v ? m_top : m_left, page = v ? listrows() : listcols();
    switch (m.key) {
      case 0: pos--; break;
      case 1: pos++; break;
      case 2: pos -= page; break;
      case 3: pos += page; break;
      case 4: case 5: pos = m.ch; break;
      case 6: pos = 0; break;
      case 7: pos = 1 << 30; break;
      default: break;
    }
    if (v) scrollto(pos, m_left);
    else scrollto(m_top, pos);
    return true;
  }
  if (m.window != m_id) return m.window == m_list;
  if (m.kind == PM_LBUTTONDOWN) {
    PRECT b = buttonrect();
    if (m_button && m.x >= b.left && m.x < b.right && m.y >= b.top && m.y < b.bottom) OnCommand(0x2000);
    return true;
  }
  if (m.kind == PM_CLOSE) {
    OnClose();
    return true;
  }
  return false;
}

void CEchoWnd::Repaint() {
  if (!m_id) return;
  PRECT c = pui().winclient(m_id);
  pui().fillrect(m_id, c, GREY);
  // the picture, stretched from one line below the top to one line above the middle (a missing
  // file leaves the area empty)
  if (!m_pictureTried && boxpicturehooks.load) {
    int pw = 0, ph = 0;
    m_pictureTried = true;
    m_picture = boxpicturehooks.load("KSTGEN.BMP", pw, ph);
  }
  if (m_picture && boxpicturehooks.draw)
    boxpicturehooks.draw(m_picture, m_id, PRECT{PSCROLL, m_line, c.width() - PSCROLL, c.height() / 2 - m_line},
                         BOXPICWHOLE);
  LOGFONT f;
  int rows = listrows(), cols = listcols();
  pui().fillrect(m_list, pui().winclient(m_list), WHITE);
  for (int i = 0; i < rows && m_top + i < int(m_lines.size()); i++) {
    std::string t = columns(m_lines[size_t(m_top + i)], m_left, cols);
    bool sel = m_top + i == m_selected;
    pui().drawcells(m_list, 0, i * m_line, m_w, m_line, t.c_str(), int(t.size()), sel ? WHITE : BLACK,
                    sel ? NAVY : WHITE, f);
  }
  int widest = 0;
  for (const std::string& l : m_lines) widest = std::max(widest, int(l.size()));
  pui().winscrollbar(m_list, true, 0, std::max(0, int(m_lines.size()) - rows), m_top);
  pui().winscrollbar(m_list, false, 0, std::max(0, widest - cols), m_left);
  PRECT b = buttonrect();
  std::string ok = OKTEXT;
  ok.resize(10, ' ');
  pui().drawcells(m_id, b.left, b.top, m_w, m_line, ok.c_str(), int(ok.size()), m_button ? BLACK : prgb(128, 128, 128), GREY, f);
  // the button's raised edge on all four sides: light above and left, dark below and right
  PCOLOR dark = prgb(64, 64, 64);
  pui().drawline(m_id, b.left - 1, b.top - 1, b.right, b.top - 1, WHITE);
  pui().drawline(m_id, b.left - 1, b.top - 1, b.left - 1, b.bottom, WHITE);
  pui().drawline(m_id, b.right, b.top - 1, b.right, b.bottom, dark);
  pui().drawline(m_id, b.left - 1, b.bottom, b.right, b.bottom, dark);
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
  w->m_top = std::max(0, int(w->m_lines.size()) - (w->m_id ? w->listrows() : 1));   // the new line shows
  w->m_left = 0;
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

void echoconsoleinstall() {
  g_pending.clear();
  echosinkset(echosink);
  errorstate.boxshow = boxshow;
}
