// The value built-ins' rules over plain values (STR, STRZERO, LTRIM, TRIM, ALLTRIM, SUBSTR,
// RIGHT, UPPER, LEN, MOD, INT, ABS): each takes its arguments as values, checks their types and
// defaults as its handler's getters do and makes its result, or declines (a bad argument, a
// message to report, a value of another kind). The handler runs its rule first and its own
// general code only where the rule declines; the decoded expressions' call steps run the same
// rule and, where it declines, the call as the dispatcher makes it. Both give the same bytes.
#pragma once
#include <cstdint>
#include <string>

#include "langcore/numtext.h"

struct LVAL;

constexpr uint32_t BIARGMAX = 3;   // the most arguments a rule takes

// Room for a result text the arguments do not hold: a number text in place, others in text.
struct BIROOM {
  char num[NUMTEXTMAX + 1];
  std::string text;
};

// A rule: a[0..n) the arguments (type 'U' for one left out); true with out set (a text in
// room or in an argument's own bytes), false when it declines.
using BIVALUE = bool (*)(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out);

// The rule of a built-in's handler; null when it has none.
BIVALUE bivalueof(void (*handler)());

// The rule of handler over the running call's arguments: true when it gave the result.
bool bivaluecall(void (*handler)());
