// CTYPE constructors, assignment and growth.
#include "core/ctype.h"

#include <cstring>

#include "core/mem.h"

// Manages the heap block behind a CTYPE, sized for the text plus its NUL. Construction from a text
// and copying go through ctypeset, joining through ctypecat, and reserving room through
// ctyperesize. An empty result is kept as a null pointer with length 0, so readers that need a
// real text use ctypetext.
const char emptytext[1] = {0};

static size_t textlen(const char* s) { return s ? std::strlen(s) : 0; }

void ctypeset(CTYPE& c, const char* s) {
  size_t n = textlen(s);
  if (n == 0) {
    ctypefree(c);
    return;
  }
  if (s >= c.text && c.text && s <= c.text + c.length) {   // assigning a piece of itself
    // The piece moves to the front before the block is resized; shrinking first could cut off
    // bytes not yet moved.
    std::memmove(c.text, s, n + 1);
    c.text = static_cast<char*>(memresize(c.text, n + 1));
  } else {
    c.text = static_cast<char*>(memresize(c.text, n + 1));
    std::memcpy(c.text, s, n + 1);
  }
  c.length = uint32_t(n);
}

CTYPE::CTYPE(const char* s) { ctypeset(*this, s); }
CTYPE::CTYPE(const CTYPE& o) { ctypeset(*this, o.text); }
CTYPE& CTYPE::operator=(const CTYPE& o) {
  if (this != &o) ctypeset(*this, o.text);
  return *this;
}
CTYPE& CTYPE::operator=(CTYPE&& o) noexcept {
  if (this != &o) {
    memfree(text);
    // Taking the pointer out of o leaves it empty, so the block keeps a single owner.
    text = std::exchange(o.text, nullptr);
    length = std::exchange(o.length, 0);
  }
  return *this;
}
CTYPE::~CTYPE() { memfree(text); }

CTYPE ctypeempty() { return CTYPE(); }
CTYPE ctypenew(const char* s) { return CTYPE(s); }
CTYPE ctypecopy(const CTYPE& o) { return CTYPE(o); }

CTYPE ctypejoin(const char* a, const char* b) {
  CTYPE c;
  ctypecat(c, a, b);
  return c;
}

CTYPE ctypeblank(uint32_t n) {
  CTYPE c;
  if (n) ctyperesize(c, n, true);
  return c;
}

void ctypecat(CTYPE& c, const char* a, const char* b) {
  size_t na = textlen(a), nb = textlen(b);
  if (na + nb == 0) return;
  // Measured by the NUL, because after ctyperesize the length member may exceed the text, and
  // appending there would leave the new part hidden behind the old NUL.
  size_t old = textlen(c.text);
  // a or b may point into c's own block, which memresize may move
  CTYPE tmp;
  if (c.text && ((a >= c.text && a <= c.text + c.length) || (b >= c.text && b <= c.text + c.length))) {
    // The nested call starts from an empty value, so it cannot enter this branch again.
    tmp = ctypejoin(a, b);
    a = tmp.text;
    b = nullptr;
    na = na + nb;
    nb = 0;
  }
  c.text = static_cast<char*>(memresize(c.text, old + na + nb + 1));
  if (na) std::memcpy(c.text + old, a, na);
  if (nb) std::memcpy(c.text + old + na, b, nb);
  c.text[old + na + nb] = 0;
  c.length = uint32_t(old + na + nb);
}

void ctypefree(CTYPE& c) {
  memfree(c.text);
  c.text = nullptr;
  c.length = 0;
}

const char* ctypetext(const CTYPE& c) { return c.text ? c.text : emptytext; }

char* ctyperesize(CTYPE& c, uint32_t n, bool blank) {
  if (n == 0) {
    ctypefree(c);
    return nullptr;
  }
  if (c.text) {
    // Blank filling applies to new blocks only. Growing "AB" to 5 keeps the NUL at index 2, so the
    // text still reads "AB" while length is 5.
    c.text = static_cast<char*>(memresize(c.text, size_t(n) + 1));
  } else {
    c.text = static_cast<char*>(memalloc(size_t(n) + 1));
    if (blank) std::memset(c.text, ' ', n);
    else c.text[0] = 0;
  }
  c.text[n] = 0;
  c.length = n;
  return c.text;
}

void ctypeassign(CTYPE& c, const CTYPE& o) {
  if (&c != &o) ctypeset(c, o.text);
}
