// The picture readers of the main program: each turns a file image of size bytes into a bare
// bitmap (modules/picdib.h) or answers a PIC... code, checking every size and offset it reads
// against size. The GIF reader serves the report viewer as well (modules/gifread.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/picdib.h"

// PCX, run-length encoded (encoding 1): 1 bit; 4 bits packed or in four 1-bit planes (header
// palette); 8 bits with the 768-byte end palette and 24 bits in three planes (both version 5).
int pcxread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib);

// TIFF in Intel byte order, the first directory, no compression: bilevel, 4- and 8-bit grey
// or palette, and 24-bit RGB (chunky), in strips or tiles.
int tifread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib);

// GIF: the first image, not interlaced, at 1 bit a pixel for a global table of 2 colours, 4
// bits for up to 16 and 8 bits for more.
int gifreaddib(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib);

// JPEG (baseline and progressive, grey or colour) to a 24-bit bitmap.
int jpgread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib);

// A BMP file image checked and stripped of its file header (the picture window's BMP file).
int bmpread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib);
