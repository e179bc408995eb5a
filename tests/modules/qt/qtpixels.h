// Pixels of the picture tests on Qt: a reference RGB file's pixel and a near comparison.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pwin.h"
#include "tests/support/testsupport.h"

// Pixel (x, y) of a raw RGB file of the given width among the test pictures.
inline PCOLOR refpixel(const std::string& rgbfile, int width, int x, int y) {
  std::string rgb = readbytes(std::string(KST_PICS) + "/" + rgbfile);
  const uint8_t* c = reinterpret_cast<const uint8_t*>(rgb.data()) + (y * width + x) * 3;
  return prgb(c[0], c[1], c[2]);
}

// Each channel within tol.
inline bool near(PCOLOR a, PCOLOR b, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > tol) return false;
  return true;
}
