// Colour reduction of 24-bit bitmaps to the fixed 256-colour table.
#include "modules/picdib.h"

// Turns 24-bit rows into palette indexes by ordered dithering: the threshold depends on the
// pixel's place alone, so no error is carried between pixels. dibreduce checks the source, builds
// the palette and sends each row through dibditherrow. The index formula there and the palette
// loop must stay in step, since both place the 6 by 6 by 6 colour cube at entries 8 to 223.
const uint8_t DITHER[4][4] = {{3, 9, 18, 30}, {6, 15, 27, 39}, {12, 24, 36, 45}, {21, 33, 42, 48}};
const uint8_t VGACOLORS[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

void dibditherrow(const uint8_t* src, uint8_t* dst, size_t width, size_t y) {
  const uint8_t* t = DITHER[y % 4];
  for (size_t x = 0; x < width; ++x, src += 3) {
    int level[3];
    // Levels are 51 apart, 0 to 5. A value of 60 gives 1 with remainder 9, so under thresholds 3,
    // 9, 18, 30 it becomes 2, 2, 1, 1. 255 leaves no remainder and stays at 5.
    for (int c = 0; c < 3; ++c) level[c] = src[c] / 51 + (src[c] % 51 >= t[x % 4] ? 1 : 0);
    dst[x] = uint8_t(8 + 36 * level[2] + 6 * level[1] + level[0]);
  }
}

int dibreduce(const uint8_t* block, size_t size, bool fileheader, std::vector<uint8_t>& out) {
  DIBINFO info;
  int rc = dibcheck(block, size, fileheader, info);
  if (rc != PICOK) return rc;
  if (info.bits != 24) return PICUNSUPPORTED;
  PICOPTS opts;
  opts.ppi = 0;
  opts.maxbytes = size_t(-1);  // never larger than the source
  rc = dibmake(info.width, info.height, 8, 256, opts, out);
  if (rc != PICOK) return rc;
  picput32(out.data() + 36, picget32(block + info.header + 36));
  // The sixteen fixed colours take both ends of the table, 0 to 7 and 248 to 255.
  for (int i = 0; i < 8; ++i) {
    dibsetcolor(out, i, VGACOLORS[i][0], VGACOLORS[i][1], VGACOLORS[i][2]);
    dibsetcolor(out, 248 + i, VGACOLORS[8 + i][0], VGACOLORS[8 + i][1], VGACOLORS[8 + i][2]);
  }
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) dibsetcolor(out, 8 + 36 * r + 6 * g + b, uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51));
  for (int i = 224; i < 248; ++i) dibsetcolor(out, i, 255, 255, 255);
  size_t dstrow = dibrowbytes(uint32_t(info.width), 8);
  uint8_t* dst = out.data() + dibpixels(out);
  for (size_t y = 0; y < size_t(info.height); ++y)
    dibditherrow(block + info.pixels + y * info.rowbytes, dst + y * dstrow, size_t(info.width), y);
  return PICOK;
}
