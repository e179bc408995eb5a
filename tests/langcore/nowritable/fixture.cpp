// Fixtures of the writable-global check, built without optimisation: a constant table of the
// standard library kept as a unique object (std::from_chars not inlined) and, with KST_WRITABLE,
// a counter a program writes.
#include <charconv>

int fixturehex(const char* s, int n) {
  int v = 0;
  std::from_chars(s, s + n, v, 16);
  return v;
}

#ifdef KST_WRITABLE
int fixturecount() {
  static int calls;
  return ++calls;
}
#endif
