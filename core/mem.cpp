// Heap wrappers and the free-memory estimate.
#include "core/mem.h"

#include <cstdlib>
#include <sys/sysinfo.h>

#include "core/ctext.h"
#include "langcore/msgno.h"
#include "core/report.h"

// Wraps the C heap so that callers never see null, and estimates free memory from the system's
// figures. A failed request ends up here, which reports the free kilobytes and aborts should the
// reporter return.
static void nomemory() {
  char text[13] = " Free :     ";   // the figure goes in from the eighth character
  const char* kb = numtostr(freememkb(), 4, 0);
  for (int i = 0; i < 4 && kb[i]; i++) text[7 + i] = kb[i];
  errorreport(MSG_NOROOM, text);
  std::abort();   // a reporter must not return from message 70
}

void* memalloc(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) nomemory();
  return p;
}

void* memresize(void* p, size_t n) {
  // A size of 0 could free the block and return null, which would pass for exhaustion.
  void* q = std::realloc(p, n ? n : 1);
  if (!q) nomemory();
  return q;
}

void memfree(void* p) { std::free(p); }

uint64_t freememoryof(uint64_t total, unsigned load) {
  return total * (100 - load) / 100 + 65536;
}

uint64_t freememory() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0 || si.totalram == 0) return 65536;
  uint64_t total = uint64_t(si.totalram) * si.mem_unit;
  uint64_t avail = (uint64_t(si.freeram) + si.bufferram) * si.mem_unit;
  // The available share is rounded down to a whole percent: 259 of 1000 counts as 25, so the load
  // is 75.
  unsigned load = unsigned(100 - avail * 100 / total);
  return freememoryof(total, load);
}

unsigned freememkb() {
  uint64_t kb = freememory() >> 10;
  return kb > 0xFFFF ? 0xFFFF : unsigned(kb);
}
