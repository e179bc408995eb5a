// The message file: loaded from the input, then every message text looked up and built into
// the status text a report shows.
#include <cstddef>
#include <cstdint>

#include "core/report.h"
#include "fuzz/fuzzlang.h"
#include "lang/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzlangstart();
  std::string text = fuzztext(data, size);
  msgtablereset();
  msgtableload(text.c_str());
  for (int n = -1; n <= 1100; ++n) {
    msgtext(n);
    if (n % 50 == 0) errorstatusbuild(n, "TABLE");
  }
  msgtableempty();
  reportlogreset();
  return 0;
}
