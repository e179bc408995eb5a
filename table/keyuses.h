// Which fields a compiled key expression refers to: the walk over its steps behind the
// per-field key marks of the index engines.
#pragma once
#include "core/array.h"

// True when the compiled expression `steps` (exprcompile's list) refers to the field `name`:
// an operand of an operator step, an argument of a call step, or the lone operand of an
// expression without steps. A negated name ("|-NAME") refers to the name.
bool keyexprusesfield(const ARRAY& steps, const char* name);
