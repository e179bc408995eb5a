// BMP file reader: a checked file image becomes a bare bitmap (its 14-byte file header off).
#include "modules/picread.h"

int bmpread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib) {
  DIBINFO info;
  int rc = dibcheck(data, size, true, info);
  if (rc != PICOK) return rc;
  size_t end = info.pixels + info.rowbytes * size_t(info.height);
  if (end - BMPFILEHEADER > opts.maxbytes) return PICTOOBIG;
  dib.assign(data + BMPFILEHEADER, data + end);
  return PICOK;
}
