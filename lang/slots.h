// MEMBUFF: the typed slots that hold the language's temporaries, call results and values
// copied out of fields, screens and system variables.
//
// Slot i holds a type letter and a value pointer: an owned text for "C", the slot's own cell
// for "D" (8 characters and a NUL), "L" ("T" or "F") and "N" (a double). A free slot is "U" on
// cell 0, which stays zero (an empty text). Slot 0 is never written. Slots are addressed by
// positions below 0 (position -i is slot i).
#pragma once
#include <cstdint>
#include <vector>

// A 10-byte value cell (a date and its NUL, a logical, or a double), aligned for the double.
struct VALCELL {
  alignas(8) char bytes[10];
};

struct MEMBUFF {
  std::vector<void*> values;    // slot i's value
  std::vector<char> types;      // slot i's type letter
  std::vector<VALCELL> cells;   // slot i's own storage for D, L and N
  int32_t nextfree = 1;         // the first slot not in use

  MEMBUFF() = default;
  MEMBUFF(const MEMBUFF&) = delete;
  MEMBUFF& operator=(const MEMBUFF&) = delete;
  ~MEMBUFF();                   // frees the slots' texts
};

// (Re)allocates MEM_BUFF slots (the system variable), every slot "U" on cell 0, next free 1.
void membuffreset();
// Number of slots (MEM_BUFF at the last reset).
int32_t membuffsize();

// Stores a value into slot (a slot at or above next free moves next free past it; beyond
// MEM_BUFF is the fatal message 70 "LOCAL"). Types: "C" a copy of length bytes (0: up to the
// NUL; null: empty); "D" 8 characters (null: blank); "L" "T" when the value begins with "T"
// or "Y"; "N" a double (null: 0); "A" the ARRAY a variable owns, borrowed (null: no list
// behind the letter); "M" a memo text block from memalloc that the slot takes over without
// copying (length 0: an empty text), held as "C"; "B" an empty text; any other letter only
// sets the type. The value may be the slot's own current value.
void membuffset(char type, const void* value, int32_t slot, uint32_t length = 0);
// Frees the slots from first on (a "U" slot followed by another "U" slot ends the scan);
// next free becomes first when that is lower (first 0: 1).
void membuffclear(int32_t first);
// The EMPTY() rule for the slot's value.
bool membuffempty(int32_t slot);
// Slot's type letter and value (never null: a free slot gives its empty cell); "U" outside.
char membufftype(int32_t slot);
void* membuffvalue(int32_t slot);
