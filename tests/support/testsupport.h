// Shared test helpers: a scratch directory per test, the outside fixtures folder, file bytes.
#pragma once
#include <string>

// A fresh empty directory under the build's temporary area, removed when it goes away.
struct TempDir {
  std::string path;   // ends without "/"
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string fixturesdir();                     // empty when ../shared/fixtures is absent
std::string readbytes(const std::string& path);
void writebytes(const std::string& path, const std::string& bytes);
// What a shell command wrote on its standard output.
std::string commandoutput(const std::string& cmd);
