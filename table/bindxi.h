// The index binding of the CDX and MDX editions: a table's compound index files reached
// through the lower index interface (xindex/), keys compiled and evaluated by the language.
//
// Unique tags keep the first record of each key, as the file formats mean them (the engine
// refuses a second entry; removing the first leaves the others out until REINDEX), except in
// the index of a change-log table: its unique marks stay in the binding only and the file's
// tags keep every entry, so that both entries of a changed key remain findable.
//
// Keys that name a field through the table's own alias ("ALIAS->FIELD") mark that field like a
// bare name; keys that read another table's fields are refreshed only by REINDEX.
#pragma once
#include "table/workarea.h"

// Installs the binding factory of the edition (CDX or MDX) and the engine's error hook.
void xibindinstall(const EDITION& e);
// The engine behind the bindings made from now on (tests put a counting copy in place).
void xibindengine(const struct XIENGINE* e);

// The table half of UNIQUE from a table definition: every tag-list row whose fourth cell is
// "1" names a tag (by its row number) that is flagged unique, in the index file too. 0, 151
// without an index, 156 for a row past the tags.
int dbfdictunique(WORKAREA* w, const char* taglist);

// The engine's error callback: -310 becomes message 150, -330 156, -422 148, a file that could
// not be opened 78 (never the fatal 70); other codes pass with "(code)" appended. The number is
// stored in lasterror and reported.
void kiterrorhook(int code, const char* t1, const char* t2, const char* t3);

