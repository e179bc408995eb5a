// The ".MTX" index file: its byte layout, the checks made when it is read, and the steps that
// write a new file (header, tag blocks, each tag's empty root).
//
// The same layout serves a table's production index (".MTX"), a change-log table's index
// (".LTX") and the temporary index (table name + "." + station code). All integers are
// little-endian. A node address is a signed 32-bit number: its absolute value is the node's
// offset in the file, negative for a leaf, positive for a branch, 0 for none. No node lies
// below tag count * 283 + 6.
//
// Header, offset 0, 6 bytes
//   0    1  format: 1
//   1    1  reserved: written 0, not checked
//   2    2  tag count, 1 to 64
//   4    2  node capacity in entries, 4 to 250
//
// Tag block of tag t (1-based), 283 bytes at 6 + (t - 1) * 283
//   0    4  root node address (a new tag's root is an empty leaf)
//   4    4  first free branch node (>= 0; 0: none)
//   8    4  first free leaf node (<= 0; 0: none)
//   12   8  tag name, blank-padded, case kept, no NUL
//   20   1  unique flag (0/1)
//   21   1  descending flag (0/1)
//   22   1  numeric flag (0/1): keys are doubles
//   23   2  key length: 1 to 256 for text keys; 8 for a numeric field key, 10 for a computed
//           numeric key (the double in its first 8 bytes)
//   25   2  expression length, 1 to 255
//   27 256  the key expression, blanks dropped and a-z upper-cased, NUL-terminated; the bytes
//           after the NUL are not significant (written as zeros)
//   279  4  change count (not part of the format; see mtxcache.cpp), only when the expression
//           leaves room for it (at most 250 characters)
//   Only bytes 0 to 11 change once the tag exists; they are rewritten in place (12, 8 or 4).
//   The key length is fixed when the tag is made and checked against the expression compiled
//   again at every open. A key whose length follows the settings or the record (TRIM(...),
//   DTOC(...) under another date format) may compile to another length later: the open is then
//   refused with 150 and the table runs without that index until it is built again.
//
// Node at |address|, 8-byte header
//   0    4  owner: the parent's address; for a root, its tag block's offset
//   4    1  leaf flag: 1 leaf, 0 branch; agrees with the address's sign
//   5    1  entry count, 0 to capacity
//   6    2  change counter: one more on every write, wrapping at 16 bits
//   leaf:   from 8, count entries of k + 4 bytes: record number (4), key (k)
//   branch: at 8 child 0 (4); from 12, count entries of k + 8 bytes: record number (4),
//           key (k), child i (4), the subtree of keys between entry i and entry i + 1
//   Full size: leaf 8 + capacity * (k + 4), branch 12 + capacity * (k + 8). A write covers the
//   header and the entries in use; the write that first places a node at the end of the file
//   covers the full size (zeros after the entries), so the file always holds every node whole.
//
// Free cell, 5 bytes at a freed node's offset (the rest of the node is not significant)
//   0    4  next free node of the same kind, 0 at the end: >= 0 in branch cells, <= 0 in leaf
//           cells; each tag has its own two lists, used before the file grows
//   4    1  kind: 2 freed branch, 3 freed leaf
//
// Order: a text key compares as unsigned bytes over the key length, a numeric key as a double;
// a descending tag inverts the key order; equal keys ascend by record number in every tag, and
// no key and record number appear twice. Every record has exactly one entry in every tag.
// Nodes are never merged: a leaf may be empty, and a branch that collapses into a child leaves
// leaves at different depths (every child address carries its kind).
#include <cstring>

#include "core/ctext.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"

namespace {

int64_t filesize0(const MTXINDEX* ix) { return int64_t(ix->hdr.tagcount) * MTXBLOCKLEN + MTXHDRLEN; }

// Node buffer and held copy for keys up to `keylen` bytes; a changed held copy goes out first.
int sizebuffers(MTXINDEX* ix, int keylen) {
  size_t need = size_t(keylen + 8) * size_t(ix->hdr.capacity + 1) + 12;
  if (ix->buf.size() >= need) return 0;
  if (int err = mtxheldwrite(ix)) return err;
  ix->buf.resize(need, 0);
  ix->held.resize(need, 0);
  mtxcacheinit(ix);
  return 0;
}

bool headerok(const MTXHEADER& h) {
  return h.format == MTXFORMAT && h.tagcount >= 1 && h.tagcount <= MTXMAXTAGS &&
         h.capacity >= MTXMINCAP && h.capacity <= MTXMAXCAP;
}

// A descriptor's own fields within the format's ranges.
bool descok(const MTXTAGDESC* d) {
  int maxkey = d->numeric ? 10 : MTXMAXKEY;
  return d->keylen >= 1 && d->keylen <= maxkey && d->exprlen >= 1 && d->exprlen < MTXSLOTLEN;
}

}  // namespace

int mtxfileload(MTXINDEX* ix, int handle) {
  ix->handle = handle;
  ix->lasterr = 0;
  if (pfpread(handle, &ix->hdr, MTXHDRLEN, 0) != MTXHDRLEN) return mtxfail(ix, MSG_INDEXREAD);
  if (!headerok(ix->hdr)) return mtxfail(ix, MSG_BADINDEX);
  int n = ix->hdr.tagcount;
  ix->desc.assign(size_t(n) * MTXDESCLEN + MTXSLOTLEN, 0);
  keyexprreset(&ix->keys, n);
  int maxkey = 0;
  for (int t = 1; t <= n; t++) {
    uint8_t* block = ix->desc.data() + (t - 1) * MTXDESCLEN;   // expression lands in the slot
    if (pfpread(handle, block, MTXBLOCKLEN, mtxblockoffset(t)) != MTXBLOCKLEN) return mtxfail(ix, MSG_INDEXREAD);
    MTXTAGDESC* d = mtxdesc(ix, t);
    if (!descok(d)) return mtxfail(ix, MSG_BADINDEX);
    const char* stored = reinterpret_cast<const char*>(block + MTXDESCLEN);
    CTYPE expr = ctypesubstr(stored, 1, int(strnlen(stored, size_t(d->exprlen))));
    int keylen = keyexprcompile(&ix->keys, ctypetext(expr), t, d->unique == 1);
    if (!keylen) return ix->lasterr = ix->keys.lasterr;
    if (keylen != d->keylen || keyexprnumeric(&ix->keys, t) != (d->numeric == 1)) return mtxfail(ix, MSG_BADINDEX);
    if (keylen > maxkey) maxkey = keylen;
  }
  ix->slottag = n;
  return sizebuffers(ix, maxkey);
}

int mtxfilenew(MTXINDEX* ix, int handle, int tagcount, int capacity) {
  ix->handle = handle;
  ix->lasterr = 0;
  ix->hdr = {MTXFORMAT, 0, int16_t(tagcount), int16_t(capacity)};
  if (!headerok(ix->hdr)) return mtxfail(ix, MSG_BADINDEX);
  if (pftruncate(handle, filesize0(ix)) != 0) return mtxfail(ix, MSG_INDEXWRITE);
  ix->desc.assign(size_t(tagcount) * MTXDESCLEN + MTXSLOTLEN, 0);
  ix->buf.clear();
  ix->held.clear();
  ix->bufaddr = ix->remembered = ix->heldroot = ix->rememberedheld = 0;
  ix->heldstate = HELDNORMAL;
  keyexprreset(&ix->keys, tagcount);
  return 0;
}

// Tags are defined in order: the expression goes right behind the descriptor, where the next
// tag's descriptor will be.
int mtxtagdefine(MTXINDEX* ix, int t, const char* expr, const char* name, bool descending, bool unique) {
  ix->lasterr = 0;
  MTXTAGDESC* d = mtxdesc(ix, t);
  char* slot = reinterpret_cast<char*>(d) + MTXDESCLEN;
  std::memset(slot, 0, MTXSLOTLEN);
  namecopyup(slot, expr, MTXSLOTLEN - 1);
  size_t len = strnlen(slot, MTXSLOTLEN);
  if (len == 0 || len >= size_t(MTXSLOTLEN)) {
    std::memset(slot, 0, MTXSLOTLEN);
    errorreport(MSG_KEYLONG, expr);
    return ix->lasterr = MSG_KEYLONG;
  }
  if (t == ix->hdr.tagcount) ix->slottag = t;   // the last tag's expression is in the slot
  *d = {};
  d->exprlen = int16_t(len);
  d->descending = descending;
  d->unique = unique;
  padcopy(d->name, name, 8);
  int keylen = keyexprcompile(&ix->keys, slot, t, unique);
  if (!keylen) return ix->lasterr = ix->keys.lasterr;
  if (keylen > MTXMAXKEY) {   // a computed text key longer than an entry may hold
    errorreport(MSG_SEGKEYLONG, expr);
    return ix->lasterr = MSG_SEGKEYLONG;
  }
  d->keylen = int16_t(keylen);
  d->numeric = keyexprnumeric(&ix->keys, t);
  return sizebuffers(ix, keylen);
}

int mtxtagnewroot(MTXINDEX* ix, int t, bool whole) {
  ix->lasterr = 0;
  mtxtagcurrent(ix, t);
  MTXTAGDESC* d = ix->curdesc;
  d->freebranch = d->freeleaf = 0;
  d->root = 0;
  int32_t root = mtxnodealloc(ix, true);
  if (!root) return ix->lasterr;
  d->root = root;
  if (whole)
    if (int err = mtxdescwrite(ix, t, 0, MTXBLOCKLEN)) return err;
  if (int err = mtxdescwrite(ix, t, 0, 12)) return err;
  uint8_t* b = ix->buf.data();
  std::memset(b, 0, size_t(mtxnodesize(ix, true)));
  mtxput32(b, mtxblockoffset(t));
  b[4] = 1;
  ix->bufaddr = 0;
  return mtxnodewrite(ix, root);
}

int mtxheaderwrite(MTXINDEX* ix) {
  if (pfpwrite(ix->handle, &ix->hdr, MTXHDRLEN, 0) == MTXHDRLEN) return 0;
  ix->bufaddr = 0;
  return mtxfail(ix, MSG_INDEXWRITE);
}
