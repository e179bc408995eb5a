// MDX backend: the records and functions shared by the files of the multiple-index engine.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xindex/xifile.h"
#include "xindex/xinav.h"
#include "xindex/xindex.h"

constexpr uint32_t MDX_PAGE = 512;          // unit of every page number in the file
constexpr uint32_t MDX_BLOCK = 1024;        // block (node, tag header) size we write
constexpr uint32_t MDX_MAXBLOCK = 32768;    // largest block size a file may declare
constexpr uint32_t MDX_FIRSTPAGE = 4;       // pages 0-3: file header and tag table
constexpr uint32_t MDX_TABLEOFF = 512;      // tag table (slot 0 is its own header)
constexpr uint32_t MDX_SLOTOFF = 544;       // first tag slot
constexpr uint32_t MDX_SLOTLEN = 32;
constexpr int MDX_MAXTAGS = 47;
constexpr int MDX_MAXKEY = 100;             // longest text key we create
constexpr int MDX_MAXDEPTH = 32;            // deeper paths mean a loop in a damaged file
constexpr int MDX_MAXEXPR = 220;            // longest key expression a file may hold
constexpr uint32_t MDX_EXPROFF = 24;        // key expression in the tag header
constexpr uint32_t MDX_EXPRROOM = 221;      // its bytes up to the reserved byte 245
constexpr uint32_t MDX_FOROFF = 512;        // FOR condition text in the tag header block
constexpr uint32_t MDX_LOCKBYTE = 0x7FFFFFFE;
constexpr uint32_t MDX_NUMLEN = 12;         // numeric keys: BCD
constexpr uint32_t MDX_DATELEN = 8;         // date keys: IEEE double

// Tag header key-format bits (byte 8).
enum : uint8_t { MDX_FIELDKEY = 0x10, MDX_DESC = 0x08, MDX_UNIQUEBIT = 0x40 };

// One node, decoded: n keys (key length each); leaves: n record numbers; interior nodes:
// n + 1 children, key i being the last key of child i's subtree.
struct MDXNODE {
  uint32_t page = 0;
  bool leaf = true;
  uint32_t link = 0;            // leaves: page of the previous leaf (0 for the first)
  uint32_t n = 0;
  uint16_t keylen = 0;
  std::vector<uint8_t> keys;
  std::vector<uint32_t> ptrs;   // leaves: records; interior: children
  bool dirty = false;           // in the running change's list
  bool freed = false;           // released by the running change
  bool fresh = false;           // taken by the running change: nothing on disk points at it yet
  uint64_t used = 0;            // the tag's use tick at the last look-up

  const uint8_t* key(uint32_t i) const { return keys.data() + size_t(i) * keylen; }
  uint8_t* key(uint32_t i) { return keys.data() + size_t(i) * keylen; }
};

using MDXLEVEL = XILEVEL<MDXNODE>;   // i: a leaf's entry, an interior node's child

struct MDXFILE;

// A tag, and its cursor: a path valid while the stamp equals cver.
struct MDXTAG : XTAG, XICURSOR<MDXNODE> {
  MDXFILE* file = nullptr;
  std::string name, expr, forexpr;
  int slot = 0;                 // 1-based slot in the tag table
  uint32_t hdrpage = 0;         // page of the tag header
  uint32_t root = 0;
  uint32_t pages = 0;           // pages used by the tree (header bytes 4-7)
  uint16_t version = 0;         // change counter (header bytes 20-21)
  uint16_t keylen = 0;
  uint16_t itemlen = 0;         // 4 + key length rounded up to 4
  uint32_t maxkeys = 0;         // entries per node
  uint8_t format = 0;           // header byte 8
  char type = 'C';
  bool descending = false;
  bool unique = false;
  std::vector<uint8_t> header;  // the tag header block as read or written

  std::unordered_map<uint32_t, std::unique_ptr<MDXNODE>> cache;
  size_t cachebytes = 0;
  size_t cachelimit = size_t(16) << 20;   // decoded node bytes kept
  uint64_t tick = 0;            // counts node look-ups, for evicting the least recently used
  uint64_t cver = 1;            // moves at every change and every cache drop
  uint32_t checkedgen = 0;      // the file's hold (holdgen) in which the header was read last
  std::vector<decltype(cache)::node_type> spare;   // evicted nodes, kept for the next misses
};

struct MDXFILE : XINDEX {
  int h = -1;
  std::string name;             // as opened, with extension
  bool readonly = false;
  bool exclusive = false;
  uint32_t block = MDX_BLOCK;   // bytes per block
  uint64_t size = 0;            // file size as far as this handle knows
  uint32_t freepage = 0;        // first free block, 0 when none
  uint32_t freecount = 0;       // blocks in the free chain
  int locks = 0;
  uint32_t sizegen = 0;         // the hold in which the size and free chain were read last
  std::vector<uint8_t> header;  // file header and tag table, 2048 bytes as read
  XIHELD held;                  // pages of changes waiting in memory (writeback)
  int64_t datedat = -1;         // the second whose date the header holds
  std::vector<std::unique_ptr<MDXTAG>> tags;   // slot order
  std::vector<MDXNODE*> changed;                 // nodes to write by the running change
  std::vector<std::unique_ptr<MDXNODE>> released;  // nodes freed by the running change

  MDXFILE() = default;
  MDXFILE(const MDXFILE&) = delete;
  MDXFILE& operator=(const MDXFILE&) = delete;
  ~MDXFILE();
};

inline uint32_t mdxget32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t mdxget16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void mdxput32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void mdxput16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

inline MDXTAG* mdxtag(XTAG* t) { return static_cast<MDXTAG*>(t); }
inline MDXFILE* mdxfile(XINDEX* x) { return static_cast<MDXFILE*>(x); }

// mdxfile.cpp: file header, tag table, tag headers, key forms, open and close.
int mdxdamaged(MDXFILE* f, const char* what);      // reports XIE_BADFILE, answers it
int mdxkeyform(MDXTAG* t, const XKEY& k, uint8_t* out, uint32_t* len);
void mdxnumform(double v, uint8_t* out);           // 12-byte BCD
double mdxnumvalue(const uint8_t* p);
int mdxnumcmp(const uint8_t* a, const uint8_t* b);  // as numbers
int mdxcompare(const MDXTAG* t, const uint8_t* a, const uint8_t* b, uint32_t len);  // physical
int mdxpread(MDXFILE* f, void* buf, uint32_t n, uint64_t off);
int mdxpwrite(MDXFILE* f, const void* buf, uint32_t n, uint64_t off);   // held with writeback
int mdxheldflush(MDXFILE* f);                      // the pages held written, no sync
void mdxtagheader(MDXTAG* t);                      // fills t->header from the tag's fields
void mdxfileheader(MDXFILE* f, uint32_t pages);    // fills f->header (2048 bytes)
void mdxtoday(uint8_t* ymd);
bool mdxsetshape(MDXTAG* t);                       // item length and entries per node
XINDEX* mdxopen(const char* name, int flags);
XINDEX* mdxcreate(const char* name, int flags, const XTAGDEF* defs, int ndefs, XIFEED feed,
                  void* ctx);
int mdxclose(XINDEX* x);
XTAG* mdxtagbyname(XINDEX* x, const char* name);
XTAG* mdxtagnext(XINDEX* x, XTAG* t);
XTAGINFO mdxtaginfo(XTAG* t);
int mdxtagtype(XTAG* t, char type);
int mdxtagunique(XTAG* t, bool on);
int mdxlock(XINDEX* x, int waitms);
int mdxunlock(XINDEX* x);

// mdxnode.cpp: node store, block allocation and the free chain, writing changes.
bool mdxnodedecode(const uint8_t* blk, uint32_t block, MDXNODE& n, const MDXTAG* t);
void mdxnodeencode(const MDXNODE& n, const MDXTAG* t, uint32_t block, uint8_t* blk);
MDXNODE* mdxnodeget(MDXTAG* t, uint32_t page);     // none when damaged (reported)
MDXNODE* mdxnodenew(MDXTAG* t, bool leaf);         // none when the file cannot grow
void mdxnoderelease(MDXTAG* t, MDXNODE* n);
void mdxnodechanged(MDXFILE* f, MDXNODE* n);
int mdxcommit(MDXTAG* t);                          // writes the running change
void mdxabandon(MDXTAG* t);                        // drops the running change
void mdxcachedrop(MDXTAG* t);
int mdxchecktag(MDXTAG* t);                        // notices other handles' changes
int mdxbeginchange(MDXTAG* t);                     // before a change: writable, fresh
bool mdxpageok(const MDXFILE* f, uint32_t page);

// mdxtree.cpp: changing a tag's tree.
int mdxinsert(XTAG* x, uint32_t rec, const XKEY& k);
int mdxremove(XTAG* x, uint32_t rec, const XKEY& k);

// mdxbuild.cpp: sorted bulk building of whole files.
int mdxrebuild(XINDEX* x, XIFEED feed, void* ctx);

// The walk's view of an MDX tag (xinav.h): an interior node has n keys and n + 1 children,
// key i the last of child i's subtree, without records; keys lie in the tag's own order.
struct MDXVIEW {
  using TAG = MDXTAG;
  using NODE = MDXNODE;
  using INDEX = MDXFILE;
  static constexpr int MAXDEPTH = MDX_MAXDEPTH;
  static constexpr uint32_t KEYROOM = MDX_MAXBLOCK / 4;
  static constexpr bool RANKED = false;
  static bool leaf(const NODE* n) { return n->leaf; }
  static uint32_t count(const NODE* n) { return n->n; }
  static uint32_t kids(const NODE* n) { return n->n + 1; }
  static uint32_t kid(const NODE* n, uint32_t i) { return n->ptrs[i]; }
  static uint32_t rec(const NODE* n, uint32_t i) { return n->ptrs[i]; }
  static uint32_t where(const NODE* n) { return n->page; }
  static NODE* get(TAG* t, uint32_t page) { return mdxnodeget(t, page); }
  static int damaged(TAG* t, const char* what) { return mdxdamaged(t->file, what); }
  static int compare(const TAG* t, const uint8_t* a, const uint8_t* b, uint32_t len) {
    return mdxcompare(t, a, b, len);
  }
  static bool backwards(const TAG*) { return false; }
  static uint64_t version(const TAG* t) { return t->cver; }
  static int check(TAG* t) { return mdxchecktag(t); }
  static int keyform(TAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
    return mdxkeyform(t, k, out, len);
  }
  static bool overlapped(TAG* t);   // mdxfile.cpp
  static void reread(TAG* t) { mdxcachedrop(t); }
  static TAG* tag(XTAG* x) { return mdxtag(x); }
};

// xinav.cpp: searching and moving (stored order).
using MDXNAV = XINAV<MDXVIEW>;
