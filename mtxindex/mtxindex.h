// The MTX index object: one open ".MTX" (".LTX", temporary) index file of a table, its file
// format primitives, node store and B-tree operations. The byte layout is described in
// mtxfile.cpp.
//
// Every operation returns 0 or the number of the message it reported (also kept in lasterr).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ctype.h"
#include "mtxindex/keyexpr.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "file layouts are read in place");

#pragma pack(push, 1)
struct MTXHEADER {
  uint8_t format;      // MTXFORMAT
  uint8_t reserved;
  int16_t tagcount;    // 1 to 64
  int16_t capacity;    // entries per node, 4 to 250
};

struct MTXTAGDESC {
  int32_t root;        // root node address
  int32_t freebranch;  // head of the free branch nodes, >= 0
  int32_t freeleaf;    // head of the free leaf nodes, <= 0
  char name[8];        // blank-padded
  uint8_t unique;
  uint8_t descending;
  uint8_t numeric;
  int16_t keylen;
  int16_t exprlen;
};
#pragma pack(pop)
static_assert(sizeof(MTXHEADER) == 6 && sizeof(MTXTAGDESC) == 27);

enum : int {
  MTXFORMAT = 1,
  MTXMAXTAGS = 64,
  MTXMINCAP = 4,
  MTXMAXCAP = 250,
  MTXHDRLEN = 6,
  MTXDESCLEN = 27,
  MTXBLOCKLEN = 283,
  MTXSLOTLEN = 256,    // expression text in a tag block
  MTXMAXKEY = 256,
  MTXMAXDEPTH = 64,    // deeper trees are taken as damaged (a loop of child links)
};

// Offset of tag t's block (1-based); also the owner field of the tag's root node.
constexpr int32_t mtxblockoffset(int t) { return MTXHDRLEN + (t - 1) * MTXBLOCKLEN; }

struct MTXPOS {
  int32_t node = 0;    // address
  int idx = 0;         // 1-based entry index
  uint32_t rec = 0;    // 0: no position
};

enum : uint8_t { HELDNORMAL = 0, HELDCHANGED = 1, HELDBUILD = 2 };

// Nodes kept in memory by an open index (mtxcache.cpp). Write-through: every write also goes to
// the file, and a tag's nodes are trusted while its change count on disk is unchanged.
// Write-back (only while the index is held exclusively: a build, a bulk add, or the table layer
// for its exclusive use): changed nodes and tag-block heads stay in memory until a flush (mtxflush
// at COMMIT, close, leaving write-back, cache pressure), which writes so that a failure at any
// write loses no key that was on disk before it: new nodes first, then moved roots, then changed
// existing nodes from the root down (a key may appear twice after a cut, never be missing), the
// tag-block heads last.
struct MTXCPAGE {
  int32_t addr = 0;
  int tag = 0;
  uint32_t gen = 0;      // the tag's generation when stored
  uint32_t len = 0;      // bytes in use
  bool changed = false;
  bool fresh = false;    // allocated since the last flush: not yet part of the tree on disk
  bool whole = false;    // at the end of the file: written with its full size
};
// Node address -> page: open addressing, linear probing, deletion by backward shift.
struct MTXCMAP {
  struct SLOT {
    int32_t key;   // 0: empty slot
    uint32_t val;
  };
  std::vector<SLOT> slots;     // key and page side by side: one memory fetch per probe
  size_t count = 0;
  uint32_t* find(int32_t a);
  void put(int32_t a, uint32_t v);
  void erase(int32_t a);
  void clear();
};
struct MTXCACHE {
  MTXCMAP where;                                 // address -> page
  std::vector<MTXCPAGE> pages;
  std::vector<std::shared_ptr<uint8_t>> chunks;  // pages' bytes: `perchunk` pages of pagesize each
  size_t perchunk = 0;
  std::vector<uint32_t> freepages;
  size_t pagesize = 0;
  size_t limit = 0;                              // pages
  bool writeback = false;
};

// Scope bound of navigation: a text (a prefix of the key) or a number on a numeric tag.
struct MTXSCOPE {
  bool set = false;
  std::string text;
  double num = 0;
};

// What navigation asks of the table (the table layer fills it).
struct MTXNAVTABLE {
  uint32_t (*reccount)(void* owner) = nullptr;
  // False for a record that steps pass over (deleted under SET DELETED, filter not true).
  bool (*visible)(void* owner, uint32_t rec) = nullptr;
};

struct MTXSHRINK {
  int32_t node = 0, right = 0;
  std::vector<uint8_t> bytes;
};

enum : uint32_t { MTXEOF = 0x20000000 };   // current record past the end

struct MTXINDEX {
  CTYPE path;                      // the table's path name: the name in every message
  MTXHEADER hdr = {};
  std::vector<uint8_t> desc;       // tag count descriptors, then the 256-byte expression slot
  MTXTAGDESC* curdesc = nullptr;
  int curtag = 0;                  // 0: natural order
  int keylen = 0;                  // of the current tag
  int32_t bufaddr = 0;             // node in the buffer, 0: nothing valid
  int32_t remembered = 0;          // node in the buffer when the cached state was forgotten
  std::vector<uint8_t> buf;        // one node with one entry more than the capacity
  KEYEXPR keys;
  int slottag = 0;                 // tag whose expression is in the slot
  MTXPOS pos;
  int32_t heldroot = 0;            // root node kept in `held`
  int32_t rememberedheld = 0;
  std::vector<uint8_t> held;
  uint32_t heldlen = 0;
  uint8_t heldstate = HELDNORMAL;
  int handle = -1;
  int32_t extendaddr = 0;          // node allocated at the end of the file, not yet written
  int32_t freshaddr = 0;           // node taken from a free list, not yet written
  int64_t fileend = 0;             // write-back: the file's end with the nodes not yet written
  uint64_t descdirty = 0;          // write-back: bit t - 1: tag t's heads changed in memory
  uint64_t rootmoved = 0;          // write-back: bit t - 1: tag t's root changed in memory
  bool exclusive = true;           // descriptors in memory are never stale
  int (*updatelock)(MTXINDEX* ix) = nullptr;   // the current tag's update lock, when shared
  int32_t lasterr = 0;
  // Open index (mtxobj.cpp)
  bool bytelocks = false;          // shared with byte-range locks: tags are locked around use
  int station = 0;                 // this station's byte in a tag's lock range, 0 to 65535
  int readlocked = 0;              // tag whose read byte is held
  uint64_t updatelocked = 0;       // bit t - 1: tag t's update range is held
  bool multilock = false;          // a key update holds several tags' update ranges
  bool temporary = false;          // the temporary index: its file goes when it is freed
  std::string filename;            // the index file's own name
  // Node cache and the tags' change counts (mtxcache.cpp)
  MTXCACHE cache;
  std::vector<uint32_t> taggen;    // per tag: cached nodes of an older generation are stale
  std::vector<uint32_t> tagchange; // per tag: the change count last seen on disk
  std::vector<uint8_t> tagseen;    // per tag: tagchange holds a value read from the file
  uint64_t touched = 0;            // bit t - 1: tag t's change count was raised in this lock period
  // Splits waiting for their parent: the old node's shrunken bytes, written afterwards
  std::vector<MTXSHRINK> shrinks;
  // Navigation (mtxnav.cpp)
  MTXNAVTABLE nav;
  uint32_t recno = 0;              // the table's current record: 0 before the first, MTXEOF past the end
  MTXSCOPE top, bottom;            // scope keys
  int32_t shortleaf = 0;           // where the last top-within-scope descent ended
  int shorttag = 0;
};

// Node layout in a buffer (see mtxfile.cpp); key sizes are the current tag's.
inline int32_t mtxget32(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline void mtxput32(uint8_t* p, int32_t v) { __builtin_memcpy(p, &v, 4); }
inline int32_t mtxnodeowner(const uint8_t* node) { return mtxget32(node); }
inline bool mtxnodeisleaf(const uint8_t* node) { return node[4] == 1; }
inline int mtxnodecount(const uint8_t* node) { return node[5]; }
inline int mtxentrysize(const MTXINDEX* ix, bool leaf) { return ix->keylen + (leaf ? 4 : 8); }
inline uint8_t* mtxentry(const MTXINDEX* ix, uint8_t* node, bool leaf, int i) {   // 1-based
  return node + (leaf ? 8 : 12) + (i - 1) * mtxentrysize(ix, leaf);
}
inline uint8_t* mtxchildptr(const MTXINDEX* ix, uint8_t* node, int i) {   // branch child i
  return i == 0 ? node + 8 : mtxentry(ix, node, false, i) + 4 + ix->keylen;
}
inline int32_t mtxchild(const MTXINDEX* ix, uint8_t* node, int i) { return mtxget32(mtxchildptr(ix, node, i)); }
inline int mtxnodeused(const MTXINDEX* ix, const uint8_t* node, bool leaf) {   // bytes in use
  return (leaf ? 8 : 12) + mtxnodecount(node) * mtxentrysize(ix, leaf);
}
inline int mtxnodesize(const MTXINDEX* ix, bool leaf) {   // full size on disk
  return (leaf ? 8 : 12) + ix->hdr.capacity * mtxentrysize(ix, leaf);
}

// File format (mtxfile.cpp). Reading an existing file: header and tag blocks with their checks,
// the expressions compiled again. Creating one: mtxfilenew, then per tag mtxtagdefine and
// mtxtagnewroot, then mtxheaderwrite last.
int mtxfileload(MTXINDEX* ix, int handle);
int mtxfilenew(MTXINDEX* ix, int handle, int tagcount, int capacity);
int mtxtagdefine(MTXINDEX* ix, int t, const char* expr, const char* name, bool descending, bool unique);
int mtxtagnewroot(MTXINDEX* ix, int t, bool whole);
int mtxheaderwrite(MTXINDEX* ix);

// Node store (mtxnode.cpp).
void mtxstoreinit(MTXINDEX* ix, KEYTABLE* table, const char* path);
int mtxstorefree(MTXINDEX* ix);                 // writes a changed held copy, closes the file
int mtxfail(MTXINDEX* ix, int num);             // reports num with the path name
MTXTAGDESC* mtxdesc(MTXINDEX* ix, int t);
void mtxtagcurrent(MTXINDEX* ix, int t);        // t in 0..tag count
int mtxtagreload(MTXINDEX* ix, int t);          // first 12 bytes of the block, when stale
int32_t mtxrootaddr(MTXINDEX* ix);              // of the current tag; 0 after an error
int mtxdescwrite(MTXINDEX* ix, int t, int offset, int n);   // n bytes of tag t's block
const char* mtxexprload(MTXINDEX* ix, int t);   // tag t's stored expression; null after an error
int mtxnoderead(MTXINDEX* ix, int32_t owner, int32_t address);   // owner 0: unchecked,
                                                                 // -1: unchecked and silent
int mtxnodewrite(MTXINDEX* ix, int32_t address);
int32_t mtxnodealloc(MTXINDEX* ix, bool leaf);  // 0 after an error
int mtxnodefree(MTXINDEX* ix, int32_t address);
int mtxownerset(MTXINDEX* ix, int32_t node, int32_t owner);
int mtxheldwrite(MTXINDEX* ix);                 // a changed held copy to the file
void mtxhelddrop(MTXINDEX* ix);
void mtxbuildbegin(MTXINDEX* ix);
int mtxbuildend(MTXINDEX* ix);
void mtxforget(MTXINDEX* ix);                   // after another station may have written

// B-tree of the current tag (mtxtree.cpp).
int mtxkeyadd(MTXINDEX* ix, uint32_t record);
int mtxkeydel(MTXINDEX* ix, uint32_t record);
int mtxentrydel(MTXINDEX* ix, uint32_t record, const uint8_t* key);   // the entry with that stored key
int mtxkeylocate(MTXINDEX* ix, uint32_t record);
int mtxnodesearch(MTXINDEX* ix, int32_t owner, int32_t node);   // 0 after an error
int mtxnodeinsert(MTXINDEX* ix, int32_t owner, int32_t node);   // 0, -1 split, or message
// Splits the overfull node in the buffer: writes the new right node and makes the middle entry
// pending; the old node's shrunken form waits in ix->shrinks until the parent holds the
// pending entry (mtxshrinkflush), so a failure or a kill in between loses no entry.
int mtxnodesplit(MTXINDEX* ix, int32_t node);
int mtxshrinkflush(MTXINDEX* ix);

// Node cache (mtxcache.cpp).
void mtxcacheinit(MTXINDEX* ix);                // sized for the open file; emptied
void mtxcacheclear(MTXINDEX* ix);               // drops every node (changed ones are lost)
bool mtxcacheget(MTXINDEX* ix, int32_t address); // into the node buffer; false when not held
bool mtxcacheput(MTXINDEX* ix, int32_t address, const uint8_t* bytes, uint32_t len, bool changed,
                 bool fresh = false, bool whole = false);   // false: not kept
bool mtxcachepatch(MTXINDEX* ix, int32_t address, const void* bytes, uint32_t n);   // first n bytes
void mtxcachedrop(MTXINDEX* ix, int32_t address);
int mtxcacheflush(MTXINDEX* ix);                // pending writes to the file, in the safe order
int mtxcachewriteback(MTXINDEX* ix, bool on);   // off: flushes first; on only when exclusive
int mtxflush(MTXINDEX* ix);                     // COMMIT: pending writes to the file
void mtxtaginvalidate(MTXINDEX* ix, int t);     // tag t's cached nodes are stale
int mtxtouch(MTXINDEX* ix);                     // raises the current tag's change count once a lock period
void mtxtagchecked(MTXINDEX* ix, int t, const uint8_t* block);   // a reloaded 283-byte block

// Index object: open, tags, locks, key updates (mtxobj.cpp).
// bytelocks: the table is shared with byte-range locks (else it is held exclusively).
int mtxopen(MTXINDEX* ix, KEYTABLE* table, const char* path, int handle, bool bytelocks);
int mtxfree(MTXINDEX* ix);                      // closes; a temporary index file is removed
int mtxtagselect(MTXINDEX* ix, int n);
int mtxtagfind(MTXINDEX* ix, const char* name);
CTYPE mtxtagexpr(MTXINDEX* ix, int n);
CTYPE mtxtagname(MTXINDEX* ix, int n);
int mtxtagunique(MTXINDEX* ix, int n);
int mtxtagdescending(MTXINDEX* ix, int n);
int mtxtagnumeric(MTXINDEX* ix);
int mtxuniquetag(MTXINDEX* ix);                 // first unique tag, 0 when none
int mtxreadlock(MTXINDEX* ix);
int mtxreadunlock(MTXINDEX* ix);
int mtxwritelock(MTXINDEX* ix);
int mtxwriteunlock(MTXINDEX* ix);               // every update range held
int mtxupdkeys(MTXINDEX* ix, uint32_t record, int field, bool add);   // field -1: every tag
int mtxstationnum(const char* code);            // a station code's byte, 0 to 65535
extern int mtxlockseconds;                      // lock waits before the retry question (18)

// Navigation (mtxnav.cpp): each step sets the position and ix->recno.
int mtxfirst(MTXINDEX* ix);
int mtxlast(MTXINDEX* ix);
int mtxnext(MTXINDEX* ix);                      // -1: no entry at all
int mtxprev(MTXINDEX* ix);
int mtxtopscope(MTXINDEX* ix);
int mtxbottomscope(MTXINDEX* ix);
int mtxscopecmp(MTXINDEX* ix, const MTXSCOPE& s);   // the scope key against the key at the position
uint32_t mtxkeyatfrac(MTXINDEX* ix, float f);
float mtxkeypos(MTXINDEX* ix, const uint8_t* key, uint32_t record, int length);
uint32_t mtxscopeclamp(MTXINDEX* ix, uint32_t record);
// Table-level moves in tag order (natural order when no tag is current).
int mtxgotop(MTXINDEX* ix);
int mtxgobottom(MTXINDEX* ix);
int mtxskip(MTXINDEX* ix, int n);               // 304 when a scope bound is crossed
int mtxseek(MTXINDEX* ix, const char* text, int len, double num, bool numeric, bool soft);
float mtxposition(MTXINDEX* ix, uint32_t n);
uint32_t mtxgoposition(MTXINDEX* ix, float f);

// Building (mtxbuild.cpp).
struct MTXTAGLINE {
  std::string name, expr;
  bool descending = false, unique = false;
};
// The tag-list text: one line per tag, name TAB expression TAB descending TAB unique LF.
int mtxtaglist(const char* text, const char* path, std::vector<MTXTAGLINE>* out);
// Creates `file` (null: the temporary index, path + "." + station code) with the tags and
// builds each from the table's records; the header is written last. The index stays open.
// The records are 1 to reccount; a failure leaves the file without its header.
int mtxcreate(MTXINDEX* ix, KEYTABLE* table, const char* path, const char* file, int capacity,
              const std::vector<MTXTAGLINE>& tags, uint32_t reccount);
// Sorts the keys and writes the tree bottom-up; whole: the tag's whole block (a new tag).
int mtxtagbuild(MTXINDEX* ix, int t, uint32_t reccount, bool whole);
// The index of a table held exclusively (else 128) from a tag-list text; `file` as in
// mtxcreate. On failure the object is freed; on success tag 1 is current.
int mtxbuildindex(MTXINDEX* ix, KEYTABLE* table, const char* path, const char* file, bool exclusive,
                  const char* taglist, int capacity, uint32_t reccount);
// The one-tag temporary index (path + "." + station code); the name goes through aliasname,
// descending and unique are the flag characters ("1": on).
int mtxbuildtemp(MTXINDEX* ix, KEYTABLE* table, const char* path, bool exclusive, const char* expr,
                 const char* name, char descending, char unique, int capacity, uint32_t reccount);
int mtxreindex(MTXINDEX* ix, uint32_t reccount);   // every tag rebuilt in place
int mtxreindexsel(MTXINDEX* ix, uint32_t after, uint32_t reccount);   // keys of records after `after`
