// The people table of the built-file tests: records with a name, an amount and a day, keyed
// by three tags (NAME text, AMT number, DAY date), and what each tag must hold.
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xindex/xindex.h"

struct REC {
  std::string name;
  double amt;
  double day;
  bool live = true;
};

// Random records: names with blanks, Big5 text and all-blank ones; amounts; days.
REC makerec(std::mt19937& rng);

struct MODEL {
  std::vector<REC> recs;   // record n at n - 1
  std::set<std::pair<std::string, uint32_t>> names;
  std::set<std::pair<double, uint32_t>> amts;
  std::map<double, uint32_t> days;   // unique: the record that holds the key

  static std::string padded(const std::string& s) { return s + std::string(12 - s.size(), ' '); }
  void add(uint32_t rec);
  void drop(uint32_t rec);
};

// The key of a record for a tag, by the tag name's first letter (A amount, D day, else name).
XKEY keyof(const REC& r, XTAG* t);
// The feed of a MODEL (ctx) for building.
int peoplefeed(void* ctx, XTAG* t, const XISINK& sink);
