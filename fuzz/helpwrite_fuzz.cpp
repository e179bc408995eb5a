// The help project writer over module texts: a help page's topic name, its text lines and its
// hot-spot rows (the input split at its first two NUL bytes), written as a topic file whose
// groups must balance and whose bytes must all be 7-bit.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzzfile.h"
#include "fuzz/fuzzlang.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "generator/helpwrite.h"
#include "table/arealist.h"

namespace {

bool balanced(const std::string& rtf) {
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); i++) {
    if ((unsigned char)rtf[i] >= 0x80) return false;
    if (rtf[i] == '\\') i++;
    else if (rtf[i] == '{') depth++;
    else if (rtf[i] == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    fuzzlangstart();
    errorstate.reporting = false;   // messages are logged, no box waits for a key
    editioninstall("CDX");
    modloadinstall();
    return true;
  }();
  (void)started;
  std::string in(reinterpret_cast<const char*>(data), size), part[3];
  for (int k = 0, at = 0; k < 3; k++) {
    size_t nul = k < 2 ? in.find('\0', size_t(at)) : std::string::npos;
    part[k] = in.substr(size_t(at), nul == std::string::npos ? std::string::npos : nul - size_t(at));
    if (nul == std::string::npos) break;
    at = int(nul + 1);
  }
  if (part[0].size() > 60) part[0].resize(60);   // the catalogue's module field
  arealistreset();
  std::string cat = fuzzdir() + "/SYSTEM.DBF";
  if (cataloguecreate(cat.c_str()) != 0 || catalogueopen(cat.c_str()) != 0) return 0;
  if (modulewrite(("HLP." + part[0]).c_str(), "REMARK1", part[1].c_str(), part[2].c_str()) == 0 &&
      helpprojwrite((fuzzdir() + "/HELP").c_str(), "") == 0) {
    std::ifstream f(fuzzdir() + "/HELP.RTF", std::ios::binary);
    std::string rtf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!balanced(rtf)) __builtin_trap();
  }
  arealistreset();
  return 0;
}
