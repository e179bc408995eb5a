// Natural-order movement of a table: GO, GO TOP, GO BOTTOM and SKIP with the DELETED setting.
#pragma once
#include <cstdint>

#include "table/workarea.h"

// Each returns 0 or a result code (DBF_PASTEND, DBF_BEFORETOP) or the pending lasterror.
int dbfgoto(WORKAREA* w, int32_t n);   // n < 0: record 0; past the end: RECPASTEND
int dbfgotop(WORKAREA* w);             // empty table: record 1 (EOF, not BOF)
int dbfgobottom(WORKAREA* w);
int dbfskip(WORKAREA* w, int32_t n);   // SKIP n; 0 moves forward one
int dbfskipcore(WORKAREA* w, int32_t n);

// The same moves in natural order, whatever the table's order: the bindings' defaults.
int dbfnatgotop(WORKAREA* w);
int dbfnatgobottom(WORKAREA* w);
int dbfnatskipcore(WORKAREA* w, int32_t n);
// GO TOP and GO BOTTOM with the given SKIP (the table's order).
int dbfgotopby(WORKAREA* w, int (*skip)(WORKAREA*, int32_t));
int dbfgobottomby(WORKAREA* w, int (*skip)(WORKAREA*, int32_t));
// SKIP n with the given one-step moves of an order (0 on the new record, else the code that
// ends the move: 301 forward, 302 backward, or an error): deleted records while DELETED is on
// and records the filter rejects are passed over without counting.
int dbfskipcoreby(WORKAREA* w, int32_t n, int (*next)(WORKAREA*), int (*prev)(WORKAREA*));
