// Key expressions of index tags: field-segment keys built from record bytes, compiled keys
// through the expression layer's seam, the search key and the key comparisons.
#pragma once
#include <cstdint>
#include <vector>

#include "core/ctype.h"

// A field as the key builder sees it.
struct KEYFIELD {
  const char* name = nullptr;   // as the table stores it, NUL-terminated
  char type = 'C';
  int width = 0;                // bytes in the record
  int offset = 0;               // of the field's first byte in the record bytes
  uint8_t* desc = nullptr;      // the field's 32-byte descriptor: the key marks go to bytes 18
                                // (a unique tag uses it), 22 (the temporary key uses it) and
                                // 23 to 31 (bit k of byte 23 + i: tag i * 8 + k + 1); may be null
};

// The table whose records the keys describe.
struct KEYTABLE {
  void* owner = nullptr;                     // the caller's table
  int fieldcount = 0;
  const KEYFIELD* fields = nullptr;
  // Points `bytes` at record `recno` (0: the current record), deletion byte first; 0, or the
  // number of the message the reader reported.
  int (*readrec)(void* owner, uint32_t recno, const uint8_t** bytes) = nullptr;
};

// Compiled keys come from the expression layer, which installs these; until then only
// segment keys compile.
struct KEYCOMPILER {
  void* (*compile)(const char* text) = nullptr;        // compiled steps, null on failure
  void (*release)(void* steps) = nullptr;
  // Type ('N' number, else text) and length of the value on the table's current record;
  // 0 when it has none.
  int (*typelen)(void* steps, void* owner, char* type) = nullptr;
  bool (*usesfield)(void* steps, const char* name) = nullptr;
  // The value for record `recno` (the evaluator makes it current and puts the old one back).
  bool (*evalnum)(void* steps, void* owner, uint32_t recno, double* out) = nullptr;
  CTYPE (*evaltext)(void* steps, void* owner, uint32_t recno) = nullptr;   // empty: no key
};
void keycompilerset(const KEYCOMPILER* c);   // null: none

enum : int {
  KEYMAXLEN = 256,     // longest segment key
  KEYMODECMD = 2,      // one key for a command; no field marks
  KEYMODETAGS = 3,     // keys of index tags
  KEYCMPREC = 1,       // compare mode: equal keys are ordered by record number
};

struct KEYSEG {
  int16_t field, offset, length;
};

struct KEYTAG {
  int16_t first = -1;       // first segment; -1 for a compiled key
  int16_t count = 0;
  void* steps = nullptr;    // compiled expression
  uint8_t numeric = 0;
  uint8_t unique = 0;
};

struct KEYEXPR {
  KEYTABLE* table = nullptr;
  std::vector<KEYTAG> tags;          // tag 1 at index 0
  int tagcount = 0;
  std::vector<KEYSEG> segs;
  int32_t tokval = 0;
  const char* cursor = nullptr;      // tokenizer position
  uint8_t mode = KEYMODETAGS;
  uint8_t cmpmode = 0;               // of the search key
  uint8_t temporary = 0;             // the keys of a temporary index
  int32_t curtag = 0;
  int32_t keylen = 0;
  uint8_t numeric = 0;
  uint8_t descending = 0;
  // search key: record number (4), the key (key length), a child address (4)
  std::vector<uint8_t> search;
  std::vector<uint8_t> keytext;      // the last key built; key length + 1
  int32_t cmplen = 0;
  int32_t maxkeylen = 0;
  int32_t lasterr = 0;               // the last failure's message number, 0 after success
};

void keyexprinit(KEYEXPR* kx, KEYTABLE* table);
void keyexprfree(KEYEXPR* kx);
// Prepares for n tags (-1: one key for a command) and clears this kind of index's field marks.
bool keyexprreset(KEYEXPR* kx, int n);
// Compiles `text` for tag `tag` (1-based); the key length, 0 on failure (message reported).
int keyexprcompile(KEYEXPR* kx, const char* text, int tag, bool unique);
bool keyexprnumeric(const KEYEXPR* kx, int tag);
// The current tag, as the index object tells it.
void keyexprtagset(KEYEXPR* kx, int tag, int keylen, bool descending, bool numeric);
// The key of `record` (0: the current record) for the current tag: key length bytes; null on
// failure (lasterr holds the number).
const uint8_t* keyexprbuild(KEYEXPR* kx, uint32_t record);
// Makes `text` (blanks when null) the search key; a record above 0 replaces the stored one.
void keyexprsetkey(KEYEXPR* kx, const uint8_t* text, uint32_t record, int mode);
inline uint8_t* keyexprsearch(KEYEXPR* kx) { return kx->search.data(); }

// Comparisons: negative, 0 or positive. An entry is a record number followed by the key.
int keyexprcmp(const KEYEXPR* kx, const uint8_t* entry);
int keyexprcmprec(const KEYEXPR* kx, uint32_t record, const uint8_t* key, const uint8_t* entry);
// A scope bound (its text and length, and its number for a numeric tag) against an entry's key.
int keyexprcmpval(const KEYEXPR* kx, const char* text, int len, double num, const uint8_t* key);
