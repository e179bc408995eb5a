// The language's expressions and message windows as the table layer reaches them: the index
// bindings compile key expressions and evaluate them over the current record, and show the
// progress of REINDEX; the change log picks records by a condition and evaluates key pieces.
// The language installs the hooks (lang/editioninstall.h); until then nothing compiles and no
// window shows.
#pragma once
#include <cstdint>

#include "core/array.h"

struct EXPRHOOKS {
  // The text compiled into a new step list (free with arraydispose); null when it does not
  // compile or is empty.
  ARRAY* (*compile)(const char* text);
  // Evaluated over the current area (the caller makes the table's area current, table/ownerat.h).
  double (*number)(ARRAY& code);
  const char* (*text)(ARRAY& code);
  const void* (*quiet)(ARRAY& code, char* type);   // no message; type as the value's letter
  char (*logical)(ARRAY& code);                    // 'T' or 'F'
  int (*typelen)(ARRAY& code, int* flag);          // the value's width; flag set for a number
  // The value's type letter ('U' for none): a number into *num, a text's or date's bytes in
  // *text (valid until the temporaries are released).
  char (*value)(ARRAY& code, double* num, const char** text);
  // Source text evaluated as a macro, without a message: the value, its type letter in *type.
  const void* (*macro)(const char* text, char* type);
  // The evaluator's temporaries: the mark to come back to, and back to it.
  int32_t (*mark)();
  void (*release)(int32_t mark);
  const char* (*msgtext)(int num);                 // "" for a number without a text
  void (*msgwindow)(int32_t value, const char* text, int32_t total, int bar);
};
extern EXPRHOOKS exprhooks;
