// Test helper: an in-memory table for key expressions, and MTX files made and opened through
// the engine's format steps.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mtxindex/mtxindex.h"

struct TFIELD {
  std::string name;
  char type;
  int width;
};

// Records live in memory; record numbers start at 1.
struct TTABLE {
  std::vector<TFIELD> defs;
  std::vector<std::array<uint8_t, 32>> descs;   // the field descriptors' mark bytes
  std::vector<KEYFIELD> fields;
  std::vector<std::string> recs;
  uint32_t current = 0;
  int reclen = 1;
  KEYTABLE kt;

  explicit TTABLE(std::vector<TFIELD> fields);
  TTABLE(const TTABLE&) = delete;
  // Appends a record of field texts (numbers right-aligned, the rest left-aligned); its number.
  uint32_t add(const std::vector<std::string>& values);
  void put(uint32_t rec, int field, const std::string& value);
};

struct TTAG {
  std::string name, expr;
  bool descending = false, unique = false;
};

// Creates the file with the tags (header written last) and leaves it open in `ix`, natural
// order. 0 or the message number.
int mtxtestcreate(MTXINDEX* ix, TTABLE& t, const std::string& path, const std::vector<TTAG>& tags,
                  int capacity);
// Opens an existing file into `ix`; `shared` makes the descriptors reloadable.
int mtxtestopen(MTXINDEX* ix, TTABLE& t, const std::string& path, bool shared = false);

// Installs a reporter that keeps every message until it goes away.
struct MSGLOG {
  std::vector<std::pair<int, std::string>> msgs;
  MSGLOG();
  ~MSGLOG();
  int last() const { return msgs.empty() ? 0 : msgs.back().first; }
};
