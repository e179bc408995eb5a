// The command syntax table: loaded from the input, then a program of the common statement
// forms compiled against it.
#include <cstddef>
#include <cstdint>

#include "core/report.h"
#include "fuzz/fuzzlang.h"
#include "lang/compile.h"

namespace {

const char* const PROGRAM =
    "X = 1\nIF X > 0\n  ? X, 'A'\nELSE\n  X = X + 1\nENDIF\nDO WHILE X < 3\n  X = X + 1\nENDDO\n"
    "DO CASE\nCASE X = 1\n  Y = 2\nOTHERWISE\n  Y = 3\nENDCASE\nUSE T INDEX T\nSEEK 'A'\n"
    "REPLACE NAME WITH 'B' FOR .T.\n@ 1, 2 SAY 'X' GET Y PICTURE '999'\nRETURN Y\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzlangstart();
  std::string text = fuzztext(data, size);
  syntaxclear();
  syntaxload(text.c_str());
  CTYPE out;
  progcompile(PROGRAM, out);
  compilereset();
  reportlogreset();
  return 0;
}
