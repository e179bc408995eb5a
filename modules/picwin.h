// The picture window: one picture in a pane (screen items "P", window backgrounds, WSCRSEND),
// read from a file or a memory block, reduced to 256 colours on displays of 8 bits or fewer,
// painted stretched over its area or at natural size, centred, with scroll positions 0 to 100.
// Without a window it serves the bitmap holder and the report renderers as a decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/picdib.h"
#include "platform/pwin.h"

struct PICTUREWND {
  int hscroll = 0, vscroll = 0;      // 0 to 100
  bool fileheader = false;           // the handed-over block begins with the BMP file header
  bool stretch = false;
  bool haspicture = false;
  std::vector<uint8_t> handed;       // a block given to the window, kept as it is
  std::vector<uint8_t> converted;    // a bare bitmap made by a reader or by reduction
  std::string filename;              // of the last file load
  PCOLOR background = 0xFFFFFF;
  int depth = 24;                    // display colour depth (tests set 8)
  PICOPTS opts;
  uint32_t window = 0;               // the pane (0: a decoder without a window)
};

// Decodes a picture of kind (PICTYPE) into a bare bitmap; kinds other than GIF, PCX, TIF and
// JPEG are taken as they are (fileheader then tells whether the block has the BMP file header).
int picdecode(const uint8_t* data, size_t size, int kind, const PICOPTS& opts, std::vector<uint8_t>& out);

// Creates the pane (a child of parent, with scroll bars unless stretched).
uint32_t piccreate(PICTUREWND& w, PRECT r, uint32_t parent, PCOLOR background, bool stretch, bool border);
void picdestroy(PICTUREWND& w);
// Loads a file by its extension (BMP, PCX, GIF, TIF, JPG; the name as given): 1, else 0 and
// no picture.
int picloadfile(PICTUREWND& w, const char* name);
// Loads a block of kind with the file-header flag for blocks taken as they are: 1 or 0.
int picloadmemory(PICTUREWND& w, std::vector<uint8_t> block, int kind, bool fileheader);
// Holds a checked block: a 24-bit one on a display of 8 bits or fewer as its reduced copy.
int picsetblock(PICTUREWND& w, std::vector<uint8_t> block);
int picclear(PICTUREWND& w);

// Where the picture lands in an area of aw × ah: the source corner, the drawn size and the
// destination rectangle (the whole area when stretched).
struct PICPLACE {
  int srcx = 0, srcy = 0, width = 0, height = 0;
  PRECT dest;
};
PICPLACE picplace(const PICTUREWND& w, int pw, int ph, int aw, int ah);
// The area painted into pixels (0xRRGGBB, the top row first): background, then the picture.
void picrender(const PICTUREWND& w, int aw, int ah, std::vector<PCOLOR>& out);
void picpaint(PICTUREWND& w);
// A scroll bar's code (0 line up/left, 1 line down/right, 2 page up, 3 page down, 4 the thumb's
// end position, 5 thumb tracking (ignored), 6 top, 7 bottom): true when the position changed
// (the pane is then repainted).
bool picscroll(PICTUREWND& w, bool vertical, int code, int thumb);
// A message of the pane: paint and clicks repaint, a new size reloads a stretched picture's
// file, scroll bars scroll. False for a message of another window.
bool picmessage(PICTUREWND& w, const PMSG& m);
