// MTX B-tree of the current tag: finding a record's entry, inserting a key (splits grow the
// tree at the root) and deleting one (no merging; empty leaves are dropped only beside the
// entry being deleted, and a branch left without entries collapses into its child).
//
// Every operation works through the one node buffer of the store; a node is read again after
// a deeper call has used the buffer. The search key (record, key, child) is the pending entry.
#include <charconv>
#include <cstring>

#include "langcore/msgno.h"
#include "core/report.h"
#include "mtxindex/mtxindex.h"

namespace {

bool equalentry(MTXINDEX* ix, bool leaf, int i) {
  return i >= 1 && keyexprcmp(&ix->keys, mtxentry(ix, ix->buf.data(), leaf, i)) == 0;
}

// A record without an entry: message 150 with the record number, 7 wide.
int missing(MTXINDEX* ix, uint32_t record) {
  char num[12];
  auto res = std::to_chars(num, num + sizeof num, record);
  int n = int(res.ptr - num);
  char text[16];
  int pad = n < 7 ? 7 - n : 0;
  std::memset(text, ' ', size_t(pad));
  std::memcpy(text + pad, num, size_t(n));
  text[pad + n] = 0;
  errorreport(MSG_BADINDEX, text);
  return ix->lasterr = MSG_BADINDEX;
}

int insertdown(MTXINDEX* ix, int32_t owner, int32_t node, int depth) {
  if (depth > MTXMAXDEPTH) return mtxfail(ix, MSG_BADINDEX);
  if (node > 0) {
    int c = mtxnodesearch(ix, owner, node);
    if (!c) return ix->lasterr;
    if (equalentry(ix, false, c - 1)) return mtxfail(ix, MSG_BADINDEX);   // already a separator here
    int r = insertdown(ix, node, mtxchild(ix, ix->buf.data(), c - 1), depth + 1);
    if (r != -1) return r;
  }
  return mtxnodeinsert(ix, owner, node);
}

// The root split: a new branch root over the old root and the pending entry's right node.
int growroot(MTXINDEX* ix, int32_t oldroot) {
  uint8_t* b = ix->buf.data();
  int k = ix->keylen;
  ix->bufaddr = 0;
  std::memset(b, 0, 12);
  mtxput32(b, mtxblockoffset(ix->curtag));
  b[5] = 1;
  mtxput32(b + 8, oldroot);
  std::memcpy(b + 12, keyexprsearch(&ix->keys), size_t(k + 8));
  int32_t right = mtxget32(b + 16 + k);
  int32_t root = mtxnodealloc(ix, false);
  if (!root) return ix->lasterr;
  int32_t was = ix->curdesc->root;
  ix->curdesc->root = root;
  int err = mtxnodewrite(ix, root);
  if (!err) err = mtxdescwrite(ix, ix->curtag, 0, 4);
  if (err) {
    ix->curdesc->root = was;
    return err;
  }
  if (int err = mtxshrinkflush(ix)) return err;
  if (int err = mtxownerset(ix, oldroot, root)) return err;
  return mtxownerset(ix, right, root);
}

// The record at the remembered position, or anywhere in that node; false when the node
// cannot be read (it may have left the tree) or does not hold it.
bool findinnode(MTXINDEX* ix, uint32_t record) {
  if (mtxnoderead(ix, -1, ix->pos.node)) return false;
  uint8_t* b = ix->buf.data();
  bool leaf = ix->pos.node < 0;
  int n = mtxnodecount(b);
  if (ix->pos.idx >= 1 && ix->pos.idx <= n && uint32_t(mtxget32(mtxentry(ix, b, leaf, ix->pos.idx))) == record)
    return true;
  for (int i = 1; i <= n; i++)
    if (uint32_t(mtxget32(mtxentry(ix, b, leaf, i))) == record) {
      ix->pos.idx = i;
      return true;
    }
  return false;
}

// Entry i of the leaf in the buffer leaves it.
int leafremove(MTXINDEX* ix, int32_t leaf, int i) {
  uint8_t* b = ix->buf.data();
  int es = mtxentrysize(ix, true), n = mtxnodecount(b);
  uint8_t* at = mtxentry(ix, b, true, i);
  std::memmove(at, at + es, size_t(n - i) * size_t(es));
  b[5] = uint8_t(n - 1);
  return mtxnodewrite(ix, leaf);
}

// Branch x gives way to its child c; f, an empty leaf under x, is freed.
int collapse(MTXINDEX* ix, int32_t x, int32_t xowner, int32_t c, int32_t f) {
  if (int err = mtxownerset(ix, c, xowner)) return err;
  if (x == mtxrootaddr(ix)) {
    ix->curdesc->root = c;
    if (int err = mtxdescwrite(ix, ix->curtag, 0, 4)) return err;
  } else {
    if (xowner <= 0) return mtxfail(ix, MSG_BADINDEX);
    if (mtxnoderead(ix, 0, xowner)) return ix->lasterr;
    uint8_t* b = ix->buf.data();
    int i = 0, n = mtxnodecount(b);
    while (i <= n && mtxchild(ix, b, i) != x) i++;
    if (i > n) return mtxfail(ix, MSG_BADINDEX);
    mtxput32(mtxchildptr(ix, b, i), c);
    if (int err = mtxnodewrite(ix, xowner)) return err;
  }
  if (int err = mtxnodefree(ix, x)) return err;
  return mtxnodefree(ix, f);
}

// Copies the last entry of the node in the buffer (record and key) into the search key.
void takelast(MTXINDEX* ix, bool leaf) {
  uint8_t* b = ix->buf.data();
  std::memcpy(keyexprsearch(&ix->keys), mtxentry(ix, b, leaf, mtxnodecount(b)), size_t(4 + ix->keylen));
}

// Deletes entry d of branch node bnode (in the buffer): its predecessor takes its place, or,
// when its left subtree is one empty leaf, the entry goes with that leaf. The predecessor is
// written into its new place before it leaves the old one: a cut leaves it twice, never nowhere.
int branchremove(MTXINDEX* ix, int32_t bnode, int d) {
  uint8_t* b = ix->buf.data();
  int k = ix->keylen;
  int32_t bowner = mtxnodeowner(b);
  int32_t parent = bnode, parentowner = bowner, node = mtxchild(ix, b, d - 1);
  for (int depth = 0;; depth++) {   // to the greatest entry of the left subtree
    if (depth > MTXMAXDEPTH) return mtxfail(ix, MSG_BADINDEX);
    if (mtxnoderead(ix, parent, node)) return ix->lasterr;
    if (node < 0) break;
    parentowner = parent;
    parent = node;
    node = mtxchild(ix, b, mtxnodecount(b));
  }
  bool inleaf = mtxnodecount(b) > 0;   // else the last entry of the branch above the empty leaf
  if (!inleaf && parent == bnode) {   // the left subtree is this one empty leaf
    if (mtxnoderead(ix, bowner, bnode)) return ix->lasterr;
    int n = mtxnodecount(b);
    if (n == 1) return collapse(ix, bnode, bowner, mtxchild(ix, b, 1), node);
    uint8_t* at = mtxchildptr(ix, b, d - 1);
    uint8_t* end = b + 12 + n * (k + 8);
    std::memmove(at, at + k + 8, size_t(end - (at + k + 8)));
    b[5] = uint8_t(n - 1);
    if (int err = mtxnodewrite(ix, bnode)) return err;
    return mtxnodefree(ix, node);
  }
  if (!inleaf) {
    if (mtxnoderead(ix, parentowner, parent)) return ix->lasterr;
    if (mtxnodecount(b) == 0) return mtxfail(ix, MSG_BADINDEX);
  }
  takelast(ix, inleaf);
  if (mtxnoderead(ix, bowner, bnode)) return ix->lasterr;
  if (d > mtxnodecount(b)) return mtxfail(ix, MSG_BADINDEX);
  std::memcpy(mtxentry(ix, b, false, d), keyexprsearch(&ix->keys), size_t(4 + k));
  if (int err = mtxnodewrite(ix, bnode)) return err;
  if (inleaf) {
    if (mtxnoderead(ix, parent, node)) return ix->lasterr;
    return leafremove(ix, node, mtxnodecount(b));
  }
  if (mtxnoderead(ix, parentowner, parent)) return ix->lasterr;
  int n = mtxnodecount(b);
  if (n == 1) return collapse(ix, parent, parentowner, mtxchild(ix, b, 0), node);
  b[5] = uint8_t(n - 1);   // drops the last entry with its child, the empty leaf
  if (int err = mtxnodewrite(ix, parent)) return err;
  return mtxnodefree(ix, node);
}

// The entry of (key, record) from the root into ix->pos: 0, or 150.
int locateentry(MTXINDEX* ix, const uint8_t* key, uint32_t record) {
  keyexprsetkey(&ix->keys, key, record, KEYCMPREC);
  int32_t owner = mtxblockoffset(ix->curtag), node = mtxrootaddr(ix);
  if (!node) return ix->lasterr ? ix->lasterr : mtxfail(ix, MSG_BADINDEX);
  for (int depth = 0; depth <= MTXMAXDEPTH; depth++) {
    int c = mtxnodesearch(ix, owner, node);
    if (!c) return ix->lasterr;
    if (equalentry(ix, node < 0, c - 1)) {
      ix->pos = {node, c - 1, record};
      return 0;
    }
    if (node < 0) break;
    owner = node;
    node = mtxchild(ix, ix->buf.data(), c - 1);
  }
  ix->pos.rec = 0;
  return node < 0 ? missing(ix, record) : mtxfail(ix, MSG_BADINDEX);
}

// The entry at ix->pos leaves the tree.
int removeat(MTXINDEX* ix) {
  int32_t node = ix->pos.node;
  int d = ix->pos.idx;
  ix->pos.rec = 0;   // the entry is going; the node may leave the tree
  if (node < 0) return leafremove(ix, node, d);
  return branchremove(ix, node, d);
}

}  // namespace

int mtxnodesearch(MTXINDEX* ix, int32_t owner, int32_t node) {
  if (mtxnoderead(ix, owner, node)) return 0;
  uint8_t* b = ix->buf.data();
  bool leaf = node < 0;
  int lo = 1, hi = mtxnodecount(b) + 1;
  while (lo < hi) {   // the first entry above the search key
    int mid = (lo + hi) / 2;
    if (keyexprcmp(&ix->keys, mtxentry(ix, b, leaf, mid)) < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

int mtxnodeinsert(MTXINDEX* ix, int32_t owner, int32_t node) {
  int c = mtxnodesearch(ix, owner, node);
  if (!c) return ix->lasterr;
  bool leaf = node < 0;
  if (equalentry(ix, leaf, c - 1)) return mtxfail(ix, MSG_BADINDEX);
  uint8_t* b = ix->buf.data();
  int es = mtxentrysize(ix, leaf), n = mtxnodecount(b);
  uint8_t* at = mtxentry(ix, b, leaf, c);
  std::memmove(at + es, at, size_t(n - c + 1) * size_t(es));
  std::memcpy(at, keyexprsearch(&ix->keys), size_t(es));   // a branch entry brings its child
  b[5] = uint8_t(n + 1);
  if (n + 1 <= ix->hdr.capacity) return mtxnodewrite(ix, node);
  int err = mtxnodesplit(ix, node);
  return err ? err : -1;
}

int mtxnodesplit(MTXINDEX* ix, int32_t node) {
  uint8_t* b = ix->buf.data();
  bool leaf = node < 0;
  int k = ix->keylen, es = mtxentrysize(ix, leaf);
  int h = (ix->hdr.capacity + 1) / 2, rest = ix->hdr.capacity - h;
  MTXSHRINK sh;
  sh.node = node;
  b[5] = uint8_t(h);
  sh.bytes.assign(b, b + mtxnodeused(ix, b, leaf));   // written once the parent has the new node
  ix->bufaddr = 0;   // the buffer becomes the new right node
  uint8_t* mid = mtxentry(ix, b, leaf, h + 1);
  uint8_t* s = keyexprsearch(&ix->keys);
  std::memcpy(s, mid, size_t(4 + k));
  if (leaf)
    std::memmove(b + 8, mid + es, size_t(rest) * size_t(es));
  else
    std::memmove(b + 8, mid + 4 + k, 4 + size_t(rest) * size_t(es));
  b[5] = uint8_t(rest);
  int32_t right = mtxnodealloc(ix, leaf);
  if (!right) return ix->lasterr;
  if (int err = mtxnodewrite(ix, right)) return err;
  sh.right = right;
  ix->shrinks.push_back(std::move(sh));
  mtxput32(s + 4 + k, right);
  return 0;
}

// Top down: a split node's new right sibling hangs from its parent only once the parent's own
// shrunk form is on disk, so a node shrinks only after the node above it.
int mtxshrinkflush(MTXINDEX* ix) {
  std::vector<MTXSHRINK> list;
  list.swap(ix->shrinks);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    MTXSHRINK& sh = *it;
    std::memcpy(ix->buf.data(), sh.bytes.data(), sh.bytes.size());
    ix->bufaddr = 0;
    if (int err = mtxnodewrite(ix, sh.node)) return err;
    if (sh.node > 0) {   // the moved children now hang under the right node
      if (mtxnoderead(ix, 0, sh.right)) return ix->lasterr;
      std::vector<int32_t> kids;
      for (int i = 0; i <= mtxnodecount(ix->buf.data()); i++) kids.push_back(mtxchild(ix, ix->buf.data(), i));
      for (int32_t c : kids) {
        if (int err = mtxownerset(ix, c, sh.right)) return err;
        for (MTXSHRINK& below : list)   // a moved child still to shrink keeps its new owner
          if (below.node == c) mtxput32(below.bytes.data(), sh.right);
      }
    }
  }
  return 0;
}

int mtxkeyadd(MTXINDEX* ix, uint32_t record) {
  ix->lasterr = 0;
  if (!ix->curdesc) return mtxfail(ix, MSG_NOORDER);
  const uint8_t* key = keyexprbuild(&ix->keys, record);
  if (!key) return ix->lasterr = ix->keys.lasterr;
  if (ix->updatelock)
    if (int err = ix->updatelock(ix)) return ix->lasterr = err;
  keyexprsetkey(&ix->keys, key, record, KEYCMPREC);
  int32_t root = mtxrootaddr(ix);
  if (!root) return ix->lasterr ? ix->lasterr : mtxfail(ix, MSG_BADINDEX);
  ix->shrinks.clear();
  int r = insertdown(ix, mtxblockoffset(ix->curtag), root, 0);
  if (r == -1) r = growroot(ix, root);
  if (r == 0) r = mtxshrinkflush(ix);
  ix->shrinks.clear();   // after a failure the old nodes keep every entry
  return r;
}

int mtxkeylocate(MTXINDEX* ix, uint32_t record) {
  ix->lasterr = 0;
  if (!ix->curdesc) return mtxfail(ix, MSG_NOORDER);
  if (record && ix->pos.rec == record && findinnode(ix, record)) return 0;
  ix->lasterr = 0;
  const uint8_t* key = keyexprbuild(&ix->keys, record);
  if (!key) return ix->lasterr = ix->keys.lasterr;
  return locateentry(ix, key, record);
}

int mtxkeydel(MTXINDEX* ix, uint32_t record) {
  ix->lasterr = 0;
  if (!ix->curdesc) return mtxfail(ix, MSG_NOORDER);
  if (ix->updatelock)
    if (int err = ix->updatelock(ix)) return ix->lasterr = err;
  if (int err = mtxkeylocate(ix, record)) return err;
  return removeat(ix);
}

int mtxentrydel(MTXINDEX* ix, uint32_t record, const uint8_t* key) {
  ix->lasterr = 0;
  if (!ix->curdesc) return mtxfail(ix, MSG_NOORDER);
  if (ix->updatelock)
    if (int err = ix->updatelock(ix)) return ix->lasterr = err;
  if (int err = locateentry(ix, key, record)) return err;
  return removeat(ix);
}
