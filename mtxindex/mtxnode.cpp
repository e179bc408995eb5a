// MTX node store: the node buffer, the held copy of the current tag's root, node reads and
// writes with their checks, node allocation from the per-tag free lists, and the tag
// descriptors in memory.
//
// Stations sharing a file keep their node buffer and held copy across lock periods: after the
// cached state is forgotten, a node is taken from memory again only when its 8-byte header on
// disk (owner, kind, count, change counter) still equals the copy's.
#include <cstring>

#include "langcore/msgno.h"
#include "core/report.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"

namespace {

int64_t absaddr(int32_t a) { return a < 0 ? -int64_t(a) : int64_t(a); }

int64_t firstnode(const MTXINDEX* ix) { return int64_t(ix->hdr.tagcount) * MTXBLOCKLEN + MTXHDRLEN; }

// A failure that reports nothing when `silent` (reads with expected owner -1).
int failas(MTXINDEX* ix, int num, bool silent) {
  if (silent) return ix->lasterr = num;
  return mtxfail(ix, num);
}

// A failed write: nothing trusts the node buffer afterwards.
int writefail(MTXINDEX* ix) {
  ix->bufaddr = 0;
  return mtxfail(ix, MSG_INDEXWRITE);
}

// The node's 8-byte header on disk equals `copy`'s.
bool headersame(MTXINDEX* ix, int32_t address, const uint8_t* copy) {
  uint8_t disk[8];
  return pfpread(ix->handle, disk, 8, absaddr(address)) == 8 && std::memcmp(disk, copy, 8) == 0;
}

// Makes `address` the held root with the bytes in the buffer.
int holdbuffer(MTXINDEX* ix, int32_t address, uint32_t len) {
  if (ix->heldroot != address) {
    if (int err = mtxheldwrite(ix)) return err;
    ix->heldroot = address;
    ix->rememberedheld = 0;
  }
  std::memcpy(ix->held.data(), ix->buf.data(), len);
  ix->heldlen = len;
  return 0;
}

// Reads the node from the file in one read of a whole node's room (a shorter file ends it).
int readfile(MTXINDEX* ix, int32_t owner, int32_t address) {
  bool silent = owner == -1, leaf = address < 0;
  int hdr = leaf ? 8 : 12, es = mtxentrysize(ix, leaf);
  uint8_t* b = ix->buf.data();
  int64_t got = pfpread(ix->handle, b, size_t(hdr + int64_t(ix->hdr.capacity) * es), absaddr(address));
  if (got < 8) return failas(ix, MSG_INDEXREAD, silent);
  if ((owner > 0 && mtxnodeowner(b) != owner) || b[4] != (leaf ? 1 : 0) || b[5] > ix->hdr.capacity)
    return failas(ix, MSG_BADINDEX, silent);
  int64_t used = hdr + int64_t(b[5]) * es;
  if (got < used) return failas(ix, MSG_INDEXREAD, silent);   // the node runs past the end of the file
  mtxcacheput(ix, address, b, uint32_t(used), false);
  if (ix->curdesc && address == ix->curdesc->root) return holdbuffer(ix, address, uint32_t(used));
  return 0;
}

// The node from the cache, with the checks of a file read.
int fromcache(MTXINDEX* ix, int32_t owner, int32_t address) {
  uint8_t* b = ix->buf.data();
  bool leaf = address < 0;
  if ((owner > 0 && mtxnodeowner(b) != owner) || b[4] != (leaf ? 1 : 0) || b[5] > ix->hdr.capacity)
    return failas(ix, MSG_BADINDEX, owner == -1);
  if (ix->curdesc && address == ix->curdesc->root)
    return holdbuffer(ix, address, uint32_t(mtxnodeused(ix, b, leaf)));
  return 0;
}

// The held-copy rules of the small writes: true when the bytes stay in memory.
bool heldpatch(MTXINDEX* ix, int32_t node, const void* bytes, size_t n) {
  if (node != ix->heldroot) return mtxcachepatch(ix, node, bytes, uint32_t(n));
  bool kept = mtxcachepatch(ix, node, bytes, uint32_t(n));
  std::memcpy(ix->held.data(), bytes, n);
  if (ix->heldstate == HELDNORMAL) return kept;
  ix->heldstate = HELDCHANGED;
  return true;
}

}  // namespace

void mtxstoreinit(MTXINDEX* ix, KEYTABLE* table, const char* path) {
  if (ix->handle >= 0) mtxstorefree(ix);
  keyexprfree(&ix->keys);
  *ix = MTXINDEX();
  keyexprinit(&ix->keys, table);
  ctypeset(ix->path, path);
}

int mtxstorefree(MTXINDEX* ix) {
  int err = ix->heldstate == HELDCHANGED ? mtxheldwrite(ix) : 0;
  if (int e = mtxcachewriteback(ix, false); e && !err) err = e;
  mtxcacheclear(ix);
  if (ix->handle >= 0) pfclose(ix->handle);
  ix->handle = -1;
  ix->desc.clear();
  ix->buf.clear();
  ix->held.clear();
  ix->curdesc = nullptr;
  ix->curtag = 0;
  ix->bufaddr = ix->remembered = ix->heldroot = ix->rememberedheld = 0;
  ix->heldstate = HELDNORMAL;
  keyexprfree(&ix->keys);
  return err;
}

int mtxfail(MTXINDEX* ix, int num) {
  errorreport(num, ctypetext(ix->path));
  return ix->lasterr = num;
}

MTXTAGDESC* mtxdesc(MTXINDEX* ix, int t) {
  return reinterpret_cast<MTXTAGDESC*>(ix->desc.data() + (t - 1) * MTXDESCLEN);
}

void mtxtagcurrent(MTXINDEX* ix, int t) {
  ix->curtag = t;
  ix->pos.rec = 0;
  ix->curdesc = t > 0 ? mtxdesc(ix, t) : nullptr;
  ix->keylen = t > 0 ? ix->curdesc->keylen : 0;
  if (t > 0) keyexprtagset(&ix->keys, t, ix->keylen, ix->curdesc->descending == 1, ix->curdesc->numeric == 1);
}

int mtxtagreload(MTXINDEX* ix, int t) {
  MTXTAGDESC* d = mtxdesc(ix, t);
  if (d->root != 0 || ix->exclusive) return 0;
  uint8_t block[MTXBLOCKLEN];
  if (pfpread(ix->handle, block, MTXBLOCKLEN, mtxblockoffset(t)) != MTXBLOCKLEN) return mtxfail(ix, MSG_INDEXREAD);
  std::memcpy(d, block, 12);
  mtxtagchecked(ix, t, block);
  return 0;
}

int32_t mtxrootaddr(MTXINDEX* ix) {
  if (!ix->curdesc || mtxtagreload(ix, ix->curtag)) return 0;
  return ix->curdesc->root;
}

const char* mtxexprload(MTXINDEX* ix, int t) {
  char* slot = reinterpret_cast<char*>(ix->desc.data()) + ix->hdr.tagcount * MTXDESCLEN;
  if (ix->slottag != t) {
    ix->slottag = 0;
    if (pfpread(ix->handle, slot, MTXSLOTLEN - 1, mtxblockoffset(t) + MTXDESCLEN) != MTXSLOTLEN - 1) {
      mtxfail(ix, MSG_INDEXREAD);
      return nullptr;
    }
    slot[MTXSLOTLEN - 1] = 0;
    ix->slottag = t;
  }
  return slot;
}

int mtxdescwrite(MTXINDEX* ix, int t, int offset, int n) {
  if (ix->cache.writeback && offset + n <= 12) {   // the heads go out at the flush
    ix->descdirty |= uint64_t(1) << (t - 1);
    if (offset == 0) ix->rootmoved |= uint64_t(1) << (t - 1);
    return 0;
  }
  if (t == ix->curtag)
    if (int err = mtxtouch(ix)) return err;
  const uint8_t* from = ix->desc.data() + (t - 1) * MTXDESCLEN + offset;
  if (pfpwrite(ix->handle, from, size_t(n), mtxblockoffset(t) + offset) != n) return writefail(ix);
  return 0;
}

namespace {

int nodeload(MTXINDEX* ix, int32_t owner, int32_t address) {
  ix->lasterr = 0;
  if (address != 0 && address == ix->bufaddr) return 0;
  // Cached nodes are trusted only after the tag block was checked in this lock period.
  if (!ix->exclusive && ix->curdesc && ix->curdesc->root == 0)
    if (int err = mtxtagreload(ix, ix->curtag)) return err;
  if (address != ix->heldroot && mtxcacheget(ix, address)) {
    ix->remembered = 0;
    ix->bufaddr = address;
    int err = fromcache(ix, owner, address);
    if (err) ix->bufaddr = 0;
    return err;
  }
  if (ix->remembered) {
    bool same = ix->remembered == address && headersame(ix, address, ix->buf.data());
    ix->remembered = 0;
    if (same) {
      ix->bufaddr = address;
      return 0;
    }
  }
  ix->bufaddr = address;
  int err = 0;
  if (absaddr(address) < firstnode(ix) || absaddr(address) > INT32_MAX) {
    err = failas(ix, MSG_BADINDEX, owner == -1);
  } else if (address == ix->heldroot) {
    std::memcpy(ix->buf.data(), ix->held.data(), ix->heldlen);
  } else if (address == ix->rememberedheld && headersame(ix, address, ix->held.data())) {
    ix->heldroot = address;
    ix->rememberedheld = 0;
    std::memcpy(ix->buf.data(), ix->held.data(), ix->heldlen);
    mtxcacheput(ix, address, ix->held.data(), ix->heldlen, false);   // checked against the file
  } else {
    err = readfile(ix, owner, address);
  }
  if (err) ix->bufaddr = 0;
  return err;
}

}  // namespace

// Whichever copy the node comes from, its owner must be the node that links to it: a link back
// into the tree is refused.
int mtxnoderead(MTXINDEX* ix, int32_t owner, int32_t address) {
  int err = nodeload(ix, owner, address);
  if (err || owner <= 0 || mtxnodeowner(ix->buf.data()) == owner) return err;
  ix->bufaddr = 0;
  return mtxfail(ix, MSG_BADINDEX);
}

int mtxnodewrite(MTXINDEX* ix, int32_t address) {
  ix->lasterr = 0;
  if (int err = mtxtouch(ix)) return err;
  ix->bufaddr = address;
  ix->remembered = 0;
  uint8_t* b = ix->buf.data();
  uint16_t counter;
  std::memcpy(&counter, b + 6, 2);
  counter = uint16_t(counter + 1);
  std::memcpy(b + 6, &counter, 2);
  bool leaf = address < 0, extend = address == ix->extendaddr;
  uint32_t used = uint32_t(mtxnodeused(ix, b, leaf)), len = used;
  if (ix->cache.writeback && (ix->heldstate == HELDNORMAL || address != ix->heldroot)) {
    bool fresh = extend || address == ix->freshaddr;
    if (address == ix->heldroot || (ix->curdesc && address == ix->curdesc->root))
      if (int err = holdbuffer(ix, address, used)) return err;
    if (mtxcacheput(ix, address, b, used, true, fresh, extend)) {
      if (extend) ix->extendaddr = 0;
      if (fresh) ix->freshaddr = 0;
      return 0;
    }
  }
  if (extend) {   // first write at the end of the file: the whole node
    len = uint32_t(mtxnodesize(ix, leaf));
    std::memset(b + used, 0, len - used);
    ix->extendaddr = 0;
  }
  if (!extend && address == ix->heldroot && ix->heldstate != HELDNORMAL) {
    std::memcpy(ix->held.data(), b, used);
    ix->heldlen = used;
    ix->heldstate = HELDCHANGED;
    mtxcacheput(ix, address, b, used, false);
    return 0;
  }
  if (address == ix->heldroot || (ix->curdesc && address == ix->curdesc->root))
    if (int err = holdbuffer(ix, address, used)) return err;
  if (pfpwrite(ix->handle, b, len, absaddr(address)) != int64_t(len)) {
    mtxcachedrop(ix, address);
    return writefail(ix);
  }
  mtxcacheput(ix, address, b, used, false);
  return 0;
}

int32_t mtxnodealloc(MTXINDEX* ix, bool leaf) {
  ix->lasterr = 0;
  MTXTAGDESC* d = ix->curdesc;
  int32_t head = mtxtagreload(ix, ix->curtag) ? 0 : (leaf ? int32_t(d->freeleaf) : int32_t(d->freebranch));
  ix->lasterr = 0;
  if (head == 0) {
    int64_t len = ix->cache.writeback && ix->fileend > 0 ? ix->fileend : pfsize(ix->handle);
    if (len < 0) return mtxfail(ix, MSG_INDEXREAD), 0;
    if (len + mtxnodesize(ix, leaf) > INT32_MAX) return writefail(ix), 0;   // beyond addressing
    if (ix->cache.writeback) ix->fileend = len + mtxnodesize(ix, leaf);   // the node is written later
    ix->extendaddr = int32_t(leaf ? -len : len);
    return ix->extendaddr;
  }
  if (absaddr(head) < firstnode(ix) || (leaf ? head > 0 : head < 0)) return mtxfail(ix, MSG_BADINDEX), 0;
  uint8_t cell[5];
  if (pfpread(ix->handle, cell, 5, absaddr(head)) != 5) return mtxfail(ix, MSG_INDEXREAD), 0;
  int32_t next = mtxget32(cell);
  if (cell[4] != (leaf ? 3 : 2) || (leaf ? next > 0 : next < 0)) return mtxfail(ix, MSG_BADINDEX), 0;
  if (absaddr(next) < firstnode(ix)) next = 0;
  if (leaf)
    d->freeleaf = next;
  else
    d->freebranch = next;
  if (mtxdescwrite(ix, ix->curtag, 4, 8)) return 0;
  ix->freshaddr = head;
  return head;
}

int mtxnodefree(MTXINDEX* ix, int32_t address) {
  ix->lasterr = 0;
  MTXTAGDESC* d = ix->curdesc;
  bool leaf = address < 0;
  int32_t next = mtxtagreload(ix, ix->curtag) ? 0 : (leaf ? int32_t(d->freeleaf) : int32_t(d->freebranch));
  ix->lasterr = 0;
  if (address == 0 || (leaf ? next > 0 : next < 0)) return mtxfail(ix, MSG_BADINDEX);
  uint8_t cell[5];
  mtxput32(cell, next);
  cell[4] = leaf ? 3 : 2;
  if (int err = mtxtouch(ix)) return err;
  mtxcachedrop(ix, address);
  if (address == ix->bufaddr) ix->bufaddr = 0;
  if (address == ix->heldroot) ix->heldroot = 0;   // the node leaves the tree: nothing to keep
  if (address == ix->rememberedheld) ix->rememberedheld = 0;
  if (pfpwrite(ix->handle, cell, 5, absaddr(address)) != 5) return writefail(ix);
  if (leaf)
    d->freeleaf = address;
  else
    d->freebranch = address;
  return mtxdescwrite(ix, ix->curtag, 4, 8);
}

int mtxownerset(MTXINDEX* ix, int32_t node, int32_t owner) {
  ix->lasterr = 0;
  if (int err = mtxtouch(ix)) return err;
  uint8_t bytes[4];
  mtxput32(bytes, owner);
  if (node == ix->bufaddr) std::memcpy(ix->buf.data(), bytes, 4);
  if (heldpatch(ix, node, bytes, 4)) return 0;
  if (pfpwrite(ix->handle, bytes, 4, absaddr(node)) != 4) return writefail(ix);
  return 0;
}

int mtxheldwrite(MTXINDEX* ix) {
  if (ix->heldstate != HELDCHANGED || !ix->heldroot) return 0;
  ix->heldstate = HELDBUILD;
  if (pfpwrite(ix->handle, ix->held.data(), ix->heldlen, absaddr(ix->heldroot)) != int64_t(ix->heldlen))
    return writefail(ix);
  return 0;
}

void mtxhelddrop(MTXINDEX* ix) {
  mtxheldwrite(ix);
  if (ix->heldroot) ix->rememberedheld = ix->heldroot;
  ix->heldroot = 0;
}

void mtxbuildbegin(MTXINDEX* ix) { ix->heldstate = HELDBUILD; }

int mtxbuildend(MTXINDEX* ix) {
  int err = mtxheldwrite(ix);
  ix->heldstate = HELDNORMAL;
  return err;
}

void mtxforget(MTXINDEX* ix) {
  ix->touched = 0;
  ix->remembered = ix->bufaddr;
  ix->bufaddr = 0;
  for (int t = 1; t <= ix->hdr.tagcount; t++) mtxdesc(ix, t)->root = 0;
  mtxhelddrop(ix);
}
