/*
 * Keeps a list of picture, video and sound controls, keyed by window and item number, whose panes
 * lie over the windows' text. The console's hooks lead in: show finds or makes a control, loads
 * what the value names and places the pane, hide takes it out of sight, and close destroys a
 * window's controls. Messages are matched to a control by the pane's id; a sound player's clicks,
 * drags and ticks end in a repaint. The windowmedia functions use the same list under item number
 * -1. Background pictures stand apart, held by the view. itemctlinstall fills the hooks, so it
 * must run first.
 */
#include "modules/itemctl.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/colour.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "modules/bitmap.h"
#include "modules/picread.h"
#include "modules/picwin.h"
#include "platform/pui.h"

namespace {

// Null until itemctlinstall. Without a backend a sound player still shows its clip's length, since
// waveopen reads that from the file, but waveplay answers 0.
MEDIABACKEND* (*media)() = nullptr;
std::unique_ptr<MEDIABACKEND> (*videomaker)(uint32_t pane) = nullptr;

MEDIABACKEND* backend() { return media ? media() : nullptr; }
// Held by pointer, so a control keeps its address while the list grows; a pointer from find ends
// when the window closes or is sent other media.
std::vector<std::unique_ptr<ITEMCONTROL>> controls;

constexpr PCOLOR LIGHTGREY = 0xC0C0C0, GREY = 0x808080, WHITE = 0xFFFFFF, BLACK = 0;

ITEMCONTROL* find(const CTextScreenWnd* w, int item) {
  for (auto& c : controls)
    if (c->owner == w && c->item == item) return c.get();
  return nullptr;
}

// The sound player's position timer runs while it plays.
void wavetimer(ITEMCONTROL& c) {
  // c.timer mirrors whether timer 1 runs, so a call without a change of state neither restarts nor
  // kills it.
  if (c.wave.playing == c.timer || !c.window) return;
  c.timer = c.wave.playing;
  if (c.timer) psettimer(c.window, 1, 200);
  else pkilltimer(c.window, 1);
}

// Stops the sound and the timer while the pane still exists, then lets go of the backend and
// destroys the pane last. window and timer are reset on the way, so a second call finds neither.
void destroy(ITEMCONTROL& c) {
  if (c.kind == 'W') wavestop(c.wave);
  if (c.timer) pkilltimer(c.window, 1);
  c.timer = false;
  if (c.kind == 'V' && c.video.backend) c.video.backend->close();
  if (c.kind == 'W' && c.wave.open && c.wave.backend) c.wave.backend->close();
  c.video.backend = nullptr;
  c.videomedia.reset();   // before its pane
  picdestroy(c.pic);
  if (c.window) pui().windestroy(c.window);
  c.window = 0;
}

// The display mode of an "@P" picture (piece 3, 1 to 4): modes 1 and 2 stretch, odd modes
// have a border.
int picmode(const std::string& picture) {
  // Steps to the second comma and reads the number behind it: "@P,a.bmp,3" gives 3, unstretched
  // with a border. Without that comma, or with 0 or no digits there, the mode is 1; 9 becomes 4
  // and -2 becomes 1.
  size_t at = 0;
  for (int n = 0; n < 2 && at != std::string::npos; n++) at = picture.find(',', at ? at + 1 : 0);
  int mode = at == std::string::npos ? 1 : std::atoi(picture.c_str() + at + 1);
  return std::clamp(mode == 0 ? 1 : mode, 1, 4);
}

// The pane of a control: made on first use, else moved onto r; shown.
uint32_t place(uint32_t& window, uint32_t parent, PRECT r, bool border) {
  // The border counts only when the pane is made; a later call with another value leaves the frame
  // as it was.
  if (!window) window = pui().wincreate(PW_CHILD, parent, r, PWF_PANE | PWF_VISIBLE | (border ? uint32_t(PWF_FRAME) : 0u), "");
  else pui().winsetrect(window, r);
  if (window) pui().winshow(window, PS_SHOW);
  return window;
}

bool showpicture(ITEMCONTROL& c, PRECT r, const std::string& picture, const char* field, const std::string& value) {
  // The mode takes effect only when the window is made; later records move the same window and
  // load into it.
  int mode = picmode(picture);
  if (!c.pic.window) piccreate(c.pic, r, c.owner->paneid(), WHITE, mode <= 2, mode % 2 == 1);
  else pui().winsetrect(c.pic.window, r);
  if (field) {
    BITMAPHOLDER h;
    bitmapinit(h);
    // The chain stops at the first failure, so the bitmap is taken from the holder only after the
    // field has given one.
    c.ok = bitmapfromfield(h, field) && picloadmemory(c.pic, bitmaptake(h), PICBMP, true);
  } else {
    std::string path = mediapath(value.c_str(), app.basepath);
    c.ok = !path.empty() && picloadfile(c.pic, path.c_str());
  }
  if (!c.pic.window) return false;
  // A picture that did not load hides its window but keeps it for the next record.
  pui().winshow(c.pic.window, c.ok ? PS_SHOW : PS_HIDE);
  if (c.ok) picpaint(c.pic);
  return c.ok;
}

// A video pane or a sound player: opened again when the name changed (the same name keeps the
// clip and its answer), placed and painted; hidden when nothing can be played.
bool showmedia(ITEMCONTROL& c, PRECT r, const std::string& value) {
  bool video = c.kind == 'V';
  if (video && videomaker && !c.videomedia) {
    // The pane first, hidden until a clip opens: the video is drawn into it.
    if (!c.window) c.window = pui().wincreate(PW_CHILD, c.owner->paneid(), r, PWF_PANE | PWF_FRAME, "");
    if (c.window) c.videomedia = videomaker(c.window);
  }
  // Set on each show and before the open below, as videoopen answers 0 without a backend. A video
  // uses the common backend when no maker is installed or the maker answered null.
  c.video.backend = c.wave.backend = video && c.videomedia ? c.videomedia.get() : backend();
  // videoopen answers 0 for the name it already holds, so calling it for an unchanged name would
  // lose the true in c.ok. A sound that has no pane yet is tried again at each show.
  if (mediapath(value.c_str(), app.basepath) != (video ? c.video.file : c.wave.file) || !c.window)
    c.ok = (video ? videoopen(c.video, value.c_str(), app.basepath) : waveopen(c.wave, value.c_str(), app.basepath)) == 1;
  if (!video) wavetimer(c);   // another sound stopped the one playing
  if (!c.ok) {
    if (c.window) pui().winshow(c.window, PS_HIDE);
    return false;
  }
  if (!place(c.window, c.owner->paneid(), r, true)) return false;
  if (video) pui().fillrect(c.window, pui().winclient(c.window), BLACK);
  else wavepaint(c);
  return true;
}

bool show(CTextScreenWnd* w, int item, char kind, PRECT r, const std::string& picture, const char* field,
          const std::string& value) {
  ITEMCONTROL* c = find(w, item);
  if (!c) {
    controls.push_back(std::make_unique<ITEMCONTROL>());
    c = controls.back().get();
    c->owner = w;
    c->item = item;
    c->kind = kind;
  }
  if (kind == 'P') return showpicture(*c, r, picture, field, value);
  if (kind == 'V' || kind == 'W') return showmedia(*c, r, value);
  return false;
}

// Only the pane goes out of sight: a clip stays open and a playing sound goes on, as neither the
// player nor its timer is touched.
void hide(CTextScreenWnd* w, int item) {
  ITEMCONTROL* c = find(w, item);
  if (!c) return;
  if (uint32_t id = c->kind == 'P' ? c->pic.window : c->window) pui().winshow(id, PS_HIDE);
}

void close(CTextScreenWnd* w) {
  for (auto it = controls.begin(); it != controls.end();) {
    if ((*it)->owner == w) {
      // Must come before the erase: window is a bare id, so dropping the record alone would leave
      // the pane and its timer behind.
      destroy(**it);
      it = controls.erase(it);
    } else {
      ++it;
    }
  }
}

// The sound player's pane: the button toggles, the slider's thumb drags the position.
bool wavemessage(ITEMCONTROL& c, const PMSG& m) {
  // The same rows as in wavepaint, so that hits match the drawing: a pane 60 high has 16 pixels to
  // spare and top is 36; from 44 downwards the spare is 0 and top stays 20. x below 25 is the
  // button's column, and the slider counts x from 25 and y from top.
  PRECT all = pui().winclient(c.window);
  int top = 18 + std::max(0, all.height() - 18 - 26) + 2;
  SLIDER& s = c.wave.slider;
  switch (m.kind) {
    case PM_PAINT: break;
    case PM_LBUTTONDOWN:
      if (m.x < 25 && m.y >= top && m.y < top + 24) waveclick(c.wave);
      else if (m.x >= 25) sliderdown(s, m.x - 25, m.y - top);
      break;
    case PM_MOUSEMOVE: {
      int pos = 0;
      // Without a drag nothing has changed, so the repaint is skipped.
      if (!slidermove(s, m.x - 25, &pos)) return true;
      wavedrag(c.wave, pos);
      break;
    }
    case PM_LBUTTONUP: sliderup(s); return true;
    case PM_TIMER:
      if (m.key != 1) return true;
      wavetick(c.wave);
      break;
    default: return false;
  }
  // A click, a drag or a tick may have started or stopped the sound, so the timer follows before
  // the repaint.
  wavetimer(c);
  wavepaint(c);
  return true;
}

bool message(const PMSG& m) {
  // Controls without a pane hold 0 in window, so a message with window 0 would match one of them.
  if (!m.window) return false;
  for (auto& c : controls) {
    if (c->kind == 'P' && c->pic.window == m.window) return picmessage(c->pic, m);
    if (c->window != m.window) continue;
    if (c->kind == 'W') return wavemessage(*c, m);
    if (m.kind == PM_PAINT) pui().fillrect(c->window, pui().winclient(c->window), BLACK);
    return true;
  }
  return false;
}

// A window's background picture (SIGN5 of its screen, a name in the system's form): read once,
// drawn at its own size (stretched over the pane when the window asks so) from the pane's
// corner, moved by the cells the view is scrolled.
bool backdraw(CTextViewWnd* w) {
  if (!w->m_backPictureWnd) {
    // The view holds this object until backfree deletes it. While the pointer stands the name is
    // not looked at again, so a changed picture needs backfree first.
    auto* p = new PICTUREWND;
    p->stretch = w->m_backStretch != 0;
    // stdbgcolor goes by the current colour setting, so the window's is set for that call and the
    // former one put back.
    int colour = setcolorno(w->m_colorNo);
    p->background = stdbgcolor();
    setcolorno(colour);
    std::string path = mediapath(ctypetext(w->m_backPicture), app.basepath);
    if (!path.empty()) picloadfile(*p, path.c_str());
    w->m_backPictureWnd = p;   // a picture that did not load is not read again
  }
  PICTUREWND& p = *w->m_backPictureWnd;
  const std::vector<uint8_t>& block = p.converted.empty() ? p.handed : p.converted;
  DIBINFO info;
  if (!p.haspicture || !w->paneid() ||
      dibcheck(block.data(), block.size(), p.converted.empty() && p.fileheader, info) != PICOK)
    return false;
  PRECT c = pui().winclient(w->paneid());
  // A DIB's height is negative when its rows run from the top down, hence the absolute value.
  int width = p.stretch ? c.width() : info.width, height = p.stretch ? c.height() : std::abs(info.height);
  std::vector<PCOLOR> px;
  picrender(p, width, height, px);
  // Scrolled by 3 columns of 8 pixels, the picture starts at x = -24; a stretched one stays in the
  // corner.
  int x = -w->m_firstCol * w->m_cellWidth, y = -w->m_firstLine * w->m_cellHeight;
  if (!px.empty()) pui().drawpixels(w->paneid(), p.stretch ? 0 : x, p.stretch ? 0 : y, width, height, px.data());
  return true;
}

void backfree(CTextViewWnd* w) {
  delete w->m_backPictureWnd;
  w->m_backPictureWnd = nullptr;
}

}  // namespace

// The new control is built outside the list and joins it only when kept; a rejected one is
// destroyed here, since close would not find it.
char windowmediasend(CTextScreenWnd* w, const char* file, char kind, PCOLOR background) {
  if (!w) return ' ';
  for (auto it = controls.begin(); it != controls.end(); ++it) {
    if ((*it)->owner == w && (*it)->item == -1) {
      destroy(**it);
      controls.erase(it);
      // A window has at most one control numbered -1, and the erase has made the iterator invalid.
      break;
    }
  }
  w->m_mediaKind = ' ';
  if (kind != 'P' && kind != 'V' && kind != 'W' && kind != 'A') return ' ';
  PRECT r = pui().winclient(w->paneid());
  auto c = std::make_unique<ITEMCONTROL>();
  c->owner = w;
  c->item = -1;
  c->kind = kind == 'A' ? 'W' : kind;
  std::string name = file ? file : "";
  bool kept = false;
  if (kind == 'P') {
    piccreate(c->pic, r, w->paneid(), background, true, false);
    std::string path = mediapath(name.c_str(), app.basepath);
    c->ok = c->pic.window && !path.empty() && picloadfile(c->pic, path.c_str());
    if (c->ok) {
      pui().winshow(c->pic.window, PS_SHOW);
      picpaint(c->pic);
    }
    kept = c->ok;
  } else if (kind == 'V') {
    kept = showmedia(*c, r, name);
  } else {
    // The answer is not needed: a sound whose file did not load has no pane yet, and gets one
    // below so that the empty player is kept.
    showmedia(*c, r, name);
    if (!c->window) c->window = pui().wincreate(PW_CHILD, w->paneid(), r, PWF_PANE | PWF_FRAME, "");
    if (c->window) {
      // The kind asked for decides here, because "A" is stored as "W" and from now on only the
      // hidden pane tells them apart.
      pui().winshow(c->window, kind == 'A' ? PS_HIDE : PS_SHOW);
      if (kind == 'W') wavepaint(*c);
    }
    kept = c->window != 0;
  }
  if (!kept) {
    destroy(*c);
    return ' ';
  }
  w->m_mediaKind = uint8_t(c->kind);
  controls.push_back(std::move(c));
  return char(w->m_mediaKind);
}

// True means that a video or sound is held, even when the backend could not start it.
bool windowmediaplay(CTextScreenWnd* w) {
  ITEMCONTROL* c = find(w, -1);
  if (!c) return false;
  if (c->kind == 'V') {
    // An event left from before would make windowmediaplaying report the end at once.
    if (c->video.backend) c->video.backend->takeevent();
    videoplay(c->video);
  } else if (c->kind == 'W') {
    waveplay(c->wave);
    wavetimer(*c);
    if (pui().winvisible(c->window)) wavepaint(*c);
  }
  return c->kind == 'V' || c->kind == 'W';
}

// A video's end is found here by taking the backend's event. A sound's flag falls in wavetick, so
// timer messages must keep reaching its pane while a caller waits for the end.
bool windowmediaplaying(CTextScreenWnd* w) {
  ITEMCONTROL* c = find(w, -1);
  if (!c) return false;
  if (c->kind == 'V') {
    if (c->video.playing && (!c->video.backend || c->video.backend->takeevent() != 0)) c->video.playing = false;
    return c->video.playing;
  }
  return c->kind == 'W' && c->wave.playing;
}

void itemctlinstall(MEDIABACKEND* (*make)()) {
  media = make;
  videomaker = nullptr;
  itemctlhooks.show = show;
  itemctlhooks.hide = hide;
  itemctlhooks.close = close;
  itemctlhooks.message = message;
  viewhooks.backdraw = backdraw;
  viewhooks.backfree = backfree;
}

void itemctlvideo(std::unique_ptr<MEDIABACKEND> (*video)(uint32_t pane)) { videomaker = video; }

ITEMCONTROL* itemcontrol(const CTextScreenWnd* w, int item) { return find(w, item); }

// Also sets the slider geometry that mouse messages are tested against, so the pane has to be
// painted before its thumb can be caught.
void wavepaint(ITEMCONTROL& c) {
  if (!c.window || !c.owner) return;
  PRECT all = pui().winclient(c.window);
  int width = all.width(), spare = std::max(0, all.height() - 18 - 26);
  pui().fillrect(c.window, all, LIGHTGREY);
  // The time text, centred in the 18 pixels above the end of its row.
  std::string t = wavetimetext(c.wave);
  // 13 characters of 8 pixels in a pane 200 wide start at (200 - 104) / 2 = 48; a text too wide
  // starts at 2.
  int cw = c.owner->m_cellWidth, ch = std::min(18, int(c.owner->m_cellHeight));
  int x = std::max(2, (width - int(t.size()) * cw) / 2);
  pui().drawcells(c.window, x, spare, cw, ch, t.c_str(), int(t.size()), BLACK, LIGHTGREY, c.owner->m_font);
  // The play/stop button.
  int top = 18 + spare + 2;
  PRECT button{0, top, 24, top + 24};
  pui().fillrect(c.window, button, LIGHTGREY);
  pui().drawline(c.window, 0, top, 23, top, WHITE);
  pui().drawline(c.window, 0, top, 0, top + 23, WHITE);
  pui().drawline(c.window, 23, top, 23, top + 23, GREY);
  pui().drawline(c.window, 0, top + 23, 23, top + 23, GREY);
  if (c.wave.playing) {
    pui().fillrect(c.window, PRECT{8, top + 8, 16, top + 16}, BLACK);
  } else {
    // Upright strokes that shorten to the right make the triangle: i = 0 runs from top + 7 to top
    // + 17 at x 9, i = 8 from top + 11 to top + 13 at x 13.
    for (int i = 0; i < 9; i++) pui().drawline(c.window, 9 + i / 2, top + 7 + i / 2, 9 + i / 2, top + 17 - i / 2, BLACK);
  }
  // The slider: a sunken groove and a raised rectangular thumb.
  int sw = width - 25;
  if (sw <= 0) return;
  SLIDER& s = c.wave.slider;
  s.style = 2;
  slidersize(s, sw, 24);
  int y = top + s.y, left = 25 + s.left, right = 25 + s.right;
  pui().drawline(c.window, left + 1, y - 4, right, y - 4, BLACK);
  pui().drawline(c.window, left + 1, y + 4, right, y + 4, WHITE);
  pui().drawline(c.window, left + 1, y - 4, left + 1, y + 4, BLACK);
  pui().drawline(c.window, left + 2, y - 3, right - 1, y - 3, GREY);
  int tx = 25 + sliderthumbx(s, s.pos);
  // 9 by 17 pixels around tx and y, the same area in which sliderdown accepts a press.
  pui().fillrect(c.window, PRECT{tx - 4, y - 8, tx + 5, y + 9}, LIGHTGREY);
  pui().drawline(c.window, tx - 4, y - 8, tx + 4, y - 8, WHITE);
  pui().drawline(c.window, tx - 4, y - 8, tx - 4, y + 8, WHITE);
  pui().drawline(c.window, tx + 4, y - 8, tx + 4, y + 8, BLACK);
  pui().drawline(c.window, tx - 4, y + 8, tx + 4, y + 8, BLACK);
}
