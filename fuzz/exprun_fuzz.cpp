// The script engine's exprun in each mode: the first byte picks it, the rest is the code. 0: an
// expression compiled and run ('&'); 1: one operand text; 2: the first line compiled by the
// compile service and run as a step list ('A'); 3: the lines as the elements of a step list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeHost* host = [] {
    auto* h = new FakeHost(KST_TVDEFS);
    h->start();
    return h;
  }();
  if (size == 0) return 0;
  THREADCTX* c = &host->ctx;
  int next = tv::memvarof(c)->slots.next;   // the results are let go after each input
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  switch (data[0] % 4) {
    case 0: host->run(text.c_str(), '&'); break;
    case 1: host->run(text.c_str(), 0); break;
    case 2: {
      std::string line = text.substr(0, text.find_first_of("\r\n"));
      void* prog = TV_CALL(c, compileprogram)(c, line.c_str(), "MAIN");
      if (prog) {
        host->run(static_cast<const char*>(prog), 'A');
        TV_CALL(c, freeprogram)(prog);
      }
      break;
    }
    default: {
      tv::Array* list = static_cast<tv::Array*>(TV_CALL(c, arraycreate)(c));
      size_t at = 0;
      for (int i = 0; i < 16 && at <= text.size(); ++i) {
        size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        tv::arraysetstr(c, list, i, text.substr(at, e - at).c_str());
        at = e + 1;
      }
      host->run(reinterpret_cast<const char*>(list), 'A');
      TV_CALL(c, arraydestroy)(c, list);
      break;
    }
  }
  TV_CALL(c, clearabort)(c);
  tv::memvarof(c)->slots.next = next;
  host->log.clear();
  host->said.clear();
  host->errors.clear();
  host->compileerrors.clear();
  host->messages.clear();
  host->texts.clear();
  return 0;
}
