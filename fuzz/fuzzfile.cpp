/*
 * Gives the process one scratch folder, made on first request and deleted at normal exit, and
 * writes or removes named files there. A failed open or short write aborts, so no target goes on
 * with a truncated input.
 */
#include "fuzz/fuzzfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

std::string made;

void removedir() {
  std::error_code ec;
  if (!made.empty()) std::filesystem::remove_all(made, ec);
}

}  // namespace

const std::string& fuzzdir() {
  if (made.empty()) {
    // Memory-backed when there is one: the targets write a file per input.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kstfuzz.XXXXXX";
    // mkdtemp replaces the X letters in place, so pattern afterwards holds the real folder name.
    if (!mkdtemp(pattern.data())) std::abort();
    made = pattern;
    std::atexit(removedir);
  }
  return made;
}

std::string fuzzwrite(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = fuzzdir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

void fuzzremove(const std::string& name) { std::remove((fuzzdir() + "/" + name).c_str()); }
