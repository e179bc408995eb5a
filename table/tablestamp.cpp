// The change stamp of an open table.
#include "table/tablestamp.h"

#include "table/memo.h"

bool tablestamp(const WORKAREA* w, TABLESTAMP& out) {
  out = TABLESTAMP();
  if (!w || w->handle < 0) return false;
  out.table = w;
  out.serial = w->serial;
  out.changes = w->changes;
  if (w->exclusive) {   // no other station writes it: this process's writes are counted
    out.settled = true;
    return true;
  }
  bool settled = false, memosettled = true;
  if (!pfstamp(w->handle, out.file, &settled)) return false;
  if (w->memo && w->memo->dbtstyle && !pfstamp(w->memo->dbthandle, out.memo, &memosettled))
    return false;
  out.settled = settled && memosettled;
  return true;
}

// The shared part of stampholds: the files as kept.
bool stampfiles(const TABLESTAMP& kept, const WORKAREA* w) {
  PFSTAMP now;
  if (!pfstamp(w->handle, now) || !(now == kept.file)) return false;
  if (!w->memo || !w->memo->dbtstyle) return true;
  return pfstamp(w->memo->dbthandle, now) && now == kept.memo;
}
