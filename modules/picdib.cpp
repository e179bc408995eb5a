// Device-independent bitmaps: checks, sizes, making and reading pixels back.
#include "modules/picdib.h"

#include <cctype>

// Checks little-endian bitmap blocks, builds new ones and turns their pixels into red, green, blue
// triples. An existing block passes through dibcheck, whose offsets and row length dibrgb then
// uses to walk the rows. A new block starts with dibmake; dibsetcolor and dibpixels rely on the
// header and layout it leaves, so they come after it has returned PICOK. No state is shared:
// everything travels in the buffers, DIBINFO and the result codes.
const char* picerrtext(int code) {
  switch (code) {
    case PICOK: return "picture read";
    case PICSHORT: return "picture data end early";
    case PICNOTKIND: return "not a picture of this kind";
    case PICUNSUPPORTED: return "picture kind not supported";
    case PICBADSIZE: return "picture size out of range";
    case PICBADDATA: return "picture data damaged";
    case PICTOOBIG: return "picture too large";
  }
  return "picture not read";
}

static bool coreheader(const uint8_t* h, size_t avail) { return avail >= 12 && picget32(h) == 12; }

int dibcolorcount(const uint8_t* h, size_t avail) {
  int bits;
  if (coreheader(h, avail)) {
    bits = picget16(h + 10);
  } else {
    if (avail < DIBHEADER) return 0;
    uint32_t used = picget32(h + 32);
    // A count above 256 is cut here without an error, so dibcheck tests the raw word itself.
    if (used) return used > 256 ? 256 : int(used);
    bits = picget16(h + 14);
  }
  return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

size_t dibpalettesize(const uint8_t* h, size_t avail) {
  return size_t(dibcolorcount(h, avail)) * (coreheader(h, avail) ? 3 : 4);
}

int dibcheck(const uint8_t* block, size_t size, bool fileheader, DIBINFO& info) {
  size_t at = fileheader ? BMPFILEHEADER : 0;
  if (fileheader && (size < BMPFILEHEADER || block[0] != 'B' || block[1] != 'M')) return PICNOTKIND;
  // The subtraction cannot wrap: with a file header, size is already known to be at least 14.
  if (size - at < DIBHEADER) return PICSHORT;
  const uint8_t* h = block + at;
  uint32_t hsize = picget32(h);
  if (hsize != 40 && hsize != 108 && hsize != 124) return PICUNSUPPORTED;
  if (size - at < hsize) return PICSHORT;
  int32_t w = int32_t(picget32(h + 4)), ht = int32_t(picget32(h + 8));
  int bits = picget16(h + 14);
  if (picget16(h + 12) != 1 || picget32(h + 16) != 0) return PICUNSUPPORTED;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return PICUNSUPPORTED;
  if (w <= 0 || ht <= 0) return PICBADSIZE;
  uint32_t used = picget32(h + 32);
  if (used > 256 || (bits <= 8 && used > (1u << bits))) return PICBADDATA;
  int colors = dibcolorcount(h, DIBHEADER);
  size_t rowbytes = dibrowbytes(uint32_t(w), bits);
  // Summed in 64 bits from the stored header size: a bare 40-byte header with 256 colours puts the
  // rows at 40 + 1024 = 1064.
  uint64_t pixels = at + hsize + uint64_t(colors) * 4;
  if (pixels + uint64_t(rowbytes) * uint32_t(ht) > size) return PICSHORT;
  info = {w, ht, bits, colors, at, at + hsize, size_t(pixels), rowbytes};
  return PICOK;
}

int dibmake(int32_t width, int32_t height, int bits, int colors, const PICOPTS& opts,
            std::vector<uint8_t>& out) {
  if (width <= 0 || height <= 0) return PICBADSIZE;
  uint64_t bytes = DIBHEADER + uint64_t(colors) * 4 + uint64_t(dibrowbytes(uint32_t(width), bits)) * uint32_t(height);
  // Tested before the buffer is allocated, so an oversized picture costs no memory and leaves out
  // unchanged.
  if (bytes > opts.maxbytes) return PICTOOBIG;
  // The zeros matter: pcxread ORs planar pixels into the rows and leaves rows past the data end
  // untouched.
  out.assign(size_t(bytes), 0);
  uint8_t* h = out.data();
  picput32(h, 40);
  picput32(h + 4, uint32_t(width));
  picput32(h + 8, uint32_t(height));
  picput16(h + 12, 1);
  picput16(h + 14, uint16_t(bits));
  picput32(h + 24, uint32_t(opts.ppi));
  picput32(h + 28, uint32_t(opts.ppi));
  picput32(h + 32, uint32_t(colors));
  picput32(h + 36, uint32_t(colors));
  return PICOK;
}

// Reads the count back from the header, so 16 colours give 40 + 64 = 104.
size_t dibpixels(const std::vector<uint8_t>& dib) {
  return DIBHEADER + size_t(dibcolorcount(dib.data(), dib.size())) * 4;
}

// The index is not checked; i must be below the colors given to dibmake, or the write lands beyond
// the table.
void dibsetcolor(std::vector<uint8_t>& dib, int i, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* e = dib.data() + DIBHEADER + size_t(i) * 4;
  e[0] = b;
  e[1] = g;
  e[2] = r;
  e[3] = 0;
}

int dibrgb(const uint8_t* block, size_t size, bool fileheader, std::vector<uint8_t>& rgb,
           DIBINFO* infoout) {
  DIBINFO info;
  int rc = dibcheck(block, size, fileheader, info);
  if (rc != PICOK) return rc;
  if (infoout) *infoout = info;
  size_t w = size_t(info.width), h = size_t(info.height);
  rgb.assign(w * h * 3, 0);
  const uint8_t* table = block + info.table;
  for (size_t y = 0; y < h; ++y) {
    // Flips the stored order: with h = 3, output row 0 reads stored row 2.
    const uint8_t* row = block + info.pixels + (h - 1 - y) * info.rowbytes;
    uint8_t* o = rgb.data() + y * w * 3;
    for (size_t x = 0; x < w; ++x, o += 3) {
      if (info.bits == 24) {
        o[0] = row[x * 3 + 2];
        o[1] = row[x * 3 + 1];
        o[2] = row[x * 3];
        continue;
      }
      // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is byte 1 shifted right by
      // 5.
      int i = info.bits == 8 ? row[x]
            : info.bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                             : (row[x / 8] >> (7 - x % 8)) & 1;
      // A table may hold fewer entries than the bits can address; skipping keeps the zeros from
      // assign.
      if (i >= info.colors) continue;
      o[0] = table[i * 4 + 2];
      o[1] = table[i * 4 + 1];
      o[2] = table[i * 4];
    }
  }
  return PICOK;
}

int pictypeof(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() < 3) return PICOTHER;
  char e[4] = {};
  // The cast keeps bytes above 127 from reaching toupper as negative values, which it does not
  // allow.
  for (int i = 0; i < 3; ++i) e[i] = char(std::toupper(uint8_t(name[name.size() - 3 + size_t(i)])));
  std::string_view ext(e, 3);
  return ext == "BMP" ? PICBMP : ext == "GIF" ? PICGIF : ext == "PCX" ? PICPCX
       : ext == "TIF" ? PICTIF : ext == "JPG" ? PICJPG : PICOTHER;
}
