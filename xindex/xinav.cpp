// Navigation of CDX and MDX tags: searching a tag's tree, stepping through its keys, seek,
// skip, top and bottom, going to an entry, position fractions, and putting a tag back after
// changes; one walk over each format's node view (xinav.h).
//
// CDX keeps a tag's keys in ascending stored order (key, then record number), descending tags
// included: top, bottom, seek and fractions read them backwards there. MDX keeps them in the
// tag's own direction (equal keys by ascending record in both), so every move follows the
// stored order; its interior keys carry no record numbers: a search for an entry finds the
// first equal key and walks on. Skip and go always move in stored order.
// Moves follow the path from the root, never the neighbour links, so a damaged file cannot send
// a move round in circles: a child already on the path, or a path deeper than the view's
// MAXDEPTH, is a loop.
// Every move of a shared file no hold protects is a whole read (xifile.h xireadwhole): run again
// while another station's change overlapped it.
#include "xindex/xinav.h"

#include <algorithm>
#include <cmath>

#include "xindex/cdxint.h"
#include "xindex/mdxint.h"
#include "xindex/xifile.h"

namespace {

template <class V>
using NODEOF = typename V::NODE;
template <class V>
using PATHOF = XIPATH<typename V::NODE>;

// The last entry of a leaf, the last child of an interior node.
template <class V>
uint32_t lastindex(const NODEOF<V>* n) {
  uint32_t k = V::leaf(n) ? V::count(n) : V::kids(n);
  return k ? k - 1 : 0;
}

template <class V>
bool before(const typename V::TAG* t, const NODEOF<V>* n, uint32_t i, const uint8_t* key,
            uint32_t len, uint32_t rec, XIFIND mode) {
  int c = V::compare(t, n->key(i), key, len);
  if (mode == XIF_UPPER) return c <= 0;
  return c < 0 || (V::RANKED && c == 0 && len == n->keylen && V::rec(n, i) < rec);
}

// The node at `at` is on the path already: a child pointing back up.
template <class V>
bool onpath(const PATHOF<V>& path, uint32_t at) {
  for (const auto& l : path)
    if (V::where(l.node) == at) return true;
  return false;
}

// From the interior entry at the end of the path, down to a leaf along the first (or last)
// children.
template <class V>
int down(typename V::TAG* t, PATHOF<V>& path, bool last) {
  while (!V::leaf(path.back().node)) {
    const auto& l = path.back();
    if (path.size() >= size_t(V::MAXDEPTH) || onpath<V>(path, V::kid(l.node, l.i)))
      return V::damaged(t, "tree loops");
    NODEOF<V>* n = V::get(t, V::kid(l.node, l.i));
    if (!n) return XIE_BADFILE;
    if (!V::leaf(n) && V::kids(n) == 0) return V::damaged(t, "empty interior node");
    path.push_back({n, last ? lastindex<V>(n) : 0});
  }
  return 0;
}

template <class V>
void seteof(typename V::TAG* t) {
  t->eof = true;
  t->path.clear();
}

template <class V>
void setcur(typename V::TAG* t) {
  const auto& l = t->path.back();
  t->eof = false;
  t->curkey.assign(l.node->key(l.i), l.node->key(l.i) + t->keylen);
  t->currec = V::rec(l.node, l.i);
  t->stamp = V::version(t);
}

// A found path whose leaf index lies past its keys moves on to the next key.
template <class V>
int settle(typename V::TAG* t) {
  const auto& l = t->path.back();
  if (l.i < V::count(l.node)) return 0;
  return XINAV<V>::stepnext(t, t->path);
}

// Answers a search that ended on the path: on a key (0), or at the end.
template <class V>
int placed(typename V::TAG* t, int rc) {
  if (rc < 0 || rc == 1) {
    seteof<V>(t);
    return rc < 0 ? rc : XI_EOF;
  }
  setcur<V>(t);
  return 0;
}

// Notices other handles' changes and puts the tag back on its entry when its path is stale.
template <class V>
int ready(typename V::TAG* t) {
  int rc = V::check(t);
  if (rc) {
    seteof<V>(t);
    return rc;
  }
  if (t->eof || (t->stamp == V::version(t) && !t->path.empty())) return 0;
  rc = XINAV<V>::locate(t, t->curkey.data(), t->currec, t->path, true);
  if (rc == 0) rc = settle<V>(t);
  return placed<V>(t, rc) < 0 ? XIE_BADFILE : 0;
}

template <class V>
bool curequal(typename V::TAG* t, const uint8_t* key, uint32_t len) {
  return V::compare(t, t->curkey.data(), key, len) == 0;
}

// Search bytes of a seek: a text key as given (a prefix), others in full.
template <class V>
int seekbytes(typename V::TAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  int rc = V::keyform(t, k, out, len);
  if (rc == 0 && k.type == 'C') *len = k.len < t->keylen ? k.len : t->keylen;
  return rc;
}

template <class V>
int refreshonce(XTAG* x) {
  return ready<V>(V::tag(x));
}

template <class V>
int seekonce(XTAG* x, const XKEY& k) {
  auto* t = V::tag(x);
  uint8_t key[V::KEYROOM];
  uint32_t len;
  int rc = seekbytes<V>(t, k, key, &len);
  if (rc == 0) rc = ready<V>(t);
  if (rc) return rc;
  if (!V::backwards(t)) {
    rc = XINAV<V>::descend(t, key, len, 0, XIF_LOWER, t->path);
    if (rc == 0) rc = settle<V>(t);
  } else {   // the last key not above the sought one, which comes first backwards
    rc = XINAV<V>::descend(t, key, len, 0, XIF_UPPER, t->path);
    if (rc == 0) rc = XINAV<V>::stepprev(t, t->path);
  }
  rc = placed<V>(t, rc);
  if (rc) return rc;
  return curequal<V>(t, key, len) ? 0 : XI_AFTER;
}

template <class V>
int edgeonce(XTAG* x, bool last) {
  auto* t = V::tag(x);
  int rc = ready<V>(t);
  if (rc) return rc;
  rc = placed<V>(t, XINAV<V>::edge(t, t->path, last != V::backwards(t)));
  return rc == XI_EOF ? 1 : rc;
}

template <class V>
long skiponce(XTAG* x, long n) {
  auto* t = V::tag(x);
  if (ready<V>(t) != 0 || n == 0) return 0;
  long moved = 0;
  if (t->eof) {   // from the end backwards: the last key
    if (n > 0) return 0;
    if (placed<V>(t, XINAV<V>::edge(t, t->path, true)) != 0) return 0;
    moved = -1;
  }
  PATHOF<V> save;
  while (moved != n) {
    save = t->path;
    int rc = n > 0 ? XINAV<V>::stepnext(t, t->path) : XINAV<V>::stepprev(t, t->path);
    if (rc) {   // the end or damage: stay on the last key reached
      t->path = save;
      break;
    }
    moved += n > 0 ? 1 : -1;
  }
  setcur<V>(t);
  return moved;
}

template <class V>
int goonce(XTAG* x, const XKEY& k, uint32_t rec) {
  auto* t = V::tag(x);
  uint8_t key[V::KEYROOM];
  uint32_t len;
  int rc = V::keyform(t, k, key, &len);
  if (rc == 0) rc = ready<V>(t);
  if (rc) return rc;
  rc = XINAV<V>::locate(t, key, rec, t->path, true);
  if (rc == 0) rc = settle<V>(t);
  rc = placed<V>(t, rc);
  if (rc) return rc;
  return curequal<V>(t, key, len) && t->currec == rec ? 0 : XI_AFTER;
}

template <class V>
double positiononce(XTAG* x) {
  auto* t = V::tag(x);
  if (ready<V>(t) != 0) return -1;
  if (t->eof) return 1;
  double p = 0, scale = 1;
  bool first = true, last = true;
  for (const auto& l : t->path) {
    first = first && l.i == 0;
    last = last && l.i == lastindex<V>(l.node);
    if (V::leaf(l.node)) {
      uint32_t n = V::count(l.node);
      p += scale * (n > 1 ? double(l.i) / (n - 1) : 0.5);
    } else {
      uint32_t n = V::kids(l.node);
      p += scale * l.i / n;
      scale /= n;
    }
  }
  if (first) p = 0;
  else if (last) p = 1;
  return V::backwards(t) ? 1 - p : p;
}

template <class V>
int gopositiononce(XTAG* x, double f) {
  auto* t = V::tag(x);
  int rc = ready<V>(t);
  if (rc) return rc;
  f = std::isnan(f) ? 0 : std::fmin(1, std::fmax(0, f));
  if (V::backwards(t)) f = 1 - f;
  t->path.clear();
  uint32_t at = t->root;
  for (int depth = 0;; depth++) {
    if (depth >= V::MAXDEPTH || onpath<V>(t->path, at))
      return placed<V>(t, V::damaged(t, "tree loops"));
    NODEOF<V>* n = V::get(t, at);
    if (!n) return placed<V>(t, XIE_BADFILE);
    if (V::leaf(n)) {
      uint32_t count = V::count(n);
      uint32_t i = count > 1 ? uint32_t(std::lround(f * (count - 1))) : 0;
      t->path.push_back({n, i});
      return placed<V>(t, settle<V>(t));
    }
    uint32_t count = V::kids(n);
    if (count == 0) return placed<V>(t, V::damaged(t, "empty interior node"));
    uint32_t i = std::min(count - 1, uint32_t(f * count));
    f = std::fmin(1, std::fmax(0, f * count - i));
    t->path.push_back({n, i});
    at = V::kid(n, i);
  }
}

// A read of a file another station may be changing (xifile.h xireadwhole).
template <class V, class OP>
auto whole(XTAG* x, OP op) {
  return xireadwhole(V::tag(x), V::overlapped, V::reread, op);
}

}  // namespace

template <class V>
int XINAV<V>::descend(TAG* t, const uint8_t* key, uint32_t len, uint32_t rec, XIFIND mode,
                      PATH& path) {
  path.clear();
  uint32_t at = t->root;
  for (int depth = 0;; depth++) {
    if (depth >= V::MAXDEPTH || onpath<V>(path, at)) return V::damaged(t, "tree loops");
    NODE* n = V::get(t, at);
    if (!n) return XIE_BADFILE;
    uint32_t lo = 0, hi = V::count(n);
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (before<V>(t, n, mid, key, len, rec, mode)) lo = mid + 1;
      else hi = mid;
    }
    if (V::leaf(n)) {
      path.push_back({n, lo});
      return 0;
    }
    if (V::kids(n) == 0) return V::damaged(t, "empty interior node");
    if (lo == V::kids(n)) lo--;   // beyond every key: the last child
    path.push_back({n, lo});
    at = V::kid(n, lo);
  }
}

template <class V>
int XINAV<V>::locate(TAG* t, const uint8_t* key, uint32_t rec, PATH& path, bool exact) {
  if constexpr (V::RANKED) {
    return descend(t, key, t->keylen, rec, XIF_LOWER, path);
  } else {
    // exact: the entry itself among its equal keys, whatever their order (files of other
    // writers), else the place the tag's order gives it
    // (no equal key met: the first pass stands where the second would)
    for (int pass = exact ? 0 : 1; pass < 2; pass++) {
      int rc = descend(t, key, t->keylen, 0, XIF_LOWER, path);
      if (rc) return rc;
      PATH save;
      bool equal = false;
      for (;;) {
        auto& l = path.back();
        if (l.i < V::count(l.node)) {
          int c = V::compare(t, l.node->key(l.i), key, t->keylen);
          uint32_t r = V::rec(l.node, l.i);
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
        rc = stepnext(t, path);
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
}

template <class V>
int XINAV<V>::stepnext(TAG* t, PATH& path) {
  for (;;) {
    auto& l = path.back();
    if (l.i + 1 < V::count(l.node)) {
      l.i++;
      return 0;
    }
    int d = int(path.size()) - 2;
    while (d >= 0 && path[d].i + 1 >= V::kids(path[d].node)) d--;
    if (d < 0) return 1;
    path[d].i++;
    path.resize(size_t(d) + 1);
    int rc = down<V>(t, path, false);
    if (rc) return rc;
    if (V::count(path.back().node) > 0) return 0;
  }
}

template <class V>
int XINAV<V>::stepprev(TAG* t, PATH& path) {
  for (;;) {
    auto& l = path.back();
    if (l.i > 0 && V::count(l.node) > 0) {
      l.i = std::min(l.i, V::count(l.node)) - 1;
      return 0;
    }
    int d = int(path.size()) - 2;
    while (d >= 0 && path[d].i == 0) d--;
    if (d < 0) return 1;
    path[d].i--;
    path.resize(size_t(d) + 1);
    int rc = down<V>(t, path, true);
    if (rc) return rc;
    if (V::count(path.back().node) > 0) return 0;
  }
}

template <class V>
int XINAV<V>::edge(TAG* t, PATH& path, bool last) {
  path.clear();
  NODE* n = V::get(t, t->root);
  if (!n) return XIE_BADFILE;
  if (!V::leaf(n) && V::kids(n) == 0) return V::damaged(t, "empty interior node");
  path.push_back({n, last ? lastindex<V>(n) : 0});
  int rc = down<V>(t, path, last);
  if (rc) return rc;
  if (V::count(path.back().node) > 0) return 0;
  return last ? stepprev(t, path) : stepnext(t, path);
}

template <class V>
void XINAV<V>::cursorreset(typename V::INDEX* f) {
  for (auto& t : f->tags) seteof<V>(t.get());
}

template <class V>
bool XINAV<V>::eof(XTAG* x) {
  return V::tag(x)->eof;
}

template <class V>
int64_t XINAV<V>::recno(XTAG* x) {
  TAG* t = V::tag(x);
  return t->eof ? -1 : int64_t(t->currec);
}

template <class V>
const uint8_t* XINAV<V>::key(XTAG* x, uint32_t* len) {
  TAG* t = V::tag(x);
  if (t->eof) return nullptr;
  if (len) *len = t->keylen;
  return t->curkey.data();
}

template <class V>
int XINAV<V>::refresh(XTAG* x) {
  return whole<V>(x, [&] { return refreshonce<V>(x); });
}

template <class V>
int XINAV<V>::seek(XTAG* x, const XKEY& k) {
  return whole<V>(x, [&] { return seekonce<V>(x, k); });
}

template <class V>
long XINAV<V>::skip(XTAG* x, long n) {
  return whole<V>(x, [&] { return skiponce<V>(x, n); });
}

template <class V>
int XINAV<V>::go(XTAG* x, const XKEY& k, uint32_t rec) {
  return whole<V>(x, [&] { return goonce<V>(x, k, rec); });
}

template <class V>
double XINAV<V>::position(XTAG* x) {
  return whole<V>(x, [&] { return positiononce<V>(x); });
}

template <class V>
int XINAV<V>::goposition(XTAG* x, double f) {
  return whole<V>(x, [&] { return gopositiononce<V>(x, f); });
}

template <class V>
int XINAV<V>::top(XTAG* x) {
  return whole<V>(x, [&] { return edgeonce<V>(x, false); });
}

template <class V>
int XINAV<V>::bottom(XTAG* x) {
  return whole<V>(x, [&] { return edgeonce<V>(x, true); });
}

template struct XINAV<CDXVIEW>;
template struct XINAV<MDXVIEW>;
