// The parts a built-in compiles from its argument texts (REPLACE's values, FOR and WHILE
// conditions, SUM's expression, TOTAL's key ...), kept with the loaded row of the statement that
// calls it, so that a statement run again finds them compiled.
//
// The runner lends the running row's store; the first built-in that takes it (STMTHOLD) holds it
// until it returns, and a built-in run meanwhile (a nested call, the same row run again by a
// recursive function) gets a store of its own for that call. A part is kept with the text it
// was compiled from and the keyword names it was compiled under: another text, or a user
// function bound or released since, compiles it again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"
#include "table/cur.h"

struct LEXPR;
struct LEXPRFREE {
  void operator()(LEXPR* e) const;
};

struct STMTPART {
  std::string text;   // the source text as the built-in received it
  uint32_t gen = 0;   // the names' generation it was compiled under (0: not compiled)
  ARRAY code;         // the compiled steps
  char type = 0;      // the type letter of the value its last run gave (0: not run yet)
  std::string rawname;     // a field name as the statement wrote it (REPLACE's),
  std::string fieldname;   // the same upper-cased,
  bool here = false;       // naming a field of the current area (no alias),
  bool found = false;      // found there: the handle, kept while its table stays open there
  FIELDHANDLE field;
  std::unique_ptr<LEXPR, LEXPRFREE> decoded;   // the steps decoded (lang/loaded.h), once asked for
};

struct STMTPARTS {
  std::vector<std::unique_ptr<STMTPART>> parts;   // each stays where it is as more are added
  bool held = false;
};

// The store the runner lends for the row about to run (null: none); answers the one lent before,
// which the runner lends again when the row is done.
STMTPARTS* stmtlend(STMTPARTS* parts);

// A built-in's hold on the lent store for its own run.
class STMTHOLD {
 public:
  STMTHOLD();
  ~STMTHOLD();
  STMTHOLD(const STMTHOLD&) = delete;
  STMTHOLD& operator=(const STMTHOLD&) = delete;
  // Part i compiled from text (on first use, or when the text or the names changed): its steps,
  // null when the text is empty or does not compile (the compiler reported why). The steps stay
  // valid until part i is asked for again or the hold ends.
  ARRAY* compiled(uint32_t i, const char* text);
  // The same, decoded for the record loops (exprfast, evallogical); null as compiled() is.
  LEXPR* decoded(uint32_t i, const char* text);
  // The type letter part i's value had when it last ran (0: unknown; forgotten when the part
  // compiles again), for the built-in to read and set.
  char& type(uint32_t i);
  // The field part i names by `raw` (as written; upper-cased once per text into *name, valid
  // until part i is asked for again): one of the current area (no alias) is the one found on an
  // earlier run while its table stays open in that area, else found now; here tells which.
  // 0, or 135/137 as fieldhandle.
  int field(uint32_t i, const char* raw, const std::string** name, bool* here, FIELDHANDLE* h);
  // The same on a part already found (a statement with several pairs finds each part once).
  STMTPART& part(uint32_t i);
  ARRAY* compiled(STMTPART& p, const char* text);
  LEXPR* decoded(STMTPART& p, const char* text);
  int field(STMTPART& p, const char* raw, FIELDHANDLE* h);

 private:
  STMTPARTS* store_;
  STMTPARTS own_;
};
