// PCX reader: header, run-length scanlines and the three plane layouts.
//
// Header (128 bytes, little-endian): 0 maker (10), 1 version, 2 encoding (1 = RLE), 3 bits per
// pixel of a plane, 4 Xmin, 6 Ymin, 8 Xmax, 10 Ymax, 16-63 16-colour palette (red, green,
// blue), 65 planes, 66 bytes per line of one plane. An 8-bit picture ends with 0x0C and a
// 768-byte palette. Each scanline is planes × bytes-per-line bytes of code: a byte of 0xC0 or
// more repeats the next byte (its low six bits) times, any other byte stands for itself; a run
// may carry on into the next plane or scanline.
#include <algorithm>

#include "modules/picread.h"

namespace {

struct PCXRUN {
  const uint8_t* p;
  const uint8_t* end;
  int count = 0;  // left of the current run
  uint8_t value = 0;
  bool over() const { return count == 0 && p >= end; }
  uint8_t next() {  // 0 once the data end
    while (count == 0) {
      if (p >= end) return 0;
      uint8_t b = *p++;
      if (b >= 0xC0) {
        count = b & 0x3F;  // 0xC0: an empty run
        value = p < end ? *p++ : 0;
      } else {
        count = 1;
        value = b;
      }
    }
    --count;
    return value;
  }
};

}  // namespace

int pcxread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib) {
  if (size < 128) return PICSHORT;
  const uint8_t* h = data;
  int version = h[1], bits = h[3], planes = h[65];
  if (h[2] != 1) return PICUNSUPPORTED;
  int32_t width = int32_t(picget16(h + 8)) - picget16(h + 4) + 1;
  int32_t height = int32_t(picget16(h + 10)) - picget16(h + 6) + 1;
  size_t bpl = picget16(h + 66);
  int total = bits * planes;
  bool packed4 = bits == 4 && planes == 1, planar4 = bits == 1 && planes == 4;
  if (!((bits == 1 && planes == 1) || packed4 || planar4 || (bits == 8 && planes == 1 && version > 4) ||
        (bits == 8 && planes == 3 && version > 4)))
    return PICUNSUPPORTED;
  if (width <= 0 || height <= 0) return PICBADSIZE;
  if (bpl * 8 < size_t(width) * unsigned(bits)) return PICBADSIZE;  // a plane's line holds the width
  size_t end = size;
  if (total == 8) {
    if (size < 128 + 768) return PICSHORT;
    end = size - 768;
  }
  int colors = total == 1 ? 2 : total == 4 ? 16 : total == 8 ? 256 : 0;
  int rc = dibmake(width, height, total, colors, opts, dib);
  if (rc != PICOK) return rc;
  if (total == 1) dibsetcolor(dib, 1, 255, 255, 255);
  for (int i = 0; i < colors && total > 1; ++i) {
    const uint8_t* c = total == 4 ? h + 16 + i * 3 : data + end + size_t(i) * 3;
    dibsetcolor(dib, i, c[0], c[1], c[2]);
  }
  size_t rowbytes = dibrowbytes(uint32_t(width), total);
  uint8_t* pixels = dib.data() + dibpixels(dib);
  std::vector<uint8_t> line(bpl * size_t(planes));
  PCXRUN run{data + 128, data + end};
  for (int32_t y = 0; y < height && !run.over(); ++y) {  // past the data the rows stay 0
    for (auto& b : line) b = run.next();
    uint8_t* row = pixels + size_t(height - 1 - y) * rowbytes;
    if (planes == 1) {
      std::copy_n(line.data(), std::min(bpl, rowbytes), row);
    } else if (total == 24) {
      for (int32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + size_t(2 - c)] = line[size_t(c) * bpl + size_t(x)];
    } else {
      for (int32_t x = 0; x < width; ++x) {
        int v = 0;
        for (int p = 0; p < 4; ++p) v |= ((line[size_t(p) * bpl + size_t(x) / 8] >> (7 - x % 8)) & 1) << p;
        row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
      }
    }
  }
  if (planes == 1 && bpl * 8 > size_t(width) * unsigned(bits)) {  // clear the pad bits of each row
    size_t used = (size_t(width) * unsigned(bits) + 7) / 8;
    int tail = int(size_t(width) * unsigned(bits) % 8);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = pixels + size_t(y) * rowbytes;
      if (tail) row[used - 1] &= uint8_t(0xFF << (8 - tail));
      std::fill(row + used, row + rowbytes, 0);
    }
  }
  return PICOK;
}
