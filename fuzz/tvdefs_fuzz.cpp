// The script engine's definition file: read by a context's start. Nothing runs over what it
// defined: a definition may be code that loops on purpose.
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
  }
  tv::defsreset();
  return 0;
}
