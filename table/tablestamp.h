// The change stamp of an open table: what a process keeps beside something it read from the
// table (a record, a memo text, a record number found by key) to learn later, without reading
// again, that nothing has written the table since.
//
// Taken before the reads it stands for and compared afterwards: a write that falls between the
// stamp and the read then shows at the next comparison. This process's own writes show in the
// table's change count; another station's only in the files (identity, size and change time),
// so a shared table's stamp holds the table file's as well, and a ".DBT" memo file's (its texts
// may be written over in place; a ".DBX" value never is, so each of its changes writes the
// record). It is settled only when the files' change times lie before the clock tick read
// first: a write in that very tick could otherwise leave size and time as they were. A stamp
// that is not settled never holds.
#pragma once
#include <cstdint>

#include "platform/pfile.h"
#include "table/workarea.h"

struct TABLESTAMP {
  const WORKAREA* table = nullptr;
  uint32_t serial = 0;    // the table's open serial
  uint32_t changes = 0;   // the table's change count (this process's writes)
  bool settled = false;
  PFSTAMP file, memo;     // shared use only; memo: a ".DBT" file's
};

// w's stamp now, to keep beside what is read from w next; false (nothing promised) when w is
// not open or its files cannot be asked.
bool tablestamp(const WORKAREA* w, TABLESTAMP& out);
// Whether nothing has written w since kept was taken: kept is settled and was taken of this
// open of w, and w's stamp now is the same. The one test of every kept read.
bool stampfiles(const TABLESTAMP& kept, const WORKAREA* w);   // its test of a shared table
inline bool stampholds(const TABLESTAMP& kept, const WORKAREA* w) {
  return kept.settled && w && kept.table == w && kept.serial == w->serial &&
         kept.changes == w->changes && w->handle >= 0 && (w->exclusive || stampfiles(kept, w));
}
