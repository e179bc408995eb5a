// The expression reducer: reduces the innermost bracket first, inside it the operators by
// precedence, replacing each reduced part of the text by its temporary until one operand is
// left, and writes the steps (see lang/exprcomp.h for their form). Pure: what it needs of the
// runtime (keyword rows, the error sink) comes in through EXPRHOST.
#pragma once
#include <string>
#include <string_view>

#include "langcore/opwords.h"
#include "langcore/synpolicy.h"

struct EXPRHOST {
  void* ctx;                                          // passed back to the callbacks
  void (*error)(void* ctx, int num, const char* text);   // a compile error
  int (*keyword)(void* ctx, const char* name);         // the keyword row of name, 0 for none
  bool names;          // call steps carry the keyword's name
  bool errordisplay;   // brackets without partner and unknown call names are reported
};

// Appends the steps of text (operator words already translated, blanks trimmed, not empty) to
// out, or its lone operand token. false after a compile error, and then nothing is appended.
bool exprreduce(std::string_view text, const SYNPOLICY& policy, const EXPRHOST& host,
                std::string& out);
