// Field references of compiled key expressions.
#include "table/keyuses.h"

#include <cstring>

namespace {

// An operand token that names the field: the name itself or the negated name.
bool namesfield(const char* token, const char* name) {
  if (token[0] == '|' && token[1] == '-') token += 2;
  return std::strcmp(token, name) == 0;
}

bool stepuses(const ARRAY& step, const char* name) {
  uint32_t first = 2, last = step.count;   // a call step: every argument
  if (std::strcmp(arraytext(step, 1), "1") == 0) {   // an operator step: its two operands
    first = 3;
    last = step.count < 5 ? step.count : 5;
  }
  for (uint32_t i = first; i < last; i++)
    if (arraytype(step, i) == 'C' && namesfield(arraytext(step, i), name)) return true;
  return false;
}

}  // namespace

bool keyexprusesfield(const ARRAY& steps, const char* name) {
  if (!name || !*name || steps.count == 0) return false;
  if (arraytype(steps, 0) != 'A') return namesfield(arraytext(steps, 0), name);
  for (uint32_t i = 0; i < steps.count; i++) {
    if (arraytype(steps, i) != 'A') continue;
    const ARRAY* step = static_cast<const ARRAY*>(arrayelem(steps, i));
    if (step && stepuses(*step, name)) return true;
  }
  return false;
}
