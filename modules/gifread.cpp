// GIF reader: blocks, the LZW code and the main program's bitmap of the first image.
#include "modules/gifread.h"

#include <algorithm>

#include "modules/picread.h"

// Decodes the first image of a GIF held in memory and turns it into a bitmap. gifdecode walks the
// header, tables and blocks, checking the bytes left before each read, then lzwdecode pulls codes
// from GIFBITS and pushes pixels into GIFROWS, which puts interlaced rows in display order.
// gifreaddib maps the failures to the picture reader's codes and packs the indexes into a
// bottom-up bitmap. A stop inside the code data still yields a picture there, while header
// failures do not.
const char* giferrtext(int code) {
  switch (code) {
    case GIFOK: return "";
    case GIFNOTFOUND: return "GIF file not found";
    case GIFNOTGIF: return "Not a GIF file";
    case GIFNOTABLE: return "Missing color table";
    case GIFBADDATA: return "Bad data";
    case GIFNODATA: return "No data";
    case GIFBADCODESIZE: return "Bad code size";
    case GIFBADCODE: return "Bad code";
    case GIFTOOBIG: return "Image too large";
  }
  return "Bad data";
}

namespace {

// Codes from the data sub-blocks, least significant bit first; -1 once the data end.
struct GIFBITS {
  const uint8_t* p;
  const uint8_t* end;
  size_t left = 0;  // bytes left in the current sub-block
  uint32_t acc = 0;
  int have = 0;
  bool done = false;
  // Bytes enter above the bits still held and codes leave at the bottom, so a code may span bytes
  // and sub-blocks. With width 3, bytes 0x8C 0x2D give 4, 1 and then 6, the last made of two bits
  // of the first byte and one of the second.
  int code(int width) {
    while (have < width) {
      if (left == 0) {
        // The zero length byte is not stepped over, and done stays set, so further calls keep
        // answering -1.
        if (done || p >= end || *p == 0) {
          done = true;
          return -1;
        }
        left = *p++;
        continue;
      }
      if (p >= end) {
        done = true;
        return -1;
      }
      acc |= uint32_t(*p++) << have;
      have += 8;
      --left;
    }
    int c = int(acc & ((1u << width) - 1));
    acc >>= width;
    have -= width;
    return c;
  }
};

// Rows in display order: interlaced pictures come in passes 0,8,16..; 4,12..; 2,6..; 1,3,5...
struct GIFROWS {
  int width, height;
  bool interlaced;
  uint8_t* out;
  int x = 0, y = 0, pass = 0;
  size_t written = 0;
  bool full() const { return y >= height; }
  // Must not be called once full() is true, since y would index past the pixels; lzwdecode tests
  // before each call.
  void put(uint8_t v) {
    out[size_t(y) * size_t(width) + size_t(x)] = v;
    ++written;
    if (++x < width) return;
    x = 0;
    if (!interlaced) {
      ++y;
      return;
    }
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    // Passes that start below the picture are skipped. With height 5 the rows come as 0, 4, 2, 1,
    // 3; after the last pass y stays at or beyond height, which is what full() tests.
    y += step[pass];
    while (y >= height && pass < 3) y = start[++pass];
  }
};

int lzwdecode(GIFBITS& bits, int m, GIFROWS& rows) {
  // An entry is a string stored as its prefix's code plus one last byte; first keeps the string's
  // first byte, so it is known without walking the chain.
  uint16_t prefix[4096];
  uint8_t suffix[4096], first[4096], stack[4096];
  const int clear = 1 << m, end = clear + 1;
  for (int i = 0; i < clear; ++i) {
    suffix[i] = first[i] = uint8_t(i);
    prefix[i] = 0;
  }
  // Codes clear and end take two numbers after the roots, so new entries begin at clear + 2. prev
  // = -1 means there is no string to extend yet.
  int next = clear + 2, width = m + 1, prev = -1;
  while (!rows.full()) {
    int c = bits.code(width);
    if (c < 0) return GIFNODATA;
    if (c == clear) {
      next = clear + 2;
      width = m + 1;
      prev = -1;
      continue;
    }
    if (c == end) return rows.full() ? GIFOK : GIFNODATA;
    if (prev < 0) {  // first code after a clear (or of the stream): a root
      if (c >= clear) return GIFBADCODE;
      rows.put(uint8_t(c));
      prev = c;
      continue;
    }
    // c == next is legal: it names the entry about to be made, the previous string plus its own
    // first byte. With m = 2, codes 4, 1, 6 write 1 and then 1 1. Anything higher has no entry.
    if (c > next || (c == next && next >= 4096)) return GIFBADCODE;
    uint8_t k = c < next ? first[c] : first[prev];
    // The entry is stored before the chain is walked, because c may be this very entry.
    if (next < 4096) {
      prefix[next] = uint16_t(prev);
      suffix[next] = k;
      first[next] = first[prev];
      // With m = 2 the width goes from 3 to 4 once entry 7 is stored and next becomes 8. It stops
      // at 12, the widest code the 4096 entries need.
      if (++next == (1 << width) && width < 12) ++width;
    }
    int n = 0;
    // The chain gives the string backwards, hence the stack. A prefix is lower than its entry, so
    // the walk ends at a root and cannot exceed 4096 steps.
    for (int s = c; ; s = prefix[s]) {
      stack[n++] = suffix[s];
      if (s < clear) break;
    }
    while (n > 0 && !rows.full()) rows.put(stack[--n]);
    prev = c;
  }
  return GIFOK;
}

}  // namespace

int gifdecode(const uint8_t* data, size_t size, GIFIMAGE& out, size_t maxpixels) {
  // Cleared first so that an early failure leaves no pixels. localcolors is written only when the
  // image has a local table, so out should be a fresh GIFIMAGE.
  out.pixels.clear();
  if (!data || size == 0) return GIFNOTFOUND;
  // 13 bytes are the signature and version (6) and the logical screen (7).
  if (size < 13) return size >= 3 && std::equal(data, data + 3, "GIF") ? GIFBADDATA : GIFNOTGIF;
  if (!std::equal(data, data + 3, "GIF")) return GIFNOTGIF;
  const uint8_t* p = data + 13;
  const uint8_t* end = data + size;
  uint8_t flags = data[10];
  if (!(flags & 0x80)) return GIFNOTABLE;
  // The three size bits give 2 to 256 entries, so the copy below cannot overrun the 768 bytes of
  // global.
  out.globalcolors = 2 << (flags & 7);
  if (size_t(end - p) < size_t(out.globalcolors) * 3) return GIFBADDATA;
  std::copy_n(p, out.globalcolors * 3, out.global);
  p += out.globalcolors * 3;
  for (;;) {
    if (p >= end) return GIFBADDATA;
    uint8_t intro = *p++;
    if (intro == '!') {
      if (p >= end) return GIFBADDATA;
      ++p;  // label
      while (p < end && *p) {
        size_t n = *p + 1u;
        if (size_t(end - p) < n) return GIFBADDATA;
        p += n;
      }
      if (p >= end) return GIFBADDATA;
      ++p;
      continue;
    }
    // The end mark ";" before any image lands here too.
    if (intro != ',') return GIFBADDATA;
    if (end - p < 9) return GIFBADDATA;
    out.width = picget16(p + 4);
    out.height = picget16(p + 6);
    uint8_t iflags = p[8];
    p += 9;
    if (iflags & 0x80) {
      out.localcolors = 2 << (iflags & 7);
      if (size_t(end - p) < size_t(out.localcolors) * 3) return GIFBADDATA;
      std::copy_n(p, out.localcolors * 3, out.local);
      p += out.localcolors * 3;
    }
    out.interlaced = iflags & 0x40;
    break;
  }
  if (out.width == 0 || out.height == 0) return GIFBADDATA;
  // Tested before the pixels are allocated, as the sizes come straight from the stream.
  if (size_t(out.width) * size_t(out.height) > maxpixels) return GIFTOOBIG;
  if (p >= end) return GIFBADDATA;
  out.codesize = *p++;
  if (out.codesize < 2 || out.codesize > 8) return GIFBADCODESIZE;
  out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
  GIFBITS bits{p, end};
  GIFROWS rows{out.width, out.height, out.interlaced, out.pixels.data()};
  return lzwdecode(bits, out.codesize, rows);
}

int gifreaddib(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib) {
  GIFIMAGE g;
  // Decoded pixels take a byte each, so the byte limit serves as the pixel cap.
  int rc = gifdecode(data, size, g, opts.maxbytes);
  if (rc == GIFNOTFOUND) return PICSHORT;
  if (rc == GIFBADDATA) return PICBADDATA;
  if (rc == GIFNOTGIF) return PICNOTKIND;
  if (rc == GIFNOTABLE || rc == GIFBADCODESIZE) return PICUNSUPPORTED;
  if (rc == GIFTOOBIG) return PICTOOBIG;
  // GIFNODATA and GIFBADCODE: decoding stopped; what was decoded is shown. The bitmap has
  // 1 bit a pixel for 2 colours, 4 for up to 16, else 8, whatever the code size; the table
  // entries beyond the picture's colours stay black.
  if (g.interlaced && !opts.interlaced) return PICUNSUPPORTED;
  // 8 table entries give 4 bits and 16 colours, of which 8 to 15 are not set below.
  int bits = g.globalcolors == 2 ? 1 : g.globalcolors <= 16 ? 4 : 8, colors = 1 << bits;
  rc = dibmake(g.width, g.height, bits, colors, opts, dib);
  if (rc != PICOK) return rc;
  // A local table's entries replace the global ones from the first on, as many as fit.
  int local = std::min(g.localcolors, g.globalcolors);
  for (int i = 0; i < g.globalcolors; ++i) {
    const uint8_t* c = i < local ? g.local + i * 3 : g.global + i * 3;
    dibsetcolor(dib, i, c[0], c[1], c[2]);
  }
  size_t rowbytes = dibrowbytes(uint32_t(g.width), bits), w = size_t(g.width);
  uint8_t* pixels = dib.data() + dibpixels(dib);
  for (size_t y = 0; y < size_t(g.height); ++y) {
    const uint8_t* in = g.pixels.data() + y * w;
    // Bitmap rows run bottom up: with height 3, picture row 0 goes to row 2.
    uint8_t* row = pixels + (size_t(g.height) - 1 - y) * rowbytes;
    for (size_t x = 0; x < w; ++x) {
      // The packed forms only OR bits in and so rely on pixels that start at zero. The leftmost
      // pixel takes the high bits: at 4 bits x = 5 is the low half of byte 2, at 1 bit x = 10 is
      // bit 5 of byte 1.
      if (bits == 8)
        row[x] = in[x];
      else if (bits == 4)
        row[x / 2] |= uint8_t((in[x] & 15) << (x % 2 ? 0 : 4));
      else
        row[x / 8] |= uint8_t((in[x] & 1) << (7 - x % 8));
    }
  }
  return PICOK;
}
