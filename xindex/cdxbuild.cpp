// CDX bulk building: sorting the keys a feed supplies (in runs on disk past the memory budget,
// xisort.h) and writing whole files, tag by tag, with full leaves and even interior levels.
//
// Layout of a built file: the file header at 0; the tag directory from 1024 (the pages its
// tree needs when tag headers lie as far as they can; pages it does not use go to the free
// list); then, for each tag in file order, its 1024-byte header followed by its nodes:
// leaves left to right, then each interior level, the root last.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/pfile.h"
#include "xindex/cdxint.h"
#include "xindex/xisort.h"

namespace {

constexpr uint64_t CDX_LIMIT = 0xFFFFFE00u;   // a file ends below this offset
constexpr size_t CHUNKPAGES = 64;             // pages written at once

struct FEEDTAG {
  CDXFILE* f;
  CDXTAG* t;
  XISORT* sort;
};

int sortfailed(CDXFILE* f, const XISORT& s) {
  if (s.failed) return xierror(XIE_BADFILE, "Index build", f->name.c_str(), "cannot write the sort file");
  return xierror(XIE_MEMORY, "Index build", f->name.c_str(), "out of memory");
}

int sinkadd(void* self, uint32_t rec, const XKEY& k) {
  FEEDTAG* ft = static_cast<FEEDTAG*>(self);
  uint8_t* e = xisortadd(*ft->sort, rec);
  if (!e) return sortfailed(ft->f, *ft->sort);
  uint32_t len;
  return cdxkeyform(ft->t, k, e, &len);
}

// Pages of a tree from offset base on: written to the file a chunk at a time, or (no file)
// kept whole in buf.
struct PAGES {
  CDXFILE* f = nullptr;
  uint64_t base = 0;
  std::vector<uint8_t> buf;   // pages not written yet
  uint64_t done = 0;          // bytes written before them
  bool failed = false;        // a write failed
  bool full = false;          // the file would reach past its limit
  uint8_t* last = nullptr;    // the page made last

  uint64_t size() const { return done + buf.size(); }
  // A new page at the end (zeroed); answers its offset, the page at `last`.
  uint32_t page() {
    if (f && buf.size() >= CHUNKPAGES * CDX_PAGE) flush();
    if (base + size() + CDX_PAGE > CDX_LIMIT) full = true;
    if (full || failed) {   // nothing more is kept: a scratch page
      buf.assign(CDX_PAGE, 0);
      last = buf.data();
      return 0;
    }
    buf.resize(buf.size() + CDX_PAGE);
    last = buf.data() + buf.size() - CDX_PAGE;
    memset(last, 0, CDX_PAGE);
    return uint32_t(base + size() - CDX_PAGE);
  }
  void flush() {
    if (!f || buf.empty() || failed || full) return;
    if (cdxpwrite(f, buf.data(), uint32_t(buf.size()), base + done) != 0) failed = true;
    done += buf.size();
    buf.clear();
  }
};

// Builds the tree of the sorted entries into pages; answers the root's offset. Leaves are
// filled as far as they hold, encoded as the sorted entries pass: each key's trailing and
// duplicate counts are taken once. A unique tag keeps the first record of each key.
uint32_t buildtree(XISORT& s, uint16_t kl, uint8_t pad, bool unique, PAGES& pg) {
  std::vector<uint32_t> kidoff, kidlast;   // children of the next level: offset, last entry
  std::vector<uint8_t> lastkeys;           // the last entry of each leaf: key ...
  std::vector<uint32_t> lastrecs;          // ... and record
  std::vector<uint8_t> lk(size_t(CDX_LEAFROOM + 1) * kl);   // the pending leaf's keys
  CDXLEAFENT e[CDX_LEAFROOM];
  uint32_t count = 0, maxrec = 0, sum = 0;
  auto leafout = [&](bool more) {   // the pending entries
    uint32_t off = pg.page();
    bool first = kidoff.empty();
    cdxnodehead(pg.last, uint16_t(CDX_LEAF | (first && !more ? CDX_ROOT : 0)), count,
                first ? CDX_NONE : off - CDX_PAGE, more ? off + CDX_PAGE : CDX_NONE);
    cdxleafpack(e, count, kl, maxrec, pg.last);
    kidoff.push_back(off);
    kidlast.push_back(uint32_t(lastrecs.size()));
    const uint8_t* key = count ? e[count - 1].key : lk.data();
    lastkeys.insert(lastkeys.end(), key, key + kl);
    lastrecs.push_back(count ? e[count - 1].rec : 0);
  };
  uint8_t* cur = lk.data() + size_t(CDX_LEAFROOM) * kl;   // the entry being placed
  uint32_t prevtrail = 0;
  bool any = false;
  while (const uint8_t* ent = xisortnext(s)) {
    if (pg.failed || pg.full) break;
    if (unique && any && memcmp(ent, cur, kl) == 0) continue;
    any = true;
    memcpy(cur, ent, kl);
    uint32_t rec = xisortrec(s, ent);
    const uint8_t* prev = count ? e[count - 1].key : nullptr;
    uint32_t trail = cdxtrail(cur, kl, pad);
    uint32_t dup = count ? cdxdup(prev, prevtrail, cur, trail, kl) : 0;
    uint32_t mr = std::max(maxrec, rec);
    if (count && (count + 1) * cdxentrybytes(mr, kl) + sum + kl - dup - trail > CDX_LEAFROOM) {
      leafout(true);
      count = sum = 0;
      dup = 0;
      mr = rec;
    }
    uint8_t* key = lk.data() + size_t(count) * kl;
    memcpy(key, cur, kl);
    e[count++] = {key, rec, uint16_t(dup), uint16_t(trail)};
    maxrec = mr;
    sum += kl - dup - trail;
    prevtrail = trail;
  }
  if (count || !any) leafout(false);   // no keys: one empty root leaf
  CDXNODE node;
  node.keylen = kl;
  node.pad = pad;
  uint32_t cap = cdxnodecap(kl);
  while (kidoff.size() > 1) {
    size_t c = kidoff.size(), m = (c + cap - 1) / cap;
    std::vector<uint32_t> upoff, uplast;
    for (size_t j = 0; j < m; j++) {
      size_t from = c * j / m, to = c * (j + 1) / m;
      node.keys.clear();
      node.recs.clear();
      node.kids.clear();
      for (size_t i = from; i < to; i++) {
        const uint8_t* key = lastkeys.data() + size_t(kidlast[i]) * kl;
        node.keys.insert(node.keys.end(), key, key + kl);
        node.recs.push_back(lastrecs[kidlast[i]]);
        node.kids.push_back(kidoff[i]);
      }
      uint32_t off = pg.page();
      node.attr = m == 1 ? CDX_ROOT : 0;
      node.left = j > 0 ? off - CDX_PAGE : CDX_NONE;
      node.right = j + 1 < m ? off + CDX_PAGE : CDX_NONE;
      cdxnodeencode(node, pad, pg.last);
      upoff.push_back(off);
      uplast.push_back(kidlast[to - 1]);
    }
    kidoff.swap(upoff);
    kidlast.swap(uplast);
  }
  pg.flush();
  return kidoff[0];
}

// The directory's tree: tag names, blank-padded, with their header offsets (farthest: as far
// as they can lie), in pages kept whole.
uint32_t directory(const CDXFILE* f, bool farthest, PAGES& pg) {
  XISORT d(10, 0);
  for (const auto& t : f->tags) {
    uint8_t* e = xisortadd(d, farthest ? 0xFFFFFFFF : t->hdroff);
    if (!e) throw std::bad_alloc();
    memset(e, ' ', 10);
    memcpy(e, t->name.data(), std::min<size_t>(10, t->name.size()));
  }
  if (xisortstart(d) != 0) throw std::bad_alloc();
  return buildtree(d, 10, ' ', false, pg);
}

int writeall(CDXFILE* f, std::vector<std::unique_ptr<XISORT>>& sorts) {
  PAGES dir;
  dir.base = CDX_HEADER;
  directory(f, true, dir);
  uint64_t dirpages = dir.size() / CDX_PAGE;
  uint64_t off = CDX_HEADER + dirpages * CDX_PAGE;
  uint8_t hdr[CDX_HEADER];
  for (size_t i = 0; i < f->tags.size(); i++) {
    CDXTAG* t = f->tags[i].get();
    if (off + CDX_HEADER > CDX_LIMIT) return cdxdamaged(f, "index file full");
    t->hdroff = uint32_t(off);
    if (xisortstart(*sorts[i]) != 0) return sortfailed(f, *sorts[i]);
    PAGES pg;
    pg.f = f;
    pg.base = off + CDX_HEADER;
    t->root = buildtree(*sorts[i], t->keylen, t->pad, (t->options & CDX_UNIQUE) != 0, pg);
    if (sorts[i]->failed) return sortfailed(f, *sorts[i]);
    sorts[i].reset();   // its run file goes
    if (pg.full) return cdxdamaged(f, "index file full");
    cdxtagheader(t, hdr);
    t->header.assign(hdr, hdr + CDX_HEADER);
    if (pg.failed || cdxpwrite(f, hdr, CDX_HEADER, off) != 0) return cdxdamaged(f, "cannot write");
    off += CDX_HEADER + pg.size();
  }
  PAGES pages;
  pages.base = CDX_HEADER;
  uint32_t dirroot = directory(f, false, pages);
  uint64_t used = pages.size() / CDX_PAGE;
  pages.buf.resize(dirpages * CDX_PAGE, 0);
  f->freehead = used < dirpages ? uint32_t(CDX_HEADER + used * CDX_PAGE) : 0;
  for (uint64_t p = used; p < dirpages; p++)   // reserved pages the directory left over
    cdxput32(pages.buf.data() + p * CDX_PAGE,
             p + 1 < dirpages ? uint32_t(CDX_HEADER + (p + 1) * CDX_PAGE) : 0);
  f->counter++;
  f->dir.root = dirroot;
  cdxfileheader(f, dirroot, hdr);
  f->header.assign(hdr, hdr + CDX_HEADER);
  if (cdxpwrite(f, pages.buf.data(), uint32_t(pages.buf.size()), CDX_HEADER) != 0 ||
      cdxpwrite(f, hdr, CDX_HEADER, 0) != 0 || pftruncate(f->h, int64_t(off)) != 0)
    return cdxdamaged(f, "cannot write");
  f->size = off;
  return 0;
}

}  // namespace

int cdxrebuild(XINDEX* x, XIFEED feed, void* ctx) {
  CDXFILE* f = cdxfile(x);
  if (f->readonly || !f->compound) return cdxdamaged(f, "read-only");
  try {
    std::vector<std::unique_ptr<XISORT>> sorts;
    for (auto& tp : f->tags) {
      CDXTAG* t = tp.get();
      sorts.push_back(std::make_unique<XISORT>(t->keylen, 0));
      if (feed) {
        FEEDTAG ft{f, t, sorts.back().get()};
        XISINK sink{&ft, sinkadd};
        if (int rc = feed(ctx, t, sink)) return rc;
      }
      if (xisortdone(*sorts.back()) != 0) return sortfailed(f, *sorts.back());
    }
    f->dir.file = f;
    f->dir.index = f;
    f->dir.keylen = 10;
    f->dir.pad = ' ';
    int rc = writeall(f, sorts);
    cdxcachedrop(f);
    CDXNAV::cursorreset(f);
    return rc;
  } catch (const std::bad_alloc&) {
    return xierror(XIE_MEMORY, "Index build", f->name.c_str(), "out of memory");
  }
}
