// CDX backend: the records and functions shared by the files of the compound-index engine.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xindex/xifile.h"
#include "xindex/xinav.h"
#include "xindex/xindex.h"

constexpr uint32_t CDX_PAGE = 512;         // node size; every file offset is a multiple
constexpr uint32_t CDX_HEADER = 1024;      // file header and tag header size
constexpr uint32_t CDX_NONE = 0xFFFFFFFF;  // no neighbour
constexpr uint32_t CDX_LEAFROOM = 488;     // leaf bytes for entries and key data
constexpr uint32_t CDX_NODEROOM = 500;     // interior bytes for entries
constexpr int CDX_MAXKEY = 240;            // longest key
constexpr int CDX_MAXDEPTH = 32;           // deeper paths mean a loop in a damaged file
constexpr int CDX_MAXEXPR = 220;           // longest key expression a file may hold
constexpr uint32_t CDX_LOCKBYTE = 0x7FFFFFFE;

// Node attribute bits.
enum : uint16_t { CDX_ROOT = 1, CDX_LEAF = 2 };
// Header option bits.
enum : uint8_t {
  CDX_UNIQUE = 0x01, CDX_FOR = 0x08, CDX_COMPACT = 0x20, CDX_COMPOUND = 0x40, CDX_DIRFLAG = 0x80
};

// One node, decoded: keys in full (key length each), record numbers, children (interior).
struct CDXNODE {
  uint32_t off = 0;
  uint16_t attr = 0;
  uint32_t left = CDX_NONE, right = CDX_NONE;
  uint16_t keylen = 0;
  uint8_t pad = ' ';            // the tag's pad byte, for encoding
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recs;
  std::vector<uint32_t> kids;
  bool dirty = false;           // in the running change's list
  bool freed = false;           // released by the running change
  bool born = false;            // made by the running change: nothing on disk points at it
  bool held = false;            // writeback: changed since its page was last written
  bool saved = false;           // its state before the running change is kept (undo)
  int height = -1;              // levels above the leaves, when the running change knows it
  uint64_t used = 0;            // the file's use tick at the last look-up
  // A leaf's encoded form, kept up to date by the tree's changes while sized: each entry's
  // duplicate and trailing counts, the key bytes the entries store, the highest record.
  bool sized = false;
  std::vector<uint16_t> dups, trails;
  uint32_t keybytes = 0, maxrec = 0;

  bool leaf() const { return attr & CDX_LEAF; }
  uint32_t count() const { return uint32_t(recs.size()); }
  const uint8_t* key(uint32_t i) const { return keys.data() + size_t(i) * keylen; }
  uint8_t* key(uint32_t i) { return keys.data() + size_t(i) * keylen; }
};

using CDXLEVEL = XILEVEL<CDXNODE>;

struct CDXFILE;

// A tag, and its cursor: a path valid while the stamp equals the file's version.
struct CDXTAG : XTAG, XICURSOR<CDXNODE> {
  CDXFILE* file = nullptr;
  std::string name, expr, forexpr;
  uint32_t hdroff = 0;          // offset of the tag header
  uint32_t root = 0;
  uint16_t keylen = 0;
  uint8_t options = 0;
  bool descending = false;
  char type = 'C';
  uint8_t pad = ' ';            // pad byte of the key type: blank for text, 0 for the others
  std::vector<uint8_t> header;  // the tag header as read (kept when the tag is rebuilt)
};

struct CDXFILE : XINDEX {
  int h = -1;
  std::string name;             // as opened, with extension
  bool compound = true;         // ".CDX"; false: single compact ".IDX"
  bool readonly = false;
  bool exclusive = false;
  uint32_t counter = 0;         // change counter last seen or written
  uint32_t freehead = 0;        // first free page, 0 when none
  uint32_t freedpage = 0;       // exclusive use: the page this handle freed last (0: none) ...
  uint32_t freednext = 0;       // ... and the next free page it wrote there
  uint64_t size = 0;            // file size as far as this handle knows
  uint64_t version = 1;         // moves at every local change and every cache drop
  int locks = 0;
  uint32_t checkedgen = 0;      // the hold (holdgen) in which the counter was read last
  uint32_t sizegen = 0;         // the hold in which the file's size was asked last
  std::vector<uint8_t> header;  // file header as read
  XIHELD held;                  // pages of changes waiting in memory (writeback)
  CDXTAG dir;                   // the tag directory (compound files)
  std::vector<std::unique_ptr<CDXTAG>> tags;  // file order
  std::unordered_map<uint32_t, std::unique_ptr<CDXNODE>> cache;
  std::vector<decltype(cache)::node_type> spare;   // evicted nodes, kept for the next misses
  size_t cachebytes = 0;
  size_t cachelimit = size_t(32) << 20;   // decoded node bytes kept
  uint64_t tick = 0;            // counts node look-ups, for evicting the least recently used
  std::vector<CDXNODE*> changed;                    // nodes to write by the running change
  std::vector<std::unique_ptr<CDXNODE>> released;   // nodes freed by the running change
  std::vector<CDXTAG*> rootmoved;                   // tag headers whose root moved
  // Writeback: nodes whose pages wait (their offsets), encoded only when they are written;
  // the held nodes a running change reaches are copied first, so that its abandon restores them.
  std::vector<uint32_t> heldnodes;
  bool changing = false;
  std::vector<std::unique_ptr<CDXNODE>> undo, undospare;
  bool growing = true;          // the running change inserts (false: it removes)
  bool popped = false;          // the running change took pages from the free list

  CDXFILE() = default;
  CDXFILE(const CDXFILE&) = delete;
  CDXFILE& operator=(const CDXFILE&) = delete;
  ~CDXFILE();                   // closes the file
};

// Little- and big-endian fields.
inline uint32_t cdxget32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t cdxget16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t cdxgetbe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void cdxput32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void cdxput16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void cdxputbe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

inline CDXTAG* cdxtag(XTAG* t) { return static_cast<CDXTAG*>(t); }
inline CDXFILE* cdxfile(XINDEX* x) { return static_cast<CDXFILE*>(x); }

// cdxfile.cpp: headers, directory, key forms, open and close.
int cdxdamaged(CDXFILE* f, const char* what);         // reports XIE_BADFILE, answers it
int cdxkeyform(CDXTAG* t, const XKEY& k, uint8_t* out, uint32_t* len);
double cdxnumvalue(const uint8_t* p);
int cdxreadtag(CDXFILE* f, CDXTAG* t);                // parses the header at t->hdroff
void cdxtagheader(const CDXTAG* t, uint8_t* hdr);     // fills a tag header image
void cdxfileheader(const CDXFILE* f, uint32_t dirroot, uint8_t* hdr);
int cdxwriteroot(CDXFILE* f, CDXTAG* t);
int cdxpread(CDXFILE* f, void* buf, uint32_t n, uint64_t off);
int cdxpwrite(CDXFILE* f, const void* buf, uint32_t n, uint64_t off);   // held with writeback
int cdxheldflush(CDXFILE* f);                         // held nodes and pages written, no sync
XINDEX* cdxopen(const char* name, int flags);
XINDEX* cdxcreate(const char* name, int flags, const XTAGDEF* defs, int ndefs, XIFEED feed,
                  void* ctx);
int cdxclose(XINDEX* x);
XTAG* cdxtagbyname(XINDEX* x, const char* name);
XTAG* cdxtagnext(XINDEX* x, XTAG* t);
XTAGINFO cdxtaginfo(XTAG* t);
int cdxtagtype(XTAG* t, char type);
int cdxtagunique(XTAG* t, bool on);
int cdxlock(XINDEX* x, int waitms);
int cdxunlock(XINDEX* x);

// cdxnode.cpp: node store, page allocation and the free list, writing changes.
uint8_t cdxbits(uint32_t v);                          // bits needed to hold v
uint32_t cdxtrail(const uint8_t* key, uint16_t kl, uint8_t pad);   // pad bytes at the end
uint32_t cdxdup(const uint8_t* prev, uint32_t prevtrail, const uint8_t* key, uint32_t trail,
                uint16_t kl);                          // bytes shared with the previous key
uint32_t cdxentrybytes(uint32_t maxrec, uint16_t kl);  // leaf entry size for a record range
CDXNODE* cdxnodeget(CDXTAG* t, uint32_t off);          // none when damaged (reported)
bool cdxnodedecode(const uint8_t* page, CDXNODE& n, uint16_t keylen, uint8_t pad);
void cdxleafcount(CDXNODE& n, uint32_t i);   // a sized leaf's counts of entry i, from its keys
inline uint32_t cdxleafstored(const CDXNODE& n, uint32_t i) {   // key bytes entry i stores
  return n.keylen - n.dups[i] - n.trails[i];
}
void cdxleafsum(CDXNODE& n);                 // a sized leaf's key bytes and highest record
uint32_t cdxleafbytes(CDXNODE& n);           // the whole leaf's size (made sized)
void cdxleafencode(const CDXNODE& n, uint8_t pad, uint8_t* page);
// A leaf entry whose counts are known: its full key, duplicate and trailing counts.
struct CDXLEAFENT {
  const uint8_t* key;
  uint32_t rec;
  uint16_t dup, trail;
};
void cdxleafpack(const CDXLEAFENT* e, uint32_t count, uint16_t kl, uint32_t maxrec,
                 uint8_t* page);                         // the leaf fields after the head
void cdxnodehead(uint8_t* page, uint16_t attr, uint32_t count, uint32_t left, uint32_t right);
void cdxnodeencode(const CDXNODE& n, uint8_t pad, uint8_t* page);
uint32_t cdxnodecap(uint16_t keylen);                  // interior entries per node
CDXNODE* cdxnodenew(CDXTAG* t, uint16_t attr);          // none when the file cannot grow
void cdxnoderelease(CDXFILE* f, CDXNODE* n);
void cdxnodechanged(CDXFILE* f, CDXNODE* n);
int cdxcommit(CDXFILE* f);                            // writes the running change
void cdxabandon(CDXFILE* f);                          // drops the running change
void cdxunchanged(CDXFILE* f);                        // a change that changed nothing ends
int cdxspill(CDXFILE* f);                             // held nodes to their pages (writeback)
void cdxcachedrop(CDXFILE* f);
int cdxcheckfile(CDXFILE* f);                         // notices other handles' changes
int cdxreload(CDXFILE* f);                            // rereads headers, drops the cache
int cdxbeginchange(CDXFILE* f);                       // before a change: writable, fresh

// cdxtree.cpp: changing a tag's tree.
int cdxinsert(XTAG* x, uint32_t rec, const XKEY& k);
int cdxremove(XTAG* x, uint32_t rec, const XKEY& k);

// cdxbuild.cpp: sorted bulk building of whole files.
int cdxrebuild(XINDEX* x, XIFEED feed, void* ctx);

// cdxidx.cpp: single compact ".IDX" files.
int cdxidxtag(CDXFILE* f);

// The walk's view of a CDX tag (xinav.h): an interior key is the highest of its child's
// subtree, with that entry's record; keys lie ascending, a descending tag read backwards.
struct CDXVIEW {
  using TAG = CDXTAG;
  using NODE = CDXNODE;
  using INDEX = CDXFILE;
  static constexpr int MAXDEPTH = CDX_MAXDEPTH;
  static constexpr uint32_t KEYROOM = CDX_MAXKEY;
  static constexpr bool RANKED = true;
  static bool leaf(const NODE* n) { return n->leaf(); }
  static uint32_t count(const NODE* n) { return n->count(); }
  static uint32_t kids(const NODE* n) { return n->count(); }
  static uint32_t kid(const NODE* n, uint32_t i) { return n->kids[i]; }
  static uint32_t rec(const NODE* n, uint32_t i) { return n->recs[i]; }
  static uint32_t where(const NODE* n) { return n->off; }
  static NODE* get(TAG* t, uint32_t off) { return cdxnodeget(t, off); }
  static int damaged(TAG* t, const char* what) { return cdxdamaged(t->file, what); }
  static int compare(const TAG*, const uint8_t* a, const uint8_t* b, uint32_t len) {
    return memcmp(a, b, len);
  }
  static bool backwards(const TAG* t) { return t->descending; }
  static uint64_t version(const TAG* t) { return t->file->version; }
  static int check(TAG* t) { return cdxcheckfile(t->file); }
  static int keyform(TAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
    return cdxkeyform(t, k, out, len);
  }
  static bool overlapped(TAG* t);   // cdxfile.cpp
  static void reread(TAG* t) { cdxcachedrop(t->file); }
  static TAG* tag(XTAG* x) { return cdxtag(x); }
};

// xinav.cpp: searching and moving.
using CDXNAV = XINAV<CDXVIEW>;
