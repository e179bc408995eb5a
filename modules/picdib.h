// Device-independent bitmaps: the one form in which every picture reader hands a picture on
// (to the picture window, the bitmap holder and the report renderers), its checks and sizes.
//
// Bare bitmap ("DIB"), little-endian:
//   0  40  information header: 0 size (40; 108 and 124 are read alike), 4 width, 8 height
//          (above 0: rows stored bottom-up), 12 planes (1), 14 bits per pixel (1, 4, 8, 24),
//          16 compression (0), 20 image size, 24/28 resolution words, 32 colours used,
//          36 colours important
//   .   .  colour table: dibcolorcount entries of blue, green, red, 0
//   .   .  rows, the bottom row first, each ((width × bits + 31) / 32) × 4 bytes
// A BMP file image puts a 14-byte file header ("BM", file size, 0, pixel offset) in front.
// The 12-byte core header (width and height 16-bit at 4 and 6, bits at 10, 3-byte table
// entries) is known to the size routines only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Answers of the readers and checks (0 success); picerrtext names them.
enum : int {
  PICOK = 0,
  PICSHORT = 1,        // the data end before a header or table the picture needs
  PICNOTKIND = 2,      // not this reader's format (signature, byte order)
  PICUNSUPPORTED = 3,  // a kind of the format that is not decoded (bits, compression, ...)
  PICBADSIZE = 4,      // width, height or row length out of range
  PICBADDATA = 5,      // offsets or counts outside the data, a broken code stream
  PICTOOBIG = 6,       // the result would pass the size cap
};
const char* picerrtext(int code);

// What a reader writes into its result: the resolution words, and the cap on its size (a
// picture from a binary field another station wrote must not take the process's memory).
struct PICOPTS {
  int ppi = 96;
  size_t maxbytes = size_t(64) << 20;
  bool interlaced = false;   // interlaced GIFs are taken (the report viewer's reader)
};

constexpr size_t BMPFILEHEADER = 14;
constexpr size_t DIBHEADER = 40;

inline uint16_t picget16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t picget32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void picput16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void picput32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Entries of the colour table behind an information header of avail bytes: a 40-byte header's
// colours-used word when not 0, else by bits per pixel (1: 2, 4: 16, 8: 256, other 0); 0 when
// the header does not fit.
int dibcolorcount(const uint8_t* header, size_t avail);
// Bytes of that table: entries × 4 (× 3 behind a core header).
size_t dibpalettesize(const uint8_t* header, size_t avail);
// Bytes of one stored row.
inline size_t dibrowbytes(uint32_t width, int bits) {
  return ((uint64_t(width) * unsigned(bits) + 31) / 32) * 4;
}

// Where the parts of a checked bitmap lie in its block.
struct DIBINFO {
  int32_t width = 0;
  int32_t height = 0;
  int bits = 0;
  int colors = 0;        // colour-table entries
  size_t header = 0;     // offset of the information header (14 behind a file header)
  size_t table = 0;      // offset of the colour table
  size_t pixels = 0;     // offset of the bottom row
  size_t rowbytes = 0;
};
// Checks a bitmap block of size bytes (with the 14-byte file header when fileheader): header
// size, planes 1, bits 1/4/8/24, compression 0, width and height above 0, at most 256 table
// entries, and every row inside the block. Fills info when PICOK.
int dibcheck(const uint8_t* block, size_t size, bool fileheader, DIBINFO& info);

// A new bare bitmap in out: header (colours used and important both colors, the resolution
// words opts.ppi), a zeroed table of colors entries and zeroed rows.
int dibmake(int32_t width, int32_t height, int bits, int colors, const PICOPTS& opts,
            std::vector<uint8_t>& out);
// Offset of the colour table and of the rows in a bitmap made by dibmake.
inline size_t dibtable(const std::vector<uint8_t>&) { return DIBHEADER; }
size_t dibpixels(const std::vector<uint8_t>& dib);
// Sets entry i of a made bitmap's colour table.
void dibsetcolor(std::vector<uint8_t>& dib, int i, uint8_t r, uint8_t g, uint8_t b);

// The pixels of a checked block as red, green, blue triples, the top row first (index
// beyond the table: black).
int dibrgb(const uint8_t* block, size_t size, bool fileheader, std::vector<uint8_t>& rgb,
           DIBINFO* info = nullptr);

// PICTYPE: the picture kind of a file name by its last three characters (trailing blanks
// removed, any case).
enum : int { PICBMP = 0, PICGIF = 1, PICPCX = 2, PICTIF = 3, PICJPG = 4, PICOTHER = -1 };
int pictypeof(std::string_view name);

// Colour reduction for displays of 8 bits or fewer: a 24-bit bitmap becomes an 8-bit one over
// a fixed table, each pixel ordered-dithered onto the 6 × 6 × 6 colour cube.
// Table: 0-7 and 248-255 the 16 standard VGA colours (dark ones and light grey, then grey and
// the bright ones; in place of a system palette), 8 + 36r + 6g + b the cube colour (51r, 51g,
// 51b), 224-247 white. A channel value v gives the level v / 51, plus 1 when v mod 51 reaches
// the threshold of the pixel's place in a 4 × 4 tile (DITHER).
extern const uint8_t DITHER[4][4];
extern const uint8_t VGACOLORS[16][3];
// One row: width pixels of blue, green, red to width indexes; y picks the threshold row.
void dibditherrow(const uint8_t* src, uint8_t* dst, size_t width, size_t y);
// The reduced copy of a checked 24-bit block (with a file header when fileheader) in out:
// colours used 256, colours important copied, resolution words 0. PICUNSUPPORTED for other bits.
int dibreduce(const uint8_t* block, size_t size, bool fileheader, std::vector<uint8_t>& out);
