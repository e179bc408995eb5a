// TIF reader: the first directory of an Intel-order TIFF, strips and tiles, no compression.
//
// Header: "II", 42, the offset of the first directory (32-bit). A directory is a 16-bit entry
// count and 12-byte entries: tag, field type, count, value or offset. A value of type 1, 2, 6
// or 7 takes one byte, 3 and 8 two, 4, 9 and 11 four, 5, 10 and 12 eight; when count × size
// is 4 or less the values stand in the entry itself. Tags read: 256 width, 257 height, 258
// bits per sample, 259 compression, 262 photometric interpretation (0 white is zero, 1 black
// is zero, 2 RGB, 3 palette), 273 strip offsets, 278 rows per strip (default: the height),
// 279 strip byte counts, 284 planar configuration, 320 colour map (red, green, blue runs of
// 16-bit values), 322/323 tile width and length, 324/325 tile offsets and byte counts.
#include <algorithm>

#include "modules/picread.h"

namespace {

struct TIFFIELD {
  uint16_t type = 0;
  uint32_t count = 0;
  const uint8_t* values = nullptr;  // inside the data, count values long
};

int typesize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
  }
  return 0;
}

uint32_t tifvalue(const TIFFIELD& f, uint32_t i) {
  if (!f.values || i >= f.count) return 0;
  switch (typesize(f.type)) {
    case 1: return f.values[i];
    case 2: return picget16(f.values + i * 2);
    case 4: return picget32(f.values + i * 4);
  }
  return 0;
}

enum { WIDTH, HEIGHT, BITS, COMPRESSION, PHOTOMETRIC, STRIPOFFSETS, ROWSPERSTRIP, STRIPCOUNTS,
       PLANAR, COLORMAP, TILEWIDTH, TILELENGTH, TILEOFFSETS, TILECOUNTS, NFIELDS };
constexpr uint16_t TAGS[NFIELDS] = {256, 257, 258, 259, 262, 273, 278, 279, 284, 320, 322, 323, 324, 325};

// Copies a chunk's rows (rowbytes each, from the chunk's top) into the result's rows from
// picture row y0 on, at byte column x0, n bytes of each; 24-bit pixels turn to blue, green, red.
void placerows(const uint8_t* chunk, size_t chunkbytes, size_t rowbytes, uint32_t rows, uint32_t y0,
               size_t x0, size_t n, int bits, uint32_t height, uint8_t* pixels, size_t dibrow) {
  for (uint32_t r = 0; r < rows && y0 + r < height; ++r) {
    size_t at = size_t(r) * rowbytes;
    if (at >= chunkbytes) return;  // the chunk ends early: the rest stays 0
    size_t take = std::min(n, chunkbytes - at);
    uint8_t* row = pixels + size_t(height - 1 - (y0 + r)) * dibrow + x0;
    std::copy_n(chunk + at, take, row);
    if (bits == 24)
      for (size_t x = 0; x + 2 < take; x += 3) std::swap(row[x], row[x + 2]);
  }
}

}  // namespace

int tifread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib) {
  if (size < 8) return PICSHORT;
  if (data[0] != 'I' || data[1] != 'I') return PICNOTKIND;
  uint32_t ifd = picget32(data + 4);
  if (ifd > size || size - ifd < 2) return PICBADDATA;
  uint32_t entries = picget16(data + ifd);
  if ((size - ifd - 2) / 12 < entries) return PICBADDATA;
  TIFFIELD f[NFIELDS];
  for (uint32_t e = 0; e < entries; ++e) {
    const uint8_t* en = data + ifd + 2 + e * 12;
    const uint16_t* t = std::find(TAGS, TAGS + NFIELDS, picget16(en));
    if (t == TAGS + NFIELDS) continue;
    TIFFIELD& fld = f[t - TAGS];
    fld.type = picget16(en + 2);
    fld.count = picget32(en + 4);
    uint64_t bytes = uint64_t(typesize(fld.type)) * fld.count;
    if (bytes == 0) continue;
    if (bytes <= 4) {
      fld.values = en + 8;
    } else {
      uint32_t off = picget32(en + 8);
      if (off > size || bytes > size - off) return PICBADDATA;
      fld.values = data + off;
    }
  }
  auto value = [&](int k, uint32_t dflt) { return f[k].values ? tifvalue(f[k], 0) : dflt; };
  uint32_t width = value(WIDTH, 0), height = value(HEIGHT, 0);
  int photometric = int(value(PHOTOMETRIC, 1));
  int bits = int(value(BITS, 1));
  if (f[BITS].count == 3) {
    for (uint32_t i = 1; i < 3; ++i) bits = tifvalue(f[BITS], i) == 8 ? bits + 8 : -1;
    if (bits != 24) return PICUNSUPPORTED;
  } else if (f[BITS].count > 1) {
    return PICUNSUPPORTED;
  }
  if (value(COMPRESSION, 1) != 1 || photometric > 3 || value(PLANAR, 1) != 1) return PICUNSUPPORTED;
  if ((photometric == 2) != (bits == 24) || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
    return PICUNSUPPORTED;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return PICBADSIZE;
  int colors = bits <= 8 ? 1 << bits : 0;
  int rc = dibmake(int32_t(width), int32_t(height), bits, colors, opts, dib);
  if (rc != PICOK) return rc;
  if (photometric == 3) {
    uint32_t n = f[COLORMAP].count / 3;
    for (uint32_t i = 0; i < uint32_t(colors) && i < n; ++i)
      dibsetcolor(dib, int(i), uint8_t(tifvalue(f[COLORMAP], i) >> 8),
                  uint8_t(tifvalue(f[COLORMAP], n + i) >> 8), uint8_t(tifvalue(f[COLORMAP], 2 * n + i) >> 8));
  } else if (photometric < 2) {
    int step = 255 / (colors - 1);
    for (int i = 0; i < colors; ++i) {
      uint8_t g = uint8_t(photometric == 0 ? 255 - i * step : i * step);
      dibsetcolor(dib, i, g, g, g);
    }
  }
  size_t dibrow = dibrowbytes(width, bits);
  uint8_t* pixels = dib.data() + dibpixels(dib);
  bool tiled = f[TILEWIDTH].values || f[TILELENGTH].values || f[TILEOFFSETS].values;
  int offk = tiled ? TILEOFFSETS : STRIPOFFSETS, countk = tiled ? TILECOUNTS : STRIPCOUNTS;
  uint32_t cw, ch;  // chunk width and height
  if (tiled) {
    cw = value(TILEWIDTH, 0);
    ch = value(TILELENGTH, 0);
    if (cw == 0 || ch == 0 || uint64_t(cw) * unsigned(bits) % 8) return PICBADDATA;
  } else {
    cw = width;
    ch = value(ROWSPERSTRIP, height);
    if (ch == 0 || ch > height) ch = height;
  }
  uint64_t across = (uint64_t(width) + cw - 1) / cw, down = (uint64_t(height) + ch - 1) / ch;
  if (f[offk].count < across * down || f[countk].count < across * down) return PICBADDATA;
  size_t chunkrow = size_t((uint64_t(cw) * unsigned(bits) + 7) / 8);
  for (uint64_t i = 0; i < across * down; ++i) {
    uint32_t off = tifvalue(f[offk], uint32_t(i)), bytes = tifvalue(f[countk], uint32_t(i));
    if (off > size || bytes > size - off) return PICBADDATA;
    uint32_t tx = uint32_t(i % across), ty = uint32_t(i / across);
    uint64_t x0 = uint64_t(tx) * cw;
    size_t n = size_t(((std::min<uint64_t>(cw, width - x0)) * unsigned(bits) + 7) / 8);
    placerows(data + off, bytes, chunkrow, ch, ty * ch, size_t(x0 * unsigned(bits) / 8), n, bits,
              height, pixels, dibrow);
  }
  return PICOK;
}
