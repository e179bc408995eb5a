// The people table of the built-file tests.
#include "tests/xindex/xipeople.h"

namespace {
// The longest name is 8 bytes ("N2999zzz"), within the 12 that MODEL::padded fills; past 12 its
// subtraction would wrap.
std::string makename(std::mt19937& rng) {
  switch (rng() % 50) {
    case 0: return "";                                           // all blank
    case 1: return "\xA4\xA4\xA4\xE5" + std::to_string(rng() % 90);   // Big5 text
    case 2: return "N" + std::to_string(rng() % 40) + " x";      // a blank inside
    default: return "N" + std::to_string(rng() % 3000) + std::string(rng() % 4, 'z');
  }
}
}  // namespace

// Amounts run from -5000.00 to 5000.00 in hundredths; days take 3000 values, so records can share
// one.
REC makerec(std::mt19937& rng) {
  return {makename(rng), double(int(rng() % 1000001) - 500000) / 100,
          double(2451545 + rng() % 3000)};
}

void MODEL::add(uint32_t rec) {
  const REC& r = recs[rec - 1];
  names.insert({padded(r.name), rec});
  amts.insert({r.amt, rec});
  // emplace leaves an existing day alone: the first record added keeps the key.
  days.emplace(r.day, rec);
}

void MODEL::drop(uint32_t rec) {
  const REC& r = recs[rec - 1];
  names.erase({padded(r.name), rec});
  amts.erase({r.amt, rec});
  // A record whose day another holds must leave that entry; when the holder goes, no other record
  // takes its place.
  auto it = days.find(r.day);
  if (it != days.end() && it->second == rec) days.erase(it);
}

XKEY keyof(const REC& r, XTAG* t) {
  char first = xitaginfo(t).name[0];
  if (first == 'A') return xikeynum(r.amt);
  if (first == 'D') return xikeydate(r.day);
  return xikeytext(r.name.data(), uint32_t(r.name.size()));
}

int peoplefeed(void* ctx, XTAG* t, const XISINK& sink) {
  auto* m = static_cast<MODEL*>(ctx);
  for (uint32_t i = 0; i < m->recs.size(); i++)
    if (int rc = sink.add(sink.self, i + 1, keyof(m->recs[i], t))) return rc;
  return 0;
}
