// Test helper: an independent reader of ".MTX" files. It knows only the byte layout (no engine
// code): it walks the header, the tag blocks, every tag's tree and both free lists of each tag,
// and lists everything that does not fit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VENTRY {
  std::string key;   // key length bytes
  uint32_t rec;
  bool operator==(const VENTRY&) const = default;
};

struct VTAG {
  std::string name;              // 8 bytes as stored
  std::string expr;
  bool unique = false, descending = false, numeric = false;
  int keylen = 0;
  int32_t root = 0, freebranch = 0, freeleaf = 0;
  std::vector<VENTRY> entries;   // in tree order
  int rootcount = 0;             // entries in the root node
  std::vector<int> leafsizes;    // entries per leaf, left to right
  int branches = 0;
  int freebranches = 0, freeleaves = 0;   // cells on the free lists
  int mindepth = 0, maxdepth = 0;         // of the leaves (root = 1)
};

struct VFILE {
  int format = 0, tagcount = 0, capacity = 0;
  std::vector<VTAG> tags;
  std::vector<std::string> problems;
  bool ok() const { return problems.empty(); }
  std::string report() const;    // the problems, one a line
};

VFILE mtxverify(const std::string& bytes);
VFILE mtxverifyfile(const std::string& path);

// Order of entries in a tag: the key (numerically for a numeric tag, inverted when
// descending), then ascending record number.
int ventrycmp(const VTAG& tag, const VENTRY& a, const VENTRY& b);
