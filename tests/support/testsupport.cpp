// Test main and helpers: every wait on a person fails the test instead of hanging.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/pui.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kst-XXXXXX";
  path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  if (path.empty()) throw std::runtime_error("mkdtemp failed");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string fixturesdir() {
  const char* env = std::getenv("KST_FIXTURES");
  std::string dir = env && *env ? env : "../shared/fixtures";
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir : std::string();
}

std::string readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writebytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string commandoutput(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pfuiheadless();
  pfonemptyscript([](const char* what) {
    ADD_FAILURE() << "a wait found its script empty: " << what;
    throw std::runtime_error(what);
  });
  return RUN_ALL_TESTS();
}
