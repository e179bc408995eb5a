// Byte-range locks of a table file and the lock wait (retry, then ask).
//
// Lock map, every lock one byte long except the whole table:
//   record n      0x7FFFFFF0 - n
//   append        0x7FFFFFF1 (the slot of record -1)
//   header word   0x7FFFFFF2 (the slot of record -2)
//   change log    0x7FFFFFF3 (held while a station makes or attaches the table's change log)
//   whole table   0x5FFFFFF0, 0x20000003 bytes (up to and including 0x7FFFFFF2)
//   test at open  0
// Exclusive tables and tables whose test lock failed at open take no byte-range locks; for
// them the operations only keep the lock state. A table holds at most one lock of its own: the
// whole table or one record.
#pragma once
#include <cstdint>

#include "table/workarea.h"

constexpr int64_t LOCK_RECBASE = 0x7FFFFFF0;
constexpr int64_t LOCK_APPEND = 0x7FFFFFF1;
constexpr int64_t LOCK_HEADER = 0x7FFFFFF2;
constexpr int64_t LOCK_LOGMAKE = 0x7FFFFFF3;
constexpr int64_t LOCK_TABLE = 0x5FFFFFF0;
constexpr int64_t LOCK_TABLELEN = 0x20000003;
constexpr int64_t LOCK_TEST = 0;
constexpr int LOCKWAIT = 18;   // seconds a lock is waited for unless the caller is told otherwise

// Retries the lock for the seconds, then asks (message 131) whether to go on; 0 or 131.
int dbflockrange(WORKAREA* w, int64_t offset, int64_t length, int seconds);
int unlockrange(int handle, int64_t offset, int64_t length);   // 0, or -1 when refused
int dbflockrec(WORKAREA* w, int32_t n, int seconds);
int dbffilelock(WORKAREA* w, int seconds);

int dbfflock(WORKAREA* w, int seconds);   // FLOCK; lasterror (0 when locked)
int dbfrlock(WORKAREA* w, int seconds);   // RLOCK of the current record
int dbfunlock(WORKAREA* w);               // UNLOCK
int dbfrunlock(WORKAREA* w);              // release the record lock
bool dbfneedlock(const WORKAREA* w);      // lock-capable and not locked as a whole
