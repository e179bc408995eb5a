// The script engine's definition file: read by a context's start, then a few expressions run
// over what it defined.
#include <cstddef>
#include <cstdint>

#include "engine/tvint.h"
#include "fuzz/fuzzfile.h"
#include "tests/engine/fakehost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzwrite("APP.DEF", data, size);
  tv::defsreset();
  {
    FakeHost host(path.c_str());
    host.start();
    host.run("1+1", '&');
    host.run("DATE()", '&');
    host.run("X", 0);
  }
  tv::defsreset();
  return 0;
}
