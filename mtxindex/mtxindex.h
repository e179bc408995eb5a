// The MTX index object: one open ".MTX" (".LTX", temporary) index file of a table, its file
// format primitives, node store and B-tree operations. The byte layout is described in
// mtxfile.cpp.
//
// Every operation returns 0 or the number of the message it reported (also kept in lasterr).
#pragma once
#include <cstdint>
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
  int threshold = 0;               // entries read by a node's first read
  int handle = -1;
  int32_t extendaddr = 0;          // node allocated at the end of the file, not yet written
  bool exclusive = true;           // descriptors in memory are never stale
  int (*updatelock)(MTXINDEX* ix) = nullptr;   // the current tag's update lock, when shared
  int32_t lasterr = 0;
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
int mtxkeylocate(MTXINDEX* ix, uint32_t record);
int mtxnodesearch(MTXINDEX* ix, int32_t owner, int32_t node);   // 0 after an error
int mtxnodeinsert(MTXINDEX* ix, int32_t owner, int32_t node);   // 0, -1 split, or message
int mtxnodesplit(MTXINDEX* ix, int32_t node);
