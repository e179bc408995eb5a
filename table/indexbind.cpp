// The index binding seam: calls the table's engine binding when there is one, else answers
// as a table without index (natural order).
#include "table/indexbind.h"

#include <algorithm>

#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/intent.h"
#include "table/tableerr.h"

// Routes index work from the table layer to the binding held in the work area, which the installed
// factory makes when an index file is opened or built. Without a binding the functions answer for
// natural order: zero, an empty text, a natural-order move, or MSG_NOINDEX where an index was
// asked for. Key changes pass through the intent calls as well, so that a change that fails
// part-way can be repaired. The file also sorts index entries for that repair and retries seeks on
// shared tables.
static INDEXFACTORY g_factory = nullptr;

void indexfactoryset(INDEXFACTORY f) { g_factory = f; }

CTYPE dbfindexname(const char* path, int kind) {
  return ctypejoin(path, kind == KIND_LOG ? edition().logindexext : edition().indexext);
}

void dbfindexopen(WORKAREA* w, const char* file, const char* tag) {
  bool named = tag && *tag;
  CTYPE name = dbfindexname(ctypetext(w->path), w->kind);
  bool exists = arealist.indexopen && pfexists(ctypetext(name));
  if (exists && g_factory) {
    // An index a cut may have left half written opens quietly for the repair that follows.
    w->cutrepair = w->kind == KIND_TABLE && dbfintentpending(w);
    ERRORSQUIET quiet(w->cutrepair);
    // The binding is attached to the table before its open runs, so a failed open leaves it to
    // dbfindexclose below, which calls close and deletes it. An engine's close must therefore cope
    // with an open that did not finish.
    w->binding = g_factory(w);
    if (w->binding && w->binding->open(w, ctypetext(name), tag) == 0) {
      lasterror = 0;
      return;
    }
    dbfindexclose(w);
  }
  // Names what was not found: the file when there is no index to open, the tag when the index
  // exists but did not open with it.
  if (named) errorset(MSG_NOINDEX, exists ? tag : file);
  lasterror = 0;   // the table stays open in natural order
}

// Can be called again, or on a table without a binding, since the binding is nulled after the
// delete. The index pointers are just cleared here, so whatever they point to has to be released
// by the binding's close, which runs first.
void dbfindexclose(WORKAREA* w) {
  if (w->binding) {
    w->binding->close(w);
    delete w->binding;
    w->binding = nullptr;
  }
  w->prodindex = w->curindex = w->tempindex = nullptr;
  w->curtag = nullptr;
  w->curtagnum = 0;
}

int dbfindexcommit(WORKAREA* w) { return w->binding ? w->binding->commit(w) : 0; }

int dbfupdkeys(WORKAREA* w, int field, int phase) {
  if (!w->binding) return 0;
  // Must succeed before the engine touches a key; on failure the index is left as it was and the
  // error goes back to the caller.
  if (dbfintentchange(w, w->recno) != 0) return lasterror;
  int r = w->binding->updkeys(w, field, phase);
  if (r != 0) dbfintentfailed(w);   // the index may hold part of the change
  return r;
}

int dbfkeysputback(WORKAREA* w, int field) {
  if (!w->binding) return 0;
  // This runs after another change has failed, so that first error is restored at the end; a
  // failure to put the keys back shows in the return value alone.
  int32_t keep = lasterror;
  int r = w->binding->keysputback(w, field);
  if (r != 0) dbfintentfailed(w);   // the index may lack those keys: the next open repairs it
  lasterror = keep;
  return r;
}

int dbfkeyhold(WORKAREA* w, bool on) { return w->binding ? w->binding->keyhold(w, on) : 0; }

int dbfkeycheck(WORKAREA* w, int field) { return w->binding ? w->binding->keycheck(w, field) : 0; }

int dbforderset(WORKAREA* w, int n) {
  if (w->binding) return w->binding->orderset(w, n);
  // Order 0 is natural order, which a table without an index already has, so it succeeds.
  return n > 0 ? errorset(MSG_NOINDEX, w->alias) : 0;
}

int dbfordertag(WORKAREA* w, const char* name) {
  if (w->binding) return w->binding->ordertag(w, name);
  return errorset(MSG_NOINDEX, name ? name : "");
}

int dbfordernum(WORKAREA* w) { return w->binding ? w->binding->ordernum(w) : 0; }

void dbftempclose(WORKAREA* w) {
  if (w->binding) w->binding->tempclose(w);
}

bool dbfhasindex(const WORKAREA* w) { return w->binding && w->binding->hasindex(w); }

int dbftagcount(WORKAREA* w) { return w->binding ? w->binding->tagcount(w) : 0; }

CTYPE dbftagexpr(WORKAREA* w, int n) { return w->binding ? w->binding->tagexpr(w, n) : CTYPE(); }

CTYPE dbftagname(WORKAREA* w, int n) { return w->binding ? w->binding->tagname(w, n) : CTYPE(); }

bool dbftagunique(WORKAREA* w, int n) { return w->binding && w->binding->tagunique(w, n); }

bool dbftagattr(WORKAREA* w, int n) { return w->binding && w->binding->tagattr(w, n); }

// Defaults of a binding: natural order, no index.
int INDEXBINDING::gotop(WORKAREA* w) { return dbfnatgotop(w); }
int INDEXBINDING::gobottom(WORKAREA* w) { return dbfnatgobottom(w); }
int INDEXBINDING::skipcore(WORKAREA* w, int32_t n) { return dbfnatskipcore(w, n); }
int INDEXBINDING::seekkey(WORKAREA* w, const SEEKKEY&, int) { return errorset(MSG_NOINDEX, w->alias); }
double INDEXBINDING::position(WORKAREA* w, int32_t n) { return dbfnatposition(w, n); }
int32_t INDEXBINDING::goposition(WORKAREA* w, double f) { return dbfnatgoposition(w, f); }
int INDEXBINDING::scopenext(WORKAREA* w) { return dbfscopenextby(w, dbfnatnext); }
void INDEXBINDING::scopechanged(WORKAREA*) {}
void INDEXBINDING::lockchanged(WORKAREA*, bool) {}
int INDEXBINDING::build(WORKAREA*, const char*, int) { return 0; }
int INDEXBINDING::reindexall(WORKAREA*) { return 0; }
int INDEXBINDING::addkeys(WORKAREA*, uint32_t) { return 0; }
int INDEXBINDING::uniquetag(WORKAREA*) { return 0; }
CTYPE INDEXBINDING::curkey(WORKAREA*) { return CTYPE(); }
int INDEXBINDING::rekey(WORKAREA*, uint32_t) { return 0; }
// True ends the retry loop of dbfseekkey at its first successful seek, for an engine that cannot
// compare keys.
bool INDEXBINDING::keyheld(WORKAREA*) { return true; }
int INDEXBINDING::keyhold(WORKAREA*, bool) { return 0; }
// Takes no lock of its own; an engine that supports shared seeks overrides it.
int INDEXBINDING::seeklocked(WORKAREA* w, const SEEKKEY& key, int mode) { return seekkey(w, key, mode); }
int INDEXBINDING::keycheck(WORKAREA*, int) { return 0; }
// Phase 1 inserts, so the keys are evaluated anew from the record.
int INDEXBINDING::keysputback(WORKAREA* w, int field) { return updkeys(w, field, 1); }
bool INDEXBINDING::writesthrough(WORKAREA*) { return false; }
// An error rather than 0, so that an engine without this repair has its index rebuilt instead of
// taken as repaired.
int INDEXBINDING::rekeyrecords(WORKAREA*, const std::vector<uint32_t>&, uint32_t) { return MSG_BADINDEX; }
void INDEXBINDING::usetemp(WORKAREA*) {}
int INDEXBINDING::uniqueset(WORKAREA* w, int) { return errorset(MSG_NOINDEX, w->alias); }
int INDEXBINDING::tagwalk(WORKAREA*, int, TAGWALK&) { return 0; }
int INDEXBINDING::tagreckey(WORKAREA*, int, uint32_t, std::string&, std::string&) { return 0; }

bool REKEYSET::has(uint32_t rec) const {
  // The binary search needs named in ascending order, which rekeyset provides. Records past the
  // table's count can also be in the set.
  return (from != 0 && rec >= from) || std::binary_search(named.begin(), named.end(), rec);
}

// For recs 7, 3, 3, 12 with from 10 and count 11, named becomes 3, 3, 7, 12 and keyed becomes 3,
// 7, 10, 11: the second 3 is dropped as a repeat, and 12 lies past the count.
REKEYSET rekeyset(const std::vector<uint32_t>& recs, uint32_t from, uint32_t count) {
  REKEYSET set;
  set.named = recs;
  set.from = from;
  std::sort(set.named.begin(), set.named.end());
  for (uint32_t r : set.named)
    if (r >= 1 && r <= count && !(from != 0 && r >= from) && (set.keyed.empty() || set.keyed.back() != r))
      set.keyed.push_back(r);
  // Appending the range last keeps keyed ascending, because the loop above left out the named
  // records at or after from.
  for (uint32_t r = from; from != 0 && r <= count; r++) set.keyed.push_back(r);
  return set;
}

int rekeysplit(const TAGWALK& walk, const REKEYSET& set, uint32_t count, std::vector<TAGENTRY>* theirs) {
  // One slot more than count, so that record numbers from 1 index it directly.
  std::vector<bool> seen(size_t(count) + 1);
  for (const TAGENTRY& e : walk.entries) {
    if (e.rec == 0) return MSG_BADINDEX;
    // Membership is tested before the range, so an entry past count is accepted when its record is
    // in the set. With count 5 and from 6, an entry for record 8 goes to theirs; with from 0 and 8
    // not named, it is MSG_BADINDEX.
    if (set.has(e.rec)) theirs->push_back(e);
    else if (e.rec > count || seen[e.rec]) return MSG_BADINDEX;
    else seen[e.rec] = true;
  }
  // Sorting by record and then key puts identical entries side by side, so comparing neighbours
  // finds every repeat. Two entries of one record with different keys are allowed here.
  auto before = [](const TAGENTRY& a, const TAGENTRY& b) { return a.rec != b.rec ? a.rec < b.rec : a.key < b.key; };
  std::sort(theirs->begin(), theirs->end(), before);
  for (size_t i = 1; i < theirs->size(); i++)
    if ((*theirs)[i].rec == (*theirs)[i - 1].rec && (*theirs)[i].key == (*theirs)[i - 1].key) return MSG_BADINDEX;
  return 0;
}

int dbfseektries = 8;

int dbfseekkey(WORKAREA* w, const SEEKKEY& key, int mode) {
  if (dbfscopenone(w)) {
    // This case is settled before the binding is looked at, so it gives 0 even for a table without
    // an index.
    dbfscopenonemove(w, 1);
    return 0;
  }
  if (!w->binding) return errorset(MSG_NOINDEX, w->alias);
  // Shared: the record found may have changed since the index was read; a record that no
  // longer has the entry's key is sought again, the last time under the index lock.
  if (w->exclusive || w->tablelocked) return w->binding->seekkey(w, key, mode);
  // With dbfseektries at 8 this makes up to seven seeks without the lock, and the eighth is the
  // locked one below. A value of 1 goes straight to the locked seek.
  for (int tries = 1; tries < dbfseektries; tries++) {
    int r = w->binding->seekkey(w, key, mode);
    // An error ends the loop at once; another round follows only when a record was found whose key
    // has changed since.
    if (r != 0 || w->binding->keyheld(w)) return r;
  }
  return w->binding->seeklocked(w, key, mode);
}
double dbfposition(WORKAREA* w, int32_t n) {
  return w->binding ? w->binding->position(w, n) : dbfnatposition(w, n);
}
int32_t dbfgoposition(WORKAREA* w, double f) {
  return w->binding ? w->binding->goposition(w, f) : dbfnatgoposition(w, f);
}

int curindexbuild(WORKAREA* w, const char* taglist, int kind) {
  // A binding made here has not been through open, so an engine's build must work from that state.
  // It stays with the table afterwards, whatever build returns.
  if (!w->binding && g_factory) w->binding = g_factory(w);
  return w->binding ? w->binding->build(w, taglist, kind) : 0;
}
int dbfreindexall(WORKAREA* w) {
  return w->binding ? w->binding->reindexall(w) : 0;
}
int dbfaddkeys(WORKAREA* w, uint32_t after) { return w->binding ? w->binding->addkeys(w, after) : 0; }
int dbfuniquetag(WORKAREA* w) {
  return w->binding ? w->binding->uniquetag(w) : 0;
}
CTYPE dbfcurkey(WORKAREA* w) {
  return w->binding ? w->binding->curkey(w) : CTYPE();
}
void dbfusetemp(WORKAREA* w) {
  if (w->binding) w->binding->usetemp(w);
}
