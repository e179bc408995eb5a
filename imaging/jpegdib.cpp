// The imaging library's entries over the main program's JPEG reader (modules/jpgread.cpp,
// compiled in): the bitmap handed over in a block of malloc.
#include "imaging/jpegdib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/picread.h"

namespace {

// Largest file read into memory, 268435456 bytes; a file of exactly that size is still accepted.
constexpr long JPEGFILEMAX = 256L << 20;

// Nulls the caller's handle before anything can fail, so a refused depth, a decoding error or a
// failed malloc leaves no stale pointer behind.
int handover(const uint8_t* data, size_t size, int bits, void** handle) {
  if (!handle) return 0;
  *handle = nullptr;
  if (bits != 24 || !data) return 0;
  std::vector<uint8_t> dib;
  if (jpgread(data, size, PICOPTS{}, dib) != PICOK || dib.empty()) return 0;
  // The vector releases its own storage on return, so the caller gets a separate malloc block that
  // free() can take.
  void* block = std::malloc(dib.size());
  if (!block) return 0;
  std::memcpy(block, dib.data(), dib.size());
  *handle = block;
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rdjpgstreamdib(const void* data, long size, int bits, int,
                                                                     int, void** handle, int, int, int) {
  // A negative size cast to size_t would become a huge length.
  if (size < 0) size = 0;
  return handover(static_cast<const uint8_t*>(data), size_t(size), bits, handle);
}

extern "C" __attribute__((visibility("default"))) int rdjpgfiledib(const char* file, int bits, int, int,
                                                                   void** handle, int, int, int) {
  // A failed open returns before handover is reached, so the handle is nulled here as well.
  if (handle) *handle = nullptr;
  int fd = file ? ::open(file, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 0;
  struct stat st {};
  std::vector<uint8_t> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= JPEGFILEMAX) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    // One read may deliver fewer bytes than asked, so reading goes on until the buffer is full,
    // the file ends or an error occurs.
    while (got < bytes.size()) {
      ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    // Drops the zero-filled tail when reading stopped early.
    bytes.resize(got);
  }
  ::close(fd);
  return handover(bytes.data(), bytes.size(), bits, handle);
}
