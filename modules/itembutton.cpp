// Image buttons of screen items.
#include "modules/itembutton.h"

#include <memory>
#include <string>
#include <vector>

#include "console/screenitem.h"
#include "console/textscreen.h"
#include "modules/imgbutton.h"
#include "platform/pui.h"

namespace {

struct ITEMBUTTON {
  CTextScreenWnd* owner = nullptr;
  int item = 0;
  std::string label, tip;
  std::unique_ptr<CImageButton> button;
};
std::vector<ITEMBUTTON> buttons;

ITEMBUTTON* find(const CTextScreenWnd* w, int item) {
  for (auto& b : buttons)
    if (b.owner == w && b.item == item) return &b;
  return nullptr;
}

// "&" and a SYSBMP name: a picture button with the label as its tool-tip when the picture is
// there, else a text button of three blanks with the item's text; any other label a text
// button of that label in the window's colour.
bool make(ITEMBUTTON& b, CTextScreenWnd* w, PRECT r) {
  b.button = std::make_unique<CImageButton>();
  int id = ITEMBUTTONID + b.item;
  if (b.label.size() > 1 && b.label[0] == '&') {
    if (b.button->CreatePictureButton(w->paneid(), r, b.label.c_str() + 1, id, true, b.label.c_str()) &&
        b.button->ok())
      return true;
    return b.button->CreateTextButton(w->paneid(), r, "   ", &w->m_font, id, -1, true, b.tip.c_str());
  }
  return b.button->CreateTextButton(w->paneid(), r, b.label.c_str(), &w->m_font, id, w->m_colorNo, true,
                                    b.tip.c_str());
}

bool show(CTextScreenWnd* w, int item, PRECT r, const std::string& label, const std::string& tip) {
  if (!w->paneid()) return false;
  ITEMBUTTON* b = find(w, item);
  if (b && (b->label != label || b->tip != tip)) b->button.reset();   // made again for its new text
  if (!b) {
    buttons.push_back({w, item, label, tip, nullptr});
    b = &buttons.back();
  }
  b->label = label;
  b->tip = tip;
  if (!b->button) {
    if (!make(*b, w, r)) {
      b->button.reset();
      return false;
    }
  } else {
    pui().winsetrect(b->button->id(), r);
    pui().winshow(b->button->id(), PS_SHOW);
    b->button->OnPaint();
  }
  return true;
}

void hide(CTextScreenWnd* w, int item) {
  if (ITEMBUTTON* b = find(w, item); b && b->button && b->button->id()) pui().winshow(b->button->id(), PS_HIDE);
}

void close(CTextScreenWnd* w) {
  std::erase_if(buttons, [w](const ITEMBUTTON& b) { return b.owner == w; });
}

}  // namespace

void itembuttoninstall() {
  itembuttonhooks.show = show;
  itembuttonhooks.hide = hide;
  itembuttonhooks.close = close;
}

CImageButton* itembutton(const CTextScreenWnd* w, int item) {
  ITEMBUTTON* b = find(w, item);
  return b ? b->button.get() : nullptr;
}
