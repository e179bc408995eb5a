// Placeholder of the expression evaluator: no expression runs until it is built.
#include "lang/eval.h"

#include "core/report.h"

EVALSTATE evalstate;

int32_t exprun(ARRAY& code, char mode) {
  errorreport(79, "EXPRUN");
  return 0;
}

int32_t exprun(const char* code, char mode) {
  errorreport(79, "EXPRUN");
  return 0;
}
