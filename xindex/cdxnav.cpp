// CDX navigation: searching a tag's tree, stepping through its keys, seek, skip, top and
// bottom, going to an entry, position fractions, and putting a tag back after changes.
//
// A tag's keys lie in ascending physical order (key, then record number), descending tags
// included: top, bottom, seek and fractions read them backwards for a descending tag, skip
// and go always move physically. Moves follow the path from the root, never the neighbour
// links, so a damaged file cannot send a move round in circles: a child already on the path, or
// a path deeper than CDX_MAXDEPTH, is a loop.
// Every move of a shared file no hold protects is a whole read (xifile.h xireadwhole): run again
// while another station's change overlapped it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/plock.h"
#include "xindex/cdxint.h"
#include "xindex/xifile.h"

namespace {

bool less(const CDXNODE* n, uint32_t i, const uint8_t* key, uint32_t len, uint32_t rec,
          CDXFIND mode) {
  int c = memcmp(n->key(i), key, len);
  if (mode == CDX_UPPER) return c <= 0;
  return c < 0 || (c == 0 && len == n->keylen && n->recs[i] < rec);
}

// The node at off is on the path already: a child pointing back up.
bool onpath(const std::vector<CDXLEVEL>& path, uint32_t off) {
  for (const CDXLEVEL& l : path)
    if (l.node->off == off) return true;
  return false;
}

// From the interior entry at the end of the path, down to a leaf along the first (or last)
// entries.
int down(CDXTAG* t, std::vector<CDXLEVEL>& path, bool last) {
  while (!path.back().node->leaf()) {
    const CDXLEVEL& l = path.back();
    if (path.size() >= size_t(CDX_MAXDEPTH) || onpath(path, l.node->kids[l.i]))
      return cdxdamaged(t->file, "tree loops");
    CDXNODE* n = cdxnodeget(t, l.node->kids[l.i]);
    if (!n) return XIE_BADFILE;
    if (!n->leaf() && n->count() == 0) return cdxdamaged(t->file, "empty interior node");
    path.push_back({n, last && n->count() ? n->count() - 1 : 0});
  }
  return 0;
}

void seteof(CDXTAG* t) {
  t->eof = true;
  t->path.clear();
}

void setcur(CDXTAG* t) {
  const CDXLEVEL& l = t->path.back();
  t->eof = false;
  t->curkey.assign(l.node->key(l.i), l.node->key(l.i) + t->keylen);
  t->currec = l.node->recs[l.i];
  t->stamp = t->file->version;
}

// A found path whose leaf index lies past its keys moves on to the next key.
int settle(CDXTAG* t) {
  const CDXLEVEL& l = t->path.back();
  if (l.i < l.node->count()) return 0;
  return cdxstepnext(t, t->path);
}

// Answers a search that ended on the path: on a key (0), or at the end.
int placed(CDXTAG* t, int rc) {
  if (rc < 0 || rc == 1) {
    seteof(t);
    return rc < 0 ? rc : XI_EOF;
  }
  setcur(t);
  return 0;
}

// Notices other handles' changes and puts the tag back on its entry when its path is stale.
int ready(CDXTAG* t) {
  int rc = cdxcheckfile(t->file);
  if (rc) {
    seteof(t);
    return rc;
  }
  if (t->eof || (t->stamp == t->file->version && !t->path.empty())) return 0;
  rc = cdxdescend(t, t->curkey.data(), t->keylen, t->currec, CDX_LOWER, t->path);
  if (rc == 0) rc = settle(t);
  return placed(t, rc) < 0 ? XIE_BADFILE : 0;
}

bool prefixequal(CDXTAG* t, const uint8_t* key, uint32_t len) {
  return memcmp(t->curkey.data(), key, len) == 0;
}

// Search bytes of a seek: a text key as given (a prefix), numbers in full.
int seekbytes(CDXTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  int rc = cdxkeyform(t, k, out, len);
  if (rc == 0 && k.type == 'C') *len = k.len < t->keylen ? k.len : t->keylen;
  return rc;
}

}  // namespace

int cdxdescend(CDXTAG* t, const uint8_t* key, uint32_t len, uint32_t rec, CDXFIND mode,
               std::vector<CDXLEVEL>& path) {
  path.clear();
  uint32_t off = t->root;
  for (int depth = 0;; depth++) {
    if (depth >= CDX_MAXDEPTH || onpath(path, off)) return cdxdamaged(t->file, "tree loops");
    CDXNODE* n = cdxnodeget(t, off);
    if (!n) return XIE_BADFILE;
    uint32_t lo = 0, hi = n->count();
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (less(n, mid, key, len, rec, mode)) lo = mid + 1;
      else hi = mid;
    }
    if (n->leaf()) {
      path.push_back({n, lo});
      return 0;
    }
    if (n->count() == 0) return cdxdamaged(t->file, "empty interior node");
    if (lo == n->count()) lo--;   // beyond every key: the last child
    path.push_back({n, lo});
    off = n->kids[lo];
  }
}

int cdxstepnext(CDXTAG* t, std::vector<CDXLEVEL>& path) {
  for (;;) {
    CDXLEVEL& l = path.back();
    if (l.i + 1 < l.node->count()) {
      l.i++;
      return 0;
    }
    int d = int(path.size()) - 2;
    while (d >= 0 && path[d].i + 1 >= path[d].node->count()) d--;
    if (d < 0) return 1;
    path[d].i++;
    path.resize(size_t(d) + 1);
    int rc = down(t, path, false);
    if (rc) return rc;
    if (path.back().node->count() > 0) return 0;
  }
}

int cdxstepprev(CDXTAG* t, std::vector<CDXLEVEL>& path) {
  for (;;) {
    CDXLEVEL& l = path.back();
    if (l.i > 0 && l.node->count() > 0) {
      l.i = std::min(l.i, l.node->count()) - 1;
      return 0;
    }
    int d = int(path.size()) - 2;
    while (d >= 0 && path[d].i == 0) d--;
    if (d < 0) return 1;
    path[d].i--;
    path.resize(size_t(d) + 1);
    int rc = down(t, path, true);
    if (rc) return rc;
    if (path.back().node->count() > 0) return 0;
    path.back().i = 0;
  }
}

int cdxedge(CDXTAG* t, std::vector<CDXLEVEL>& path, bool last) {
  path.clear();
  CDXNODE* n = cdxnodeget(t, t->root);
  if (!n) return XIE_BADFILE;
  if (!n->leaf() && n->count() == 0) return cdxdamaged(t->file, "empty interior node");
  path.push_back({n, last && n->count() ? n->count() - 1 : 0});
  int rc = down(t, path, last);
  if (rc) return rc;
  if (path.back().node->count() > 0) return 0;
  return last ? cdxstepprev(t, path) : cdxstepnext(t, path);
}

void cdxcursorreset(CDXFILE* f) {
  for (auto& t : f->tags) seteof(t.get());
}

static int refreshonce(XTAG* x) { return ready(cdxtag(x)); }

static int seekonce(XTAG* x, const XKEY& k) {
  CDXTAG* t = cdxtag(x);
  uint8_t key[CDX_MAXKEY];
  uint32_t len;
  int rc = seekbytes(t, k, key, &len);
  if (rc == 0) rc = ready(t);
  if (rc) return rc;
  if (!t->descending) {
    rc = cdxdescend(t, key, len, 0, CDX_LOWER, t->path);
    if (rc == 0) rc = settle(t);
  } else {   // the last key not above the sought one, which comes first backwards
    rc = cdxdescend(t, key, len, 0, CDX_UPPER, t->path);
    if (rc == 0) rc = cdxstepprev(t, t->path);
  }
  rc = placed(t, rc);
  if (rc) return rc;
  return prefixequal(t, key, len) ? 0 : XI_AFTER;
}

static int edge(XTAG* x, bool last) {
  CDXTAG* t = cdxtag(x);
  int rc = ready(t);
  if (rc) return rc;
  rc = placed(t, cdxedge(t, t->path, last != t->descending));
  return rc == XI_EOF ? 1 : rc;
}

bool cdxeof(XTAG* x) { return cdxtag(x)->eof; }

static long skiponce(XTAG* x, long n) {
  CDXTAG* t = cdxtag(x);
  if (ready(t) != 0 || n == 0) return 0;
  long moved = 0;
  if (t->eof) {
    if (n > 0) return 0;
    if (placed(t, cdxedge(t, t->path, true)) != 0) return 0;
    moved = -1;
  }
  std::vector<CDXLEVEL> save;
  while (moved != n) {
    save = t->path;
    int rc = n > 0 ? cdxstepnext(t, t->path) : cdxstepprev(t, t->path);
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
  CDXTAG* t = cdxtag(x);
  uint8_t key[CDX_MAXKEY];
  uint32_t len;
  int rc = cdxkeyform(t, k, key, &len);
  if (rc == 0) rc = ready(t);
  if (rc) return rc;
  rc = cdxdescend(t, key, len, rec, CDX_LOWER, t->path);
  if (rc == 0) rc = settle(t);
  rc = placed(t, rc);
  if (rc) return rc;
  return prefixequal(t, key, len) && t->currec == rec ? 0 : XI_AFTER;
}

static double positiononce(XTAG* x) {
  CDXTAG* t = cdxtag(x);
  if (ready(t) != 0) return -1;
  if (t->eof) return 1;
  double p = 0, scale = 1;
  bool first = true, last = true;
  for (const CDXLEVEL& l : t->path) {
    uint32_t n = l.node->count();
    first = first && l.i == 0;
    last = last && l.i + 1 == n;
    if (l.node->leaf()) p += scale * (n > 1 ? double(l.i) / (n - 1) : 0.5);
    else {
      p += scale * l.i / n;
      scale /= n;
    }
  }
  if (first) p = 0;
  else if (last) p = 1;
  return t->descending ? 1 - p : p;
}

static int gopositiononce(XTAG* x, double f) {
  CDXTAG* t = cdxtag(x);
  int rc = ready(t);
  if (rc) return rc;
  f = std::isnan(f) ? 0 : std::fmin(1, std::fmax(0, f));
  if (t->descending) f = 1 - f;
  t->path.clear();
  uint32_t off = t->root;
  for (int depth = 0;; depth++) {
    if (depth >= CDX_MAXDEPTH || onpath(t->path, off))
      return placed(t, cdxdamaged(t->file, "tree loops"));
    CDXNODE* n = cdxnodeget(t, off);
    if (!n) return placed(t, XIE_BADFILE);
    uint32_t count = n->count();
    if (n->leaf()) {
      uint32_t i = count > 1 ? uint32_t(std::lround(f * (count - 1))) : 0;
      t->path.push_back({n, i});
      return placed(t, settle(t));
    }
    if (count == 0) return placed(t, cdxdamaged(t->file, "empty interior node"));
    uint32_t i = std::min(count - 1, uint32_t(f * count));
    f = std::fmin(1, std::fmax(0, f * count - i));
    t->path.push_back({n, i});
    off = n->kids[i];
  }
}

int64_t cdxrecno(XTAG* x) {
  CDXTAG* t = cdxtag(x);
  return t->eof ? -1 : int64_t(t->currec);
}

const uint8_t* cdxkey(XTAG* x, uint32_t* len) {
  CDXTAG* t = cdxtag(x);
  if (t->eof) return nullptr;
  if (len) *len = t->keylen;
  return t->curkey.data();
}

// ---- reads of a file another station may be changing (xireadwhole)

namespace {

// A change overlapped the read: the counter on the disk is not the one the read went by, or
// another station holds the file's lock (a change under way).
bool overlapped(CDXTAG* t) {
  CDXFILE* f = t->file;
  uint8_t b[12];
  return cdxpread(f, b, 12, 0) != 0 || cdxgetbe32(b + 8) != f->counter ||
         pfheldelsewhere(f->h, CDX_LOCKBYTE, 1);
}

void reread(CDXTAG* t) { cdxcachedrop(t->file); }

}  // namespace

int cdxrefresh(XTAG* x) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return refreshonce(x); });
}

int cdxseek(XTAG* x, const XKEY& k) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return seekonce(x, k); });
}

long cdxskip(XTAG* x, long n) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return skiponce(x, n); });
}

int cdxgo(XTAG* x, const XKEY& k, uint32_t rec) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return goonce(x, k, rec); });
}

double cdxposition(XTAG* x) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return positiononce(x); });
}

int cdxgoposition(XTAG* x, double f) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return gopositiononce(x, f); });
}

int cdxtop(XTAG* x) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return edge(x, false); });
}

int cdxbottom(XTAG* x) {
  return xireadwhole(cdxtag(x), overlapped, reread, [&] { return edge(x, true); });
}
