// Helpers the benchmarks share: the thread's CPU clock, the language's data files, a headless
// UI, and the table the filtered sums read with its plain C++ reference loop.
#pragma once
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/pfile.h"
#include "platform/pui.h"

#ifdef KST_LUA
#include <lua.hpp>
#endif

namespace benchutil {

// The calling thread's CPU time in seconds.
inline double cpunow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A whole file's bytes ("" when it cannot be read).
inline std::string readfile(const std::string& path) {
  std::string bytes;
  pfreadwhole(path, bytes);
  return bytes;
}

// Headless: an error box goes on, questions answer no, alerts go to stderr.
inline void headless() {
  PFUI ui;
  ui.getkey = [] { return int('Y'); };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
}

// A field of a table a benchmark writes.
struct BENCHFIELD {
  const char* name;
  char type;
  int len, dec;
};

// An empty dBASE III table of n fields, its header as the system writes it.
inline bool writeempty(const std::string& path, const BENCHFIELD* fields, int n) {
  const int hdrlen = 32 * (n + 1) + 2;
  int reclen = 1;
  for (int i = 0; i < n; ++i) reclen += fields[i].len;
  std::string h(size_t(hdrlen), '\0');
  h[0] = 0x03;
  h[1] = 24, h[2] = 1, h[3] = 1;
  h[8] = char(hdrlen & 0xFF), h[9] = char(hdrlen >> 8);
  h[10] = char(reclen & 0xFF), h[11] = char(reclen >> 8);
  for (int i = 0; i < n; ++i) {
    size_t at = size_t(32 * (i + 1));
    std::memcpy(&h[at], fields[i].name, std::strlen(fields[i].name));
    h[at + 11] = fields[i].type;
    h[at + 16] = char(fields[i].len);
    h[at + 17] = char(fields[i].dec);
  }
  h[size_t(hdrlen - 2)] = 0x0D;
  h[size_t(hdrlen - 1)] = 0x1A;
  h += '\x1A';
  std::ofstream f(path, std::ios::binary);
  f << h;
  return bool(f);
}

// The table the filtered sums read, written directly: dBASE III, KEY C8, N N10.2, GRP C1;
// record i (from 0) holds KEY key(i) (8 characters), N (i mod 1000) / 4, GRP "ABCD"[i mod 4].
constexpr int SUMRECLEN = 1 + 8 + 10 + 1;
constexpr int SUMHDRLEN = 32 * 4 + 2;

// The header of a dBASE III table of n fields holding records records (with its end byte and a 0);
// the records follow it.
inline std::string dbfheader(const BENCHFIELD* fields, int n, int32_t records) {
  std::string out(32, '\0');
  out[0] = 0x03;
  out[1] = 126;
  out[2] = 12;
  out[3] = 14;
  uint32_t count = uint32_t(records);
  std::memcpy(&out[4], &count, 4);
  uint16_t hdr = uint16_t(32 * (n + 1) + 2), len = 1;
  for (int i = 0; i < n; i++) len = uint16_t(len + fields[i].len);
  std::memcpy(&out[8], &hdr, 2);
  std::memcpy(&out[10], &len, 2);
  for (int i = 0; i < n; i++) {
    std::string d(32, '\0');
    std::memcpy(&d[0], fields[i].name, std::strlen(fields[i].name));
    d[11] = fields[i].type;
    d[16] = char(fields[i].len);
    d[17] = char(fields[i].dec);
    out += d;
  }
  out += "\x0D";
  out += '\0';
  return out;
}

inline bool writesumtable(const std::string& file, int32_t records, std::string (*key)(int64_t)) {
  static const BENCHFIELD fields[] = {{"KEY", 'C', 8, 0}, {"N", 'N', 10, 2}, {"GRP", 'C', 1, 0}};
  std::string out = dbfheader(fields, 3, records);
  out.reserve(out.size() + size_t(records) * SUMRECLEN + 1);
  char rec[SUMRECLEN + 1];
  for (int32_t i = 0; i < records; i++) {
    std::snprintf(rec, sizeof rec, " %.8s%10.2f%c", key(i).c_str(), double(i % 1000) / 4,
                  "ABCD"[i % 4]);
    out.append(rec, SUMRECLEN);
  }
  out += '\x1A';
  std::ofstream f(file, std::ios::binary);
  f.write(out.data(), std::streamsize(out.size()));
  return bool(f);
}

// The filtered sum expected: N of the records with i mod 4 == 0.
inline double expectedsum(int32_t records) {
  double s = 0;
  for (int32_t i = 0; i < records; i += 4) s += double(i % 1000) / 4;
  return s;
}

// The reference: the same file read in blocks and summed in C++ (the deletion mark and GRP
// tested, N parsed): CPU seconds, negative when the file cannot be read; the sum into sum.
inline double blocksum(const std::string& file, int32_t records, double& sum) {
  double start = cpunow();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> block(size_t(SUMRECLEN) * 4096);
  sum = 0;
  off_t at = off_t(SUMHDRLEN);
  for (int32_t done = 0; done < records;) {
    int32_t want = std::min<int32_t>(4096, records - done);
    ssize_t got = ::pread(fd, block.data(), size_t(want) * SUMRECLEN, at);
    if (got != ssize_t(want) * SUMRECLEN) break;
    for (int32_t r = 0; r < want; r++) {
      const char* p = block.data() + size_t(r) * SUMRECLEN;
      if (p[0] == '*' || p[19] != 'A') continue;
      const char* f = p + 9;
      const char* e = f + 10;
      while (f < e && *f == ' ') f++;
      double x = 0;
      std::from_chars(f, e, x);
      sum += x;
    }
    done += want;
    at += got;
  }
  ::close(fd);
  return cpunow() - start;
}

#ifdef KST_LUA
// Runs a Lua 5.4 chunk in a fresh state: its thread CPU time in seconds (-1 when it failed) and
// its global "result" as a number.
inline double luarun(const std::string& chunk, double& result) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  double start = cpunow();
  int rc = luaL_dostring(L, chunk.c_str());
  double t = cpunow() - start;
  lua_getglobal(L, "result");
  result = lua_tonumber(L, -1);
  lua_close(L);
  return rc == LUA_OK ? t : -1;
}
#endif

}  // namespace benchutil
