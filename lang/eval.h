// The expression evaluator's face to the dispatcher: the slot base of the running expression
// and exprun. The evaluator itself is not part of this build yet: exprun reports message 79
// with "EXPRUN" and gives no result.
#pragma once
#include <cstdint>

#include "core/array.h"

struct EVALSTATE {
  int32_t slotbase = 0;   // next-free slot when the running expression began; temporary k is
                          // slot slotbase + k
};

extern EVALSTATE evalstate;

// Runs a compiled step list (mode "A"): the position of its result, 0 when none.
int32_t exprun(ARRAY& code, char mode);
// Runs source text (mode "&") or one operand token (other modes): the result's position.
int32_t exprun(const char* code, char mode);
