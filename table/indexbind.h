// The index binding of a table: the one face through which the table layer reaches the
// edition's index engine (production, current and temporary index, orders, tags, key updates).
// An engine installs a factory; while none is installed no index file is opened, every table
// is in natural order and key updates do nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ctype.h"
#include "table/workarea.h"

// One entry of an index tag: the key as stored and its record.
struct TAGENTRY {
  std::string key;
  uint32_t rec = 0;
};
// Tag n of the current index as its file holds it, for the index check.
struct TAGWALK {
  std::vector<TAGENTRY> entries;   // in stored order
  bool falling = false;            // stored in falling key order
  bool distinct = false;           // one entry per key (a unique tag keeps the first record)
};

// The records a repair after a crash re-keys: those named (sorted) and every record from `from`
// on (when not 0); keyed: those the table holds, in order.
struct REKEYSET {
  std::vector<uint32_t> named;
  uint32_t from = 0;
  std::vector<uint32_t> keyed;
  bool has(uint32_t rec) const;
};
REKEYSET rekeyset(const std::vector<uint32_t>& recs, uint32_t from, uint32_t count);
// A tag's entries of the set's records into *theirs (by record, then key). MSG_BADINDEX when
// another entry is out of place (no record, one past count, a record twice) or one of theirs is
// reachable twice: a change of the engine cut part-way, the tag to be rebuilt.
int rekeysplit(const TAGWALK& walk, const REKEYSET& set, uint32_t count, std::vector<TAGENTRY>* theirs);

// Per-table binding made by the edition's engine (owned by the work area); the free functions
// below call it when the table has one.
struct SEEKKEY;
struct INDEXBINDING {
  virtual ~INDEXBINDING() = default;
  virtual int open(WORKAREA* w, const char* indexfile, const char* tag) = 0;   // 0 or error
  virtual void close(WORKAREA* w) = 0;
  virtual int commit(WORKAREA* w) = 0;   // flushes the open index files to the disk
  virtual int updkeys(WORKAREA* w, int field, int phase) = 0;
  // After a change that failed: the keys the last removal (updkeys phase 0) took out put back as
  // they were, nothing evaluated again (an engine that keeps none inserts field's keys anew).
  virtual int keysputback(WORKAREA* w, int field);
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

  // Movement. A binding answers these for the table whatever its order; the defaults are the
  // table layer's natural-order moves (dbfnav.h), which a binding also uses for order 0.
  // Codes and records as in dbfnav.h.
  virtual int gotop(WORKAREA* w);
  virtual int gobottom(WORKAREA* w);
  virtual int skipcore(WORKAREA* w, int32_t n);
  // mode: SEEKEXACT, SEEKSOFT, SEEKTOP (to the top bound), SEEKBOTTOM (to the bottom bound).
  virtual int seekkey(WORKAREA* w, const SEEKKEY& key, int mode);
  virtual double position(WORKAREA* w, int32_t n);     // n = 0: the current record
  virtual int32_t goposition(WORKAREA* w, double f);   // the record at the fraction
  virtual int scopenext(WORKAREA* w);                  // one step of a scoped command
  virtual void scopechanged(WORKAREA* w);              // a scope bound was set or removed
  // The table was locked as a whole (whole = true) or unlocked: cached index state of other
  // stations' making is forgotten; exclusive write-back may start or end.
  virtual void lockchanged(WORKAREA* w, bool whole);

  // Building and keys (defaults: no index, nothing to do).
  // kind: BUILDPROD, BUILDTEMP, BUILDLOG (w is then the change-log table itself).
  virtual int build(WORKAREA* w, const char* taglist, int kind);
  virtual int reindexall(WORKAREA* w);                 // 128 when not exclusive
  virtual int addkeys(WORKAREA* w, uint32_t after);    // keys of records after+1..count
  virtual int uniquetag(WORKAREA* w);
  virtual CTYPE curkey(WORKAREA* w);                   // the current record's key, current tag
  // Adds record rec's keys that the production index lacks (repair after a crash): 0 or the
  // error.
  virtual int rekey(WORKAREA* w, uint32_t rec);
  // After a seek: whether the record found, read from the file now, still has the key of the
  // index entry that led to it (another station may have changed it since; true when there is
  // nothing to compare).
  virtual bool keyheld(WORKAREA* w);
  // seekkey then keyheld under the index's read lock, so no other station changes a key between
  // the entry found and its record (a shared seek's last try): 0 or the error.
  virtual int seeklocked(WORKAREA* w, const SEEKKEY& key, int mode);
  // The production index held (on) across one record's key change by this station, so that its
  // removals and insertions take the index's lock once; off gives it back. 0 or the error.
  virtual int keyhold(WORKAREA* w, bool on);
  // The keys of field's tags over the record buffer computed, nothing changed: 0 or the error
  // of a key that cannot be computed (lasterror).
  virtual int keycheck(WORKAREA* w, int field);
  // Whether each key change reaches the index file at once, in an order that leaves the file
  // whole whenever a crash cuts it (the records changed can then be re-keyed after a crash).
  virtual bool writesthrough(WORKAREA* w);
  // Repair after a crash of the records named (and of every record from `from` on, when not
  // 0): every entry pointing at them with a key the record no longer has is removed, and their
  // keys are added. 0; else the index cannot be repaired so and is to be rebuilt.
  virtual int rekeyrecords(WORKAREA* w, const std::vector<uint32_t>& recs, uint32_t from);
  virtual void usetemp(WORKAREA* w);
  // UNIQUE from a table definition: tag n (from 1) of the production index flagged unique, in
  // the index file too; n = 0 only asks for the production index. 151 without a production
  // index, 156 for a tag past the tags.
  virtual int uniqueset(WORKAREA* w, int n);

  // The index check (defaults: no tags). tagwalk: every entry of tag n of the current index;
  // tagreckey: record rec's key for tag n as stored, and in a form whose byte order is the
  // order of keys. 0 or the error.
  virtual int tagwalk(WORKAREA* w, int n, TAGWALK& out);
  virtual int tagreckey(WORKAREA* w, int n, uint32_t rec, std::string& stored, std::string& order);
};

// A seek key: a text of len bytes or a number.
struct SEEKKEY {
  const char* text = nullptr;
  uint32_t len = 0;
  double num = 0;
  bool numeric = false;
};
enum : int { SEEKEXACT = 0, SEEKSOFT = 1, SEEKTOP = 2, SEEKBOTTOM = 3 };
enum : int { BUILDPROD = 0, BUILDTEMP = 1, BUILDLOG = 2 };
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
int dbfkeysputback(WORKAREA* w, int field);   // INDEXBINDING::keysputback
// The index held across one key change (on) or given back: 0 or the error (lasterror).
int dbfkeyhold(WORKAREA* w, bool on);
// Field's keys over the record buffer computed before a change: 0, or lasterror when one cannot be.
int dbfkeycheck(WORKAREA* w, int field);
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

// Seam functions of the operations above (natural-order answers without a binding; the
// movement ones are dbfgotop ... in dbfnav.h, which call the binding when there is one).
int dbfseekkey(WORKAREA* w, const SEEKKEY& key, int mode);
// Tries of a shared seek whose record moved before its last, taken under the index lock.
extern int dbfseektries;
double dbfposition(WORKAREA* w, int32_t n);
int32_t dbfgoposition(WORKAREA* w, double f);
// Builds an index for the table from a tag-list text (kind as above); without a binding, the
// installed factory makes one.
int curindexbuild(WORKAREA* w, const char* taglist, int kind);
int dbfreindexall(WORKAREA* w);
int dbfaddkeys(WORKAREA* w, uint32_t after);
int dbfuniquetag(WORKAREA* w);
CTYPE dbfcurkey(WORKAREA* w);
void dbfusetemp(WORKAREA* w);

// The index check every edition shares: in every tag of the current index each record's key
// is present once under that record, nothing else is, and the keys are in order (a tag that
// keeps one record per key: each entry under its record's key, no key twice; with every, also
// each record's key held by some entry). Empty when the index is in step with the table,
// else the faults found, one a line (at most a few per tag).
std::string dbfindexcheck(WORKAREA* w, bool every = false);
