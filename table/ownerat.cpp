// A table's own area made current for one evaluation.
#include "table/ownerat.h"

#include "table/arealist.h"
#include "table/dbfnav.h"

int areaof(const WORKAREA* w) {
  if (arealist.cur == w && w) return arealist.current;
  for (int n = 1; n <= AREAS; n++)
    if (arealist.slots[n] == w) return n;
  return 0;
}

namespace {

// The system areas above the user's range are selected directly: their tables' keys are
// evaluated like any other's.
void select(int n) {
  if (n == arealist.current) return;
  arealist.current = n;
  arealist.cur = arealist.slots[n];
}

}  // namespace

OWNERAT::OWNERAT(void* owner, uint32_t rec) : w(static_cast<WORKAREA*>(owner)), area(arealist.current) {
  int n = w ? areaof(w) : 0;
  if (n == 0 && w && w->kind == KIND_LOG) {
    // An attached change log lives in no area: it borrows a free slot for the evaluation.
    for (int i = AREAS; i >= 1 && n == 0; i--)
      if (!arealist.slots[i]) n = borrowed = i;
    if (n) arealist.slots[n] = w;
  }
  if (n == 0) return;   // only a table in the list has fields to read
  pinned = w->pinned;
  w->pinned = 1;
  select(n);
  if (arealist.cur != w) return;
  recno = w->recno;
  if (rec > 0 && rec != recno) {
    dbfgoto(w, int32_t(rec));
    moved = true;
  }
  ok = true;
}

OWNERAT::~OWNERAT() {
  if (pinned >= 0) w->pinned = uint8_t(pinned);
  if (moved) dbfgoto(w, int32_t(recno));
  select(area);
  if (borrowed) arealist.slots[borrowed] = nullptr;
}
