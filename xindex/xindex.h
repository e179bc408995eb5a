// Lower index interface: the operations the table layer asks of an xBase index engine.
//
// An engine (CDX, MDX) fills one XIENGINE table of operations; the table layer
// reaches compound index files only through it (the xi... wrappers below). Handles are plain
// records whose first member names their engine; each engine extends them with its own state.
//
// Keys cross the interface typed (XKEY): text bytes, a number as a double, a date as its
// Julian day number. Each engine stores them in its file's own form; xikeyform gives that form
// so callers can compare stored keys with their own bounds. The engine never evaluates key or
// FOR expressions: it keeps their source text, and keys arrive from the caller.
//
// Moves: skip follows the tag's stored order: ascending keys in CDX (the CDX edition's table
// layer steps -1 through a descending tag), the tag's own direction in MDX (whose descending
// tags are stored descending); go places on an entry whatever the direction; top, bottom,
// seek and the position fraction follow the tag's own direction (reversed for a descending
// tag). Record numbers are 1-based.
// Every operation that searches or moves first notices changes made by other handles through
// the index's change counter (unless files are opened exclusively).
//
// Errors are reported once each through the hook set with xierrorhook, as the engine's codes
// below, and the operation answers that code (negative) or none.
#pragma once
#include <cstddef>
#include <cstdint>

// Engine error codes.
enum : int {
  XIE_OPEN = 70,        // the index file could not be opened or created
  XIE_QUIET = 255,      // the same, with the quiet open flag set: answered, not reported
  XIE_BADFILE = -310,   // not a compact index, damaged structure, key or expression refused
  XIE_NOTAG = -330,     // no tag of that name
  XIE_EXPR = -422,      // key expression of 221 characters or more
  XIE_MEMORY = -920,    // out of memory
};

// Answers of seek, go, insert and remove (0 = done, found).
enum : int {
  XI_AFTER = 1,         // no equal key: the tag stands on the next one
  XI_EOF = 2,           // no equal key and none after it: the tag stands at its end
  XI_UNIQUE = 3,        // insert into a unique tag that already holds the key: not added
  XI_EXISTS = 4,        // insert of an entry (key and record) already present: not added
  XI_NOKEY = 5,         // remove of an entry that is not there
};

// Open flags.
enum : int {
  XIO_LOG = 1,          // default extension ".LDX" instead of the engine's own
  XIO_READONLY = 2,     // open read-only whatever the settings say
};

// Engine settings, process-wide (the table layer sets them with its own settings).
struct XISET {
  bool exclusive = false;   // files opened deny-all (else deny-none)
  bool readonly = false;    // every index file opened read-only
  bool quietopen = false;   // a file that cannot be opened answers XIE_QUIET, unreported
  bool errors = true;       // the error hook is called
  bool tagerror = true;     // a missing tag name is reported as XIE_NOTAG
  // An index a power cut may have left half written opens for its rebuild: a tag whose root
  // lies outside the file opens all the same (a use finds it damaged).
  bool repair = false;
  // Bytes the index builds of every edition hold in memory together; past them the keys are
  // sorted in runs on disk (xisort.h).
  size_t sortmem = size_t(48) << 20;
};
extern XISET xiset;

// Error hook: code and three description texts (what failed, the file or tag, the detail).
using XIERRHOOK = void (*)(int code, const char* t1, const char* t2, const char* t3);
XIERRHOOK xierrorhook(XIERRHOOK hook);   // installs a hook, returns the previous one
int xierror(int code, const char* t1, const char* t2, const char* t3);  // reports, returns code
int xilasterror();                      // the last code reported or answered (0 after clear)
void xierrorclear(int keep = 0);           // the last code becomes keep

struct XIENGINE;
// An open index file. While this station holds the table locked as a whole (tableheld, set by
// the table's binding) or the index's lock, no other station changes the file: its change
// counter is read once after such a hold begins (each begin moves holdgen), not before every
// read.
// With writeback (exclusive use only, set by the table's binding) the pages a change writes
// wait in memory, read back from there, until xiflush, close, or their bound writes them.
struct XINDEX {
  const XIENGINE* engine;
  bool tableheld = false;
  uint32_t holdgen = 1;
  bool writeback = false;
};
// The table is held as a whole by this station (on) or no longer (off).
inline void xitableheld(XINDEX* x, bool on) {
  if (on && !x->tableheld) x->holdgen++;
  x->tableheld = on;
}
struct XTAG { XINDEX* index; };              // one tag of it

struct XKEY {
  char type = 'C';              // 'C' text, 'N' number, 'D' date
  const char* text = nullptr;   // 'C': the bytes (Big5 as they stand)
  uint32_t len = 0;
  double num = 0;               // 'N': the value; 'D': the Julian day number (0 = blank)
};
inline XKEY xikeytext(const char* p, uint32_t n) { XKEY k; k.text = p; k.len = n; return k; }
inline XKEY xikeynum(double v) { XKEY k; k.type = 'N'; k.num = v; return k; }
inline XKEY xikeydate(double jd) { XKEY k; k.type = 'D'; k.num = jd; return k; }

// A tag to create.
struct XTAGDEF {
  const char* name = "";        // cut to 10 characters and upper-cased
  const char* expr = "";        // key expression source (kept as text), under 255 characters
  const char* forexpr = nullptr;  // FOR condition source, or none
  char type = 'C';              // 'C', 'N' or 'D'
  uint16_t keylen = 0;          // bytes of a 'C' key; 'N' and 'D' take the engine's length
  bool descending = false;
  bool unique = false;
};

// What a tag says of itself (texts live as long as the index is open).
struct XTAGINFO {
  const char* name;
  const char* expr;
  const char* forexpr;          // "" when the tag has no FOR condition
  char type;                    // 'C' until the caller sets another with xitagtype
  uint16_t keylen;
  bool descending;
  bool unique;
};

// Bulk building: the engine calls the feed once per tag; the feed hands every record's key
// to the sink (any order), the engine sorts them. A non-zero answer of the feed (or of add)
// stops the build with that code.
struct XISINK {
  void* self;
  int (*add)(void* self, uint32_t recno, const XKEY& key);
};
using XIFEED = int (*)(void* ctx, XTAG* tag, const XISINK& sink);

struct XIENGINE {
  const char* name;             // "CDX"
  XINDEX* (*open)(const char* name, int flags);
  XINDEX* (*create)(const char* name, int flags, const XTAGDEF* defs, int ndefs, XIFEED feed,
                    void* ctx);
  int (*close)(XINDEX* x);
  XTAG* (*tag)(XINDEX* x, const char* name);
  XTAG* (*tagnext)(XINDEX* x, XTAG* t);
  XTAGINFO (*taginfo)(XTAG* t);
  int (*tagtype)(XTAG* t, char type);
  int (*tagunique)(XTAG* t, bool unique);
  int (*keyform)(XTAG* t, const XKEY& key, uint8_t* out, uint32_t* len);
  int (*insert)(XTAG* t, uint32_t recno, const XKEY& key);
  int (*remove)(XTAG* t, uint32_t recno, const XKEY& key);
  int (*lock)(XINDEX* x, int waitms);
  int (*unlock)(XINDEX* x);
  int (*refresh)(XTAG* t);
  int (*seek)(XTAG* t, const XKEY& key);
  int (*top)(XTAG* t);
  int (*bottom)(XTAG* t);
  bool (*eof)(XTAG* t);
  long (*skip)(XTAG* t, long n);
  int (*go)(XTAG* t, const XKEY& key, uint32_t recno);
  double (*position)(XTAG* t);
  int (*goposition)(XTAG* t, double f);
  int64_t (*recno)(XTAG* t);
  const uint8_t* (*key)(XTAG* t, uint32_t* len);
  int (*rebuild)(XINDEX* x, XIFEED feed, void* ctx);
  int (*flush)(XINDEX* x);      // the file's written changes to the disk (fsync)
  XKEY (*keyvalue)(XTAG* t, const uint8_t* stored);
};

const XIENGINE& cdxengine();    // FoxPro compound ".CDX" (and ".LDX"), reads compact ".IDX"
const XIENGINE& mdxengine();    // dBASE IV multiple index ".MDX" (and ".LDX")
const XIENGINE* xiengine(const char* name);   // the engine of that name ("CDX", "MDX"), or none

// Open an index file; the engine's extension (".LDX" with XIO_LOG) is added to a name without
// one.
// None on failure (XIE_OPEN or XIE_QUIET, XIE_BADFILE, XIE_EXPR, XIE_MEMORY).
inline XINDEX* xiindexopen(const XIENGINE& e, const char* name, int flags = 0) {
  return e.open(name, flags);
}
// Create (replacing) an index file with the tags given and build them from the feed (none:
// the tags start empty).
inline XINDEX* xiindexcreate(const XIENGINE& e, const char* name, const XTAGDEF* defs, int n,
                             XIFEED feed = nullptr, void* ctx = nullptr, int flags = 0) {
  return e.create(name, flags, defs, n, feed, ctx);
}
inline int xiindexclose(XINDEX* x) { return x ? x->engine->close(x) : 0; }
// The tag of that name (upper-cased), or none (XIE_NOTAG when xiset.tagerror).
inline XTAG* xitag(XINDEX* x, const char* name) { return x->engine->tag(x, name); }
// Tags in file order: the first for none, none after the last.
inline XTAG* xitagnext(XINDEX* x, XTAG* t) { return x->engine->tagnext(x, t); }
inline XTAGINFO xitaginfo(XTAG* t) { return t->index->engine->taginfo(t); }
// The tag's key type as the caller evaluated it ('C', 'N', 'D'); files do not record it.
inline int xitagtype(XTAG* t, char type) { return t->index->engine->tagtype(t, type); }
// Sets or clears the unique flag, in the file too.
inline int xitagunique(XTAG* t, bool on) { return t->index->engine->tagunique(t, on); }
// The stored form of a key for this tag (out holds the key length); 0 or an error.
// A number's 8-byte form whose byte order is the numbers' order (the CDX stored form; -0 as 0).
void cdxnumform(double v, uint8_t* out);

inline int xikeyform(XTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  return t->index->engine->keyform(t, k, out, len);
}
inline int xikeyinsert(XTAG* t, uint32_t rec, const XKEY& k) {
  return t->index->engine->insert(t, rec, k);
}
inline int xikeyremove(XTAG* t, uint32_t rec, const XKEY& k) {
  return t->index->engine->remove(t, rec, k);
}
// The key value of a stored form (keyform's inverse; a text points at the stored bytes).
inline XKEY xikeyvalue(XTAG* t, const uint8_t* stored) { return t->index->engine->keyvalue(t, stored); }
// The index's lock, waited for in turn up to waitms milliseconds (platform/plock.h): non-zero
// while another handle holds it.
inline int xilock(XINDEX* x, int waitms = 0) { return x->engine->lock(x, waitms); }
inline int xiunlock(XINDEX* x) { return x->engine->unlock(x); }
// When another handle changed the file: drop cached nodes, put the tag back on its key.
inline int xirefresh(XTAG* t) { return t->index->engine->refresh(t); }
// First key equal to the key's bytes (a shorter text compares as a prefix), in the tag's
// direction: 0 found, XI_AFTER (on the next key), XI_EOF (at the end), or an error.
inline int xiseek(XTAG* t, const XKEY& k) { return t->index->engine->seek(t, k); }
// First or last key in the tag's direction: non-zero when the tag is empty.
inline int xitop(XTAG* t) { return t->index->engine->top(t); }
inline int xibottom(XTAG* t) { return t->index->engine->bottom(t); }
inline bool xieof(XTAG* t) { return t->index->engine->eof(t); }
// Moves n keys in the tag's stored order (backward for n < 0); answers the keys actually moved, the
// tag staying on the last key reached. From the end, a backward skip starts at the last key.
inline long xiskip(XTAG* t, long n) { return t->index->engine->skip(t, n); }
// Places the tag on the entry (key, record), or on the entry after the place it would take.
inline int xigo(XTAG* t, const XKEY& k, uint32_t rec) { return t->index->engine->go(t, k, rec); }
// Fraction 0..1 of the position in the tag's direction (1 at the end), -1 on an error.
inline double xiposition(XTAG* t) { return t->index->engine->position(t); }
inline int xigoposition(XTAG* t, double f) { return t->index->engine->goposition(t, f); }
// Record number at the position, negative at the end.
inline int64_t xirecno(XTAG* t) { return t->index->engine->recno(t); }
// Stored key bytes at the position (valid until the next operation), none at the end.
inline const uint8_t* xikey(XTAG* t, uint32_t* len) { return t->index->engine->key(t, len); }
// The changes of the file to the disk (COMMIT), pages waiting in memory written first: 0, or -1
// when the system refused.
inline int xiflush(XINDEX* x) { return x->engine->flush ? x->engine->flush(x) : 0; }
// Pages of changes wait in memory (on) or are written at once (off: the waiting ones are made
// durable first). 0 or -1.
inline int xiwriteback(XINDEX* x, bool on) {
  if (x->writeback == on) return 0;
  int rc = on ? 0 : xiflush(x);
  x->writeback = on;
  return rc;
}
// Rebuilds every tag from the keys the feed supplies.
inline int xirebuild(XINDEX* x, XIFEED feed, void* ctx) { return x->engine->rebuild(x, feed, ctx); }
