// CDX file format: file header, tag headers, the tag directory, key forms; open, create, close.
//
// A compound index is a file of 512-byte pages; every pointer in it is a byte offset from the
// start of the file. Integers are little-endian except where said.
//
// Header (the file header at offset 0, and each tag's header), 1024 bytes:
//   0   4  offset of the root node of the tree
//   4   4  first free page (0 or FFFFFFFF: none); used in the file header only
//   8   4  change counter, big-endian: moved by every change, so that other handles notice
//          it (tag headers: 0)
//   12  2  key length (the file header: 10, the length of a tag name)
//   14  1  options: 01 unique, 08 FOR condition, 20 compact, 40 compound; the file header
//          holds E0 (80 marks it as the directory's). Other bits written by other programs
//          are kept
//   15  1  signature, 1
//   16-501 zero here; other programs keep counters and a collation name there (kept)
//   502 2  0 ascending, 1 descending
//   504 2  start of the FOR text in the expression pool (= key expression length + 1)
//   506 2  FOR text length including its NUL (1 when there is none)
//   508 2  start of the key expression in the pool (0)
//   510 2  key expression length including its NUL
//   512 512 expression pool: key expression, NUL, FOR condition, NUL (source texts)
//
// A single compact index (".IDX") is the same header at offset 0 without the 40 option and
// one tree. A compound index (".CDX", ".LDX") has its tag directory as the file header's
// tree: a tree of 10-byte keys (tag names, upper case, blank-padded) whose record numbers are
// the offsets of the tags' headers; each tag has its header (usually followed by its nodes)
// and its own tree. The directory is sorted by name; "file order" is the order of the tag
// headers in the file. Node layouts are described in cdxnode.cpp.
//
// Key forms: text keys are the bytes, blank-padded to the key length, compared as unsigned
// bytes; numbers are the 8 bytes of the IEEE double most significant first, with the sign
// bit set for values of 0 or more and every bit inverted for negative ones, so that the bytes
// sort like the numbers; dates are their Julian day number in the numeric form.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "langcore/big5text.h"
#include "platform/pfile.h"
#include "platform/plock.h"
#include "xindex/cdxint.h"
#include "xindex/xifile.h"

namespace {

std::string trimname(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) n--;
  return big5upper(std::string(reinterpret_cast<const char*>(p), n));
}

// Reads the tag directory of a compound file into f->tags (file order).
int readdirectory(CDXFILE* f) {
  CDXTAG& d = f->dir;
  d.file = f;
  d.index = f;
  d.name = "";
  d.hdroff = 0;
  d.root = cdxget32(f->header.data());
  d.keylen = cdxget16(f->header.data() + 12);
  d.pad = ' ';
  if (d.keylen != 10) return cdxdamaged(f, "tag directory key length");
  std::vector<CDXLEVEL> path;
  int rc = CDXNAV::edge(&d, path, false);
  if (rc < 0) return rc;
  size_t limit = f->size / CDX_HEADER;   // every tag needs a header
  while (rc == 0) {
    const CDXLEVEL& l = path.back();
    auto t = std::make_unique<CDXTAG>();
    t->file = f;
    t->index = f;
    t->name = trimname(l.node->key(l.i), 10);
    t->hdroff = l.node->recs[l.i];
    if (f->tags.size() >= limit) return cdxdamaged(f, "tag directory loops");
    f->tags.push_back(std::move(t));
    rc = CDXNAV::stepnext(&d, path);
    if (rc < 0) return rc;
  }
  std::sort(f->tags.begin(), f->tags.end(),
            [](const auto& a, const auto& b) { return a->hdroff < b->hdroff; });
  for (size_t i = 0; i < f->tags.size(); i++) {
    if (i > 0 && f->tags[i]->hdroff == f->tags[i - 1]->hdroff)
      return cdxdamaged(f, "two tags share a header");
    if ((rc = cdxreadtag(f, f->tags[i].get())) != 0) return rc;
  }
  return 0;
}

int loadfile(CDXFILE* f) {
  int64_t size = pfsize(f->h);
  if (size < 0) return xiopenfailed(f->name, "Index file");
  f->size = uint64_t(size);
  f->header.assign(CDX_HEADER, 0);
  if (f->size < CDX_HEADER || cdxpread(f, f->header.data(), CDX_HEADER, 0) != 0)
    return cdxdamaged(f, "header truncated");
  const uint8_t* h = f->header.data();
  if (!(h[14] & CDX_COMPACT)) return cdxdamaged(f, "not a compact index");
  f->compound = (h[14] & CDX_COMPOUND) != 0;
  f->freehead = cdxget32(h + 4);
  if (f->freehead == CDX_NONE) f->freehead = 0;
  f->counter = cdxgetbe32(h + 8);
  return f->compound ? readdirectory(f) : cdxidxtag(f);
}

}  // namespace

int cdxpread(CDXFILE* f, void* buf, uint32_t n, uint64_t off) {
  if (!f->held.pages.empty()) return xiheldread(f->h, f->held, buf, n, off);
  return pfpread(f->h, buf, n, int64_t(off)) == int64_t(n) ? 0 : -1;
}

int cdxpwrite(CDXFILE* f, const void* buf, uint32_t n, uint64_t off) {
  if (f->writeback) return xiheldwrite(f->h, f->held, buf, n, off);
  return pfpwrite(f->h, buf, n, int64_t(off)) == int64_t(n) ? 0 : -1;
}

int cdxheldflush(CDXFILE* f) { return cdxspill(f) == 0 && xiheldflush(f->h, f->held) == 0 ? 0 : -1; }

// A change overlapped a read (xifile.h xireadwhole): the counter on the disk is not the one the
// read went by, or another station holds the file's lock (a change under way).
bool CDXVIEW::overlapped(CDXTAG* t) {
  CDXFILE* f = t->file;
  uint8_t b[12];
  return cdxpread(f, b, 12, 0) != 0 || cdxgetbe32(b + 8) != f->counter ||
         pfheldelsewhere(f->h, CDX_LOCKBYTE, 1);
}

int cdxdamaged(CDXFILE* f, const char* what) {
  return xierror(XIE_BADFILE, "Index file damaged", f->name.c_str(), what);
}

void cdxnumform(double v, uint8_t* out) {
  if (v == 0) v = 0;   // -0 sorts with 0
  uint64_t b;
  memcpy(&b, &v, 8);
  b = (b >> 63) ? ~b : b | (uint64_t(1) << 63);
  for (int i = 7; i >= 0; i--, b >>= 8) out[i] = uint8_t(b);
}

double cdxnumvalue(const uint8_t* p) {
  uint64_t b = 0;
  for (int i = 0; i < 8; i++) b = b << 8 | p[i];
  b = (b >> 63) ? b & ~(uint64_t(1) << 63) : ~b;
  double v;
  memcpy(&v, &b, 8);
  return v;
}

int cdxkeyform(CDXTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  const char* bad = nullptr;
  if (k.type == 'C') {
    if (t->type != 'C') bad = "text key for a numeric tag";
    else {
      uint32_t n = std::min<uint32_t>(k.len, t->keylen);
      if (n) memcpy(out, k.text, n);
      memset(out + n, ' ', t->keylen - n);
    }
  } else if (k.type == 'N' || k.type == 'D') {
    if (t->type == 'C' || t->keylen != 8) bad = "numeric key for a text tag";
    else cdxnumform(k.num, out);
  } else {
    bad = "key type";
  }
  if (bad) return xierror(XIE_BADFILE, "Key not matching", t->name.c_str(), bad);
  *len = t->keylen;
  return 0;
}

int cdxreadtag(CDXFILE* f, CDXTAG* t) {
  t->header.assign(CDX_HEADER, 0);
  if (uint64_t(t->hdroff) + CDX_HEADER > f->size || t->hdroff % CDX_PAGE ||
      cdxpread(f, t->header.data(), CDX_HEADER, t->hdroff) != 0)
    return cdxdamaged(f, "tag header outside the file");
  const uint8_t* h = t->header.data();
  t->root = cdxget32(h);
  t->keylen = cdxget16(h + 12);
  t->options = h[14];
  t->descending = cdxget16(h + 502) != 0;
  if (t->keylen == 0 || t->keylen > CDX_MAXKEY || !(t->options & CDX_COMPACT))
    return cdxdamaged(f, "tag header");
  const char* pool = reinterpret_cast<const char*>(h + 512);
  const void* nul = memchr(pool, 0, 512);
  if (!nul) return cdxdamaged(f, "expression pool");
  size_t elen = size_t(static_cast<const char*>(nul) - pool);
  t->expr.assign(pool, elen);
  const char* fp = pool + elen + 1;
  size_t room = 512 - elen - 1;
  const void* fnul = memchr(fp, 0, room);
  t->forexpr.assign(fp, fnul ? size_t(static_cast<const char*>(fnul) - fp) : 0);
  if (elen > CDX_MAXEXPR)
    return xierror(XIE_EXPR, "Key expression too long", t->name.c_str(), t->expr.c_str());
  if ((t->root % CDX_PAGE || t->root < CDX_HEADER || uint64_t(t->root) + CDX_PAGE > f->size) && !xiset.repair)
    return cdxdamaged(f, "root outside the file");
  t->type = 'C';
  t->pad = ' ';
  return 0;
}

void cdxtagheader(const CDXTAG* t, uint8_t* hdr) {
  if (t->header.size() == CDX_HEADER) {
    memcpy(hdr, t->header.data(), CDX_HEADER);
  } else {
    memset(hdr, 0, CDX_HEADER);
    hdr[15] = 1;
    size_t elen = t->expr.size(), flen = t->forexpr.size();
    cdxput16(hdr + 504, uint16_t(elen + 1));
    cdxput16(hdr + 506, uint16_t(flen + 1));
    cdxput16(hdr + 510, uint16_t(elen + 1));
    memcpy(hdr + 512, t->expr.data(), elen);
    memcpy(hdr + 512 + elen + 1, t->forexpr.data(), flen);
  }
  cdxput32(hdr, t->root);
  cdxput32(hdr + 4, 0);
  cdxput16(hdr + 12, t->keylen);
  hdr[14] = t->options;
  cdxput16(hdr + 502, t->descending ? 1 : 0);
}

void cdxfileheader(const CDXFILE* f, uint32_t dirroot, uint8_t* hdr) {
  if (f->header.size() == CDX_HEADER) {
    memcpy(hdr, f->header.data(), CDX_HEADER);
  } else {
    memset(hdr, 0, CDX_HEADER);
    cdxput16(hdr + 12, 10);
    hdr[14] = CDX_DIRFLAG | CDX_COMPOUND | CDX_COMPACT;
    hdr[15] = 1;
    cdxput16(hdr + 504, 1);
    cdxput16(hdr + 506, 1);
    cdxput16(hdr + 510, 1);
  }
  cdxput32(hdr, dirroot);
  cdxput32(hdr + 4, f->freehead);
  cdxputbe32(hdr + 8, f->counter);
}

int cdxwriteroot(CDXFILE* f, CDXTAG* t) {
  uint8_t b[4];
  cdxput32(b, t->root);
  if (t != &f->dir && t->header.size() == CDX_HEADER) memcpy(t->header.data(), b, 4);
  if (t == &f->dir && f->header.size() == CDX_HEADER) memcpy(f->header.data(), b, 4);
  return cdxpwrite(f, b, 4, t->hdroff) == 0 ? 0 : cdxdamaged(f, "cannot write");
}

CDXFILE::~CDXFILE() {
  if (h >= 0) pfclose(h);
}

XINDEX* cdxopen(const char* name, int flags) {
  try {
    std::string fname = xiwithext(name, flags, ".CDX");
    bool ro = false;
    int h = xifileopen(fname, flags, &ro);
    if (h < 0) return nullptr;
    auto f = std::make_unique<CDXFILE>();
    f->engine = &cdxengine();
    f->h = h;
    f->name = fname;
    f->readonly = ro;
    f->exclusive = xiset.exclusive;
    if (loadfile(f.get()) != 0) return nullptr;
    return f.release();
  } catch (const std::bad_alloc&) {
    xierror(XIE_MEMORY, "Index open", name, "out of memory");
    return nullptr;
  }
}

XINDEX* cdxcreate(const char* name, int flags, const XTAGDEF* defs, int ndefs, XIFEED feed,
                  void* ctx) {
  try {
    if (ndefs < 0 || xicheckdefs(defs, ndefs, CDX_MAXKEY, CDX_PAGE, 0) != 0) return nullptr;
    std::string fname = xiwithext(name, flags, ".CDX");
    int h = xifilecreate(fname);
    if (h < 0) return nullptr;
    auto f = std::make_unique<CDXFILE>();
    f->engine = &cdxengine();
    f->h = h;
    f->name = fname;
    f->exclusive = xiset.exclusive;
    f->dir.file = f.get();
    f->dir.index = f.get();
    f->dir.keylen = 10;
    for (int i = 0; i < ndefs; i++) {
      const XTAGDEF& d = defs[i];
      auto t = std::make_unique<CDXTAG>();
      t->file = f.get();
      t->index = f.get();
      t->name = big5upper(std::string(d.name).substr(0, 10));
      t->expr = d.expr;
      t->forexpr = d.forexpr ? d.forexpr : "";
      t->type = d.type;
      t->pad = d.type == 'C' ? ' ' : 0;
      t->keylen = d.type == 'C' ? d.keylen : 8;
      t->descending = d.descending;
      t->options = uint8_t(CDX_COMPACT | CDX_COMPOUND | (d.unique ? CDX_UNIQUE : 0) |
                           (t->forexpr.empty() ? 0 : CDX_FOR));
      f->tags.push_back(std::move(t));
    }
    if (cdxrebuild(f.get(), feed, ctx) != 0) {
      f.reset();
      pfremove(fname.c_str());
      return nullptr;
    }
    return f.release();
  } catch (const std::bad_alloc&) {
    xierror(XIE_MEMORY, "Index create", name, "out of memory");
    return nullptr;
  }
}

int cdxclose(XINDEX* x) {
  CDXFILE* f = cdxfile(x);
  const bool waits = !f->held.pages.empty() || !f->heldnodes.empty();
  int rc = waits ? xiflushheld(f, cdxheldflush) : 0;
  delete f;
  return rc;
}

XTAG* cdxtagbyname(XINDEX* x, const char* name) {
  CDXFILE* f = cdxfile(x);
  return xitagfind(f->tags, name, f->name);
}

XTAG* cdxtagnext(XINDEX* x, XTAG* t) { return xitagafter(cdxfile(x)->tags, t); }

XTAGINFO cdxtaginfo(XTAG* x) {
  CDXTAG* t = cdxtag(x);
  return {t->name.c_str(), t->expr.c_str(),   t->forexpr.c_str(), t->type,
          t->keylen,       t->descending, (t->options & CDX_UNIQUE) != 0};
}

int cdxtagtype(XTAG* x, char type) {
  CDXTAG* t = cdxtag(x);
  if (type != 'C' && type != 'N' && type != 'D')
    return xierror(XIE_BADFILE, "Key not matching", t->name.c_str(), "key type");
  if (type == t->type) return 0;
  t->type = type;
  t->pad = type == 'C' ? ' ' : 0;
  cdxcachedrop(t->file);   // leaves decode with the type's pad byte
  return 0;
}

int cdxtagunique(XTAG* x, bool on) {
  CDXTAG* t = cdxtag(x);
  CDXFILE* f = t->file;
  if (f->readonly || !f->compound) return cdxdamaged(f, "read-only");
  int rc = cdxcheckfile(f);
  if (rc) return rc;
  t->options = uint8_t(on ? t->options | CDX_UNIQUE : t->options & ~CDX_UNIQUE);
  if (t->header.size() == CDX_HEADER) t->header[14] = t->options;
  if (cdxpwrite(f, &t->options, 1, uint64_t(t->hdroff) + 14) != 0)
    return cdxdamaged(f, "cannot write");
  return cdxcommit(f);
}

int cdxlock(XINDEX* x, int waitms) {
  CDXFILE* f = cdxfile(x);
  return xilockbyte(f, f->h, &f->locks, CDX_LOCKBYTE, waitms);
}

int cdxunlock(XINDEX* x) {
  CDXFILE* f = cdxfile(x);
  return xiunlockbyte(f->h, &f->locks, CDX_LOCKBYTE);
}
