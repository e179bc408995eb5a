// JPEG reader on libjpeg, from memory; its errors come back as answers (no exit, no message).
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "modules/picread.h"

namespace {

// mgr must stay the first member: libjpeg hands back only a pointer to it, which jpgfail casts to
// the whole struct to reach the jump buffer.
struct JPGERR {
  jpeg_error_mgr mgr;
  jmp_buf back;
};

// libjpeg's error_exit must not return to its caller, so this jumps back into jpgread.
void jpgfail(j_common_ptr c) { std::longjmp(reinterpret_cast<JPGERR*>(c->err)->back, 1); }
// Drops warnings and traces, so only an error passed to error_exit breaks off a read.
void jpgquiet(j_common_ptr, int) {}

}  // namespace

int jpgread(const uint8_t* data, size_t size, const PICOPTS& opts, std::vector<uint8_t>& dib) {
  if (size < 4) return PICSHORT;
  if (data[0] != 0xFF || data[1] != 0xD8) return PICNOTKIND;
  jpeg_decompress_struct cinfo;
  JPGERR err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpgfail;
  err.mgr.emit_message = jpgquiet;
  // Nothing below owns memory outside cinfo across the jump; dib is a caller's vector.
  volatile int rc = PICBADDATA;
  // Answers 0 when first passed and 1 after jpgfail's jump; dib is then emptied so that no
  // half-filled picture gets out.
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    dib.clear();
    return rc;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
      cinfo.jpeg_color_space != JCS_RGB) {
    jpeg_destroy_decompress(&cinfo);
    return PICUNSUPPORTED;
  }
  // Blue, green, red is the byte order of a 24-bit DIB; it must be chosen between reading the
  // header and starting to decompress.
  cinfo.out_color_space = JCS_EXT_BGR;
  if (cinfo.image_width > 0x7FFFFFFF || cinfo.image_height > 0x7FFFFFFF) {
    jpeg_destroy_decompress(&cinfo);
    return PICBADSIZE;
  }
  int made = dibmake(int32_t(cinfo.image_width), int32_t(cinfo.image_height), 24, 0, opts, dib);
  if (made != PICOK) {
    jpeg_destroy_decompress(&cinfo);
    return made;
  }
  jpeg_start_decompress(&cinfo);
  size_t rowbytes = dibrowbytes(cinfo.output_width, 24);
  uint8_t* pixels = dib.data() + dibpixels(dib);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Scanlines arrive from the top and are stored from the bottom: with a height of 3, scanline 0
    // goes to row 2.
    JSAMPROW row = pixels + size_t(cinfo.output_height - 1 - cinfo.output_scanline) * rowbytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return PICOK;
}
