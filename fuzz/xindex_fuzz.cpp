// The index node readers of an engine of xindex/ (XIENGINE "CDX" or "MDX") on a file of the
// extension XIEXT: every tag walked from the top and from the bottom, then sought with keys taken
// from the walk and from the tag's own key length, and placed by a position fraction.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzfile.h"
#include "xindex/xindex.h"

namespace {

constexpr int MAXSTEPS = 2048;   // keys walked each way
constexpr int MAXTAGS = 64;

void ignore(int, const char*, const char*, const char*) {}

void walktag(XTAG* t) {
  XTAGINFO info = xitaginfo(t);
  std::vector<std::string> seen;
  if (xitop(t) == 0) {
    for (int i = 0; i < MAXSTEPS && !xieof(t); ++i) {
      uint32_t len = 0;
      const uint8_t* k = xikey(t, &len);
      xirecno(t);
      if (k && seen.size() < 8) seen.emplace_back(reinterpret_cast<const char*>(k), len);
      if (xiskip(t, 1) != 1) break;
    }
  }
  if (xibottom(t) == 0)
    for (int i = 0; i < MAXSTEPS; ++i)
      if (xiskip(t, -1) != -1) break;
  xiposition(t);
  seen.emplace_back(std::string(info.keylen < 300 ? info.keylen : 300, 'M'));
  seen.emplace_back("");
  for (const std::string& s : seen) {
    xiseek(t, xikeytext(s.data(), uint32_t(s.size())));
    xirecno(t);
    xiskip(t, 1);
    xigo(t, xikeytext(s.data(), uint32_t(s.size())), 1);
  }
  for (char type : {'N', 'D'}) {
    xitagtype(t, type);
    xiseek(t, type == 'N' ? xikeynum(12.5) : xikeydate(2451545));
    xiskip(t, 2);
  }
  xitagtype(t, 'C');
  xigoposition(t, 0.5);
  xiskip(t, -3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const XIENGINE& engine = *xiengine(XIENGINE_NAME);
  xierrorhook(ignore);
  xiset = XISET();
  xiset.exclusive = true;
  xierrorclear();
  std::string path = fuzzwrite("X" XIEXT, data, size);
  XINDEX* x = xiindexopen(engine, path.c_str(), XIO_READONLY);
  if (x) {
    int n = 0;
    for (XTAG* t = xitagnext(x, nullptr); t && n < MAXTAGS; t = xitagnext(x, t), ++n) walktag(t);
    xiindexclose(x);
  }
  return 0;
}
