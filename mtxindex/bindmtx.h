// The MTX edition's index binding: a table's production and temporary MTX index (one of them
// current), opened with the table, kept in step with its records, and moved through in tag
// order by the MTX engine.
//
// A field change re-keys exactly the tags whose keys name the field. A key that reads another
// table's field (ALIAS->FIELD) is not re-keyed when that table changes: REINDEX refreshes it.
//
// Whole-table commands use the ordinary binding calls (table/indexbind.h):
// - TOTAL: dbfordernum (0: message 155) and dbfcurkey for each record's grouping key;
// - APPEND FROM: the records appended without key updates, then dbfaddkeys(former count);
// - PACK: mtxbindpackbefore before the records are copied, mtxbindpackafter after.
#pragma once
#include "table/indexbind.h"
#include "table/workarea.h"

struct MTXINDEX;

// The binding factory of the MTX edition (lang/editioninstall.h installs it with the edition's
// traits and the key and filter compilers).
INDEXBINDING* mtxbindmake(WORKAREA* w);

// PACK: both indexes in natural order while the records move; afterwards each index is rebuilt
// (when `reindex`), its former tag selected again, and the table goes to the top.
void mtxbindpackbefore(WORKAREA* w);
int mtxbindpackafter(WORKAREA* w, bool reindex);

// UNIQUE from a table definition: tag n of the production index is flagged unique in its tag
// descriptor and the fields its key uses get the unique key mark (byte 18).
int mtxbindsetunique(WORKAREA* w, int n);

// The index objects of a table opened in this edition (null when none): tests and tools.
MTXINDEX* mtxbindprod(WORKAREA* w);
MTXINDEX* mtxbindtemp(WORKAREA* w);
