// CTYPE: the system's owned text value (Big5 bytes, NUL-terminated, null when empty).
//
// A CTYPE owns its block (memalloc/memresize/memfree); copies copy the text, measured by its
// NUL, never by the length member. The length member counts the bytes reserved for the text;
// it equals the text's length for every value but one just grown by ctyperesize.
#pragma once
#include <cstdint>
#include <utility>

struct CTYPE {
  char* text = nullptr;   // null for the empty value
  uint32_t length = 0;

  CTYPE() = default;
  explicit CTYPE(const char* s);            // ctypenew
  CTYPE(const CTYPE& o);                    // ctypecopy
  CTYPE(CTYPE&& o) noexcept : text(std::exchange(o.text, nullptr)), length(std::exchange(o.length, 0)) {}
  CTYPE& operator=(const CTYPE& o);         // ctypeassign
  CTYPE& operator=(CTYPE&& o) noexcept;
  ~CTYPE();
};

extern const char emptytext[];              // the shared read-only empty text

CTYPE ctypeempty();
CTYPE ctypenew(const char* s);
CTYPE ctypejoin(const char* a, const char* b);
CTYPE ctypeblank(uint32_t n);
CTYPE ctypecopy(const CTYPE& o);
void ctypecat(CTYPE& c, const char* a, const char* b = nullptr);
void ctypefree(CTYPE& c);
const char* ctypetext(const CTYPE& c);      // never null
char* ctyperesize(CTYPE& c, uint32_t n, bool blank);
void ctypeassign(CTYPE& c, const CTYPE& o);
void ctypeset(CTYPE& c, const char* s);
