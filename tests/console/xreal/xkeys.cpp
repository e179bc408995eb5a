/*
 * Puts a text's distinct non-ASCII characters on keys without symbols, over a display connection
 * that bindwide opens and closes itself; the caller's spare list carries those keys between calls.
 */
#include "tests/console/xreal/xkeys.h"

#include <X11/Xlib.h>

#include <set>

namespace {

std::vector<unsigned char> emptykeys(Display* d) {
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  KeySym* map = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
  std::vector<unsigned char> keys;
  // Each key code has a row of per symbols, the first row for lo; a null map yields no keys.
  for (int c = lo; map && c <= hi; c++) {
    bool empty = true;
    for (int j = 0; j < per; j++) empty = empty && map[(c - lo) * per + j] == NoSymbol;
    if (empty) keys.push_back(static_cast<unsigned char>(c));
  }
  if (map) XFree(map);
  return keys;
}

// The wide characters' code points, each once, in the order first met.
std::vector<unsigned> widechars(const std::string& s) {
  std::vector<unsigned> out;
  std::set<unsigned> seen;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // For E4 B8 AD, n is 3, the mask 0F leaves 4, and the next two bytes make it 4E2D.
    unsigned cp = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n && i + k < s.size(); k++) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    if (cp >= 0x80 && seen.insert(cp).second) out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

bool bindwide(const std::string& utf8, std::vector<unsigned char>& spare) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // Keys bound by an earlier call no longer look empty, so the kept list is reused and rebound
  // from its start.
  if (spare.empty()) spare = emptykeys(d);
  std::vector<unsigned> chars = widechars(utf8);
  for (size_t i = 0; i < chars.size() && i < spare.size(); i++) {
    KeySym sym = 0x01000000 | chars[i];   // the Unicode keysym
    XChangeKeyboardMapping(d, spare[i], 1, &sym, 1);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
