// Helpers of the index engine tests: walks, error capture, the outside index reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "xindex/xindex.h"

struct XIENTRY {
  std::string key;   // stored bytes
  uint32_t rec;
  bool operator==(const XIENTRY& o) const { return key == o.key && rec == o.rec; }
};

// Every entry of the tag in physical order (ascending keys, whatever the tag's direction).
std::vector<XIENTRY> xiwalk(XTAG* t);

// Error codes the engine reported since xicodesreset (the hook is installed by the reset).
std::vector<int>& xicodes();
void xicodesreset();

// Decodes the 8-byte sortable form of a number.
double xinumvalue(const std::string& key);

// What a program (full path, arguments) wrote on stdout.
std::string xirun(const std::vector<std::string>& args);

// Perl XBase's index_dump: whether it can run, and its output for one tag.
bool haveindexdump();
std::string indexdump(const std::string& file, const std::string& tag, const char* type);

// The lines index_dump prints for these entries: text keys without trailing blanks
// (or NULs with pad 0), then a blank and the record number.
std::string dumptext(const std::vector<XIENTRY>& es, char pad = ' ');
