// The MTX node reader: a ".MTX" file's header and tag blocks loaded (their expressions compiled
// against a small table), then every tag walked both ways, sought and placed by a fraction.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzzfile.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "tests/mtxindex/mtxfixture.h"

namespace {

// The input decides how the nodes link, so a walk might never reach its end; this cap stops it.
constexpr int MAXSTEPS = 2048;

// A fixed answer for the index's record count, independent of the 16 rows that the table really
// holds.
uint32_t reccount(void*) { return 5000; }

void walktag(MTXINDEX* ix) {
  if (mtxfirst(ix) == 0)
    for (int i = 0; i < MAXSTEPS && ix->recno != MTXEOF; ++i)
      if (mtxnext(ix) != 0) break;
  if (mtxlast(ix) == 0)
    for (int i = 0; i < MAXSTEPS && ix->recno != 0; ++i)
      if (mtxprev(ix) != 0) break;
  mtxgotop(ix);
  mtxskip(ix, 3);
  mtxgobottom(ix);
  mtxskip(ix, -3);
  bool numeric = mtxtagnumeric(ix) != 0;
  // Each seek passes a text key and a number together, with numeric telling which suits the tag.
  // The empty key and the long run of Z probe the two ends, and the skip afterwards starts from
  // wherever the seek landed.
  for (const char* key : {"", "A", "M", "ZZZZZZZZZZZZ"}) {
    mtxseek(ix, key, int(std::strlen(key)), 12.5, numeric, false);
    mtxseek(ix, key, int(std::strlen(key)), -1e9, numeric, true);
    mtxskip(ix, 1);
  }
  mtxkeyatfrac(ix, 0.5f);
  mtxgoposition(ix, 0.25f);
  mtxposition(ix, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The log and table are built once and live for the whole process; only the index is set up anew
  // for each input.
  static MSGLOG* log = new MSGLOG;
  static TTABLE* table = [] {
    auto* t = new TTABLE({{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"AMT", 'N', 8}, {"DAY", 'D', 8}});
    for (int i = 0; i < 16; ++i) t->add({"N" + std::to_string(i), "C" + std::to_string(i % 3),
                                         std::to_string(i * 7), "20240102"});
    return t;
  }();
  log->msgs.clear();
  std::string path = fuzzwrite("CUST.MTX", data, size);
  MTXINDEX ix;
  mtxstoreinit(&ix, &table->kt, "CUST");
  int h = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
  if (h < 0) return 0;
  ix.exclusive = true;
  ix.nav.reccount = reccount;
  if (mtxfileload(&ix, h) == 0) {
    // Tags are numbered from 1, and the count comes from the file, hence the second limit.
    for (int t = 1; t <= ix.hdr.tagcount && t <= 64; ++t)
      if (mtxtagselect(&ix, t) == 0) walktag(&ix);
  }
  mtxfree(&ix);
  return 0;
}
