// The image button.
#include "modules/imgbutton.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "console/colour.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/statusbar.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "lang/sysvar.h"
#include "platform/pui.h"

namespace {

// Runs the push buttons that carry a picture or a caption, on the button bar and in windows. The
// Create methods fill in the fields and go through create, which makes the platform window and
// enters it in a map; mouse messages find their button through that map. A press is first put to
// reacts, then ends in a posted command or, for a bar button, in hotkeyrun. One shared pointer,
// hovered, tells whose tool-tip is on the status line. imagebuttoninstall hooks all this into the
// console and must run before the hooks are used.
constexpr int LIGHT = 15, DARK = 8;   // palette entries of the edges

// A static inside the function exists from the first call on, whatever the order of static
// initialisation. The map does not own the buttons; OnClose takes them out.
std::map<uint32_t, CImageButton*>& buttons() {
  static std::map<uint32_t, CImageButton*> m;
  return m;
}

// The button under the mouse whose tool-tip stands on the status line.
CImageButton* hovered = nullptr;

// The tool-tip leaves the status line: its text comes back.
void hoverleave() {
  if (!hovered) return;
  hovered = nullptr;
  keys.hover = 0;
  if (CStatusCellWnd* k = statuscell(1)) k->PopStatusText();
}

// The hook, when set, replaces the message queue entirely. Id 0 is also sent, as the notice of a
// press ahead of the real command.
void postcommand(uint32_t parent, int id) {
  if (imagebuttonpost) {
    imagebuttonpost(parent, id);
    return;
  }
  PMSG m;
  m.kind = PM_COMMAND;
  m.window = parent;
  m.key = id;
  pmsgpost(m);
}

// The window whose pane (or frame) holds the button; null for the button bar.
CTextScreenWnd* ownerof(uint32_t parent) { return CTextScreenWnd::fromplatform(parent); }

// Mouse messages on a button's window: true when taken.
bool buttonmessage(const PMSG& m) {
  CImageButton* b = CImageButton::fromplatform(m.window);
  if (!b) return false;
  switch (m.kind) {
    case PM_LBUTTONDOWN: b->OnButtonDown(); return true;
    case PM_LBUTTONUP: b->OnButtonUp(m.x, m.y); return true;
    case PM_MOUSEMOVE: b->OnMouseMove(); return true;
    default: return false;
  }
}

// The caller owns the result and gives it back through closebutton. A button whose picture is not
// ok is deleted here and reported as null.
CImageButton* makebarbutton(const char* picture, const char* tooltip) {
  auto* b = new CImageButton(picture);
  if (!b->ok()) {
    delete b;
    return nullptr;
  }
  b->m_tooltip = tooltip ? tooltip : "";
  return b;
}

void closebutton(CImageButton* b) { delete b; }

// Answers the picture's width, not the window's, which is 5 wider; 0 means nothing was placed.
int placebutton(CImageButton* b, uint32_t window, int x, int) {
  if (!b->CreateBarButton(window, x, b->m_tooltip.c_str())) return 0;
  return b->pictureWidth();
}

}  // namespace

void (*imagebuttonpost)(uint32_t parent, int id) = nullptr;

CImageButton::CImageButton(const char* picture) {
  bitmapinit(m_picture);
  m_hasPicture = picture && *picture && bitmapsysload(m_picture, picture) == 1;
}

CImageButton::~CImageButton() {
  // The status line's text is put back while the button still exists; otherwise hovered would
  // point to a deleted object.
  if (hovered == this) hoverleave();
  OnClose();
}

// Can be called again without harm: the id and the picture flag are cleared as each is given up.
// The map entry goes before the window, so a message arriving during destruction finds no button.
void CImageButton::OnClose() {
  if (m_id) {
    buttons().erase(m_id);
    pui().windestroy(m_id);
    m_id = 0;
  }
  if (m_hasPicture) bitmaprelease(m_picture);
  m_hasPicture = false;
}

CImageButton* CImageButton::fromplatform(uint32_t id) {
  auto it = buttons().find(id);
  return it == buttons().end() ? nullptr : it->second;
}

int CImageButton::pictureWidth() const { return m_hasPicture ? int(bitmapwidth(m_picture)) : 0; }

bool CImageButton::create(uint32_t parent, PRECT r, uint32_t flags) {
  if (m_id) OnClose();
  m_parent = parent;
  m_id = pui().wincreate(PW_CHILD, parent, r, flags | PWF_PANE | PWF_VISIBLE, "");
  if (!m_id) return false;
  // Entered before the first painting, so that the window's messages can already be matched to the
  // button.
  buttons()[m_id] = this;
  OnPaint();
  return true;
}

bool CImageButton::CreateBarButton(uint32_t bar, int x, const char* tooltip) {
  if (!m_hasPicture) return false;
  m_kind = 1;
  m_tooltip = tooltip ? tooltip : "";
  // A picture 24 wide at x = 10 gets a window from 10 up to, not including, 39. The height is at
  // least 1 even when bmpheight is 0 or 1.
  int w = pictureWidth() + 5, h = std::max(1, int(sysvar.bmpheight) - 1);
  return create(bar, PRECT{x, 1, x + w, 1 + h}, PWF_FRAME);
}

bool CImageButton::CreatePictureButton(uint32_t parent, PRECT r, const char* picture, int id, bool release,
                                       const char* tooltip) {
  if (m_hasPicture) bitmaprelease(m_picture);
  bitmapinit(m_picture);
  m_hasPicture = picture && *picture && bitmapsysload(m_picture, picture) == 1;
  m_kind = 2;
  m_command = id;
  m_release = release;
  m_tooltip = tooltip ? tooltip : "";
  return create(parent, r, 0);
}

bool CImageButton::CreateTextButton(uint32_t parent, PRECT r, const char* caption, const LOGFONT* font, int id,
                                    int colour, bool release, const char* tooltip) {
  m_kind = 3;
  m_caption = caption ? caption : "";
  // Without a font of its own the button takes its owner window's font at each painting, so it
  // follows a later change there.
  m_hasFont = font != nullptr;
  if (font) m_font = *font;
  m_command = id;
  // A negative colour is settled now, so the button keeps the setting that was current when it was
  // made.
  m_colour = colour < 0 ? win.colorno : colour;
  m_release = release;
  m_tooltip = tooltip ? tooltip : "";
  return create(parent, r, 0);
}

// Presses are counted, and the button is repainted only when the count leaves or reaches 0: 0 to 1
// repaints, 1 to 2 does not. Releasing at 0 changes nothing. The answer is the count before the
// call.
int CImageButton::setpressed(bool down) {
  int former = m_pressed;
  if (down) m_pressed++;
  else if (m_pressed > 0) m_pressed--;
  if ((former == 0) != (m_pressed == 0)) OnPaint();
  return former;
}

void CImageButton::OnPaint() {
  if (!m_id) return;
  PRECT c = pui().winclient(m_id);
  const bool down = m_pressed > 0;
  const PCOLOR light = palettecolor(LIGHT), dark = palettecolor(DARK);
  const PCOLOR face = DEFAULTPALETTE[7];
  pui().fillrect(m_id, c, face);
  const int shift = down ? 1 : 0;
  // the content: a picture, or the caption centred in its colour setting
  if (m_kind == 3 || m_kind == 4) {
    // The button's setting is current only while its colours are read; the value setcolorno
    // returned is set again right after.
    int colour = setcolorno(m_colour < 0 ? win.colorno : m_colour);
    PCOLOR fg = down ? enhfgcolor() : stdfgcolor(), bg = down ? enhbgcolor() : stdbgcolor();
    setcolorno(colour);
    pui().fillrect(m_id, PRECT{c.left + 2, c.top + 2, c.right - 2, c.bottom - 2}, bg);
    LOGFONT f = m_font;
    if (!m_hasFont)
      if (CTextScreenWnd* w = ownerof(m_parent)) f = w->m_font;
    int tw = 0, th = 0, xw = 0, xh = 0;
    pui().measure(f, m_caption.c_str(), &tw, &th);
    pui().measure(f, "X", &xw, &xh);
    int cw = std::max(1, xw), ch = std::max(1, th);
    // Whole cells between the two-pixel edges: a client width of 84 and cells of 8 give (84 - 4) /
    // 8 = 10. A 6-character caption then starts at (84 - 48) / 2 = 18, or 19 when pressed.
    int room = std::max(0, (c.width() - 4) / cw);
    int n = int(big5cut(m_caption.c_str(), std::min(m_caption.size(), size_t(room))));
    int x = std::max(2, (c.width() - n * cw) / 2) + shift, y = std::max(2, (c.height() - ch) / 2) + shift;
    if (n > 0) pui().drawcells(m_id, x, y, cw, ch, m_caption.c_str(), n, fg, bg, f);
  } else if (m_hasPicture) {
    PRECT r{c.left + 2 + shift, c.top + 2 + shift, c.right - 2 + shift, c.bottom - 2 + shift};
    bitmapdraw(m_picture, m_id, r, m_kind != 1);
  }
  // the three-dimensional edge, twice
  for (int i = 0; i < 2; i++) {
    // The second round lies one pixel further in. Right and bottom are exclusive, hence the - 1.
    // Swapping the light and dark sides makes the button look sunk.
    int l = c.left + i, t = c.top + i, r = c.right - 1 - i, b = c.bottom - 1 - i;
    PCOLOR tl = down ? dark : light, br = down ? light : dark;
    pui().drawline(m_id, l, t, r, t, tl);
    pui().drawline(m_id, l, t, l, b, tl);
    pui().drawline(m_id, l, b, r, b, br);
    pui().drawline(m_id, r, t, r, b, br);
  }
}

// Decides whether a press counts. Bar buttons ask buttonclickflag alone; the others depend on how
// their owner window stands to the current one.
bool CImageButton::reacts() const {
  CTextScreenWnd* w = ownerof(m_parent);
  CTextScreenWnd* cur = win.current;
  switch (m_kind) {
    case 1: return buttonclickflag != 0;
    case 2: case 3:
      if (win.keyloop && win.switchpermit) return true;
      // An inner window standing on the owner leaves the decision to the owner's m_buttonMenuOn;
      // this comes before the keyloop tests, which could answer otherwise.
      if (cur && cur->m_style == CTextScreenWnd::STYLE_INNER && w && cur->m_below == w) return w->m_buttonMenuOn != 0;
      // Outside the key loop the owner's m_buttonMenuOn is required. Without switchpermit the
      // owner must also be the current window.
      if (!win.keyloop && !(w && w->m_buttonMenuOn)) return false;
      if (!win.switchpermit && w != cur) return false;
      return true;
    default: return w == cur || (cur && cur->m_style == CTextScreenWnd::STYLE_INNER && w && cur->m_below == w);
  }
}

void CImageButton::OnButtonDown() {
  if (!m_id || !reacts()) return;
  // Two ways to act: these buttons sink and wait for the release, the rest post their command on
  // the press and are not drawn sunk.
  if (m_kind == 1 || m_release) {
    if (m_kind != 1) postcommand(m_parent, 0);
    m_captured = true;
    setpressed(true);
  } else {
    postcommand(m_parent, m_command);
  }
}

void CImageButton::OnButtonUp(int x, int y) {
  // A release counts only after a press this button accepted; reacts is not asked again.
  if (!m_captured) return;
  m_captured = false;
  // Done before the position test, so the button comes up again even when the mouse was let go
  // outside it.
  setpressed(false);
  PRECT c = pui().winclient(m_id);
  if (x < c.left || y < c.top || x >= c.right || y >= c.bottom) return;   // let go outside
  if (m_kind == 1) hotkeyrun(0, this);
  else postcommand(m_parent, m_command);
}

void CImageButton::OnMouseMove() {
  if (m_tooltip.empty() || hovered == this || !win.main) return;
  CStatusCellWnd* k = statuscell(1);
  if (!k) return;
  if (!hovered) k->PushStatusText(false);   // kept once, however many buttons follow
  // When the mouse goes straight from one button to another only the text is replaced; hoverleave
  // later takes back the single saved one.
  hovered = this;
  keys.hover = m_id;
  k->SetStatusText(m_tooltip.c_str(), STATUSFORMAT);
}

namespace {

// The message boxes' pictures: system bitmaps drawn into their place in the box's mode.
void* boxpictureload(const char* name, int& width, int& height) {
  // The holder passes to the caller as a plain pointer and ends in boxpicturerelease. On failure
  // width and height are left untouched.
  auto* h = new BITMAPHOLDER;
  if (!bitmapsysload(*h, name)) {
    delete h;
    return nullptr;
  }
  width = bitmapwidth(*h);
  height = bitmapheight(*h);
  return h;
}

void boxpicturedraw(void* picture, uint32_t window, PRECT r, int mode) {
  bitmapdraw(*static_cast<BITMAPHOLDER*>(picture), window, r, mode != BOXPICNATURAL);
}

// The cast back matters: deleting through void* would not run the holder's destructor.
void boxpicturerelease(void* picture) { delete static_cast<BITMAPHOLDER*>(picture); }

}  // namespace

void imagebuttoninstall() {
  boxpicturehooks = {boxpictureload, boxpicturedraw, boxpicturerelease};
  hotkeyhooks.buttonmake = makebarbutton;
  hotkeyhooks.buttonclose = closebutton;
  hotkeyhooks.buttonplace = placebutton;
  winhooks.button = buttonmessage;
  keys.hoverleave = hoverleave;
}
