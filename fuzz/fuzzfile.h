// Fuzz target helpers: a scratch folder per process for the files a reader opens by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The process's scratch folder (made on first use, removed at exit); ends without "/".
const std::string& fuzzdir();
// Writes the bytes to fuzzdir()/name (replacing it); returns the full path.
std::string fuzzwrite(const std::string& name, const uint8_t* data, size_t size);
// Removes fuzzdir()/name when it exists.
void fuzzremove(const std::string& name);
