// MDX tree changes: inserting and removing entries, splitting full nodes, dropping empty ones.
//
// An entry goes before the first entry that follows it in the tag's order, in that entry's
// leaf, so the key standing for a leaf in its parent (its last key) only changes when the
// entry goes at the very end (then the rightmost leaf, which no parent key names) or when a
// leaf's last entry is removed: the new last key is then copied up. A full node splits in
// two halves; the lower half goes to a new block placed before it, so the next leaf's link
// stays right. An emptied leaf is freed and leaves its parent; a root with one child gives
// way to that child. Nodes are not merged otherwise.
#include <algorithm>
#include <cstring>
#include <new>

#include "xindex/mdxint.h"

namespace {

// Copies key into the ancestors where the subtree ending at path level `level` is named.
void fixlast(MDXFILE* f, std::vector<MDXLEVEL>& path, size_t level, const uint8_t* key,
             uint16_t kl) {
  for (size_t j = level; j-- > 0;) {
    MDXLEVEL& l = path[j];
    if (l.i < l.node->n) {
      memcpy(l.node->key(l.i), key, kl);
      mdxnodechanged(f, l.node);
      return;
    }
  }
}

// Puts key and pointer at i (interior nodes: the old child i moves to i + 1).
void putentry(MDXNODE* n, uint32_t i, const uint8_t* key, uint32_t ptr) {
  n->keys.insert(n->keys.begin() + ptrdiff_t(i) * n->keylen, key, key + n->keylen);
  n->ptrs.insert(n->ptrs.begin() + i, ptr);
  n->n++;
}

void dropentry(MDXNODE* n, uint32_t key, uint32_t ptr) {
  n->keys.erase(n->keys.begin() + ptrdiff_t(key) * n->keylen,
                n->keys.begin() + ptrdiff_t(key + 1) * n->keylen);
  n->ptrs.erase(n->ptrs.begin() + ptr);
  n->n--;
}

// Splits the node at path level lev, and its ancestors as they fill.
int split(MDXTAG* t, std::vector<MDXLEVEL>& path, size_t lev) {
  MDXFILE* f = t->file;
  uint16_t kl = t->keylen;
  MDXNODE* l = path[lev].node;
  std::vector<uint8_t> sep(kl);
  while (l->n > t->maxkeys) {
    MDXNODE* low = mdxnodenew(t, l->leaf);
    if (!low) return XIE_BADFILE;
    uint32_t m = l->n / 2;
    low->keys.assign(l->keys.begin(), l->keys.begin() + ptrdiff_t(m) * kl);
    if (l->leaf) {
      low->ptrs.assign(l->ptrs.begin(), l->ptrs.begin() + m);
      low->n = m;
      memcpy(sep.data(), low->key(m - 1), kl);
      l->keys.erase(l->keys.begin(), l->keys.begin() + ptrdiff_t(m) * kl);
      l->ptrs.erase(l->ptrs.begin(), l->ptrs.begin() + m);
      l->n -= m;
      low->link = l->link;
      l->link = low->page;
    } else {   // key m moves up
      low->ptrs.assign(l->ptrs.begin(), l->ptrs.begin() + m + 1);
      low->n = m;
      memcpy(sep.data(), l->key(m), kl);
      l->keys.erase(l->keys.begin(), l->keys.begin() + ptrdiff_t(m + 1) * kl);
      l->ptrs.erase(l->ptrs.begin(), l->ptrs.begin() + m + 1);
      l->n -= m + 1;
    }
    mdxnodechanged(f, l);
    if (lev == 0) {   // a new root over the two halves
      MDXNODE* r = mdxnodenew(t, false);
      if (!r) return XIE_BADFILE;
      r->keys = sep;
      r->ptrs = {low->page, l->page};
      r->n = 1;
      t->root = r->page;
      return 0;
    }
    lev--;
    putentry(path[lev].node, path[lev].i, sep.data(), low->page);
    l = path[lev].node;
    mdxnodechanged(f, l);
  }
  return 0;
}

// Takes the emptied node at path level lev out of its parent (and emptied parents).
int detach(MDXTAG* t, std::vector<MDXLEVEL>& path, size_t lev) {
  MDXFILE* f = t->file;
  uint16_t kl = t->keylen;
  for (;;) {
    mdxnoderelease(t, path[lev].node);
    MDXLEVEL& p = path[lev - 1];
    MDXNODE* parent = p.node;
    if (parent->n == 0) {   // its only child went
      if (lev - 1 == 0) {   // the root: the tree is one empty leaf again
        parent->leaf = true;
        parent->keys.clear();
        parent->ptrs.clear();
        parent->link = 0;
        mdxnodechanged(f, parent);
        return 0;
      }
      lev--;
      continue;
    }
    if (p.i < parent->n) {
      dropentry(parent, p.i, p.i);
    } else {   // the last child went: the one before it is last now, its key leaves
      std::vector<uint8_t> last(parent->key(parent->n - 1), parent->key(parent->n - 1) + kl);
      dropentry(parent, parent->n - 1, parent->n);
      p.i = parent->n;
      fixlast(f, path, lev - 1, last.data(), kl);
    }
    mdxnodechanged(f, parent);
    break;
  }
  MDXNODE* r = path[0].node;   // a root with one child gives way to it
  while (!r->leaf && r->n == 0) {
    uint32_t child = r->ptrs[0];
    mdxnoderelease(t, r);
    t->root = child;
    r = mdxnodeget(t, child);
    if (!r) return XIE_BADFILE;
  }
  return 0;
}

int failed(MDXTAG* t, int rc) {
  mdxabandon(t);
  return rc;
}

int insertentry(MDXTAG* t, const uint8_t* key, uint32_t len, uint32_t rec) {
  int rc;
  std::vector<MDXLEVEL> path;
  if (t->unique) {
    if ((rc = MDXNAV::locate(t, key, 0, path)) != 0) return failed(t, rc);
    const MDXLEVEL& l = path.back();
    if (l.i < l.node->n && mdxcompare(t, l.node->key(l.i), key, len) == 0) return XI_UNIQUE;
  }
  if ((rc = MDXNAV::locate(t, key, rec, path, true)) != 0) return failed(t, rc);
  MDXLEVEL& l = path.back();   // on the entry, or where the tag's order puts it
  if (l.i < l.node->n && l.node->ptrs[l.i] == rec && mdxcompare(t, l.node->key(l.i), key, len) == 0)
    return XI_EXISTS;
  bool atend = l.i == l.node->n;
  putentry(l.node, l.i, key, rec);
  mdxnodechanged(t->file, l.node);
  if (atend) fixlast(t->file, path, path.size() - 1, key, t->keylen);
  if ((rc = split(t, path, path.size() - 1)) != 0) return failed(t, rc);
  // the root's side first: a parent takes a split's new half before the old node shrinks
  auto level = [&](const MDXNODE* n) {
    size_t j = 0;
    while (j < path.size() && path[j].node != n) j++;
    return j;
  };
  std::stable_sort(t->file->changed.begin(), t->file->changed.end(),
                   [&](const MDXNODE* a, const MDXNODE* b) { return level(a) < level(b); });
  return mdxcommit(t);
}

int removeentry(MDXTAG* t, const uint8_t* key, uint32_t len, uint32_t rec) {
  int rc;
  std::vector<MDXLEVEL> path;
  if ((rc = MDXNAV::locate(t, key, rec, path, true)) != 0) return failed(t, rc);
  MDXLEVEL& l = path.back();
  MDXNODE* leaf = l.node;
  if (l.i >= leaf->n || leaf->ptrs[l.i] != rec || mdxcompare(t, leaf->key(l.i), key, len) != 0)
    return XI_NOKEY;
  dropentry(leaf, l.i, l.i);
  mdxnodechanged(t->file, leaf);
  size_t lev = path.size() - 1;
  if (leaf->n > 0) {
    if (l.i == leaf->n) fixlast(t->file, path, lev, leaf->key(leaf->n - 1), t->keylen);
  } else if (lev > 0) {   // the emptied leaf goes; the next leaf takes over its link
    std::vector<MDXLEVEL> next = path;
    next.back().i = 0;
    rc = MDXNAV::stepnext(t, next);
    if (rc < 0) return failed(t, rc);
    if (rc == 0 && next.back().node != leaf) {
      next.back().node->link = leaf->link;
      mdxnodechanged(t->file, next.back().node);
    }
    if ((rc = detach(t, path, lev)) != 0) return failed(t, rc);
  }
  return mdxcommit(t);
}

int change(XTAG* x, uint32_t rec, const XKEY& k, bool add) {
  MDXTAG* t = mdxtag(x);
  uint8_t key[MDX_MAXBLOCK / 4];
  uint32_t len;
  int rc = mdxkeyform(t, k, key, &len);
  if (rc == 0) rc = mdxbeginchange(t);
  if (rc) return rc;
  try {
    return add ? insertentry(t, key, len, rec) : removeentry(t, key, len, rec);
  } catch (const std::bad_alloc&) {
    return failed(t, xierror(XIE_MEMORY, add ? "Index insert" : "Index remove", t->name.c_str(),
                             "out of memory"));
  }
}

}  // namespace

int mdxinsert(XTAG* x, uint32_t rec, const XKEY& k) { return change(x, rec, k, true); }
int mdxremove(XTAG* x, uint32_t rec, const XKEY& k) { return change(x, rec, k, false); }
