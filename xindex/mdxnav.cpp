// MDX navigation: searching a tag's tree, stepping through its keys, seek, skip, top and
// bottom, going to an entry, position fractions, and putting a tag back after changes.
//
// A tag's keys lie in its own direction (descending tags backwards, equal keys by ascending
// record number in both), so top, bottom, seek, go, skip and fractions all follow the
// physical order, which is the tag's own direction (the MDX edition's table layer steps +1
// and -1 whatever the direction). Interior keys carry no record numbers: a search for an
// entry finds the first equal key and walks on. Moves follow the path from the root, never the
// leaves' links, so a damaged file cannot send a move round in circles: a child already on the
// path, or a path deeper than MDX_MAXDEPTH, is a loop.
// Every move of a shared file no hold protects is a whole read (xifile.h xireadwhole): run again
// while another station's change overlapped it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/plock.h"
#include "xindex/mdxint.h"
#include "xindex/xifile.h"

namespace {

uint32_t lastindex(const MDXNODE* n) { return n->leaf ? (n->n ? n->n - 1 : 0) : n->n; }

// The node of page is on the path already: a child pointing back up.
bool onpath(const std::vector<MDXLEVEL>& path, uint32_t page) {
  for (const MDXLEVEL& l : path)
    if (l.node->page == page) return true;
  return false;
}

// From the interior entry at the end of the path down to a leaf, along first or last children.
int down(MDXTAG* t, std::vector<MDXLEVEL>& path, bool last) {
  while (!path.back().node->leaf) {
    const MDXLEVEL& l = path.back();
    if (path.size() >= size_t(MDX_MAXDEPTH) || onpath(path, l.node->ptrs[l.i]))
      return mdxdamaged(t->file, "tree loops");
    MDXNODE* n = mdxnodeget(t, l.node->ptrs[l.i]);
    if (!n) return XIE_BADFILE;
    path.push_back({n, last ? lastindex(n) : 0});
  }
  return 0;
}

void seteof(MDXTAG* t) {
  t->eof = true;
  t->path.clear();
}

void setcur(MDXTAG* t) {
  const MDXLEVEL& l = t->path.back();
  t->eof = false;
  t->curkey.assign(l.node->key(l.i), l.node->key(l.i) + t->keylen);
  t->currec = l.node->ptrs[l.i];
  t->stamp = t->cver;
}

int settle(MDXTAG* t) {
  const MDXLEVEL& l = t->path.back();
  if (l.i < l.node->n) return 0;
  return mdxstepnext(t, t->path);
}

int placed(MDXTAG* t, int rc) {
  if (rc < 0 || rc == 1) {
    seteof(t);
    return rc < 0 ? rc : XI_EOF;
  }
  setcur(t);
  return 0;
}

// Notices other handles' changes and puts the tag back on its entry when its path is stale.
int ready(MDXTAG* t) {
  int rc = mdxchecktag(t);
  if (rc) {
    seteof(t);
    return rc;
  }
  if (t->eof || (t->stamp == t->cver && !t->path.empty())) return 0;
  rc = mdxlocate(t, t->curkey.data(), t->currec, t->path, true);
  if (rc == 0) rc = settle(t);
  return placed(t, rc) < 0 ? XIE_BADFILE : 0;
}

// Search bytes of a seek: a text key as given (a prefix), others in full.
int seekbytes(MDXTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  int rc = mdxkeyform(t, k, out, len);
  if (rc == 0 && k.type == 'C') *len = k.len < t->keylen ? k.len : t->keylen;
  return rc;
}

bool curequal(MDXTAG* t, const uint8_t* key, uint32_t len) {
  return mdxcompare(t, t->curkey.data(), key, len) == 0;
}

}  // namespace

int mdxdescend(MDXTAG* t, const uint8_t* key, uint32_t len, std::vector<MDXLEVEL>& path) {
  path.clear();
  uint32_t page = t->root;
  for (int depth = 0;; depth++) {
    if (depth >= MDX_MAXDEPTH || onpath(path, page)) return mdxdamaged(t->file, "tree loops");
    MDXNODE* n = mdxnodeget(t, page);
    if (!n) return XIE_BADFILE;
    uint32_t lo = 0, hi = n->n;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (mdxcompare(t, n->key(mid), key, len) < 0) lo = mid + 1;
      else hi = mid;
    }
    path.push_back({n, lo});
    if (n->leaf) return 0;
    page = n->ptrs[lo];
  }
}

int mdxlocate(MDXTAG* t, const uint8_t* key, uint32_t rec, std::vector<MDXLEVEL>& path,
              bool exact) {
  // exact: the entry itself among its equal keys, whatever their order (files of other
  // writers), else the place the tag's order gives it
  // (no equal key met: the first pass stands where the second would)
  for (int pass = exact ? 0 : 1; pass < 2; pass++) {
    int rc = mdxdescend(t, key, t->keylen, path);
    if (rc) return rc;
    std::vector<MDXLEVEL> save;
    bool equal = false;
    for (;;) {
      MDXLEVEL& l = path.back();
      if (l.i < l.node->n) {
        int c = mdxcompare(t, l.node->key(l.i), key, t->keylen);
        uint32_t r = l.node->ptrs[l.i];
        equal |= c == 0;
        if (pass == 0 ? c > 0 || (c == 0 && r == rec)
                      : c > 0 || (c == 0 && r >= rec)) {
          if (pass == 1 || c == 0 || !equal) return 0;
          break;
        }
        l.i++;
        continue;
      }
      save = path;
      rc = mdxstepnext(t, path);
      if (rc == 1) {   // beyond the last entry: the end of the last leaf
        path = save;
        if (pass == 1 || !equal) return 0;
        break;
      }
      if (rc) return rc;
    }
  }
  return 0;
}

int mdxstepnext(MDXTAG* t, std::vector<MDXLEVEL>& path) {
  for (;;) {
    MDXLEVEL& l = path.back();
    if (l.i + 1 < l.node->n) {
      l.i++;
      return 0;
    }
    int d = int(path.size()) - 2;
    while (d >= 0 && path[d].i >= path[d].node->n) d--;
    if (d < 0) return 1;
    path[d].i++;
    path.resize(size_t(d) + 1);
    int rc = down(t, path, false);
    if (rc) return rc;
    if (path.back().node->n > 0) return 0;
  }
}

int mdxstepprev(MDXTAG* t, std::vector<MDXLEVEL>& path) {
  for (;;) {
    MDXLEVEL& l = path.back();
    if (l.i > 0 && l.node->n > 0) {
      l.i = std::min(l.i, l.node->n) - 1;
      return 0;
    }
    int d = int(path.size()) - 2;
    while (d >= 0 && path[d].i == 0) d--;
    if (d < 0) return 1;
    path[d].i--;
    path.resize(size_t(d) + 1);
    int rc = down(t, path, true);
    if (rc) return rc;
    if (path.back().node->n > 0) return 0;
  }
}

int mdxedge(MDXTAG* t, std::vector<MDXLEVEL>& path, bool last) {
  path.clear();
  MDXNODE* n = mdxnodeget(t, t->root);
  if (!n) return XIE_BADFILE;
  path.push_back({n, last ? lastindex(n) : 0});
  int rc = down(t, path, last);
  if (rc) return rc;
  if (path.back().node->n > 0) return 0;
  return last ? mdxstepprev(t, path) : mdxstepnext(t, path);
}

void mdxcursorreset(MDXFILE* f) {
  for (auto& t : f->tags) seteof(t.get());
}

static int refreshonce(XTAG* x) { return ready(mdxtag(x)); }

static int seekonce(XTAG* x, const XKEY& k) {
  MDXTAG* t = mdxtag(x);
  uint8_t key[MDX_MAXBLOCK / 4];
  uint32_t len;
  int rc = seekbytes(t, k, key, &len);
  if (rc == 0) rc = ready(t);
  if (rc) return rc;
  rc = mdxdescend(t, key, len, t->path);
  if (rc == 0) rc = settle(t);
  rc = placed(t, rc);
  if (rc) return rc;
  return curequal(t, key, len) ? 0 : XI_AFTER;
}

static int edge(XTAG* x, bool last) {
  MDXTAG* t = mdxtag(x);
  int rc = ready(t);
  if (rc) return rc;
  rc = placed(t, mdxedge(t, t->path, last));
  return rc == XI_EOF ? 1 : rc;
}

bool mdxeof(XTAG* x) { return mdxtag(x)->eof; }

static long skiponce(XTAG* x, long n) {
  MDXTAG* t = mdxtag(x);
  if (ready(t) != 0 || n == 0) return 0;
  bool physnext = n > 0;
  long moved = 0;
  if (t->eof) {   // from the end backwards: the last key
    if (n > 0) return 0;
    if (placed(t, mdxedge(t, t->path, true)) != 0) return 0;
    moved = -1;
  }
  std::vector<MDXLEVEL> save;
  while (moved != n) {
    save = t->path;
    int rc = physnext ? mdxstepnext(t, t->path) : mdxstepprev(t, t->path);
    if (rc) {   // the end or damage: stay on the last key reached
      t->path = save;
      break;
    }
    moved += n > 0 ? 1 : -1;
  }
  setcur(t);
  return moved;
}

static int goonce(XTAG* x, const XKEY& k, uint32_t rec) {
  MDXTAG* t = mdxtag(x);
  uint8_t key[MDX_MAXBLOCK / 4];
  uint32_t len;
  int rc = mdxkeyform(t, k, key, &len);
  if (rc == 0) rc = ready(t);
  if (rc) return rc;
  rc = mdxlocate(t, key, rec, t->path, true);
  if (rc == 0) rc = settle(t);
  rc = placed(t, rc);
  if (rc) return rc;
  return curequal(t, key, len) && t->currec == rec ? 0 : XI_AFTER;
}

static double positiononce(XTAG* x) {
  MDXTAG* t = mdxtag(x);
  if (ready(t) != 0) return -1;
  if (t->eof) return 1;
  double p = 0, scale = 1;
  bool first = true, last = true;
  for (const MDXLEVEL& l : t->path) {
    uint32_t n = l.node->n;
    first = first && l.i == 0;
    last = last && l.i == lastindex(l.node);
    if (l.node->leaf) {
      p += scale * (n > 1 ? double(l.i) / (n - 1) : 0.5);
    } else {
      p += scale * l.i / (n + 1);
      scale /= n + 1;
    }
  }
  if (first) p = 0;
  else if (last) p = 1;
  return p;
}

static int gopositiononce(XTAG* x, double f) {
  MDXTAG* t = mdxtag(x);
  int rc = ready(t);
  if (rc) return rc;
  f = std::isnan(f) ? 0 : std::fmin(1, std::fmax(0, f));
  t->path.clear();
  uint32_t page = t->root;
  for (int depth = 0;; depth++) {
    if (depth >= MDX_MAXDEPTH || onpath(t->path, page))
      return placed(t, mdxdamaged(t->file, "tree loops"));
    MDXNODE* n = mdxnodeget(t, page);
    if (!n) return placed(t, XIE_BADFILE);
    if (n->leaf) {
      uint32_t i = n->n > 1 ? uint32_t(std::lround(f * (n->n - 1))) : 0;
      t->path.push_back({n, i});
      return placed(t, settle(t));
    }
    uint32_t count = n->n + 1;
    uint32_t i = std::min(count - 1, uint32_t(f * count));
    f = std::fmin(1, std::fmax(0, f * count - i));
    t->path.push_back({n, i});
    page = n->ptrs[i];
  }
}

int64_t mdxrecno(XTAG* x) {
  MDXTAG* t = mdxtag(x);
  return t->eof ? -1 : int64_t(t->currec);
}

const uint8_t* mdxkey(XTAG* x, uint32_t* len) {
  MDXTAG* t = mdxtag(x);
  if (t->eof) return nullptr;
  if (len) *len = t->keylen;
  return t->curkey.data();
}

// ---- reads of a file another station may be changing (xireadwhole)

namespace {

// A change overlapped the read: the tag's header on the disk is not the one the read went by,
// or another station holds the file's lock (a change under way).
bool overlapped(MDXTAG* t) {
  MDXFILE* f = t->file;
  uint8_t b[24];
  return mdxpread(f, b, 24, uint64_t(t->hdrpage) * MDX_PAGE) != 0 || mdxget32(b) != t->root ||
         mdxget32(b + 4) != t->pages || mdxget16(b + 20) != t->version || b[8] != t->format ||
         pfheldelsewhere(f->h, MDX_LOCKBYTE, 1);
}

void reread(MDXTAG* t) { mdxcachedrop(t); }

}  // namespace

int mdxrefresh(XTAG* x) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return refreshonce(x); });
}

int mdxseek(XTAG* x, const XKEY& k) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return seekonce(x, k); });
}

long mdxskip(XTAG* x, long n) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return skiponce(x, n); });
}

int mdxgo(XTAG* x, const XKEY& k, uint32_t rec) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return goonce(x, k, rec); });
}

double mdxposition(XTAG* x) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return positiononce(x); });
}

int mdxgoposition(XTAG* x, double f) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return gopositiononce(x, f); });
}

int mdxtop(XTAG* x) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return edge(x, false); });
}

int mdxbottom(XTAG* x) {
  return xireadwhole(mdxtag(x), overlapped, reread, [&] { return edge(x, true); });
}
