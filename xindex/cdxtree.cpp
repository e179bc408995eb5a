// CDX B-tree changes: inserting and removing entries, splitting full nodes, merging thin
// ones, keeping the interior keys (each the highest entry of its child) and the neighbour
// links right, growing and shrinking the root.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "xindex/cdxint.h"

namespace {

void setentry(CDXNODE* p, uint32_t j, const CDXNODE* child) {
  uint32_t last = child->count() - 1;
  memcpy(p->key(j), child->key(last), p->keylen);
  p->recs[j] = child->recs[last];
}

// A sized leaf's key bytes follow a change at entry i: only the entries from i to last store
// other bytes (entry i and the one after it).
void storedout(CDXNODE* n, uint32_t i, uint32_t last) {
  for (uint32_t j = i; j < n->count() && j <= last; j++) n->keybytes -= cdxleafstored(*n, j);
}
void storedin(CDXNODE* n, uint32_t i, uint32_t last) {
  for (uint32_t j = i; j < n->count() && j <= last; j++) {
    cdxleafcount(*n, j);
    n->keybytes += cdxleafstored(*n, j);
  }
}

void insertentry(CDXNODE* n, uint32_t i, const uint8_t* key, uint32_t rec, uint32_t kid) {
  const bool sized = n->leaf() && n->sized;
  if (sized) storedout(n, i, i);
  n->keys.insert(n->keys.begin() + size_t(i) * n->keylen, key, key + n->keylen);
  n->recs.insert(n->recs.begin() + i, rec);
  if (!n->leaf()) n->kids.insert(n->kids.begin() + i, kid);
  if (!sized) return;
  n->dups.insert(n->dups.begin() + i, 0);
  n->trails.insert(n->trails.begin() + i, 0);
  storedin(n, i, i + 1);
  n->maxrec = std::max(n->maxrec, rec);
}

void eraseentry(CDXNODE* n, uint32_t i) {
  const bool sized = n->leaf() && n->sized;
  if (sized) storedout(n, i, i + 1);
  uint32_t rec = n->recs[i];
  auto k = n->keys.begin() + size_t(i) * n->keylen;
  n->keys.erase(k, k + n->keylen);
  n->recs.erase(n->recs.begin() + i);
  if (!n->leaf()) n->kids.erase(n->kids.begin() + i);
  if (!sized) return;
  n->dups.erase(n->dups.begin() + i);
  n->trails.erase(n->trails.begin() + i);
  storedin(n, i, i);
  if (rec == n->maxrec)
    n->maxrec = n->count() ? *std::max_element(n->recs.begin(), n->recs.end()) : 0;
}

// Moves entries [from, end) of a to the end of b; leaves keep their counts (the first entry
// moved counted again after b's last).
void moveentries(CDXNODE* a, uint32_t from, CDXNODE* b) {
  uint32_t at = b->count();
  b->keys.insert(b->keys.end(), a->keys.begin() + size_t(from) * a->keylen, a->keys.end());
  b->recs.insert(b->recs.end(), a->recs.begin() + from, a->recs.end());
  if (!a->leaf()) b->kids.insert(b->kids.end(), a->kids.begin() + from, a->kids.end());
  a->keys.resize(size_t(from) * a->keylen);
  a->recs.resize(from);
  if (!a->leaf()) {
    a->kids.resize(from);
    return;
  }
  if (at == 0 && !b->sized) b->dups.clear(), b->trails.clear(), b->sized = true;
  if (!a->sized || !b->sized) {
    a->sized = b->sized = false;
    return;
  }
  b->dups.insert(b->dups.end(), a->dups.begin() + from, a->dups.end());
  b->trails.insert(b->trails.end(), a->trails.begin() + from, a->trails.end());
  a->dups.resize(from);
  a->trails.resize(from);
  if (at < b->count()) cdxleafcount(*b, at);
  cdxleafsum(*a);
  cdxleafsum(*b);
}

// Levels above the leaves of the nodes on a path (the write order of a change needs them).
void markheights(std::vector<CDXLEVEL>& path) {
  for (size_t d = 0; d < path.size(); d++) path[d].node->height = int(path.size() - 1 - d);
}

bool overfull(CDXNODE* n) {
  return n->leaf() ? cdxleafbytes(*n) > CDX_LEAFROOM : n->count() > cdxnodecap(n->keylen);
}

bool thin(CDXNODE* n) {
  return n->leaf() ? cdxleafbytes(*n) < CDX_LEAFROOM / 2 : n->count() < cdxnodecap(n->keylen) / 2;
}

// After the last entry of the node at level d changed, the entries above it follow.
void fixup(CDXFILE* f, std::vector<CDXLEVEL>& path, size_t d) {
  for (; d > 0; d--) {
    CDXNODE* child = path[d].node;
    CDXLEVEL& up = path[d - 1];
    if (child->count() == 0) return;
    setentry(up.node, up.i, child);
    cdxnodechanged(f, up.node);
    if (up.i + 1 != up.node->count()) return;
  }
}

// The sizes of a leaf's two halves at every split point k, from the counts it keeps: the
// stored bytes before k and from k on (the entry at k stores its whole key there), and the
// highest record on each side.
struct HALVES {
  const CDXNODE* n;
  std::vector<uint32_t> before, lowmax, highmax;   // per k

  explicit HALVES(CDXNODE* node) : n(node) {
    cdxleafbytes(*node);
    uint32_t count = n->count();
    before.assign(count + 1, 0);
    lowmax.assign(count + 1, 0);
    highmax.assign(count + 1, 0);
    for (uint32_t i = 0; i < count; i++) {
      before[i + 1] = before[i] + cdxleafstored(*n, i);
      lowmax[i + 1] = std::max(lowmax[i], n->recs[i]);
    }
    for (uint32_t i = count; i-- > 0;) highmax[i] = std::max(highmax[i + 1], n->recs[i]);
  }
  uint32_t left(uint32_t k) const { return k * cdxentrybytes(lowmax[k], n->keylen) + before[k]; }
  uint32_t right(uint32_t k) const {
    uint32_t count = n->count(), whole = n->keylen - n->trails[k];
    return (count - k) * cdxentrybytes(highmax[k], n->keylen) + whole + before[count] - before[k + 1];
  }
};

// The leaf split point that evens out the two halves, both fitting.
uint32_t leafsplit(CDXNODE* n) {
  HALVES h(n);
  uint32_t count = n->count(), lo = 1, hi = count - 1;
  while (lo < hi) {   // the first k whose left half outweighs the right
    uint32_t k = (lo + hi) / 2;
    if (h.left(k) >= h.right(k)) hi = k;
    else lo = k + 1;
  }
  uint32_t best = lo, bestsize = UINT32_MAX;
  for (uint32_t k = lo > 1 ? lo - 1 : 1; k <= lo && k < count; k++) {
    uint32_t big = std::max(h.left(k), h.right(k));
    if (big < bestsize) bestsize = big, best = k;
  }
  return best;
}

int link(CDXTAG* t, uint32_t off, bool leftside, uint32_t to) {
  if (off == CDX_NONE) return 0;
  CDXNODE* n = cdxnodeget(t, off);
  if (!n) return XIE_BADFILE;
  (leftside ? n->left : n->right) = to;
  cdxnodechanged(t->file, n);
  return 0;
}

int split(CDXTAG* t, std::vector<CDXLEVEL>& path, size_t d) {
  CDXFILE* f = t->file;
  CDXNODE* n = path[d].node;
  uint32_t k = n->leaf() ? leafsplit(n) : n->count() / 2;
  CDXNODE* r = cdxnodenew(t, uint16_t(n->attr & ~CDX_ROOT));
  if (!r) return XIE_BADFILE;
  r->height = n->height;
  moveentries(n, k, r);
  r->left = n->off;
  r->right = n->right;
  if (int rc = link(t, n->right, true, r->off)) return rc;
  n->right = r->off;
  cdxnodechanged(f, n);
  if (d == 0) {   // a new root above the two halves
    CDXNODE* root = cdxnodenew(t, CDX_ROOT);
    if (!root) return XIE_BADFILE;
    root->height = n->height + 1;
    n->attr &= uint16_t(~CDX_ROOT);
    insertentry(root, 0, n->key(n->count() - 1), n->recs.back(), n->off);
    insertentry(root, 1, r->key(r->count() - 1), r->recs.back(), r->off);
    t->root = root->off;
    f->rootmoved.push_back(t);
    return 0;
  }
  CDXLEVEL& up = path[d - 1];
  setentry(up.node, up.i, n);
  insertentry(up.node, up.i + 1, r->key(r->count() - 1), r->recs.back(), r->off);
  cdxnodechanged(f, up.node);
  return overfull(up.node) ? split(t, path, d - 1) : 0;
}

// Splits the overfull leaf at the end of the path until every piece fits: a key that widens
// every entry of a full leaf can leave one half still too big.
int splitleaf(CDXTAG* t, std::vector<CDXLEVEL>& path) {
  std::vector<uint32_t> todo{path.back().node->off};
  bool fresh = true;   // the path leads to the first node; later ones are found again
  while (!todo.empty()) {
    CDXNODE* n = cdxnodeget(t, todo.back());
    if (!n) return XIE_BADFILE;
    if (!overfull(n)) {
      todo.pop_back();
      continue;
    }
    if (!fresh) {
      int rc = CDXNAV::descend(t, n->key(n->count() - 1), n->keylen, n->recs.back(), XIF_LOWER, path);
      if (rc) return rc;
      if (path.back().node != n) return cdxdamaged(t->file, "leaf not found again");
      markheights(path);
    }
    fresh = false;
    if (int rc = split(t, path, path.size() - 1)) return rc;
    todo.push_back(n->right);
  }
  return 0;
}

int unlinknode(CDXTAG* t, CDXNODE* n) {
  if (int rc = link(t, n->left, false, n->right)) return rc;
  if (int rc = link(t, n->right, true, n->left)) return rc;
  cdxnoderelease(t->file, n);
  return 0;
}

int rebalance(CDXTAG* t, std::vector<CDXLEVEL>& path, size_t d);

// The node at level d (not the root) became empty: it leaves the tree.
int dropnode(CDXTAG* t, std::vector<CDXLEVEL>& path, size_t d) {
  CDXFILE* f = t->file;
  if (int rc = unlinknode(t, path[d].node)) return rc;
  CDXLEVEL& up = path[d - 1];
  eraseentry(up.node, up.i);
  cdxnodechanged(f, up.node);
  if (up.node->count() == 0) {
    if (d - 1 > 0) return dropnode(t, path, d - 1);
    up.node->attr = CDX_ROOT | CDX_LEAF;   // the tree is empty
    return 0;
  }
  if (up.i == up.node->count()) {
    up.i--;
    fixup(f, path, d - 1);
  }
  return rebalance(t, path, d - 1);
}

// A thin node at level d merges with a neighbour under the same parent when both fit in one.
int rebalance(CDXTAG* t, std::vector<CDXLEVEL>& path, size_t d) {
  CDXFILE* f = t->file;
  if (d == 0 || !thin(path[d].node)) return 0;
  CDXLEVEL& up = path[d - 1];
  CDXNODE* p = up.node;
  uint32_t li;
  if (up.i + 1 < p->count()) li = up.i;
  else if (up.i > 0) li = up.i - 1;
  else return 0;
  CDXNODE* a = cdxnodeget(t, p->kids[li]);
  CDXNODE* b = a ? cdxnodeget(t, p->kids[li + 1]) : nullptr;
  if (!a || !b) return XIE_BADFILE;
  if (a->leaf() != b->leaf() || a == b) return 0;
  a->height = b->height = path[d].node->height;
  uint32_t keep = a->count();
  moveentries(b, 0, a);
  if (overfull(a)) {   // does not fit: put them back
    moveentries(a, keep, b);
    return 0;
  }
  a->right = b->right;
  if (int rc = link(t, b->right, true, a->off)) return rc;
  cdxnoderelease(f, b);
  cdxnodechanged(f, a);
  setentry(p, li, a);
  eraseentry(p, li + 1);
  cdxnodechanged(f, p);
  up.i = li;
  if (li + 1 == p->count()) fixup(f, path, d - 1);
  return rebalance(t, path, d - 1);
}

// A root with one child gives way to it.
int shrinkroot(CDXTAG* t) {
  CDXFILE* f = t->file;
  for (int depth = 0; depth < CDX_MAXDEPTH; depth++) {
    CDXNODE* root = cdxnodeget(t, t->root);
    if (!root) return XIE_BADFILE;
    if (root->leaf() || root->count() != 1) return 0;
    CDXNODE* child = cdxnodeget(t, root->kids[0]);
    if (!child) return XIE_BADFILE;
    child->attr |= CDX_ROOT;
    child->height = root->height > 0 ? root->height - 1 : -1;
    child->left = child->right = CDX_NONE;
    cdxnodechanged(f, child);
    cdxnoderelease(f, root);
    t->root = child->off;
    f->rootmoved.push_back(t);
  }
  return cdxdamaged(f, "tree loops");
}

int finish(CDXFILE* f, int rc) {
  if (rc < 0) {
    cdxabandon(f);
    return rc;
  }
  int wrc = cdxcommit(f);
  return wrc ? wrc : rc;
}

int change(XTAG* x, uint32_t rec, const XKEY& k, bool add) {
  CDXTAG* t = cdxtag(x);
  CDXFILE* f = t->file;
  uint8_t key[CDX_MAXKEY];
  uint32_t len;
  int rc = cdxkeyform(t, k, key, &len);
  if (rc == 0) rc = cdxbeginchange(f);
  if (rc) return rc;
  try {
    std::vector<CDXLEVEL> path;
    bool unique = add && (t->options & CDX_UNIQUE);
    rc = CDXNAV::descend(t, key, len, unique ? 0 : rec, XIF_LOWER, path);
    if (rc) return finish(f, rc);
    f->growing = add;
    markheights(path);
    size_t d = path.size() - 1;
    CDXNODE* leaf = path[d].node;
    uint32_t i = path[d].i;
    bool same = i < leaf->count() && memcmp(leaf->key(i), key, len) == 0;
    if (add) {
      if (same && unique) return cdxunchanged(f), XI_UNIQUE;
      if (same && leaf->recs[i] == rec) return cdxunchanged(f), XI_EXISTS;
      insertentry(leaf, i, key, rec, 0);
      cdxnodechanged(f, leaf);
      if (i + 1 == leaf->count()) fixup(f, path, d);
      if (overfull(leaf)) rc = splitleaf(t, path);
      return finish(f, rc);
    }
    if (!same || leaf->recs[i] != rec) return cdxunchanged(f), XI_NOKEY;
    eraseentry(leaf, i);
    cdxnodechanged(f, leaf);
    if (leaf->count() == 0 && d > 0) {
      rc = dropnode(t, path, d);
    } else {
      if (i == leaf->count()) fixup(f, path, d);
      rc = rebalance(t, path, d);
    }
    if (rc == 0) rc = shrinkroot(t);
    return finish(f, rc);
  } catch (const std::bad_alloc&) {
    cdxabandon(f);
    return xierror(XIE_MEMORY, "Index key", t->name.c_str(), "out of memory");
  }
}

}  // namespace

int cdxinsert(XTAG* x, uint32_t rec, const XKEY& k) { return change(x, rec, k, true); }
int cdxremove(XTAG* x, uint32_t rec, const XKEY& k) { return change(x, rec, k, false); }
