// GIF reader, the one for the whole system: the main program's picture window and bitmap
// holder (gifreaddib, modules/picread.h) and the report viewer decode through gifdecode.
//
// Stream (GIF87a/GIF89a): "GIF" and a version (3 bytes); logical screen 7 bytes (width,
// height, flags: bit 7 global table, bits 0-2 its size s for 2^(s+1) entries; background,
// aspect); the global table (3 bytes an entry); then blocks: "!" label and data sub-blocks
// (a length byte and that many bytes, ended by length 0), skipped; "," an image: left, top,
// width, height (16-bit), flags (bit 7 local table, bit 6 interlaced, bits 0-2 its size), the
// local table, the LZW minimum code size byte and the code in sub-blocks; ";" the end.
// Codes are read least significant bit first; the code width starts at size + 1 and grows
// to 12 as the table fills; a full table stays as it is until the next clear code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// gifdecode's answers; the numbers are the report viewer's messages (giferrtext).
enum : int {
  GIFOK = 0,
  GIFNOTFOUND = 1,    // no data at all
  GIFNOTGIF = 2,      // no "GIF" signature
  GIFNOTABLE = 3,     // no global colour table
  GIFBADDATA = 4,     // no image, or a header or table cut off, or an empty image
  GIFNODATA = 5,      // the code ran out before every pixel was written
  GIFBADCODESIZE = 7, // LZW minimum code size outside 2 to 8
  GIFBADCODE = 8,     // a code above the next free code
  GIFTOOBIG = 10,     // width × height over the cap
};
const char* giferrtext(int code);

// The first image of a GIF stream.
struct GIFIMAGE {
  int width = 0;               // the image's own size
  int height = 0;
  int codesize = 0;            // LZW minimum code size
  bool interlaced = false;     // rows arrived in four passes (pixels are in display order)
  int globalcolors = 0;        // entries of each table (0 when absent)
  int localcolors = 0;
  uint8_t global[256 * 3] = {};  // red, green, blue
  uint8_t local[256 * 3] = {};
  std::vector<uint8_t> pixels;   // width × height colour indexes, the top row first
};

// Decodes the first image of data (size bytes). With GIFNODATA and GIFBADCODE the pixels
// hold what was decoded before the stop, the rest 0; other failures leave no pixels.
int gifdecode(const uint8_t* data, size_t size, GIFIMAGE& out, size_t maxpixels = size_t(16) << 20);
