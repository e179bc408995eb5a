// The MTX index object: opening and closing an index file, the current tag and what the tags
// tell, the two byte-range locks of a tag, and the key updates of a record.
//
// Locks (on the index file's handle, taken only when the table shares the file with byte-range
// locks): tag t owns the 65536 bytes from 0x7FFFFFF0 - t * 65536. A reader holds the one byte
// at its station number inside that range, so readers never exclude each other; an updater
// holds the whole range, which excludes every reader and updater of the tag.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ctext.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "platform/pui.h"

int mtxlockseconds = 18;

namespace {

int64_t lockbase(int t) { return int64_t(0x7FFFFFF0) - int64_t(t) * 65536; }

// Waits for a lock; after each timed wait the user is asked whether to go on (no: 154).
int lockwait(MTXINDEX* ix, int64_t off, int64_t len) {
  for (;;) {
    if (locktimed(ix->handle, off, len, mtxlockseconds) == 0) return 0;
    std::string question = std::to_string(MSG_INDEXLOCK) + " " + ctypetext(ix->path);
    if (pfask(question.c_str(), 0) != 1) return mtxfail(ix, MSG_INDEXLOCK);
  }
}

int badtag(MTXINDEX* ix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", n);
  errorreport(MSG_NOTAG, text);
  return ix->lasterr = MSG_NOTAG;
}

// Tag n (0: the current one); -1 after message 156, 0 for natural order.
int tagof(MTXINDEX* ix, int n) {
  if (n < 0 || n > ix->hdr.tagcount) return badtag(ix, n), -1;
  return n == 0 ? ix->curtag : n;
}

// After any release: the node buffer is checked against the file before it is trusted again.
void afterrelease(MTXINDEX* ix) {
  if (ix->bufaddr) ix->remembered = ix->bufaddr;
  ix->bufaddr = 0;
  mtxhelddrop(ix);
}

int updatehook(MTXINDEX* ix) { return mtxwritelock(ix); }

// The tags a change of `field` touches, ascending.
std::vector<int> chosentags(MTXINDEX* ix, int field) {
  std::vector<int> tags;
  int n = ix->hdr.tagcount;
  const KEYTABLE* kt = ix->keys.table;
  const uint8_t* d = field >= 0 && kt && field < kt->fieldcount ? kt->fields[field].desc : nullptr;
  for (int t = 1; t <= n; t++) {
    bool use = field == -1;
    if (!use && d) use = ix->temporary ? (t == 1 && d[22]) : ((d[23 + (t - 1) / 8] >> ((t - 1) % 8)) & 1);
    if (use) tags.push_back(t);
  }
  return tags;
}

}  // namespace

int mtxstationnum(const char* code) {
  if (!code || !code[0]) return 0;
  const auto* c = reinterpret_cast<const uint8_t*>(code);
  int v = (c[0] - '0') * 16 + (c[1] ? c[1] - '0' : 0);
  return v < 0 ? 0 : v > 65535 ? 65535 : v;   // the byte stays inside its tag's range
}

int mtxopen(MTXINDEX* ix, KEYTABLE* table, const char* path, int handle, bool bytelocks) {
  mtxstoreinit(ix, table, path);
  ix->exclusive = !bytelocks;
  ix->bytelocks = bytelocks;
  ix->station = mtxstationnum(resolveset.station.c_str());
  ix->updatelock = bytelocks ? updatehook : nullptr;
  if (int err = mtxfileload(ix, handle)) return err;
  if (bytelocks) mtxforget(ix);   // roots and free lists come from the file under the first lock
  return 0;
}

int mtxfree(MTXINDEX* ix) {
  int err = 0;
  if (ix->handle >= 0) {
    mtxreadunlock(ix);
    mtxwriteunlock(ix);
    err = mtxstorefree(ix);
  }
  if (ix->temporary && !ix->filename.empty()) pfremove(ix->filename.c_str());
  ix->temporary = false;
  ix->filename.clear();
  return err;
}

int mtxtagselect(MTXINDEX* ix, int n) {
  ix->lasterr = 0;
  if (n < 0 || n > ix->hdr.tagcount) return badtag(ix, n);
  if (n != ix->curtag) mtxtagcurrent(ix, n);
  return 0;
}

int mtxtagfind(MTXINDEX* ix, const char* name) {
  ix->lasterr = 0;
  if (!name || !*name) return mtxtagselect(ix, 0);
  char want[8];
  padcopy(want, name, 8);
  for (int t = 1; t <= ix->hdr.tagcount; t++)
    if (std::memcmp(mtxdesc(ix, t)->name, want, 8) == 0) return mtxtagselect(ix, t);
  errorreport(MSG_NOTAG, name);
  return ix->lasterr = MSG_NOTAG;
}

CTYPE mtxtagexpr(MTXINDEX* ix, int n) {
  int t = tagof(ix, n);
  if (t <= 0) return ctypenew("");
  const char* e = mtxexprload(ix, t);
  if (!e) return ctypenew("");
  return ctypesubstr(e, 1, int(strnlen(e, size_t(mtxdesc(ix, t)->exprlen))));
}

CTYPE mtxtagname(MTXINDEX* ix, int n) {
  int t = tagof(ix, n);
  if (t <= 0) return ctypenew("");
  const char* name = mtxdesc(ix, t)->name;
  int len = 0;
  while (len < 8 && name[len] != ' ') len++;
  return ctypesubstr(name, 1, len);
}

int mtxtagunique(MTXINDEX* ix, int n) {
  int t = tagof(ix, n);
  return t <= 0 ? 0 : mtxdesc(ix, t)->unique;
}

int mtxtagdescending(MTXINDEX* ix, int n) {
  int t = tagof(ix, n);
  return t <= 0 ? 0 : mtxdesc(ix, t)->descending;
}

int mtxtagnumeric(MTXINDEX* ix) { return ix->curdesc ? ix->curdesc->numeric : 0; }

int mtxuniquetag(MTXINDEX* ix) {
  for (int t = 1; t <= ix->hdr.tagcount; t++)
    if (mtxdesc(ix, t)->unique == 1) return t;
  return 0;
}

int mtxreadlock(MTXINDEX* ix) {
  int t = ix->curtag;
  if (!ix->bytelocks || t < 1 || ix->readlocked == t) return 0;
  if (ix->updatelocked >> (t - 1) & 1) return 0;   // the update range covers the read byte
  if (ix->readlocked) mtxreadunlock(ix);
  if (int err = lockwait(ix, lockbase(t) + ix->station, 1)) return err;
  ix->readlocked = t;
  return 0;
}

int mtxreadunlock(MTXINDEX* ix) {
  if (!ix->bytelocks) return 0;
  int err = 0;
  if (int t = ix->readlocked) {
    mtxdesc(ix, t)->root = 0;
    if (pfunlock(ix->handle, lockbase(t) + ix->station, 1) != 0 && !ix->lasterr) err = mtxfail(ix, MSG_INDEXLOCK);
    ix->readlocked = 0;
  }
  afterrelease(ix);
  return err;
}

int mtxwritelock(MTXINDEX* ix) {
  int t = ix->curtag;
  if (!ix->bytelocks || t < 1 || (ix->updatelocked >> (t - 1) & 1)) return 0;
  if (!ix->multilock && ix->updatelocked) mtxwriteunlock(ix);
  if (ix->readlocked == t) mtxreadunlock(ix);   // the range would overlap our own byte
  if (int err = lockwait(ix, lockbase(t), 65536)) return err;
  ix->updatelocked |= uint64_t(1) << (t - 1);
  return 0;
}

int mtxwriteunlock(MTXINDEX* ix) {
  if (!ix->bytelocks) return 0;
  int err = 0;
  for (int t = 1; t <= ix->hdr.tagcount; t++) {
    uint64_t bit = uint64_t(1) << (t - 1);
    if (!(ix->updatelocked & bit)) continue;
    mtxdesc(ix, t)->root = 0;
    ix->touched &= ~bit;
    if (pfunlock(ix->handle, lockbase(t), 65536) != 0 && !ix->lasterr && !err) err = mtxfail(ix, MSG_INDEXLOCK);
  }
  ix->updatelocked = 0;
  ix->multilock = false;
  afterrelease(ix);
  return err;
}

// Every chosen tag is locked (ascending) and checked before the first change, and a failure
// part-way undoes the tags already changed, so a refused lock, a key that cannot be built or a
// missing entry leaves every tag as it was; the update ranges are released on every path
// except after a successful removal, whose ranges stay held for the insertion that follows.
int mtxupdkeys(MTXINDEX* ix, uint32_t record, int field, bool add) {
  ix->lasterr = 0;
  MTXPOS saved = ix->pos;
  int t0 = ix->curtag;
  std::vector<int> tags = chosentags(ix, field);
  std::vector<int> order;
  bool withcur = false;
  for (int t : tags)
    if (t == t0)
      withcur = true;
    else
      order.push_back(t);
  if (withcur) order.push_back(t0);
  int err = 0;
  auto finish = [&](int e) {
    if (e || (add && ix->bytelocks)) {
      int saveerr = ix->lasterr;
      mtxwriteunlock(ix);
      ix->lasterr = saveerr;
    }
    mtxtagselect(ix, t0);
    if (withcur && !e)
      ix->pos.rec = 0;
    else if (t0 > 0 && saved.rec)
      ix->pos = saved;
    return ix->lasterr = e;
  };
  if (ix->bytelocks) {
    ix->multilock = true;
    for (int t : tags) {
      mtxtagselect(ix, t);
      if ((err = mtxwritelock(ix))) return finish(err);
    }
  }
  for (int t : order) {   // nothing changes until every key builds and every entry is there
    mtxtagselect(ix, t);
    if (!keyexprbuild(&ix->keys, record)) return finish(ix->keys.lasterr);
    if (!add && (err = mtxkeylocate(ix, record))) return finish(err);
  }
  for (size_t i = 0; i < order.size(); i++) {
    mtxtagselect(ix, order[i]);
    err = add ? mtxkeyadd(ix, record) : mtxkeydel(ix, record);
    if (!err) continue;
    for (size_t j = i; j-- > 0;) {   // undo, best effort: the first error is the one reported
      mtxtagselect(ix, order[j]);
      int saveerr = ix->lasterr;
      if (add)
        mtxkeydel(ix, record);
      else
        mtxkeyadd(ix, record);
      ix->lasterr = saveerr;
    }
    return finish(err);
  }
  return finish(0);
}
