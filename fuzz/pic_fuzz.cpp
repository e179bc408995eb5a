// The picture readers: one reader (PICREADER) over the input; a bitmap it answers must pass
// the bitmap check and read back pixel by pixel. GIF also through the shared decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/gifread.h"
#include "modules/picread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PICOPTS opts;
  opts.maxbytes = size_t(1) << 20;  // a fast run: large claimed sizes are refused early
  std::vector<uint8_t> dib, rgb;
  if (PICREADER(data, size, opts, dib) == PICOK) {
    DIBINFO info;
    if (dibcheck(dib.data(), dib.size(), false, info) != PICOK || dibrgb(dib.data(), dib.size(), false, rgb) != PICOK)
      std::abort();
  }
#ifdef PICGIFDECODE
  GIFIMAGE g;
  int rc = gifdecode(data, size, g, opts.maxbytes);
  if ((rc == GIFOK || rc == GIFNODATA || rc == GIFBADCODE) && g.pixels.size() != size_t(g.width) * size_t(g.height))
    std::abort();
#endif
  return 0;
}
