// Filters, scope bounds, the record loop of scoped commands, position fractions in natural
// order, group steps, and the command scope that lends a command's FOR condition, key range
// and field list to a table for the command's duration.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ctype.h"
#include "table/workarea.h"

// A table's filter: the compiled condition (the language's, opaque here) and its source text.
struct FILTEREXPR {
  void* code = nullptr;
  CTYPE text;
};

// One scope bound: the key text, and the number read from it once (numeric tags).
struct SCOPEKEY {
  CTYPE text;
  double num = 0;
  uint8_t numcached = 0;   // num holds the text's number; cleared when the text changes
  uint8_t none = 0;        // matches no key at all (the text is empty)
};

// The compiler of filter conditions, installed by the language (the table layer cannot
// evaluate expressions itself). Without one no condition compiles.
struct FILTERCOMPILER {
  void* (*compile)(const char* text);       // null when the text does not compile
  void (*release)(void* code);
  bool (*holds)(void* code, WORKAREA* w);   // the condition is true for w's current record
};
void filtercompilerset(const FILTERCOMPILER* c);

// Progress window of long record loops (TALK on), installed by the language.
struct TABLEPROGRESS {
  void (*open)(const WORKAREA* w, int32_t total);   // "<alias> <message 58>", total or 0
  void (*show)(int32_t done);
  void (*close)();
};
void tableprogressset(const TABLEPROGRESS* p);

// A non-empty text compiles into the table's filter; one that does not compile leaves the
// table without a filter with lasterror 147 (no message). Empty or null: no filter.
int dbfsetfilter(WORKAREA* w, const char* text);
bool filtertest(WORKAREA* w);           // true without a filter
const char* dbffiltertext(const WORKAREA* w);
void filterfree(FILTEREXPR* f);

// Scope bounds: a non-empty text sets the bound, empty or null removes it.
int scopekeyset(SCOPEKEY*& k, const char* text);
int dbfsetscope(WORKAREA* w, const char* top, const char* bottom);
int dbfsetscopetop(WORKAREA* w, const char* text);
int dbfsetscopebot(WORKAREA* w, const char* text);
const char* scopekeytext(const SCOPEKEY* k);   // "" when unset
// The scope that holds no record, in any order: both bounds match no key. GO TOP, GO BOTTOM,
// SKIP, SEEK and the scoped record loop end past the end (SKIP back: before the first);
// GO n is not limited. Setting or removing a bound ends it.
int dbfsetscopenone(WORKAREA* w);
bool dbfscopenone(const WORKAREA* w);
int dbfscopenonemove(WORKAREA* w, int32_t n);   // the move's answer under it
void scopekeyfree(SCOPEKEY*& k);
// Frees the filter and both bounds (closing a table).
void dbfscopefree(WORKAREA* w);

// Key bounds compare by prefix over the bound's length: true when key lies within the top
// bound (at or after it in the tag's direction) or within the bottom bound (at or before).
bool keyintop(const uint8_t* key, uint32_t len, const uint8_t* bound, uint32_t blen, bool desc);
bool keyinbottom(const uint8_t* key, uint32_t len, const uint8_t* bound, uint32_t blen, bool desc);

// The record loop of a scoped command: n records from the current one (n < 0: all from the
// first). dbfscopenext answers 0 on the next record to process, 301 when the records ran
// out, 305 when the count did, or the error.
int dbfscopestart(WORKAREA* w, int32_t n);
int dbfscopenext(WORKAREA* w);
// The same loop with the given step in the table's order (0 on the next key's record, else
// the code that ends the loop); the bindings use it with their own step.
using SCOPESTEP = int (*)(WORKAREA* w);
int dbfscopenextby(WORKAREA* w, SCOPESTEP step);
int dbfnatnext(WORKAREA* w);   // one record on in natural order: 0 or 301
// The record loop over every record in natural order, for a command that reads: the records
// come straight from the read blocks. Each record (a deleted one left out under SET DELETED)
// becomes the current one without a copy into the record buffer, the moved hook runs, and
// each(ctx, bytes) gets its bytes (valid until the next record operation); false from each
// ends the loop there, as dbfscopenext after scopeleft = 0 would. Answers 0 when the loop ran
// to its end or was ended, lasterror after an error, and -1, without a step, when this table
// cannot be read this way (an order, a filter, a scope bound, TALK's progress window): the
// caller then runs dbfscopestart and dbfscopenext.
using SCOPEEACH = bool (*)(void* ctx, const uint8_t* rec);
int dbfscopescan(WORKAREA* w, SCOPEEACH each, void* ctx);
// The same pass for a loop whose work on a record reads nothing but that record's bytes (no
// related area, no user code), so the records need not become current one by one:
// each(ctx, recs, count, len) gets runs of consecutive records straight from the read blocks,
// deleted ones included (SET DELETED is the caller's to apply), and answers how many of them it
// took, or -1 to end the loop at the run's first record. Answers as dbfscopescan; past the end
// the moved hook runs once.
using SCOPERUN = int32_t (*)(void* ctx, const uint8_t* recs, int32_t count, size_t len);
int dbfscoperuns(WORKAREA* w, SCOPERUN each, void* ctx);
// Called after each move of the record loop (on the next record and past the end), so the
// language can bring related areas along; null: nothing.
using SCOPEMOVED = void (*)(WORKAREA* w);
void scopemovedset(SCOPEMOVED h);

// Position of record n (0: the current one) as a fraction of natural order, and the record at
// a fraction (nearest, 1 to the count; 0 for an empty table).
double dbfnatposition(WORKAREA* w, int32_t n);
int32_t dbfnatgoposition(WORKAREA* w, double f);

// Group step of browse and screen windows over key prefixes of len bytes: backward with flags
// bit 0x80 (to the first record of the previous group), else forward (the first record of the
// next group). Natural order: SKIP -1 or 1.
int skipkeygroup(WORKAREA* w, int len, int flags);

// The command scope: binds to the current table at cmdscopeinit; each kind is saved on its
// first loan and given back at cmdscopeend (or when the guard goes out of scope, so a command
// that fails part-way still restores the table).
struct CMDSCOPE {
  WORKAREA* w = nullptr;
  uint32_t serial = 0;
  FILTEREXPR* filter = nullptr;   // the table's own, while lent
  SCOPEKEY* top = nullptr;
  SCOPEKEY* bottom = nullptr;
  uint8_t* selected = nullptr;    // one byte per field
  int fieldcount = 0;
  uint8_t lentfilter = 0, lentkeys = 0, lentfields = 0;

  CMDSCOPE() = default;
  CMDSCOPE(const CMDSCOPE&) = delete;
  CMDSCOPE& operator=(const CMDSCOPE&) = delete;
  ~CMDSCOPE();
};
void cmdscopeinit(CMDSCOPE& s);
int cmdscopefor(CMDSCOPE& s, const char* condition);   // null or empty: no filter at all
int cmdscopekeys(CMDSCOPE& s, const char* top, const char* bottom);
int cmdscopefields(CMDSCOPE& s, const char* name);     // 122 no memory, 137 not a field
void cmdscopeend(CMDSCOPE& s);
