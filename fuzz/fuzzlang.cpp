/*
 * Starts the language engine once from two tables under KST_DATA and turns raw fuzz input into
 * text.
 */
#include "fuzz/fuzzlang.h"

#include <fstream>
#include <sstream>

#include "tests/lang/langreset.h"

std::string fuzzdatafile(const char* name) {
  std::ifstream in(std::string(KST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string here, not an error.
  s << in.rdbuf();
  return s.str();
}

std::string fuzztext(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

void fuzzlangstart() {
  static bool started = false;
  if (started) return;
  started = true;
  modulestart(fuzzdatafile("MESSAGE.txt"), fuzzdatafile("INTSYX.txt"));
}
