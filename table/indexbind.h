// The index binding of a table: the one face through which the table layer reaches the
// edition's index engine (production, current and temporary index, orders, tags, key updates).
// An engine installs a factory; while none is installed no index file is opened, every table
// is in natural order and key updates do nothing.
#pragma once
#include <cstdint>

#include "core/ctype.h"
#include "table/workarea.h"

// Per-table binding made by the edition's engine (owned by the work area); the free functions
// below call it when the table has one.
struct INDEXBINDING {
  virtual ~INDEXBINDING() = default;
  virtual int open(WORKAREA* w, const char* indexfile, const char* tag) = 0;   // 0 or error
  virtual void close(WORKAREA* w) = 0;
  virtual int commit(WORKAREA* w) = 0;   // flushes the open index files to the disk
  virtual int updkeys(WORKAREA* w, int field, int phase) = 0;
  virtual int orderset(WORKAREA* w, int n) = 0;
  virtual int ordertag(WORKAREA* w, const char* name) = 0;
  virtual int ordernum(WORKAREA* w) = 0;
  virtual void tempclose(WORKAREA* w) = 0;
  virtual bool hasindex(const WORKAREA* w) = 0;
  virtual int tagcount(WORKAREA* w) = 0;
  virtual CTYPE tagexpr(WORKAREA* w, int n) = 0;
  virtual CTYPE tagname(WORKAREA* w, int n) = 0;
  virtual bool tagunique(WORKAREA* w, int n) = 0;
  virtual bool tagattr(WORKAREA* w, int n) = 0;
};
using INDEXFACTORY = INDEXBINDING* (*)(WORKAREA* w);
void indexfactoryset(INDEXFACTORY f);   // null: no engine

// Index file of a table path by kind: path + the edition's extension (log tables: its log
// index extension).
CTYPE dbfindexname(const char* path, int kind);
// At open: opens the production index when there is one, else reports message 151 for a
// given tag; never fails the open (lasterror is cleared).
void dbfindexopen(WORKAREA* w, const char* file, const char* tag);
void dbfindexclose(WORKAREA* w);
int dbfindexcommit(WORKAREA* w);

// Keys of the current record for field i (-1: every tag): phase 0 removes, 1 inserts.
int dbfupdkeys(WORKAREA* w, int field, int phase);
int dbforderset(WORKAREA* w, int n);         // n > 0 without index: message 151
int dbfordertag(WORKAREA* w, const char* name);
int dbfordernum(WORKAREA* w);
void dbftempclose(WORKAREA* w);
bool dbfhasindex(const WORKAREA* w);
int dbftagcount(WORKAREA* w);
CTYPE dbftagexpr(WORKAREA* w, int n);
CTYPE dbftagname(WORKAREA* w, int n);
bool dbftagunique(WORKAREA* w, int n);
bool dbftagattr(WORKAREA* w, int n);          // the descending flag
