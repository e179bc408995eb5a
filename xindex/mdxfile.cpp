// MDX file format: file header, tag table, tag headers, key forms; open, create, close.
//
// A multiple index is a file of 512-byte pages; every pointer in it is a page number (byte
// offset = page x 512). Nodes and tag headers take one block each (2 pages, 1024 bytes, in
// every file we know, and in every file we write). Integers are little-endian.
//
// File header, page 0:
//   0   1  version, 2
//   1   3  creation date: year mod 100, month, day (other writers: year - 1900)
//   4   16 the table's base name, upper case, NUL-padded
//   20  2  pages per block (2)
//   22  2  bytes per block (1024); the two must agree. Published as "block size" and "block
//          size adder"; the real files hold pages and bytes
//   24  1  production flag: 1 = opened with the table (we write 1)
//   25  1  tag table slots, 48 (47 usable)
//   26  1  tag table slot length, 32
//   27  1  0
//   28  2  tags in use, 0-47
//   30  1  0
//   31  1  language driver id (dBASE: the table's byte 29; we write 0 as the BDE does)
//   32  4  file size in pages
//   36  4  first free block's page, 0 when none
//   40  4  blocks in the free chain
//   44  3  date of the last change, as at 1
//   47  465 reserved: zero (dBASE leaves memory there; kept as read)
// Tag table, pages 1-3: slot 0 (512-543) describes the table itself: zero but byte 529 = 1
// in every real file, which we write too. Slot k (1-47) at 544 + (k - 1) x 32:
//   0   4  page of the tag header
//   4   11 tag name, upper case, NUL-padded (10 characters)
//   15  1  0x10 when the key is one field name, else 0
//   16  1  left thread: slot of the tag whose name sorts lower, 0 = none
//   17  1  right thread: slot of the tag whose name sorts higher, 0 = none
//   18  1  back thread: the parent slot, 0 for the root (slot 1). The threads make a binary
//          search tree of the names in slot order of insertion; readers need not use it
//   19  1  2 in every real file (undocumented); we write 2
//   20  1  key type 'C', 'N' or 'D'
//   21  11 zero
// The unique and descending flags are not in the slot (real files show 0x10 for both kinds).
//
// Tag header, one block at its page:
//   0   4  page of the root node
//   4   4  pages used by the tag's tree (nodes x pages per block; published as "file size")
//   8   1  key format: 0x10 key is one field, 0x08 descending, 0x40 unique
//   9   1  key type 'C', 'N', 'D'
//   10  1  0
//   11  1  0x1B in dBASE-written files (0 in BDE ones); we write 0x1B
//   12  2  key length: text up to 100, numbers 12, dates 8
//   14  2  entries per node: (block bytes - 12) / item length
//   16  2  1 for a date key, else 0
//   18  2  item length: 4 + key length rounded up to a multiple of 4
//   20  2  change counter: moved by one at every change, so that other handles notice it
//          (real files hold small numbers here)
//   22  1  0
//   23  1  unique flag, 1. A real file sets only byte 8's 0x40; either marks a unique tag
//   24  221 key expression source, NUL-terminated (220 characters at most); a longer text
//          fills the field without its NUL and is refused when the file is opened
//   245 1  1 when the tag has a FOR condition
//   246 1  1 (set in real files)
//   248 4  page of the first leaf (real files: the root for one-node trees, the first leaf
//          in most others)
//   252 4  page of the root (real files)
//   257-511 statistics dBASE 5 keeps (dates, counts, lowest and highest keys); zero here,
//          kept as read. No real file shows a FOR condition: we keep its text, NUL-
//          terminated, from byte 512 of the block, where one reader places it.
// The node layout and the free chain are described in mdxnode.cpp.
//
// Key forms: text keys are the bytes, blank-padded to the key length, compared as unsigned
// bytes. Numbers are 12 bytes of decimal floating point: byte 0 = 0x34 + e for the value
// 0.d1 d2 ... x 10^e (zero: 0x34); byte 1 = 0x29, with 0x80 added for a negative value
// (zero: 0x01); bytes 2-11 hold 20 digits d1 d2 ... as packed BCD, high nibble first, unused
// digits 0. Real files written by other programs put other digit counts in bits 2-6 of byte
// 1, so their keys do not sort as bytes: numbers are compared as numbers (sign, exponent,
// digits). Dates are the Julian day number as an IEEE double, little-endian (as in single
// ".NDX" files; no real MDX shows a date tag), compared as numbers. A descending tag keeps
// its keys in descending physical order, equal keys by ascending record as real files do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "langcore/big5text.h"
#include "platform/pfile.h"
#include "platform/plock.h"
#include "xindex/mdxint.h"
#include "xindex/xifile.h"

namespace {

std::string trimname(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) len++;
  while (len > 0 && p[len - 1] == ' ') len--;
  return big5upper(std::string(reinterpret_cast<const char*>(p), len));
}

bool fieldname(const std::string& e) {
  if (e.empty() || e.size() > 10 || !isalpha(uint8_t(e[0]))) return false;
  for (char c : e)
    if (!isalnum(uint8_t(c)) && c != '_') return false;
  return true;
}

// Reads one tag header; answers 0 or the error reported.
int readtag(MDXFILE* f, MDXTAG* t) {
  if (t->hdrpage < MDX_FIRSTPAGE || uint64_t(t->hdrpage) * MDX_PAGE + f->block > f->size)
    return mdxdamaged(f, "tag header outside the file");
  t->header.assign(f->block, 0);
  if (mdxpread(f, t->header.data(), f->block, uint64_t(t->hdrpage) * MDX_PAGE) != 0)
    return mdxdamaged(f, "tag header truncated");
  const uint8_t* h = t->header.data();
  t->root = mdxget32(h);
  t->pages = mdxget32(h + 4);
  t->format = h[8];
  t->type = char(h[9]);
  t->keylen = mdxget16(h + 12);
  t->version = mdxget16(h + 20);
  t->descending = (t->format & MDX_DESC) != 0;
  t->unique = (t->format & MDX_UNIQUEBIT) || h[23] != 0;
  if ((t->type == 'N' && t->keylen != MDX_NUMLEN) || (t->type == 'D' && t->keylen != MDX_DATELEN) ||
      (t->type != 'C' && t->type != 'N' && t->type != 'D') || t->keylen > MDX_MAXBLOCK / 8 ||
      !mdxsetshape(t) ||
      mdxget16(h + 18) != t->itemlen)
    return mdxdamaged(f, "tag header");
  const void* nul = memchr(h + MDX_EXPROFF, 0, MDX_EXPRROOM);
  size_t elen = nul ? size_t(static_cast<const uint8_t*>(nul) - (h + MDX_EXPROFF)) : MDX_EXPRROOM;
  t->expr.assign(reinterpret_cast<const char*>(h + MDX_EXPROFF), elen);
  if (elen > size_t(MDX_MAXEXPR))
    return xierror(XIE_EXPR, "Key expression too long", t->name.c_str(), t->expr.c_str());
  t->forexpr.clear();
  if (h[245] && f->block > MDX_FOROFF) {
    const uint8_t* fp = h + MDX_FOROFF;
    const void* fnul = memchr(fp, 0, f->block - MDX_FOROFF);
    if (fnul) t->forexpr.assign(reinterpret_cast<const char*>(fp),
                                size_t(static_cast<const uint8_t*>(fnul) - fp));
  }
  if (!mdxpageok(f, t->root) && !xiset.repair) return mdxdamaged(f, "root outside the file");
  return 0;
}

int loadfile(MDXFILE* f) {
  int64_t size = pfsize(f->h);
  if (size < 0) return mdxdamaged(f, "size unknown");
  f->size = uint64_t(size);
  f->header.assign(4 * MDX_PAGE, 0);
  if (f->size < 4 * MDX_PAGE || mdxpread(f, f->header.data(), 4 * MDX_PAGE, 0) != 0)
    return mdxdamaged(f, "header truncated");
  const uint8_t* h = f->header.data();
  uint32_t bpages = mdxget16(h + 20), bytes = mdxget16(h + 22);
  if (bpages == 0 || bytes != bpages * MDX_PAGE || bytes > MDX_MAXBLOCK)
    return mdxdamaged(f, "not a multiple index (block size)");
  f->block = bytes;
  uint32_t ntags = mdxget16(h + 28);
  if (h[26] != MDX_SLOTLEN || ntags > uint32_t(MDX_MAXTAGS))
    return mdxdamaged(f, "tag table");
  f->freepage = mdxget32(h + 36);
  f->freecount = mdxget32(h + 40);
  for (uint32_t k = 1; k <= ntags; k++) {
    const uint8_t* e = h + MDX_SLOTOFF + (k - 1) * MDX_SLOTLEN;
    auto t = std::make_unique<MDXTAG>();
    t->file = f;
    t->index = f;
    t->slot = int(k);
    t->hdrpage = mdxget32(e);
    t->name = trimname(e + 4, 11);
    if (t->name.empty()) return mdxdamaged(f, "tag without a name");
    for (auto& o : f->tags)
      if (o->hdrpage == t->hdrpage) return mdxdamaged(f, "two tags share a header");
    if (int rc = readtag(f, t.get())) return rc;
    f->tags.push_back(std::move(t));
  }
  return 0;
}

int checkdefs(const XTAGDEF* defs, int n) {
  if (n > MDX_MAXTAGS) return xierror(XIE_BADFILE, "Index create", "", "more than 47 tags");
  return xicheckdefs(defs, n, MDX_MAXKEY, 0, MDX_BLOCK - MDX_FOROFF);
}

// Digits of a BCD key: sign (0 zero, 1, -1), exponent of the first non-zero digit, digits.
int bcdsplit(const uint8_t* p, int* exp, uint8_t* dig) {
  int first = -1;
  for (int i = 0; i < 20; i++) {
    dig[i] = uint8_t(i % 2 ? p[2 + i / 2] & 15 : p[2 + i / 2] >> 4);
    if (first < 0 && dig[i]) first = i;
  }
  if (first < 0) return 0;
  *exp = int(p[0]) - 0x34 - first;
  if (first) {
    memmove(dig, dig + first, size_t(20 - first));
    memset(dig + 20 - first, 0, size_t(first));
  }
  return (p[1] & 0x80) ? -1 : 1;
}

}  // namespace

int mdxpread(MDXFILE* f, void* buf, uint32_t n, uint64_t off) {
  if (!f->held.pages.empty()) return xiheldread(f->h, f->held, buf, n, off);
  return pfpread(f->h, buf, n, int64_t(off)) == int64_t(n) ? 0 : -1;
}

int mdxpwrite(MDXFILE* f, const void* buf, uint32_t n, uint64_t off) {
  if (f->writeback) return xiheldwrite(f->h, f->held, buf, n, off);
  return pfpwrite(f->h, buf, n, int64_t(off)) == int64_t(n) ? 0 : -1;
}

int mdxheldflush(MDXFILE* f) { return xiheldflush(f->h, f->held); }

// A change overlapped a read (xifile.h xireadwhole): the tag's header on the disk is not the one
// the read went by, or another station holds the file's lock (a change under way).
bool MDXVIEW::overlapped(MDXTAG* t) {
  MDXFILE* f = t->file;
  uint8_t b[24];
  return mdxpread(f, b, 24, uint64_t(t->hdrpage) * MDX_PAGE) != 0 || mdxget32(b) != t->root ||
         mdxget32(b + 4) != t->pages || mdxget16(b + 20) != t->version || b[8] != t->format ||
         pfheldelsewhere(f->h, MDX_LOCKBYTE, 1);
}

int mdxdamaged(MDXFILE* f, const char* what) {
  return xierror(XIE_BADFILE, "Index file damaged", f->name.c_str(), what);
}

bool mdxsetshape(MDXTAG* t) {
  MDXFILE* f = t->file;
  if (t->keylen == 0) return false;
  t->itemlen = uint16_t(4 + (t->keylen + 3u) / 4 * 4);
  t->maxkeys = (f->block - 12) / t->itemlen;
  return t->maxkeys >= 3;
}

bool mdxpageok(const MDXFILE* f, uint32_t page) {
  return page >= MDX_FIRSTPAGE && uint64_t(page) * MDX_PAGE + f->block <= f->size;
}

void mdxnumform(double v, uint8_t* out) {
  memset(out, 0, MDX_NUMLEN);
  out[0] = 0x34;
  out[1] = 0x01;
  if (!(v != 0) || !std::isfinite(v)) return;
  char buf[48];
  snprintf(buf, sizeof buf, "%.14e", std::fabs(v));   // d.dddddddddddddde+XX
  int e = atoi(strchr(buf, 'e') + 1) + 1;
  if (e < -0x34) return;   // below what the exponent byte holds: zero
  char dig[15];
  dig[0] = buf[0];
  memcpy(dig + 1, buf + 2, 14);
  if (e > 0xFF - 0x34) {   // beyond it: the largest key
    e = 0xFF - 0x34;
    memset(dig, '9', 15);
  }
  out[0] = uint8_t(0x34 + e);
  out[1] = uint8_t(v < 0 ? 0xA9 : 0x29);
  for (int i = 0; i < 15; i++) out[2 + i / 2] |= uint8_t((dig[i] - '0') << (i % 2 ? 0 : 4));
}

double mdxnumvalue(const uint8_t* p) {
  int exp = 0;
  uint8_t dig[20];
  int sign = bcdsplit(p, &exp, dig);
  if (!sign) return 0;
  char buf[40];
  buf[0] = sign < 0 ? '-' : '+';
  buf[1] = '.';
  for (int i = 0; i < 20; i++) buf[2 + i] = char('0' + (dig[i] > 9 ? 9 : dig[i]));
  snprintf(buf + 22, sizeof buf - 22, "e%d", exp);
  return strtod(buf, nullptr);
}

int mdxnumcmp(const uint8_t* a, const uint8_t* b) {
  if ((a[2] >> 4) && (b[2] >> 4)) {   // both normalised and not zero: the usual case
    int sa = (a[1] & 0x80) ? -1 : 1, sb = (b[1] & 0x80) ? -1 : 1;
    if (sa != sb) return sa < sb ? -1 : 1;
    int c = a[0] != b[0] ? (a[0] < b[0] ? -1 : 1) : memcmp(a + 2, b + 2, 10);
    return c * sa;
  }
  int ea = 0, eb = 0;
  uint8_t da[20], db[20];
  int sa = bcdsplit(a, &ea, da), sb = bcdsplit(b, &eb, db);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (!sa) return 0;
  int c = ea != eb ? (ea < eb ? -1 : 1) : memcmp(da, db, 20);
  return ((c > 0) - (c < 0)) * sa;
}

int mdxcompare(const MDXTAG* t, const uint8_t* a, const uint8_t* b, uint32_t len) {
  int c;
  if (t->type == 'N') {
    c = mdxnumcmp(a, b);
  } else if (t->type == 'D') {
    double x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    c = memcmp(a, b, len);
  }
  return t->descending ? -c : c;
}

int mdxkeyform(MDXTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  const char* bad = nullptr;
  if (k.type == 'C') {
    if (t->type != 'C') bad = "text key for a numeric tag";
    else {
      uint32_t n = std::min<uint32_t>(k.len, t->keylen);
      if (n) memcpy(out, k.text, n);
      memset(out + n, ' ', t->keylen - n);
    }
  } else if (k.type == 'N' || k.type == 'D') {
    if (t->type == 'N') mdxnumform(k.num, out);
    else if (t->type == 'D') {
      double v = k.num == 0 ? 0 : k.num;   // -0 sorts with 0
      memcpy(out, &v, 8);
    } else bad = "numeric key for a text tag";
  } else {
    bad = "key type";
  }
  if (bad) return xierror(XIE_BADFILE, "Key not matching", t->name.c_str(), bad);
  *len = t->keylen;
  return 0;
}

void mdxtoday(uint8_t* ymd) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  ymd[0] = uint8_t(tm.tm_year % 100);
  ymd[1] = uint8_t(tm.tm_mon + 1);
  ymd[2] = uint8_t(tm.tm_mday);
}

void mdxtagheader(MDXTAG* t) {
  MDXFILE* f = t->file;
  std::vector<uint8_t>& hb = t->header;
  if (hb.size() != f->block) {   // a new tag
    hb.assign(f->block, 0);
    uint8_t* h = hb.data();
    h[9] = uint8_t(t->type);
    h[11] = 0x1B;
    mdxput16(h + 12, t->keylen);
    mdxput16(h + 14, uint16_t(t->maxkeys));
    mdxput16(h + 16, t->type == 'D' ? 1 : 0);
    mdxput16(h + 18, t->itemlen);
    memcpy(h + MDX_EXPROFF, t->expr.data(), std::min<size_t>(t->expr.size(), MDX_EXPRROOM));
    if (!t->forexpr.empty()) {
      h[245] = 1;
      memcpy(h + MDX_FOROFF, t->forexpr.data(), t->forexpr.size());
    }
    h[246] = 1;
    t->format = uint8_t((fieldname(t->expr) ? MDX_FIELDKEY : 0) | (t->descending ? MDX_DESC : 0) |
                        (t->unique ? MDX_UNIQUEBIT : 0));
  }
  uint8_t* h = hb.data();
  mdxput32(h, t->root);
  mdxput32(h + 4, t->pages);
  h[8] = t->format;
  mdxput16(h + 20, t->version);
  h[23] = t->unique ? 1 : 0;
  mdxput32(h + 252, t->root);
}

void mdxfileheader(MDXFILE* f, uint32_t pages) {
  std::vector<uint8_t>& hb = f->header;
  if (hb.size() != 4 * MDX_PAGE) {   // a new file
    hb.assign(4 * MDX_PAGE, 0);
    uint8_t* h = hb.data();
    h[0] = 2;
    mdxtoday(h + 1);
    std::string base = f->name;
    size_t slash = base.find_last_of("/\\:");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    base = big5upper(base.substr(0, base.find('.')));
    memcpy(h + 4, base.data(), std::min<size_t>(base.size(), 16));
    mdxput16(h + 20, uint16_t(f->block / MDX_PAGE));
    mdxput16(h + 22, uint16_t(f->block));
    h[24] = 1;
    h[25] = MDX_MAXTAGS + 1;
    h[26] = MDX_SLOTLEN;
    h[529] = 1;
    mdxput16(h + 28, uint16_t(f->tags.size()));
    for (auto& t : f->tags) {   // slots with the name threads
      uint8_t* e = h + MDX_SLOTOFF + (t->slot - 1) * MDX_SLOTLEN;
      mdxput32(e, t->hdrpage);
      memcpy(e + 4, t->name.data(), std::min<size_t>(t->name.size(), 10));
      e[15] = fieldname(t->expr) ? MDX_FIELDKEY : 0;
      e[19] = 2;
      e[20] = uint8_t(t->type);
      if (t->slot == 1) continue;
      int at = 1;
      for (;;) {
        uint8_t* p = h + MDX_SLOTOFF + (at - 1) * MDX_SLOTLEN;
        int side = t->name < f->tags[size_t(at - 1)]->name ? 16 : 17;
        if (p[side] == 0) {
          p[side] = uint8_t(t->slot);
          e[18] = uint8_t(at);
          break;
        }
        at = p[side];
      }
    }
  }
  uint8_t* h = hb.data();
  mdxput32(h + 32, pages);
  mdxput32(h + 36, f->freepage);
  mdxput32(h + 40, f->freecount);
  const int64_t now = int64_t(time(nullptr));
  if (now != f->datedat) {   // the date looked up once a second
    mdxtoday(h + 44);
    f->datedat = now;
  }
}

MDXFILE::~MDXFILE() {
  if (h >= 0) pfclose(h);
}

XINDEX* mdxopen(const char* name, int flags) {
  try {
    std::string fname = xiwithext(name, flags, ".MDX");
    bool ro = false;
    int h = xifileopen(fname, flags, &ro);
    if (h < 0) return nullptr;
    auto f = std::make_unique<MDXFILE>();
    f->engine = &mdxengine();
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

XINDEX* mdxcreate(const char* name, int flags, const XTAGDEF* defs, int ndefs, XIFEED feed,
                  void* ctx) {
  try {
    if (ndefs < 0 || checkdefs(defs, ndefs) != 0) return nullptr;
    std::string fname = xiwithext(name, flags, ".MDX");
    int h = xifilecreate(fname);
    if (h < 0) return nullptr;
    auto f = std::make_unique<MDXFILE>();
    f->engine = &mdxengine();
    f->h = h;
    f->name = fname;
    f->exclusive = xiset.exclusive;
    f->block = MDX_BLOCK;
    for (int i = 0; i < ndefs; i++) {
      const XTAGDEF& d = defs[i];
      auto t = std::make_unique<MDXTAG>();
      t->file = f.get();
      t->index = f.get();
      t->slot = i + 1;
      t->hdrpage = MDX_FIRSTPAGE + uint32_t(i) * (MDX_BLOCK / MDX_PAGE);
      t->name = big5upper(std::string(d.name).substr(0, 10));
      t->expr = d.expr;
      t->forexpr = d.forexpr ? d.forexpr : "";
      t->type = d.type;
      t->keylen = d.type == 'C' ? d.keylen : d.type == 'N' ? MDX_NUMLEN : MDX_DATELEN;
      t->descending = d.descending;
      t->unique = d.unique;
      mdxsetshape(t.get());
      f->tags.push_back(std::move(t));
    }
    if (mdxrebuild(f.get(), feed, ctx) != 0) {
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

int mdxclose(XINDEX* x) {
  MDXFILE* f = mdxfile(x);
  int rc = f->held.pages.empty() ? 0 : xiflushheld(f, mdxheldflush);
  delete f;
  return rc;
}

XTAG* mdxtagbyname(XINDEX* x, const char* name) {
  MDXFILE* f = mdxfile(x);
  return xitagfind(f->tags, name, f->name);
}

XTAG* mdxtagnext(XINDEX* x, XTAG* t) { return xitagafter(mdxfile(x)->tags, t); }

XTAGINFO mdxtaginfo(XTAG* x) {
  MDXTAG* t = mdxtag(x);
  return {t->name.c_str(), t->expr.c_str(), t->forexpr.c_str(), t->type,
          t->keylen,       t->descending,   t->unique};
}

// The file records each tag's key type: the caller's must agree with it (a number for a
// date tag does: both arrive as numbers).
int mdxtagtype(XTAG* x, char type) {
  MDXTAG* t = mdxtag(x);
  if (type == t->type || (t->type != 'C' && (type == 'N' || type == 'D'))) return 0;
  return xierror(XIE_BADFILE, "Key not matching", t->name.c_str(), "key type");
}

int mdxtagunique(XTAG* x, bool on) {
  MDXTAG* t = mdxtag(x);
  int rc = mdxbeginchange(t);
  if (rc) return rc;
  t->unique = on;
  t->format = uint8_t(on ? t->format | MDX_UNIQUEBIT : t->format & ~MDX_UNIQUEBIT);
  return mdxcommit(t);
}

int mdxlock(XINDEX* x, int waitms) {
  MDXFILE* f = mdxfile(x);
  return xilockbyte(f, f->h, &f->locks, MDX_LOCKBYTE, waitms);
}

int mdxunlock(XINDEX* x) {
  MDXFILE* f = mdxfile(x);
  return xiunlockbyte(f->h, &f->locks, MDX_LOCKBYTE);
}
