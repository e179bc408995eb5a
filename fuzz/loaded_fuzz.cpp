// Object text as the module runner loads it: split into rows and cells and decoded (whole and
// as a procedure cut out at an offset), and the procedure index built from it.
#include <cstddef>
#include <cstdint>

#include "core/report.h"
#include "fuzz/fuzzlang.h"
#include "lang/compile.h"
#include "lang/loaded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzlangstart();
  std::string text = fuzztext(data, size);
  loadmodule(text.c_str(), -1);
  loadmodule(text.c_str(), 7);
  CTYPE index;
  procindex(text.c_str(), index);
  reportlogreset();
  return 0;
}
