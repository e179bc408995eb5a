// The memo readers: a memo file of the format MEMOFORMAT (0x83 ".DBT", whose 0x8B variant may
// give its own block size, or 0x93 ".DBX" with its block maps), every value of the first blocks
// read as a memo text, and on ".DBX" the value lengths and the last used block.
#include <cstddef>
#include <cstdint>

#include "core/mem.h"
#include "core/report.h"
#include "fuzz/fuzzfile.h"
#include "platform/pui.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/workarea.h"

namespace {

constexpr uint32_t MAXBLOCKS = 96;   // blocks whose values are read

void readmemo(uint8_t format, bool dbx) {
  lasterror = 0;
  std::string table = fuzzdir() + "/M.DBF";
  MEMOFILE* m = memoinit(nullptr, table.c_str(), format, 0);
  if (m && lasterror == 0) {
    MEMOBUF buf;
    char ref[10];
    for (uint32_t a = 1; a <= MAXBLOCKS; ++a) {
      memorefset(ref, a);
      memoget(m, ref, &buf);
      if (dbx) {
        int blocks = 0;
        memovalueblocks(m, a, &blocks);
      }
    }
    if (dbx) {
      uint32_t last = 0;
      memolastblock(m, &last);
    }
    if (buf.text) memfree(buf.text);
  }
  memofree(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pfuiheadless();
  reportlogreset();
#if MEMOFORMAT == 0x83
  fuzzwrite("M.DBT", data, size);
  readmemo(0x83, false);
  readmemo(0x8B, false);
#else
  fuzzwrite("M.DBX", data, size);
  readmemo(MEMOFORMAT, true);
#endif
  reportlogreset();
  return 0;
}
