// The bitmap holder: carries one checked picture block from where it is stored (the bitmap
// table SYSBMP, a binary field, a picture file) to where it is drawn (image buttons, message
// panes, screen items, report renderers). The block is a BMP file image (file-header flag
// set) or a bare bitmap; a holder never holds a block that fails the bitmap check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/picdib.h"
#include "platform/pwin.h"

struct BITMAPHOLDER {
  std::vector<uint8_t> block;
  bool fileheader = true;
};

void bitmapinit(BITMAPHOLDER& h);      // no block, file-header flag 1
void bitmaprelease(BITMAPHOLDER& h);   // no block
// Takes the block out (for a picture window that takes it over); the holder is left empty.
std::vector<uint8_t> bitmaptake(BITMAPHOLDER& h);

// The bitmap of name in SYSBMP (area 53, its current order), the work area left as it was:
// 1, or 0 when SYSBMP is not open, the name is missing or its value is no BMP image.
int bitmapsysload(BITMAPHOLDER& h, const char* name);
// A binary field's value (expanded when stored compressed) when it is a BMP file image that
// passes the check: 1 (size out, when given, its length), else 0 and no block.
int bitmapfromfield(BITMAPHOLDER& h, const char* ref, int64_t* size = nullptr);
// A whole file as the block (kind out: its PICTYPE by name); the name is retried under the
// base path when it holds no "\", "/" or ":". 1, or 0 when there is no name or no file.
int bitmapfileload(BITMAPHOLDER& h, const char* name, int* kind = nullptr, int64_t* size = nullptr);
// Decodes a source of kind into the held block (GIF, PCX, TIF, JPG decoded by the readers'
// options; other kinds taken as they are, then checked with the given file-header flag): 1, or
// 0 and the holder unchanged.
int bitmapdecode(BITMAPHOLDER& h, const uint8_t* src, size_t size, int kind, bool fileheader,
                 const PICOPTS& opts = PICOPTS{});
// Width and height of the held picture (by its flag), 0 without one.
int32_t bitmapwidth(const BITMAPHOLDER& h);
int32_t bitmapheight(const BITMAPHOLDER& h);
// Draws into a pane: the whole picture stretched into the rectangle (whole), or from its
// corner at natural size, clipped to the rectangle.
void bitmapdraw(const BITMAPHOLDER& h, uint32_t window, PRECT r, bool whole);
// Opens name for reading, retried under basepath for a bare name: a descriptor or -1.
int fileopenpath(const char* name, const std::string& basepath);
