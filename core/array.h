// ARRAY, the typed slot list (the system's one container), and BTYPE, the binary value.
//
// An ARRAY is an ordered list of slots, each a type letter and a pointer-sized slot word:
//   "C" owned NUL-terminated text (word 0 is the empty text)   block kind
//   "N" owned 8-byte double                                    block kind
//   "D" owned 9-byte date (YYYYMMDD and a NUL)                 block kind
//   "A" owned nested ARRAY                                     list kind
//   "B" owned BTYPE                                            binary kind
//   "L" logical character in the low byte ("T", "F", blank)    held in the word, not owned
//   "I" 32-bit integer                                         held in the word, not owned
//   "P" pointer to a text owned elsewhere                      held in the word, not owned
//   "U" unassigned, word 0
// A slot word of 0 holds no value whatever the letter. Setters first call arraygrow, which
// frees or reuses the slot's old value by storage kind. Readers never change the list and are
// safe at any index. Slot indexes are 0-based.
#pragma once
#include <bit>
#include <cstdint>
#include <utility>

#include "core/ctype.h"

static_assert(std::endian::native == std::endian::little,
              "an L slot is read as a one-character text through its word");

constexpr uint32_t ARRAYSELF = 65530;   // arraylen index that names the list itself
constexpr int32_t BTYPEMAX = 65530;     // longest binary value

struct BTYPE {
  char* data = nullptr;   // null when empty
  int32_t length = 0;

  BTYPE() = default;
  BTYPE(const BTYPE& o);
  BTYPE(BTYPE&& o) noexcept : data(std::exchange(o.data, nullptr)), length(std::exchange(o.length, 0)) {}
  BTYPE& operator=(const BTYPE& o);
  BTYPE& operator=(BTYPE&& o) noexcept;
  ~BTYPE();
};

struct ARRAY {
  uintptr_t* words = nullptr;   // one slot word per slot
  char* source = nullptr;       // own copy of the text given to arrayparse
  char* types = nullptr;        // one type letter per slot, no terminator
  uint32_t count = 0;           // number of valid slots

  ARRAY() = default;
  explicit ARRAY(uint32_t n);   // arrayinit
  ARRAY(const ARRAY&) = delete;
  ARRAY& operator=(const ARRAY&) = delete;
  ARRAY(ARRAY&& o) noexcept;
  ARRAY& operator=(ARRAY&& o) noexcept;
  ~ARRAY();                     // arrayfree
};

// Construction and destruction
void arrayinit(ARRAY& a, uint32_t n);          // frees what a held, then n "U" slots
void arrayfree(ARRAY& a);                      // frees every owned value, the source and the slots
void arraydispose(ARRAY* a);                   // arrayfree, then deletes the object (from new)
void arraydrop(ARRAY& a, uint32_t i);          // frees slot i's value, zeroes the word, keeps the letter
void arraygrow(ARRAY& a, uint32_t i, char type);   // readies slot i for a value of the type

// Setters
void arraysetstr(ARRAY& a, const char* s, uint32_t i);
char* arraysetbuf(ARRAY& a, uint32_t n, uint32_t i, bool blank);
void arraysetdate(ARRAY& a, const char* date, uint32_t i);   // 9 bytes: YYYYMMDD and a NUL
void arraysetnum(ARRAY& a, double x, uint32_t i);
void arraysetlog(ARRAY& a, char c, uint32_t i);
void arraysetint(ARRAY& a, int32_t v, uint32_t i);
void arraysetptr(ARRAY& a, const char* p, uint32_t i);
ARRAY& arraynest(ARRAY& a, uint32_t i);
BTYPE& arraybin(ARRAY& a, uint32_t i);
void arraysetbin(ARRAY& a, const void* bytes, int32_t n, uint32_t i);
// "A" nest, "C" text, "D" date text, "L" first byte of value, "N" pointer to a double;
// any other letter only makes slot i exist
void arrayset(ARRAY& a, char type, const void* value, uint32_t i);
void arraysubsetstr(ARRAY& a, const char* s, uint32_t i, uint32_t j);
void arraysubsetint(ARRAY& a, int32_t v, uint32_t i, uint32_t j);

// Readers
const char* arraytext(const ARRAY& a, uint32_t i);      // never null
const void* arrayelem(const ARRAY& a, uint32_t i);      // "L"/"I": the word's address; else the word
double arraynum(const ARRAY& a, uint32_t i);
char arraylogical(const ARRAY& a, uint32_t i);
int32_t arrayint(const ARRAY& a, uint32_t i);
char arraytype(const ARRAY& a, uint32_t i);
uint32_t arraylen(const ARRAY& a, uint32_t i);          // ARRAYSELF: a's own count
const char* arraysubtext(const ARRAY& a, uint32_t i, uint32_t j);
int32_t arraysubint(const ARRAY& a, uint32_t i, uint32_t j);
uint32_t arrayfind(const ARRAY& a, const char* s, uint32_t start, bool exact);
uint32_t arrayfindptr(const ARRAY& a, uintptr_t word, uint32_t start);
uint32_t arrayfindnum(const ARRAY& a, double x, uint32_t start);
bool arrayempty(const ARRAY& a, uint32_t i);            // the EMPTY() rule

// List changes
void arraydelete(ARRAY& a, uint32_t start, uint32_t n);

// Inlined steps for lists that grow and shrink at their end around every call (the variable
// pool, the open-module lists). arraypush appends a slot holding word w under the type
// letter, the slot owning what the letter says (arraysetptr or arraysetint at the count for "P"
// and "I"; "N" a double's block). arraytruncate drops the slots from n on:
// arraydelete(a, n, 0). The blocks hold a power of two of slots (four at least) and shrink only
// at a quarter, so the common steps touch no block.
void arraypushslow(ARRAY& a, char type, uintptr_t w);
inline void arraypush(ARRAY& a, char type, uintptr_t w) {
  uint32_t c = a.count;
  if (a.words && (c < 4 || (c & (c - 1)) != 0)) {
    a.words[c] = w;
    a.types[c] = type;
    a.count = c + 1;
    return;
  }
  arraypushslow(a, type, w);
}
inline void arraytruncate(ARRAY& a, uint32_t n) {
  uint32_t c = a.count;
  if (n >= c) return;
  if (n > 0 && (c <= 8 || uint64_t(n) * 2 > c)) {
    uint32_t i = n;
    for (; i < c; i++) {   // only slots that own nothing
      char t = char(a.types[i] & ~0x20);
      if (a.words[i] && t != 'P' && t != 'I' && t != 'L') break;
    }
    if (i == c) {
      a.count = n;
      return;
    }
  }
  arraydelete(a, n, 0);
}
void arrayinsert(ARRAY& a, uint32_t p);
void arrayswap(ARRAY& a, uint32_t i, uint32_t j);

// Texts in and out
void arrayparse(ARRAY& a, const char* text);
void arrayjoin(const ARRAY& a, CTYPE& out);             // appends to out
void quoteclose(CTYPE& c);                              // closes a quote the text leaves open
void arraytolines(ARRAY& a, CTYPE& out);
uint32_t slotputtext(ARRAY& a, uint32_t i, uint32_t p, const char* s, uint32_t n);

// BTYPE
void btypeinit(BTYPE& b);
BTYPE btypenew(const void* bytes, int32_t n);
void btypeclear(BTYPE& b);
void btypedispose(BTYPE* b);                            // btypeclear, then deletes the object (from new)
void btypeset(BTYPE& b, const void* bytes, int32_t n);
bool btypeappend(BTYPE& b, const void* bytes, int32_t n);   // false (message 106) past BTYPEMAX
