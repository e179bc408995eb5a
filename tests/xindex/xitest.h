// Helpers of the index engine tests: walks, error capture, the outside index reader.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xindex/xindex.h"

struct XIENTRY {
  std::string key;   // stored bytes
  uint32_t rec;
  bool operator==(const XIENTRY& o) const { return key == o.key && rec == o.rec; }
};

// Every entry of the tag in physical order (ascending keys, whatever the tag's direction) of
// an engine whose skip moves in ascending order (CDX).
std::vector<XIENTRY> xiwalk(XTAG* t);
// Every entry from the top on, as skip moves: the stored order (MDX: the tag's direction).
std::vector<XIENTRY> xiwalktop(XTAG* t);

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

// Every entry of a walk is found again: go by key and record, seek by key (the first of its
// equals); keyof turns stored key bytes into a typed key.
void xifindall(XTAG* t, const std::vector<XIENTRY>& walk,
               const std::function<XKEY(const std::string&)>& keyof);

// Rounds of random byte damage to a good file's bytes, each damaged copy handed to exercise
// (true when it opened); every code reported must be XIE_BADFILE or XIE_EXPR. Answers how
// many copies opened.
int xirandomdamage(const std::string& bytes, int rounds,
                   const std::function<bool(const std::string&)>& exercise);

// The damage tests' good file: tag K holds the texts xidamagekey(0..1999) of records 1-2000,
// a tag whose name starts with N the numbers 0, 0.5, ... 999.5.
std::string xidamagekey(int i);
int xidamagefeed(void* ctx, XTAG* t, const XISINK& sink);
// Tag K of the index file, whose tree loops, walked by single steps from one end: some records
// come back, none twice and not all 2000, and the loop is reported as damage.
void xiexpectloopreported(const XIENGINE& e, const std::string& file, bool backward);
inline uint8_t* xibyteat(std::string& b, size_t off) {
  return reinterpret_cast<uint8_t*>(b.data()) + off;
}
