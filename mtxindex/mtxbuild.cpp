// Building MTX indexes: the tag-list text, creating an index file, building a tag from all
// records (the keys are sorted first, in runs on disk past the memory budget, and the tree is
// written bottom-up, level by level, every node whole), REINDEX, and adding the keys of
// appended records in bulk.
//
// A bulk-built tag has every node but the last of a level filled to the capacity, with the
// entries shared out evenly over a level's nodes; the leaves come first in the file, then each
// branch level, the root last. The tag block is written only after its tree.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ctext.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "xindex/xisort.h"

namespace {

uint64_t numprefix(const uint8_t* k) {
  double d;
  std::memcpy(&d, k, 8);
  if (d == 0) d = 0;   // -0 sorts with 0
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b >> 63 ? ~b : b | (uint64_t(1) << 63);
}

// Entry counts of the nodes of one level holding m entries with separators between them.
std::vector<int> levelsizes(int64_t m, int cap) {
  int64_t nodes = std::max<int64_t>(1, (m + cap + 1) / (cap + 1));   // ceil((m + 1) / (cap + 1))
  int64_t inside = m - (nodes - 1);
  std::vector<int> sizes(size_t(nodes), int(inside / nodes));
  for (int64_t i = 0; i < inside % nodes; i++) sizes[size_t(i)]++;
  return sizes;
}

int badline(const char* path) {
  errorreport(MSG_BADEXPR, path);
  return MSG_BADEXPR;
}

}  // namespace

int mtxtaglist(const char* text, const char* path, std::vector<MTXTAGLINE>* out) {
  out->clear();
  size_t len = std::strlen(text);
  int lines = 1;
  for (size_t i = 0; i < len; i++)
    if (text[i] == '\n' && i + 1 < len) lines++;
  if (lines < 1 || lines > MTXMAXTAGS) {
    errorreport(MSG_BADARG, path);
    return MSG_BADARG;
  }
  const char* p = text;
  for (int l = 0; l < lines; l++) {
    MTXTAGLINE line;
    const char* tab = std::strchr(p, '\t');
    const char* eol = std::strchr(p, '\n');
    if (!eol) eol = p + std::strlen(p);
    if (!tab || tab > eol || tab == p) return badline(path);
    line.name.assign(p, size_t(tab - p));
    p = tab + 1;
    tab = std::strchr(p, '\t');
    if (!tab || tab > eol || tab == p) return badline(path);   // no expression, or no TAB after it
    line.expr.assign(p, size_t(tab - p));
    p = tab + 1;
    if (p < eol) line.descending = *p++ == '1';
    if (p < eol && *p == '\t') {
      p++;
      if (p < eol) line.unique = *p++ == '1';
    } else if (l + 1 < lines) {
      return badline(path);   // only the last line may end after its third column
    }
    if (p != eol) return badline(path);
    p = *eol ? eol + 1 : eol;
    out->push_back(std::move(line));
  }
  return 0;
}

namespace {

// The keys of every record in their order: a sort form (a number's 8 bytes compared as one
// number; a descending tag's bytes inverted), then the stored key when the two differ.
int sortkeys(MTXINDEX* ix, XISORT& sort, uint32_t reccount, bool numeric, bool desc) {
  int k = ix->keylen;
  bool own = numeric || desc;
  uint32_t slen = numeric ? 8 : uint32_t(k);
  for (uint32_t r = 1; r <= reccount; r++) {
    const uint8_t* key = keyexprbuild(&ix->keys, r);
    if (!key) return ix->lasterr = ix->keys.lasterr;
    uint8_t* e = xisortadd(sort, r);
    if (!e) return mtxfail(ix, MSG_INDEXWRITE);
    if (numeric) {
      uint64_t pre = numprefix(key);
      for (int i = 7; i >= 0; i--, pre >>= 8) e[i] = uint8_t(pre);
    } else {
      std::memcpy(e, key, size_t(k));
    }
    if (desc)
      for (uint32_t i = 0; i < slen; i++) e[i] = uint8_t(~e[i]);
    if (own) std::memcpy(e + slen + 4, key, size_t(k));
  }
  return 0;
}

// A tag's tree built bottom-up from its sorted keys: the levels' node sizes and addresses, and
// the separators that go up from the level being written.
struct TAGTREE {
  MTXINDEX* ix;
  XISORT& sort;
  int t, k;
  uint32_t keyat;   // where a sort entry holds the stored key
  // Levels: entry counts per node; each level's separators are the entries that go up.
  std::vector<std::vector<int>> levels;
  std::vector<int64_t> first;   // each level's first node
  int leafsize = 0, branchsize = 0;
  // Separators of the level below and of the level being written: records and keys.
  std::vector<uint32_t> belowrecs, seprecs;
  std::vector<uint8_t> belowkeys, sepkeys;
  // The level being written: its number, the next separator below (above level 0), the next
  // child, and the parent node with the entries of the parents before it.
  size_t L = 0;
  int64_t entry = 0;
  size_t child = 0, q = 0, seen = 0;

  TAGTREE(MTXINDEX* index, XISORT& sorted, int tag, uint32_t keyfrom)
      : ix(index), sort(sorted), t(tag), k(index->keylen), keyat(keyfrom) {}
  int32_t addr(size_t level, size_t j) const {
    int64_t a = first[level] + int64_t(j) * (level == 0 ? leafsize : branchsize);
    return int32_t(level == 0 ? -a : a);
  }
  // The next entry of the level: from the sort (level 0) or the separators below.
  const uint8_t* next(uint32_t* rec) {
    if (L > 0) {
      *rec = belowrecs[size_t(entry)];
      return belowkeys.data() + size_t(entry++) * size_t(k);
    }
    const uint8_t* e = xisortnext(sort);
    if (!e) return nullptr;
    *rec = xisortrec(sort, e);
    return e + keyat;
  }
  int plan(uint32_t reccount);
  int writelevel();
  int fillnode(uint8_t* b, size_t j, size_t* used);
};

// Levels: entry counts per node; addresses: the leaves, then each branch level, from the end of
// the file.
int TAGTREE::plan(uint32_t reccount) {
  int cap = ix->hdr.capacity;
  levels.push_back(levelsizes(reccount, cap));
  while (levels.back().size() > 1) levels.push_back(levelsizes(int64_t(levels.back().size()) - 1, cap));
  int64_t start = pfsize(ix->handle);
  if (start < 0) return mtxfail(ix, MSG_INDEXREAD);
  leafsize = mtxnodesize(ix, true);
  branchsize = mtxnodesize(ix, false);
  first.resize(levels.size());
  int64_t end = start;
  for (size_t L = 0; L < levels.size(); L++) {
    first[L] = end;
    end += int64_t(levels[L].size()) * (L == 0 ? leafsize : branchsize);
  }
  if (end > INT32_MAX) return mtxfail(ix, MSG_INDEXWRITE);
  return 0;
}

// Node j of the level at b: its parent, kind and count, its entries (and children), the
// separator that goes up after it; used: the bytes filled.
int TAGTREE::fillnode(uint8_t* b, size_t j, size_t* used) {
  const std::vector<int>& sizes = levels[L];
  int32_t owner = mtxblockoffset(t);
  if (L + 1 < levels.size()) {   // the parent: the node of the level above holding this child
    const std::vector<int>& up = levels[L + 1];
    while (seen + size_t(up[q]) + 1 <= j) seen += size_t(up[q++]) + 1;
    owner = addr(L + 1, q);
  }
  mtxput32(b, owner);
  b[4] = L == 0 ? 1 : 0;
  b[5] = uint8_t(sizes[j]);
  b[6] = 1;
  b[7] = 0;
  uint32_t rec;
  if (L == 0) {
    for (int i = 0; i < sizes[j]; i++) {
      const uint8_t* key = next(&rec);
      if (!key) return mtxfail(ix, MSG_INDEXWRITE);
      uint8_t* e = b + 8 + size_t(i) * size_t(k + 4);
      mtxput32(e, int32_t(rec));
      std::memcpy(e + 4, key, size_t(k));
    }
    *used = 8 + size_t(sizes[j]) * size_t(k + 4);
  } else {
    mtxput32(b + 8, addr(L - 1, child++));
    for (int i = 0; i < sizes[j]; i++) {
      const uint8_t* key = next(&rec);
      uint8_t* e = b + 12 + size_t(i) * size_t(k + 8);
      mtxput32(e, int32_t(rec));
      std::memcpy(e + 4, key, size_t(k));
      mtxput32(e + 4 + k, addr(L - 1, child++));
    }
    *used = 12 + size_t(sizes[j]) * size_t(k + 8);
  }
  if (j + 1 < sizes.size()) {   // the separator that goes up
    const uint8_t* key = next(&rec);
    if (!key) return mtxfail(ix, MSG_INDEXWRITE);
    seprecs.push_back(rec);
    sepkeys.insert(sepkeys.end(), key, key + k);
  }
  return 0;
}

// Writes the level's nodes in chunks of about 64 KB; only the unused tail of a node is zeroed.
// Its separators become the level below of the next.
int TAGTREE::writelevel() {
  const std::vector<int>& sizes = levels[L];
  size_t nsize = size_t(L == 0 ? leafsize : branchsize);
  size_t perchunk = std::max<size_t>(1, 65536 / nsize);
  std::vector<uint8_t> out(perchunk * nsize);
  entry = 0;
  child = q = seen = 0;
  size_t inchunk = 0;
  int64_t at = first[L];
  seprecs.clear();
  sepkeys.clear();
  for (size_t j = 0; j < sizes.size(); j++) {
    uint8_t* b = out.data() + inchunk * nsize;
    size_t used = 0;
    if (int err = fillnode(b, j, &used)) return err;
    std::memset(b + used, 0, nsize - used);
    if (++inchunk == perchunk || j + 1 == sizes.size()) {
      size_t n = inchunk * nsize;
      if (pfpwrite(ix->handle, out.data(), n, at) != int64_t(n)) return mtxfail(ix, MSG_INDEXWRITE);
      at += int64_t(n);
      inchunk = 0;
    }
  }
  belowrecs.swap(seprecs);
  belowkeys.swap(sepkeys);
  return 0;
}

}  // namespace

int mtxtagbuild(MTXINDEX* ix, int t, uint32_t reccount, bool whole) {
  ix->lasterr = 0;
  mtxtagcurrent(ix, t);
  MTXTAGDESC* d = ix->curdesc;
  int k = ix->keylen;
  bool numeric = d->numeric == 1, desc = d->descending == 1;
  bool own = numeric || desc;
  uint32_t slen = numeric ? 8 : uint32_t(k);
  XISORT sort(slen, own ? uint32_t(k) : 0);
  if (int err = sortkeys(ix, sort, reccount, numeric, desc)) return err;
  if (xisortstart(sort) != 0) return mtxfail(ix, MSG_INDEXWRITE);
  TAGTREE tree(ix, sort, t, own ? slen + 4 : 0);
  if (int err = tree.plan(reccount)) return err;
  for (tree.L = 0; tree.L < tree.levels.size(); tree.L++)
    if (int err = tree.writelevel()) return err;
  mtxcacheclear(ix);
  ix->bufaddr = ix->remembered = ix->heldroot = ix->rememberedheld = 0;
  ix->extendaddr = 0;
  d->root = tree.addr(tree.levels.size() - 1, 0);
  d->freebranch = d->freeleaf = 0;
  return mtxdescwrite(ix, t, 0, whole ? MTXBLOCKLEN : 12);
}

int mtxcreate(MTXINDEX* ix, KEYTABLE* table, const char* path, const char* file, int capacity,
              const std::vector<MTXTAGLINE>& tags, uint32_t reccount) {
  mtxstoreinit(ix, table, path);
  ix->keys.temporary = file == nullptr;
  std::string name = file ? std::string(file) : std::string(path) + "." + resolveset.station;
  int count = 0;
  while (count < int(tags.size()) && count < MTXMAXTAGS && !tags[size_t(count)].expr.empty() &&
         !tags[size_t(count)].name.empty())
    count++;
  int h = pfcreateplain(name.c_str(), PF_DENYALL);
  if (h < 0) {
    errorreport(MSG_INDEXWRITE, name.c_str());
    return ix->lasterr = MSG_INDEXWRITE;
  }
  ix->filename = name;
  ix->temporary = file == nullptr;
  if (int err = mtxfilenew(ix, h, count, capacity)) return err;
  for (int t = 1; t <= count; t++) {
    const MTXTAGLINE& g = tags[size_t(t - 1)];
    if (int err = mtxtagdefine(ix, t, g.expr.c_str(), g.name.c_str(), g.descending, g.unique)) return err;
    if (int err = mtxtagbuild(ix, t, reccount, true)) return err;
  }
  mtxtagcurrent(ix, 0);
  return mtxheaderwrite(ix);   // last: a file without it is refused when opened
}

int mtxreindex(MTXINDEX* ix, uint32_t reccount) {
  ix->lasterr = 0;
  if (!ix->exclusive) {   // other stations may be reading the file
    errorreport(MSG_EXCLNEEDED, ctypetext(ix->path));
    return ix->lasterr = MSG_EXCLNEEDED;
  }
  int was = ix->curtag;
  bool writeback = ix->cache.writeback;   // the rebuild writes the file directly
  if (int err = mtxcachewriteback(ix, false)) return err;
  mtxhelddrop(ix);
  // Every root is cleared on disk first: a rebuild cut short leaves tags that are refused,
  // never tags that point into another tag's new nodes.
  for (int t = 1; t <= ix->hdr.tagcount; t++) {
    MTXTAGDESC* d = mtxdesc(ix, t);
    d->root = d->freebranch = d->freeleaf = 0;
    if (pfpwrite(ix->handle, d, 12, mtxblockoffset(t)) != 12) return mtxfail(ix, MSG_INDEXWRITE);
  }
  if (pftruncate(ix->handle, int64_t(ix->hdr.tagcount) * MTXBLOCKLEN + MTXHDRLEN) != 0) return mtxfail(ix, MSG_INDEXWRITE);
  mtxcacheclear(ix);
  ix->bufaddr = ix->remembered = ix->heldroot = ix->rememberedheld = 0;
  for (int t = 1; t <= ix->hdr.tagcount; t++)
    if (int err = mtxtagbuild(ix, t, reccount, false)) return err;
  mtxtagcurrent(ix, was);
  return mtxcachewriteback(ix, writeback);
}

int mtxreindexsel(MTXINDEX* ix, uint32_t after, uint32_t reccount) {
  ix->lasterr = 0;
  int was = ix->curtag, err = 0;
  bool writeback = ix->cache.writeback;
  mtxbuildbegin(ix);
  for (int t = 1; t <= ix->hdr.tagcount && !err; t++) {
    mtxtagcurrent(ix, t);
    if (ix->exclusive) mtxcachewriteback(ix, true);
    for (uint32_t r = after + 1; r <= reccount && !err; r++) err = mtxkeyadd(ix, r);
    if (int e = mtxcachewriteback(ix, false); e && !err) err = e;
  }
  mtxtagcurrent(ix, was);
  if (int e = mtxbuildend(ix); e && !err) err = e;
  if (writeback) mtxcachewriteback(ix, true);
  if (ix->bytelocks) mtxwriteunlock(ix);
  return ix->lasterr = err;
}

int mtxbuildindex(MTXINDEX* ix, KEYTABLE* table, const char* path, const char* file, bool exclusive,
                  const char* taglist, int capacity, uint32_t reccount) {
  if (!exclusive) {
    errorreport(MSG_EXCLNEEDED, path);
    return ix->lasterr = MSG_EXCLNEEDED;
  }
  std::vector<MTXTAGLINE> tags;
  if (int err = mtxtaglist(taglist, path, &tags)) return ix->lasterr = err;
  if (int err = mtxcreate(ix, table, path, file, capacity, tags, reccount)) {
    mtxfree(ix);
    return ix->lasterr = err;
  }
  return mtxtagselect(ix, 1);
}

int mtxbuildtemp(MTXINDEX* ix, KEYTABLE* table, const char* path, bool exclusive, const char* expr,
                 const char* name, char descending, char unique, int capacity, uint32_t reccount) {
  if (!exclusive) {
    errorreport(MSG_EXCLNEEDED, path);
    return ix->lasterr = MSG_EXCLNEEDED;
  }
  char alias[16];
  aliasname(alias, name, true);
  std::vector<MTXTAGLINE> tags = {{alias, expr ? expr : "", descending == '1', unique == '1'}};
  if (tags[0].expr.empty()) return ix->lasterr = badline(path);
  if (int err = mtxcreate(ix, table, path, nullptr, capacity, tags, reccount)) {
    mtxfree(ix);
    return ix->lasterr = err;
  }
  return mtxtagselect(ix, 1);
}
