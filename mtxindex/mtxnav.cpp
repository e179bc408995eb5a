// Navigation through the current tag of an MTX index: first and last entries, steps forwards
// and backwards through the owner links, the top and bottom within the scope keys, the entry at
// a fraction and the fraction of a key; and the moves of a table in tag order built on them
// (go top, go bottom, skip with scope crossings, seek, position).
//
// Every step leaves the position (node, entry, record) and the table's current record in
// ix->recno: 0 before the first record, MTXEOF past the end.
#include <cmath>
#include <cstring>

#include "langcore/msgno.h"
#include "core/report.h"
#include "mtxindex/mtxindex.h"

namespace {

uint32_t recat(MTXINDEX* ix, bool leaf, int i) { return uint32_t(mtxget32(mtxentry(ix, ix->buf.data(), leaf, i))); }
const uint8_t* keyat(MTXINDEX* ix, bool leaf, int i) { return mtxentry(ix, ix->buf.data(), leaf, i) + 4; }

int rootowner(MTXINDEX* ix) { return mtxblockoffset(ix->curtag); }

int damaged(MTXINDEX* ix) {
  errorreport(MSG_BADINDEX, "");
  return ix->lasterr = MSG_BADINDEX;
}

// The first (or last) entry below `node`: the position, record 0 when there is none.
int edgebelow(MTXINDEX* ix, int32_t owner, int32_t node, bool last) {
  MTXPOS cand;
  for (int depth = 0;; depth++) {
    if (depth > MTXMAXDEPTH) return mtxfail(ix, MSG_BADINDEX);
    if (mtxnoderead(ix, owner, node)) return ix->lasterr;
    bool leaf = node < 0;
    int n = mtxnodecount(ix->buf.data());
    if (leaf) {
      ix->pos = n > 0 ? MTXPOS{node, last ? n : 1, recat(ix, true, last ? n : 1)} : cand;
      return 0;
    }
    if (n > 0) cand = {node, last ? n : 1, recat(ix, false, last ? n : 1)};
    owner = node;
    node = mtxchild(ix, ix->buf.data(), last ? n : 0);
  }
}

// Child i of the branch in `b` is linked again by a later child.
bool linkedagain(MTXINDEX* ix, uint8_t* b, int i, int n) {
  for (int j = i + 1; j <= n; j++)
    if (mtxchild(ix, b, j) == mtxchild(ix, b, i)) return true;
  return false;
}

// Off the end of child c of node p: the entry that follows (or precedes) c, going up as far as
// needed; record 0 at the end of the tag.
int goup(MTXINDEX* ix, int32_t c, int32_t p, bool forward) {
  for (int depth = 0;; depth++) {
    if (p == rootowner(ix) || depth > MTXMAXDEPTH) {
      ix->pos.rec = 0;
      return depth > MTXMAXDEPTH ? damaged(ix) : 0;
    }
    if (mtxnoderead(ix, 0, p)) return ix->lasterr;
    uint8_t* b = ix->buf.data();
    int n = mtxnodecount(b), i = 0;
    while (i <= n && mtxchild(ix, b, i) != c) i++;
    if (i > n || linkedagain(ix, b, i, n)) return damaged(ix);
    if (forward ? i < n : i > 0) {
      int e = forward ? i + 1 : i;
      ix->pos = {p, e, recat(ix, false, e)};
      return 0;
    }
    c = p;
    p = mtxnodeowner(b);
  }
}

// One entry on from the entry at ix->pos (node `node` in the buffer, entry i).
int stepentry(MTXINDEX* ix, int32_t node, int i, bool forward) {
  uint8_t* b = ix->buf.data();
  int n = mtxnodecount(b);
  if (node < 0) {
    if (forward ? i < n : i > 1) {
      int e = forward ? i + 1 : i - 1;
      ix->pos = {node, e, recat(ix, true, e)};
      return 0;
    }
    return goup(ix, node, mtxnodeowner(b), forward);
  }
  int32_t c = mtxchild(ix, b, forward ? i : i - 1);
  if (int err = edgebelow(ix, node, c, !forward)) return err;
  if (ix->pos.rec) return 0;
  return goup(ix, c, node, forward);
}

// One entry on from the current record's entry. A step that lands on an entry that does not
// follow it in the tag's order is a loop in the tree: the walk ends there.
int stepfrom(MTXINDEX* ix, bool forward) {
  if (int err = mtxkeylocate(ix, ix->recno)) return err;
  int32_t node = ix->pos.node;
  int i = ix->pos.idx;
  if (mtxnoderead(ix, 0, node)) return ix->lasterr;
  uint8_t was[MTXMAXKEY + 4];
  std::memcpy(was, mtxentry(ix, ix->buf.data(), node < 0, i), size_t(4 + ix->keylen));
  if (int err = stepentry(ix, node, i, forward)) return err;
  if (!ix->pos.rec) return 0;
  if (mtxnoderead(ix, 0, ix->pos.node)) return ix->lasterr;
  const uint8_t* now = mtxentry(ix, ix->buf.data(), ix->pos.node < 0, ix->pos.idx);
  int c = keyexprcmprec(&ix->keys, uint32_t(mtxget32(was)), was + 4, now);
  if (forward ? c > 0 : c < 0) {
    ix->pos.rec = 0;
    return mtxfail(ix, MSG_BADINDEX);
  }
  return 0;
}

int scopecmpkey(MTXINDEX* ix, const MTXSCOPE& s, const uint8_t* key) {
  return keyexprcmpval(&ix->keys, s.text.data(), int(s.text.size()), s.num, key);
}

// Record-number comparison over `length` key bytes: the key and record against an entry.
int cmpover(MTXINDEX* ix, const uint8_t* key, uint32_t record, int length, const uint8_t* entry) {
  int r;
  if (ix->curdesc->numeric) {
    double a, b;
    std::memcpy(&a, key, 8);
    std::memcpy(&b, entry + 4, 8);
    r = a < b ? -1 : a > b ? 1 : 0;
  } else {
    r = std::memcmp(key, entry + 4, size_t(length));
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  if (ix->curdesc->descending) r = -r;
  if (r) return r;
  uint32_t er = uint32_t(mtxget32(entry));
  return record < er ? -1 : record > er ? 1 : 0;
}

bool visible(MTXINDEX* ix, uint32_t rec) {
  return !ix->nav.visible || ix->nav.visible(ix->keys.table ? ix->keys.table->owner : nullptr, rec);
}

uint32_t reccount(MTXINDEX* ix) {
  return ix->nav.reccount ? ix->nav.reccount(ix->keys.table ? ix->keys.table->owner : nullptr) : 0;
}

// A scope bound as a key for the position functions: its bytes and compare length.
int boundkey(MTXINDEX* ix, const MTXSCOPE& s, uint8_t* key) {
  std::memset(key, ' ', size_t(ix->keylen));
  if (ix->curdesc->numeric) {
    std::memcpy(key, &s.num, 8);
    return 8;
  }
  int n = std::min(int(s.text.size()), ix->keylen);
  std::memcpy(key, s.text.data(), size_t(n));
  return n;
}

float boundpos(MTXINDEX* ix, const MTXSCOPE& s, uint32_t rec, float none) {
  if (!s.set) return none;
  uint8_t key[MTXMAXKEY + 8];
  int len = boundkey(ix, s, key);
  return mtxkeypos(ix, key, rec, len);
}

// Runs a move under the current tag's read lock.
template <class F>
int underreadlock(MTXINDEX* ix, F move) {
  bool lock = ix->curtag > 0 && ix->bytelocks && ix->readlocked != ix->curtag;
  if (lock)
    if (int err = mtxreadlock(ix)) return err;
  int r = move();
  if (lock) mtxreadunlock(ix);
  return r;
}

int skipcore(MTXINDEX* ix, int n, uint32_t total) {
  bool forward = n > 0;
  int count = n < 0 ? -n : n;
  while (count > 0) {
    if (ix->curtag == 0) {
      if (forward)
        ix->recno = ix->recno >= total ? MTXEOF : ix->recno + 1;
      else
        ix->recno = ix->recno == MTXEOF ? total : ix->recno > 0 ? ix->recno - 1 : 0;
      if (ix->recno == MTXEOF || ix->recno == 0) return 0;
    } else {
      int r = forward ? mtxnext(ix) : mtxprev(ix);
      if (r) return r;
      if (!ix->pos.rec) return 0;
      if (ix->pos.rec > total && ix->pos.rec > (total = reccount(ix))) {   // no such record
        ix->recno = forward ? uint32_t(MTXEOF) : 0u;
        return damaged(ix);
      }
      const MTXSCOPE& bound = forward ? ix->bottom : ix->top;
      if (bound.set) {
        int c = mtxscopecmp(ix, bound);
        if (forward ? c < 0 : c > 0) {
          ix->recno = forward ? uint32_t(MTXEOF) : 0u;
          return MSG_SCOPEEND;
        }
      }
    }
    if (visible(ix, ix->recno)) count--;
  }
  return 0;
}

}  // namespace

int mtxfirst(MTXINDEX* ix) {
  ix->lasterr = 0;
  int32_t root = mtxrootaddr(ix);
  if (!root) return ix->lasterr ? ix->lasterr : mtxfail(ix, MSG_NOORDER);
  return edgebelow(ix, rootowner(ix), root, false);
}

int mtxlast(MTXINDEX* ix) {
  ix->lasterr = 0;
  int32_t root = mtxrootaddr(ix);
  if (!root) return ix->lasterr ? ix->lasterr : mtxfail(ix, MSG_NOORDER);
  return edgebelow(ix, rootowner(ix), root, true);
}

int mtxnext(MTXINDEX* ix) {
  ix->lasterr = 0;
  if (ix->recno == MTXEOF) return 0;
  if (ix->recno == 0) {
    if (ix->top.set) {
      if (int err = mtxtopscope(ix)) return err;
      return 0;
    }
    if (int err = mtxfirst(ix)) return err;
    if (!ix->pos.rec) return -1;
  } else if (int err = stepfrom(ix, true)) {
    return err;
  }
  ix->recno = ix->pos.rec ? ix->pos.rec : MTXEOF;
  return 0;
}

int mtxprev(MTXINDEX* ix) {
  ix->lasterr = 0;
  if (ix->recno == 0) return 0;
  if (ix->recno == MTXEOF) {
    if (ix->bottom.set) return mtxbottomscope(ix);
    if (int err = mtxlast(ix)) return err;
  } else if (int err = stepfrom(ix, false)) {
    return err;
  }
  ix->recno = ix->pos.rec;
  return 0;
}

int mtxscopecmp(MTXINDEX* ix, const MTXSCOPE& s) {
  if (!ix->pos.rec || mtxnoderead(ix, 0, ix->pos.node)) return 0;
  return scopecmpkey(ix, s, keyat(ix, ix->pos.node < 0, ix->pos.idx));
}

namespace {

// A descent from the root: at each node `pick(node, leaf, count, &child)` names the candidate
// entry (0: none; a later one replaces it) and, at a branch, the child to go on in.
template <class F>
int descend(MTXINDEX* ix, MTXPOS* cand, F pick) {
  int32_t owner = rootowner(ix), node = mtxrootaddr(ix);
  if (!node) return ix->lasterr ? ix->lasterr : mtxfail(ix, MSG_NOORDER);
  for (int depth = 0;; depth++) {
    if (depth > MTXMAXDEPTH) return mtxfail(ix, MSG_BADINDEX);
    if (mtxnoderead(ix, owner, node)) return ix->lasterr;
    bool leaf = node < 0;
    int child = 0;
    int e = pick(node, leaf, mtxnodecount(ix->buf.data()), &child);
    if (e) *cand = {node, e, recat(ix, leaf, e)};
    if (leaf) return 0;
    owner = node;
    node = mtxchild(ix, ix->buf.data(), child);
  }
}

}  // namespace

int mtxtopscope(MTXINDEX* ix) {
  ix->lasterr = 0;
  if (ix->shortleaf && ix->shorttag == ix->curtag && mtxnoderead(ix, -1, ix->shortleaf) == 0) {
    int n = mtxnodecount(ix->buf.data());
    for (int i = 1; i < n; i++) {
      if (scopecmpkey(ix, ix->top, keyat(ix, true, i)) != 0) continue;
      if (i < 2) break;
      ix->pos = {ix->shortleaf, i, recat(ix, true, i)};
      ix->recno = ix->pos.rec;
      return 0;
    }
  }
  ix->lasterr = 0;
  MTXPOS cand;
  int err = descend(ix, &cand, [&](int32_t node, bool leaf, int n, int* child) {
    int i = 1;   // the first entry not below the scope key
    while (i <= n && scopecmpkey(ix, ix->top, keyat(ix, leaf, i)) > 0) i++;
    *child = i - 1;
    if (leaf && i >= 2 && i <= n) {
      ix->shortleaf = node;
      ix->shorttag = ix->curtag;
    }
    return i <= n ? i : 0;
  });
  if (err) return err;
  ix->pos = cand;
  ix->recno = cand.rec ? cand.rec : MTXEOF;
  return 0;
}

int mtxbottomscope(MTXINDEX* ix) {
  ix->lasterr = 0;
  MTXPOS cand;
  int err = descend(ix, &cand, [&](int32_t, bool leaf, int n, int* child) {
    int i = n;   // the last entry not above the scope key
    while (i >= 1 && scopecmpkey(ix, ix->bottom, keyat(ix, leaf, i)) < 0) i--;
    *child = i;
    return i;
  });
  if (err) return err;
  ix->pos = cand;
  ix->recno = cand.rec;
  return 0;
}

uint32_t mtxkeyatfrac(MTXINDEX* ix, float f) {
  ix->lasterr = 0;
  uint32_t r = 0;
  int32_t owner = rootowner(ix), node = mtxrootaddr(ix);
  for (int depth = 0; node && depth <= MTXMAXDEPTH; depth++) {
    if (mtxnoderead(ix, owner, node)) return r;
    uint8_t* b = ix->buf.data();
    int n = mtxnodecount(b);
    if (node < 0) {
      if (n == 0) return r;
      int i = int((n - 1) * f + 1.5f);
      i = i < 1 ? 1 : i > n ? n : i;
      return recat(ix, true, i);
    }
    int g = n + 1;
    float x = f * float(g);
    int m = int(x);
    if (std::fabs(x - float(m)) < 0.001f && m >= 1 && m <= n) return recat(ix, false, m);
    m++;
    if (m < g) {
      if (m < 1) m = 1;
      r = recat(ix, false, m);
    } else {
      r = n > 0 ? recat(ix, false, n) : r;
      m = g;
    }
    f = (f - float(m - 1) / float(g)) * float(g);
    owner = node;
    node = mtxchild(ix, b, m - 1);
  }
  return r;
}

float mtxkeypos(MTXINDEX* ix, const uint8_t* key, uint32_t record, int length) {
  ix->lasterr = 0;
  float lo = 0, hi = 1;
  if (!ix->curdesc) return lo;
  int len = std::min(length, ix->keylen);
  int32_t owner = rootowner(ix), node = mtxrootaddr(ix);
  for (int depth = 0; node && depth <= MTXMAXDEPTH; depth++) {
    if (mtxnoderead(ix, owner, node)) return lo;
    uint8_t* b = ix->buf.data();
    bool leaf = node < 0;
    int n = mtxnodecount(b);
    if (leaf) {
      if (n == 0) return hi;
      if (cmpover(ix, key, record, len, mtxentry(ix, b, true, 1)) <= 0) return lo;
      float h = n == 1 ? 0 : (hi - lo) / float(n - 1);
      for (int i = 2; i <= n; i++) {
        int c = cmpover(ix, key, record, len, mtxentry(ix, b, true, i));
        if (c == 0) return lo + float(i - 1) * h;
        if (c < 0) return lo + (float(i) - 1.5f) * h;
      }
      return hi;
    }
    float step = (hi - lo) / float(n + 1);
    int i = 1;
    for (; i <= n; i++) {
      int c = cmpover(ix, key, record, len, mtxentry(ix, b, false, i));
      if (c == 0) return lo + float(i) * step;
      if (c < 0) break;
    }
    hi = lo + float(i) * step;
    lo = hi - step;
    owner = node;
    node = mtxchild(ix, b, i - 1);
  }
  return lo;
}

uint32_t mtxscopeclamp(MTXINDEX* ix, uint32_t record) {
  if (!record || !ix->curdesc) return record;
  const uint8_t* key = keyexprbuild(&ix->keys, record);
  if (!key) return record;
  if (ix->top.set && scopecmpkey(ix, ix->top, key) > 0) return 0;
  if (ix->bottom.set && scopecmpkey(ix, ix->bottom, key) < 0) return MTXEOF;
  return record;
}

int mtxgotop(MTXINDEX* ix) {
  ix->lasterr = 0;
  const uint32_t total = reccount(ix);   // read again where an entry names a record past it
  if (total == 0) {   // past the end, on no entry
    ix->recno = 1;
    ix->pos = MTXPOS();
    return 0;
  }
  return underreadlock(ix, [&] {
    ix->recno = 0;
    return skipcore(ix, 1, total);
  });
}

int mtxgobottom(MTXINDEX* ix) {
  ix->lasterr = 0;
  int r = underreadlock(ix, [&] {
    ix->recno = MTXEOF;
    return skipcore(ix, -1, reccount(ix));
  });
  if (reccount(ix) == 0 || ix->recno == 0) ix->recno = MTXEOF;
  return r;
}

int mtxskip(MTXINDEX* ix, int n) {
  ix->lasterr = 0;
  return underreadlock(ix, [&] { return skipcore(ix, n, reccount(ix)); });
}

int mtxseek(MTXINDEX* ix, const char* text, int len, double num, bool numeric, bool soft) {
  ix->lasterr = 0;
  if (!ix->curdesc) return mtxfail(ix, MSG_NOORDER);
  if ((!numeric && !text) || (numeric && !ix->curdesc->numeric)) {
    ix->recno = MTXEOF;
    return 0;
  }
  MTXSCOPE top = ix->top, bottom = ix->bottom;
  MTXSCOPE key;
  key.set = true;
  key.num = num;
  if (!numeric) key.text.assign(text, size_t(len));
  ix->top = key;
  ix->bottom = soft ? MTXSCOPE() : key;
  int r = mtxgotop(ix);
  ix->top = top;
  ix->bottom = bottom;
  return r == MSG_SCOPEEND || r == -1 ? 0 : r;
}

float mtxposition(MTXINDEX* ix, uint32_t n) {
  uint32_t total = reccount(ix);
  if (n == 0) n = ix->recno;
  if (n < 1) return 0;
  if (n > total || total == 1) return 1;
  if (!ix->curdesc) return float(n - 1) / float(total - 1);
  const uint8_t* built = keyexprbuild(&ix->keys, n);
  if (!built) return 0;
  uint8_t key[MTXMAXKEY + 8];
  std::memcpy(key, built, size_t(ix->keylen));
  float f = mtxkeypos(ix, key, n, ix->keylen);
  if (ix->top.set || ix->bottom.set) {
    float top = boundpos(ix, ix->top, 0, 0), bottom = boundpos(ix, ix->bottom, MTXEOF, 1);
    f = top <= f && f <= bottom && top != bottom ? (f - top) / (bottom - top) : 0;
  }
  return f < 0.05f ? 0 : f > 0.95f ? 1 : f;
}

uint32_t mtxgoposition(MTXINDEX* ix, float f) {
  uint32_t total = reccount(ix);
  if (total == 1) return 0;
  if (!ix->curdesc) return uint32_t(f * float(total - 1) + 1.5f);
  if (!ix->top.set && !ix->bottom.set) return mtxkeyatfrac(ix, f);
  float top = boundpos(ix, ix->top, 0, 0), bottom = boundpos(ix, ix->bottom, MTXEOF, 1);
  if (top > bottom) return 0;
  return mtxscopeclamp(ix, mtxkeyatfrac(ix, top + (bottom - top) * f));
}
