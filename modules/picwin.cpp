// The picture window: loads, the reduction rule, placement, painting and scrolling.
#include "modules/picwin.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "modules/picread.h"

// Keeps one picture in either of two slots, handed or converted, and paints it from there. A load
// empties both slots, decodes, and stores the result through setdecoded or picsetblock, which swap
// a 24-bit bitmap for its reduced copy on a shallow display; then it repaints. Painting runs from
// picpaint through picrender, which asks picplace for the geometry and prefers the converted slot.
// The fileheader flag describes the handed block alone. picmessage leads the pane's messages into
// the same paint, load and scroll functions.
int picdecode(const uint8_t* data, size_t size, int kind, const PICOPTS& opts, std::vector<uint8_t>& out) {
  switch (kind) {
    case PICGIF: return gifreaddib(data, size, opts, out);
    case PICPCX: return pcxread(data, size, opts, out);
    case PICTIF: return tifread(data, size, opts, out);
    case PICJPG: return jpgread(data, size, opts, out);
  }
  out.assign(data, data + size);
  return PICOK;
}

uint32_t piccreate(PICTUREWND& w, PRECT r, uint32_t parent, PCOLOR background, bool stretch, bool border) {
  picclear(w);
  w.hscroll = w.vscroll = 0;
  w.stretch = stretch;
  w.background = background;
  uint32_t flags = PWF_PANE | PWF_VISIBLE | (border ? uint32_t(PWF_FRAME) : 0u) | (stretch ? 0u : uint32_t(PWF_HSCROLL | PWF_VSCROLL));
  w.window = pui().wincreate(PW_CHILD, parent, r, flags, "");
  // The bars run from 0 to 100 because the scroll positions are percentages of the hidden part,
  // not pixels.
  if (w.window && !stretch) {
    pui().winscrollbar(w.window, false, 0, 100, 0);
    pui().winscrollbar(w.window, true, 0, 100, 0);
  }
  return w.window;
}

void picdestroy(PICTUREWND& w) {
  if (w.window) pui().windestroy(w.window);
  // Zeroed before picclear, whose repaint would otherwise draw into the destroyed window.
  w.window = 0;
  picclear(w);
}

static void repaint(PICTUREWND& w) {
  if (w.window) picpaint(w);
}

static void empty(PICTUREWND& w) {
  w.haspicture = false;
  w.handed.clear();
  w.converted.clear();
  w.fileheader = false;
}

// A reader's bitmap into the converted slot, reduced on a display of 8 bits or fewer.
static int setdecoded(PICTUREWND& w, std::vector<uint8_t> dib) {
  std::vector<uint8_t> reduced;
  // dibreduce refuses bitmaps that are not 24-bit, so a paletted one is kept as decoded; a failed
  // reduction is no load error.
  if (w.depth <= 8 && dibreduce(dib.data(), dib.size(), false, reduced) == PICOK) dib.swap(reduced);
  w.converted = std::move(dib);
  w.handed.clear();
  w.haspicture = true;
  return 1;
}

// The block is read according to w.fileheader, so the caller sets that flag first. An empty or
// rejected block drops the current picture and gives 0.
int picsetblock(PICTUREWND& w, std::vector<uint8_t> block) {
  DIBINFO info;
  if (block.empty() || dibcheck(block.data(), block.size(), w.fileheader, info) != PICOK) {
    empty(w);
    return 0;
  }
  w.converted.clear();
  w.haspicture = true;
  std::vector<uint8_t> reduced;
  if (info.bits == 24 && w.depth <= 8 && dibreduce(block.data(), block.size(), w.fileheader, reduced) == PICOK) {
    w.converted = std::move(reduced);
    w.handed.clear();
    // The reduced copy is a bare bitmap, so the flag of the source block no longer applies.
    w.fileheader = false;
  } else {
    w.handed = std::move(block);
  }
  return 1;
}

int picloadfile(PICTUREWND& w, const char* name) {
  empty(w);
  w.filename = name ? name : "";
  int kind = pictypeof(w.filename);
  if (kind == PICOTHER) return 0;
  std::ifstream in(w.filename, std::ios::binary);
  int rc = 0;
  if (in) {
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> dib;
    if (kind == PICBMP) {
      if (bmpread(data.data(), data.size(), w.opts, dib) == PICOK) rc = setdecoded(w, std::move(dib));
    } else if (picdecode(data.data(), data.size(), kind, w.opts, dib) == PICOK) {
      // A decoded GIF is checked again and, unless reduced, ends in the handed slot; the others go
      // to the converted slot. empty has already cleared fileheader, as the check of a bare bitmap
      // needs.
      rc = kind == PICGIF ? picsetblock(w, std::move(dib)) : setdecoded(w, std::move(dib));
    }
  }
  repaint(w);
  return rc;
}

int picloadmemory(PICTUREWND& w, std::vector<uint8_t> block, int kind, bool fileheader) {
  empty(w);
  int rc = 0;
  if (kind == PICGIF || kind == PICPCX || kind == PICTIF || kind == PICJPG) {
    std::vector<uint8_t> dib;
    if (picdecode(block.data(), block.size(), kind, w.opts, dib) == PICOK) rc = picsetblock(w, std::move(dib));
  } else {
    // Set after empty, which clears the flag, and before picsetblock, which reads it.
    w.fileheader = fileheader;
    rc = picsetblock(w, std::move(block));
  }
  repaint(w);
  return rc;
}

int picclear(PICTUREWND& w) {
  empty(w);
  repaint(w);
  return 1;
}

// A picture 100 wide in an area of 200 is centred at 50 to 150. One 300 wide at hscroll 50 starts
// at source column 50, half of the 100 hidden, and its destination runs from 0 to 250; picrender
// cuts off what lies beyond the area.
PICPLACE picplace(const PICTUREWND& w, int pw, int ph, int aw, int ah) {
  PICPLACE p;
  int xoff = pw < aw ? (aw - pw) / 2 : 0, yoff = ph < ah ? (ah - ph) / 2 : 0;
  if (w.hscroll && pw > aw) p.srcx = (pw - aw) * w.hscroll / 100;
  if (w.vscroll && ph > ah) p.srcy = (ph - ah) * w.vscroll / 100;
  p.width = pw - p.srcx;
  p.height = ph - p.srcy;
  p.dest = w.stretch ? PRECT{0, 0, aw, ah} : PRECT{xoff, yoff, xoff + p.width, yoff + p.height};
  return p;
}

void picrender(const PICTUREWND& w, int aw, int ah, std::vector<PCOLOR>& out) {
  out.assign(size_t(std::max(aw, 0)) * size_t(std::max(ah, 0)), w.background);
  const std::vector<uint8_t>& block = w.converted.empty() ? w.handed : w.converted;
  bool header = w.converted.empty() && w.fileheader;
  std::vector<uint8_t> rgb;
  DIBINFO info;
  // out is already filled with the background, so a missing or undecodable picture leaves a plain
  // area.
  if (!w.haspicture || aw <= 0 || ah <= 0 || dibrgb(block.data(), block.size(), header, rgb, &info) != PICOK) return;
  PICPLACE p = picplace(w, info.width, info.height, aw, ah);
  int dw = p.dest.width(), dh = p.dest.height();
  if (dw <= 0 || dh <= 0) return;
  for (int y = std::max(p.dest.top, 0); y < std::min(p.dest.bottom, ah); ++y) {
    // At natural size p.height equals dh and the scale drops out. With 100 rows stretched over 50,
    // offset 10 takes source row 20.
    int sy = p.srcy + (y - p.dest.top) * p.height / dh;  // nearest pixel when stretched
    for (int x = std::max(p.dest.left, 0); x < std::min(p.dest.right, aw); ++x) {
      int sx = p.srcx + (x - p.dest.left) * p.width / dw;
      const uint8_t* c = rgb.data() + (size_t(sy) * size_t(info.width) + size_t(sx)) * 3;
      out[size_t(y) * size_t(aw) + size_t(x)] = prgb(c[0], c[1], c[2]);
    }
  }
}

void picpaint(PICTUREWND& w) {
  if (!w.window) return;
  PRECT c = pui().winclient(w.window);
  std::vector<PCOLOR> px;
  picrender(w, c.width(), c.height(), px);
  if (!px.empty()) pui().drawpixels(w.window, 0, 0, c.width(), c.height(), px.data());
}

bool picscroll(PICTUREWND& w, bool vertical, int code, int thumb) {
  // A reference, so the switch changes the window's own position.
  int& pos = vertical ? w.vscroll : w.hscroll;
  int was = pos;
  switch (code) {
    case 0: pos = std::max(pos - 1, 0); break;
    case 1: pos = std::min(pos + 1, 100); break;
    case 2: pos = std::max(pos - 10, 0); break;
    case 3: pos = std::min(pos + 10, 100); break;
    case 4: pos = std::clamp(thumb, 0, 100); break;
    case 6: pos = 0; break;
    case 7: pos = 100; break;
  }
  // Code 5, unknown codes and moves against a limit end here without a repaint.
  if (pos == was) return false;
  if (w.window) {
    pui().winscrollbar(w.window, vertical, 0, 100, pos);
    picpaint(w);
  }
  return true;
}

bool picmessage(PICTUREWND& w, const PMSG& m) {
  if (!w.window || m.window != w.window) return false;
  switch (m.kind) {
    case PM_PAINT: case PM_LBUTTONDOWN: picpaint(w); break;
    case PM_SIZE:
      if (w.stretch && w.haspicture && !w.filename.empty()) {
        // picloadfile assigns w.filename from its argument, so it gets a separate copy rather than
        // a pointer into the string being replaced.
        std::string name = w.filename;
        picloadfile(w, name.c_str());
      }
      break;
    case PM_HSCROLL: case PM_VSCROLL: picscroll(w, m.kind == PM_VSCROLL, m.key, m.ch); break;
  }
  // A message of this pane counts as taken even when no case matches its kind.
  return true;
}
