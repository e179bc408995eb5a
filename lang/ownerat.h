// Expressions over a table's fields: compiled on their own (keys, filters) and evaluated with
// the table's own area made current.
#pragma once
#include <cstdint>

#include "core/array.h"

#include "table/workarea.h"

// The area of w in the work-area list, 0 when the table is not in it.
int areaof(const WORKAREA* w);

// The owner's area made current (and record `rec`, when above 0) while the object lives; ok
// is false when the table is not in the list (nothing to evaluate against). The owner is held
// meanwhile: what the evaluation runs cannot close it.
struct OWNERAT {
  WORKAREA* w = nullptr;
  int area = 0;          // the current area before
  uint32_t recno = 0;    // the owner's record before
  bool moved = false;
  bool ok = false;
  int borrowed = 0;      // the free slot a change log was put in for the time
  int held = -1;         // the owner's held flag before; -1 when not held here

  OWNERAT(void* owner, uint32_t rec);
  ~OWNERAT();
  OWNERAT(const OWNERAT&) = delete;
  OWNERAT& operator=(const OWNERAT&) = delete;
};

// The text compiled into a new step list (free with arraydispose); null when it does not
// compile or is empty.
ARRAY* exprnew(const char* text);
