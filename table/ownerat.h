// A table's own area made current for one evaluation of an expression over its fields (keys,
// filters).
#pragma once
#include <cstdint>

#include "table/workarea.h"

// The area of w in the work-area list, 0 when the table is not in it.
int areaof(const WORKAREA* w);

// The owner's area made current (and record `rec`, when above 0) while the object lives; ok
// is false when the table is not in the list (nothing to evaluate against). The owner is pinned
// meanwhile: what the evaluation runs cannot close it.
struct OWNERAT {
  WORKAREA* w = nullptr;
  int area = 0;          // the current area before
  uint32_t recno = 0;    // the owner's record before
  bool moved = false;
  bool ok = false;
  int borrowed = 0;      // the free slot a change log was put in for the time
  int pinned = -1;       // the owner's pinned flag before; -1 when not pinned here

  OWNERAT(void* owner, uint32_t rec);
  ~OWNERAT();
  OWNERAT(const OWNERAT&) = delete;
  OWNERAT& operator=(const OWNERAT&) = delete;
};
