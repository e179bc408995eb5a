// The desk file (".ENV"): any text read as its lines; each relation key read as field names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "generator/envread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ENVLINE> lines;
  std::string bad;
  if (envparse(text, lines, bad))
    for (const ENVLINE& l : lines)
      if (l.kind == ENVLINE::RELATE) envkeynames(l.texts[2]);
  return 0;
}
