// The CDX and MDX index binding: production and temporary index of a table over the lower
// index interface; orders, tags, key upkeep, ordered moves within scope bounds, seek, position,
// building and rebuilding.
#include "table/bindxi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/ctext.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "langcore/big5text.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/exprhooks.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "table/keyuses.h"
#include "table/ownerat.h"
#include "table/tableerr.h"
#include "xindex/xindex.h"

namespace {

constexpr size_t KEYEXPRMAX = 220;   // longest key expression a file can be opened with

const XIENGINE* g_engine = nullptr;

// ---- keys

uint32_t julianday(const char* d) {
  if (!d || std::strlen(d) < 8) return 0;
  int v[3] = {0, 0, 0};
  const int w[3] = {4, 2, 2};
  for (int k = 0, p = 0; k < 3; p += w[k], k++)
    for (int i = 0; i < w[k]; i++) {
      char c = d[p + i];
      if (c == ' ') c = '0';
      if (c < '0' || c > '9') return 0;
      v[k] = v[k] * 10 + (c - '0');
    }
  if (v[0] == 0 || v[1] < 1 || v[1] > 12 || v[2] < 1) return 0;
  int a = (14 - v[1]) / 12, y = v[0] + 4800 - a, m = v[1] + 12 * a - 3;
  return uint32_t(v[2] + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

struct TAGREC {
  XTAG* tag = nullptr;
  ARRAY* code = nullptr;    // compiled key expression
  std::string name, expr;
  char type = 'C';          // 'C', 'N' or 'D'
  bool logical = false;     // a logical expression keyed as the text "T" or "F"
  uint16_t keylen = 0;      // stored key length (the engine's)
  bool desc = false;
  bool unique = false;      // as the binding treats it (the log index keeps it here only)
};

struct IDX {
  XINDEX* x = nullptr;
  std::vector<TAGREC> tags;
  std::string file;
  int cur = 0;              // current tag, 1-based; 0 natural order
};

void idxfree(IDX* ix) {
  if (!ix) return;
  for (TAGREC& t : ix->tags) arraydispose(t.code);
  if (ix->x) xiindexclose(ix->x);
  delete ix;
}

// A key value for the engine, with the text it points at.
struct KEYVAL {
  XKEY key;
  std::string text;
  int32_t err = 0;          // the evaluation's error: no key
};

// The key of the table's current record for tag t (the area must be current); lasterror stays,
// an error of the evaluation goes into err.
KEYVAL evalkey(const TAGREC& t) {
  KEYVAL k;
  int32_t mark = exprhooks.mark();
  int32_t keep = lasterror;
  lasterror = 0;
  if (t.type == 'N') {
    double v = exprhooks.number(*t.code);
    if (v == 0) v = 0;   // -0 keys like +0
    k.key = xikeynum(v);
  } else if (t.type == 'D') {
    k.key = xikeydate(julianday(exprhooks.text(*t.code)));
  } else {
    const char* text = t.logical ? (exprhooks.logical(*t.code) == 'T' ? "T" : "F") : exprhooks.text(*t.code);
    k.text = text ? text : "";
    k.text.resize(t.keylen, ' ');
    k.key = xikeytext(k.text.data(), uint32_t(k.text.size()));
  }
  exprhooks.release(mark);
  k.err = lasterror;
  lasterror = keep;
  return k;
}

// The stored form of a key for tag t.
std::string keyform(const TAGREC& t, const XKEY& key) {
  uint8_t buf[512];
  uint32_t len = 0;
  if (xikeyform(t.tag, key, buf, &len) != 0) return std::string();
  return std::string(reinterpret_cast<char*>(buf), len);
}

std::string keyat(XTAG* tag) {
  uint32_t len = 0;
  const uint8_t* p = xikey(tag, &len);
  return p ? std::string(reinterpret_cast<const char*>(p), len) : std::string();
}

// Key type and text length of a compiled expression over the current record: a logical one
// is a text key of one byte ("T" or "F").
char keytype(ARRAY& code, uint32_t* len, bool* logical = nullptr) {
  char type = 'C';
  int32_t mark = exprhooks.mark();
  int32_t keep = lasterror;
  const void* v = exprhooks.quiet(code, &type);
  *len = 0;
  if (logical) *logical = type == 'L';
  if (type == 'N') *len = 8;
  else if (type == 'D') *len = 8;
  else if (type == 'L') {
    type = 'C';
    *len = 1;
  } else {
    type = 'C';
    *len = v ? uint32_t(std::strlen(static_cast<const char*>(v))) : 0;
  }
  exprhooks.release(mark);
  lasterror = keep;
  return type;
}

// The text length of a key expression on a blank record (the table's area current): a text
// field that another program padded with NULs reads short on the current record.
uint32_t blanklen(WORKAREA* w, ARRAY& code) {
  uint32_t keep = w->recno;
  w->recno = RECPASTEND;
  uint32_t len = 0;
  char type = keytype(code, &len);
  w->recno = keep;
  return type == 'C' ? len : 0;
}

ARRAY* compilekey(const char* expr) { return exprhooks.compile(expr); }

// The index lock, waited for in turn, then the question of message 131 while another copy
// holds it.
int lockwait(WORKAREA* w, XINDEX* x) {
  if (w->exclusive) return 0;
  for (;;) {
    if (xilock(x, LOCKWAIT * 1000) == 0) return 0;
    std::string question = std::to_string(MSG_LOCKREFUSED) + " " + w->alias;
    if (pfask(question.c_str(), 0) != 1) break;
  }
  lasterror = MSG_LOCKREFUSED;
  return MSG_LOCKREFUSED;
}

void unlock(WORKAREA* w, XINDEX* x) {
  if (!w->exclusive) xiunlock(x);
}

// ---- the binding

struct XIBIND : INDEXBINDING {
  const XIENGINE* eng;
  bool mdx;
  IDX* prod = nullptr;
  IDX* temp = nullptr;
  IDX* cur = nullptr;
  bool log = false;          // a change-log table's index

  explicit XIBIND(const XIENGINE* e) : eng(e), mdx(std::strcmp(e->name, "MDX") == 0) {}
  ~XIBIND() override { freeall(); }

  void freeall() {
    idxfree(temp);
    if (prod != temp) idxfree(prod);
    prod = temp = cur = nullptr;
  }

  void sync(WORKAREA* w) {
    if (prod) xiwriteback(prod->x, holdspages(w));
    w->prodindex = reinterpret_cast<INDEXFILE*>(prod);
    w->tempindex = reinterpret_cast<INDEXFILE*>(temp);
    w->curindex = reinterpret_cast<INDEXFILE*>(cur);
    TAGREC* t = curtag();
    w->curtag = t ? reinterpret_cast<INDEXTAG*>(t->tag) : nullptr;
    w->curtagnum = cur ? cur->cur : 0;
  }

  TAGREC* curtag() { return cur && cur->cur > 0 ? &cur->tags[size_t(cur->cur - 1)] : nullptr; }

  // ---- exclusive write-back

  // Exclusive use of a table: the production index's changed pages wait in memory until COMMIT,
  // close or their bound.
  static bool holdspages(const WORKAREA* w) { return w->exclusive && w->kind == KIND_TABLE; }
  bool holding() const { return prod && prod->x->writeback; }

  // The keys of the record appended last, while the index holds its pages: they wait here until
  // a REPLACE takes one out again (the blank key never goes in) or anything else reads or changes
  // the index (settle puts them in, in tag order, as the APPEND would have).
  struct WAITKEY {
    IDX* ix;
    size_t tag;
    KEYVAL key;
  };
  uint32_t waitrec = 0;
  std::vector<WAITKEY> waiting;
  // The keys the last removal took out, for keysputback.
  struct REMOVED {
    XINDEX* x;
    XTAG* tag;
    uint32_t rec;
    KEYVAL key;
  };
  std::vector<REMOVED> removed;

  static XKEY keyof(KEYVAL& k) {
    if (k.key.type == 'C') k.key = xikeytext(k.text.data(), uint32_t(k.text.size()));
    return k.key;
  }
  static bool samekey(const KEYVAL& a, const KEYVAL& b) {
    return a.key.type == b.key.type && (a.key.type == 'C' ? a.text == b.text : a.key.num == b.key.num);
  }

  // One waiting key into its tag: 0 or the error (an entry already there is none).
  int putwaiting(WAITKEY& k) {
    if (xikeyinsert(k.ix->tags[k.tag].tag, waitrec, keyof(k.key)) >= 0) return 0;
    return lasterror ? lasterror : MSG_BADINDEX;
  }

  // Every waiting key into the index: 0 or the error (the index is rebuilt at the next open).
  int settle(WORKAREA* w) {
    int err = 0;
    for (WAITKEY& k : waiting)
      if (!err) err = putwaiting(k);
    waiting.clear();
    if (err) dbfintentfailed(w);
    return err;
  }
  // Before anything else reads or changes the index.
  void settled(WORKAREA* w) {
    if (!waiting.empty()) settle(w);
  }

  // An APPEND's keys, held back: computed now (an expression may read more than the record).
  int await(WORKAREA* w) {
    waitrec = w->recno;
    auto hold = [&](IDX* ix, size_t t) {
      KEYVAL k = evalkey(ix->tags[t]);
      if (k.err) return lasterror = k.err;
      waiting.push_back({ix, t, std::move(k)});
      return 0;
    };
    int err = 0;
    if (temp && !temp->tags.empty()) err = hold(temp, 0);
    for (size_t t = 0; prod && t < prod->tags.size() && !err; t++) err = hold(prod, t);
    if (err) {   // the keys before the failing one go in, as they would have
      settle(w);
      return lasterror = err;
    }
    return 0;
  }

  // A key change of tag t of ix for the current record, its waiting key settled first; a removal
  // of the key that waits takes it back instead.
  int keychange(WORKAREA* w, IDX* ix, size_t t, int phase) {
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const WAITKEY& k) { return k.ix == ix && k.tag == t; });
    if (it != waiting.end()) {
      if (phase == 0) {
        KEYVAL now = evalkey(ix->tags[t]);
        if (!now.err && samekey(now, it->key)) {
          waiting.erase(it);
          return 0;
        }
      }
      int err = putwaiting(*it);
      waiting.erase(it);
      if (err) return err;
    }
    return keyop(w, ix->x, ix->tags[t], phase);
  }

  // ---- opening

  // Loads every tag of an open file: compiles its key and learns its type and length from one
  // evaluation. 0, or the engine's error (reported).
  int loadtags(WORKAREA* w, IDX* ix) {
    OWNERAT at(w, 0);
    for (XTAG* t = xitagnext(ix->x, nullptr); t; t = xitagnext(ix->x, t)) {
      XTAGINFO info = xitaginfo(t);
      TAGREC r;
      r.tag = t;
      r.name = info.name;
      r.expr = info.expr;
      r.desc = info.descending;
      r.unique = info.unique;
      r.keylen = info.keylen;
      ix->tags.push_back(r);
      TAGREC& rec = ix->tags.back();
      if (rec.expr.size() > KEYEXPRMAX)
        return xierror(XIE_EXPR, "Key expression too long", rec.name.c_str(), ix->file.c_str());
      rec.code = compilekey(rec.expr.c_str());
      if (!rec.code) return xierror(XIE_BADFILE, "Key expression", rec.name.c_str(), rec.expr.c_str());
      uint32_t len = 0;
      rec.type = at.ok ? keytype(*rec.code, &len, &rec.logical) : 'C';
      if (rec.type == 'C' && at.ok && len != rec.keylen && blanklen(w, *rec.code) != rec.keylen)
        return xierror(XIE_BADFILE, "Key length", rec.name.c_str(), ix->file.c_str());
      xitagtype(t, rec.type);
      rec.keylen = xitaginfo(t).keylen;
    }
    return 0;
  }

  IDX* openfile(WORKAREA* w, const char* file) {
    xiset.exclusive = w->exclusive;
    xiset.tagerror = true;
    xiset.repair = w->cutrepair;
    int flags = w->kind == KIND_LOG ? XIO_LOG : 0;
    std::string name = file;
    if (!w->exclusive && name.find("SYSHLP.") != std::string::npos) flags |= XIO_READONLY;
    XINDEX* x = xiindexopen(*eng, file, flags);
    xiset.repair = false;
    if (!x) return nullptr;
    IDX* ix = new IDX;
    ix->x = x;
    ix->file = file;
    if (loadtags(w, ix) != 0) {
      idxfree(ix);
      return nullptr;
    }
    if (w->kind == KIND_LOG && !ix->tags.empty()) ix->tags[0].unique = true;   // the log's key tag
    return ix;
  }

  int open(WORKAREA* w, const char* indexfile, const char* tag) override {
    lasterror = 0;
    log = w->kind == KIND_LOG;
    IDX* ix = openfile(w, indexfile);
    if (!ix) return lasterror ? lasterror : MSG_BADINDEX;
    prod = cur = ix;
    tagmap(w);
    sync(w);
    if (tag && *tag) {
      ordertag(w, tag);
      lasterror = 0;
    }
    return 0;
  }

  void close(WORKAREA* w) override {
    settled(w);
    freeall();
    sync(w);
  }

  // The engine writes each change through (in exclusive use its pages wait in memory); COMMIT
  // writes what waits and puts the files on the disk.
  int commit(WORKAREA* w) override {
    if (int r = settle(w)) return r;
    for (IDX* ix : {prod, temp})
      if (ix && xiflush(ix->x) != 0) errorset(MSG_TABLEWRITE, ix->file.c_str());
    return lasterror;
  }

  // ---- tag map

  void tagmap(WORKAREA* w) {
    int count = prod ? int(prod->tags.size()) : 0;
    w->tagbitwidth = count > 0 ? (count - 1) / 8 + 1 : 1;
    for (int i = 0; i < w->fieldcount; i++) {
      FIELDDESC& f = w->fields[i];
      f.tempkey = 0;
      f.keymark = 0;
      std::memset(f.tagbits, 0, sizeof f.tagbits);
    }
    for (int i = 0; i < w->fieldcount; i++) {
      FIELDDESC& f = w->fields[i];
      char name[12] = {};
      std::memcpy(name, f.name, 11);
      if (name[0] < 'A' || name[0] > 'Z') continue;
      std::string aliased = std::string(w->alias) + "->" + name;
      auto uses = [&](const TAGREC& t) {
        return t.code && (keyexprusesfield(*t.code, name) || keyexprusesfield(*t.code, aliased.c_str()));
      };
      if (prod)
        for (int t = 0; t < count && t < TAGBITS; t++)
          if (uses(prod->tags[size_t(t)])) f.tagbits[t / 8] |= uint8_t(1 << (t % 8));
      if (temp && !temp->tags.empty() && uses(temp->tags[0])) f.tempkey = 1;
    }
  }

  // ---- keys

  int keyop(WORKAREA* w, XINDEX* x, TAGREC& t, int phase) {
    if (lockwait(w, x)) return lasterror;
    KEYVAL k = evalkey(t);
    int r = k.err ? -1 : phase ? xikeyinsert(t.tag, w->recno, k.key) : xikeyremove(t.tag, w->recno, k.key);
    if (!k.err && phase == 0 && r >= 0) removed.push_back({x, t.tag, w->recno, k});
    unlock(w, x);
    if (k.err) return lasterror = k.err;
    if (r < 0) return lasterror ? lasterror : MSG_BADINDEX;
    return 0;   // a unique key held by another record, or an entry already there: not an error
  }

  // The keys of the record buffer for field i's tags computed without a change: 0 or the
  // evaluation's error.
  int keycheck(WORKAREA* w, int field) override {
    if (w->recno == 0 || dbfpastend(w, w->recno)) return 0;
    OWNERAT at(w, 0);
    if (!at.ok) return 0;
    auto check = [&](TAGREC& t) { return evalkey(t).err; };
    if (temp && !temp->tags.empty() && w->fields[field].tempkey)
      if (int e = check(temp->tags[0])) return lasterror = e;
    for (size_t t = 0; prod && t < prod->tags.size() && t < size_t(TAGBITS); t++)
      if (w->fields[field].tagbits[t / 8] & (1 << (t % 8)))
        if (int e = check(prod->tags[t])) return lasterror = e;
    return 0;
  }

  // Whether field's value is in some tag's key (every field is for -1).
  bool keyed(const WORKAREA* w, int field) const {
    return field < 0 || keyedfield(w->fields[field], temp && !temp->tags.empty());
  }

  int updkeys(WORKAREA* w, int field, int phase) override {
    if (phase == 0) removed.clear();
    if (!keyed(w, field) || w->recno == 0 || dbfpastend(w, w->recno)) return 0;
    OWNERAT at(w, 0);
    if (!at.ok) return 0;
    if (!waiting.empty() && waitrec != w->recno)
      if (int r = settle(w)) return r;
    if (phase == 1 && field < 0 && holding() && w->recno == w->lastappended && waiting.empty()) return await(w);
    if (temp && !temp->tags.empty() && (field < 0 || w->fields[field].tempkey))
      if (int r = keychange(w, temp, 0, phase)) return r;
    if (!prod) return 0;
    for (size_t t = 0; t < prod->tags.size(); t++) {
      if (field >= 0 && (t >= size_t(TAGBITS) || !(w->fields[field].tagbits[t / 8] & (1 << (t % 8))))) continue;
      if (int r = keychange(w, prod, t, phase)) return r;
    }
    return 0;
  }

  int keysputback(WORKAREA* w, int) override {
    int err = 0;
    for (REMOVED& k : removed) {
      if (lockwait(w, k.x)) return lasterror;
      if (xikeyinsert(k.tag, k.rec, keyof(k.key)) < 0 && !err) err = lasterror ? lasterror : MSG_BADINDEX;
      unlock(w, k.x);
    }
    removed.clear();
    return err;
  }

  int addkeys(WORKAREA* w, uint32_t after) override {
    settled(w);
    OWNERAT at(w, 0);
    if (!at.ok) return 0;
    uint32_t keep = w->recno;
    int64_t count = dbfreccount(w);
    int err = 0;
    for (int64_t n = int64_t(after) + 1; n <= count && !err; n++) {
      w->recno = uint32_t(n);
      if (dbfreadrec(w, int32_t(n)) == MSG_TABLEREAD) break;
      if (temp && !temp->tags.empty()) err = keyop(w, temp->x, temp->tags[0], 1);
      if (prod)
        for (TAGREC& t : prod->tags)
          if (!err) err = keyop(w, prod->x, t, 1);
    }
    w->recno = keep;
    return err;
  }

  // ---- orders and tags

  bool hasindex(const WORKAREA*) override { return cur != nullptr; }
  int tagcount(WORKAREA*) override { return cur ? int(cur->tags.size()) : 0; }

  int orderset(WORKAREA* w, int n) override {
    if (n <= 0) {
      if (cur) cur->cur = 0;
      sync(w);
      return 0;
    }
    if (!cur) return errorset(MSG_NOINDEX, w->alias);
    if (n > int(cur->tags.size())) return errorset(MSG_NOTAG, w->alias);
    cur->cur = n;
    sync(w);
    return 0;
  }

  int ordertag(WORKAREA* w, const char* name) override {
    if (!cur) return errorset(MSG_NOINDEX, name ? name : "");
    if (!name || !*name) return orderset(w, 0);
    XTAG* t = xitag(cur->x, name);
    if (!t) return lasterror;
    for (size_t i = 0; i < cur->tags.size(); i++)
      if (cur->tags[i].tag == t) cur->cur = int(i) + 1;
    sync(w);
    return 0;
  }

  int ordernum(WORKAREA*) override { return cur ? cur->cur : 0; }

  void usetemp(WORKAREA* w) override {
    if (temp) cur = temp;
    sync(w);
  }

  void tempclose(WORKAREA* w) override {
    settled(w);
    if (temp && cur == temp) {
      idxfree(temp);
      temp = nullptr;
    }
    cur = prod;
    tagmap(w);
    sync(w);
  }

  // Tag n (0 the current one); a bad n reports 156 and answers the current tag.
  TAGREC* taginfo(WORKAREA* w, int n) {
    if (!cur) return nullptr;
    if (n > int(cur->tags.size()) || n < 0) {
      errorset(MSG_NOTAG, w->alias);
      n = 0;
    }
    if (n == 0) return curtag();
    return &cur->tags[size_t(n - 1)];
  }
  CTYPE tagexpr(WORKAREA* w, int n) override {
    TAGREC* t = taginfo(w, n);
    return t ? CTYPE(t->expr.c_str()) : CTYPE();
  }
  CTYPE tagname(WORKAREA* w, int n) override {
    TAGREC* t = taginfo(w, n);
    return t ? CTYPE(t->name.c_str()) : CTYPE();
  }
  bool tagunique(WORKAREA* w, int n) override {
    TAGREC* t = taginfo(w, n);
    return t && t->unique;
  }
  bool tagattr(WORKAREA* w, int n) override {
    TAGREC* t = taginfo(w, n);
    return t && t->desc;
  }
  int uniqueset(WORKAREA* w, int n) override {
    settled(w);
    if (!prod) return errorset(MSG_NOINDEX, w->alias);
    if (n == 0) return 0;
    if (size_t(n) > prod->tags.size()) return errorset(MSG_NOTAG, w->alias);
    TAGREC& t = prod->tags[size_t(n - 1)];
    if (xitagunique(t.tag, true) != 0) return lasterror ? lasterror : MSG_BADINDEX;
    t.unique = true;
    return 0;
  }
  int uniquetag(WORKAREA*) override {
    if (!cur) return 0;
    for (size_t i = 0; i < cur->tags.size(); i++)
      if (cur->tags[i].unique) return int(i) + 1;
    return int(cur->tags.size());
  }
  CTYPE curkey(WORKAREA* w) override {
    TAGREC* t = curtag();
    if (!t || w->recno == 0 || dbfpastend(w, w->recno)) return CTYPE();
    OWNERAT at(w, 0);
    if (!at.ok) return CTYPE();
    KEYVAL k = evalkey(*t);
    std::string form = t->type == 'C' ? k.text : keyform(*t, k.key);
    CTYPE out;
    char* p = ctyperesize(out, uint32_t(form.size()), false);
    if (p) std::memcpy(p, form.data(), form.size());
    return out;
  }

  // ---- bounds

  // The sign of the key at the tag's position against a bound, over the bound's length.
  int boundcmp(WORKAREA* w, TAGREC& t, SCOPEKEY* b) {
    const char* text = scopekeytext(b);
    if (t.type == 'C') {
      std::string key = keyat(t.tag);
      size_t blen = std::strlen(text);
      int c = std::memcmp(key.data(), text, std::min(key.size(), blen));
      return c != 0 || key.size() >= blen ? c : -1;
    }
    if (!b->numcached) {
      b->num = t.type == 'D' ? julianday(text) : strtodn(text, int(std::strlen(text)));
      b->numcached = 1;
    }
    XKEY bk = t.type == 'D' ? xikeydate(b->num) : xikeynum(b->num);
    if (!mdx) {
      std::string key = keyat(t.tag), form = keyform(t, bk);
      return std::memcmp(key.data(), form.data(), std::min(key.size(), form.size()));
    }
    // MDX numbers are stored as decimal digits that do not sort bytewise: the record's key.
    int64_t rec = xirecno(t.tag);
    if (rec <= 0) return 1;
    OWNERAT at(w, uint32_t(rec));
    KEYVAL k = evalkey(t);
    return k.key.num < b->num ? -1 : k.key.num > b->num ? 1 : 0;
  }
  bool intop(WORKAREA* w, TAGREC& t) {
    if (!w->scopetop) return true;
    int c = boundcmp(w, t, w->scopetop);
    return t.desc ? c <= 0 : c >= 0;
  }
  bool inbottom(WORKAREA* w, TAGREC& t) {
    if (!w->scopebot) return true;
    int c = boundcmp(w, t, w->scopebot);
    return t.desc ? c >= 0 : c <= 0;
  }

  // One key in the tag's own direction (forward) or against it.
  long step(TAGREC& t, bool forward) {
    long n = forward ? 1 : -1;
    if (!mdx && t.desc) n = -n;   // CDX skips in stored (ascending) order
    return xiskip(t.tag, n);
  }

  // Places the tag on the current record's entry.
  void place(WORKAREA* w, TAGREC& t) {
    if (xirecno(t.tag) == int64_t(w->recno)) return;
    OWNERAT at(w, 0);
    KEYVAL k = evalkey(t);
    xigo(t.tag, k.key, w->recno);
  }

  // The tag's record into *rec (RECPASTEND at the end of the tag): 0, or 150 reported for an
  // entry of no record of the table (*rec then RECPASTEND).
  int tagrec(WORKAREA* w, TAGREC& t, uint32_t* rec) {
    int64_t r = xirecno(t.tag);
    *rec = r > 0 ? uint32_t(r) : RECPASTEND;
    if (r < 0 || (r > 0 && !dbfpastend(w, uint32_t(r)))) return 0;
    *rec = RECPASTEND;
    return errorset(MSG_BADINDEX, cur ? cur->file.c_str() : "");
  }

  int nextkey(WORKAREA* w) {
    settled(w);
    TAGREC* tp = curtag();
    if (!tp) return dbfnatnext(w);
    TAGREC& t = *tp;
    xirefresh(t.tag);
    if (w->recno == RECPASTEND) return DBF_PASTEND;
    if (w->recno == 0) {
      if (w->scopetop) {
        SEEKKEY k;
        k.text = scopekeytext(w->scopetop);
        k.len = uint32_t(std::strlen(k.text));
        seekkey(w, k, SEEKTOP);
        if (w->recno != RECPASTEND && !inbottom(w, t)) w->recno = RECPASTEND;
        return w->recno == RECPASTEND ? DBF_PASTEND : 0;
      }
      if (xitop(t.tag) != 0) {
        w->recno = RECPASTEND;
        return DBF_PASTEND;
      }
    } else {
      place(w, t);
      if (step(t, true) == 0) {
        w->recno = RECPASTEND;
        return DBF_PASTEND;
      }
    }
    if (xieof(t.tag) || !inbottom(w, t)) {
      w->recno = RECPASTEND;
      return DBF_PASTEND;
    }
    if (int err = tagrec(w, t, &w->recno)) return err;
    return w->recno == RECPASTEND ? DBF_PASTEND : 0;
  }

  int prevkey(WORKAREA* w) {
    settled(w);
    TAGREC* tp = curtag();
    if (!tp) {
      w->recno -= 1;
      return w->recno == 0 ? DBF_BEFORETOP : 0;
    }
    TAGREC& t = *tp;
    xirefresh(t.tag);
    int64_t count = dbfreccount(w);
    if (w->recno == 0) return DBF_BEFORETOP;
    if (int64_t(w->recno) <= count) {
      place(w, t);
      if (step(t, false) == 0 || !intop(w, t)) {
        w->recno = 0;
        return DBF_BEFORETOP;
      }
    } else if (w->scopebot) {
      if (!lastinbottom(w, t)) {
        w->recno = 0;
        return DBF_BEFORETOP;
      }
      if (!intop(w, t)) {
        w->recno = 0;
        return DBF_BEFORETOP;
      }
    } else if (xibottom(t.tag) != 0) {
      w->recno = RECPASTEND;
      return DBF_PASTEND;
    }
    int err = tagrec(w, t, &w->recno);
    if (w->recno != RECPASTEND) return 0;
    w->recno = 0;
    return err ? err : DBF_BEFORETOP;
  }

  // The tag on the last key within the bottom bound: false when there is none.
  bool lastinbottom(WORKAREA* w, TAGREC& t) {
    XKEY k;
    std::string text = scopekeytext(w->scopebot);
    if (t.type == 'C') k = xikeytext(text.data(), uint32_t(text.size()));
    else if (t.type == 'D') k = xikeydate(julianday(text.c_str()));
    else k = xikeynum(strtodn(text.c_str(), int(text.size())));
    int r = xiseek(t.tag, k);
    if (r == XI_EOF || xieof(t.tag)) return xibottom(t.tag) == 0;
    if (!inbottom(w, t)) return step(t, false) != 0;
    while (step(t, true) != 0 && !xieof(t.tag))
      if (!inbottom(w, t)) return step(t, false) != 0;
    return xibottom(t.tag) == 0;
  }

  // ---- moves

  bool ordered() { return curtag() != nullptr; }

  int gotop(WORKAREA* w) override {
    return ordered() ? dbfgotopby(w, dbfskipcore) : dbfnatgotop(w);
  }
  int gobottom(WORKAREA* w) override {
    return ordered() ? dbfgobottomby(w, dbfskipcore) : dbfnatgobottom(w);
  }

  static int nextof(WORKAREA* w) { return static_cast<XIBIND*>(w->binding)->nextkey(w); }
  static int prevof(WORKAREA* w) { return static_cast<XIBIND*>(w->binding)->prevkey(w); }

  int skipcore(WORKAREA* w, int32_t n) override {
    if (!ordered()) return dbfnatskipcore(w, n);
    return dbfskipcoreby(w, n, nextof, prevof);
  }

  int scopenext(WORKAREA* w) override {
    return dbfscopenextby(w, ordered() ? nextof : dbfnatnext);
  }

  // The sought key as the tag's key value (a text for a numeric or date tag is read as one).
  XKEY seekvalue(TAGREC& t, const SEEKKEY& key, std::string& hold) {
    if (key.numeric) {
      if (t.type == 'C') {
        hold = std::to_string(key.num);
        return xikeytext(hold.data(), uint32_t(hold.size()));
      }
      return t.type == 'D' ? xikeydate(key.num) : xikeynum(key.num == 0 ? 0 : key.num);
    }
    hold.assign(key.text, key.len);
    if (t.type == 'N') {
      double v = strtodn(hold.c_str(), int(hold.size()));
      return xikeynum(v == 0 ? 0 : v);
    }
    if (t.type == 'D') return xikeydate(julianday(hold.c_str()));
    return xikeytext(hold.data(), uint32_t(hold.size()));
  }

  int seekkey(WORKAREA* w, const SEEKKEY& key, int mode) override {
    settled(w);
    if (!cur) return errorset(MSG_NOINDEX, w->alias);
    TAGREC* tp = curtag();
    if (!tp) return errorset(MSG_NOORDER, w->alias);
    TAGREC& t = *tp;
    if (!key.numeric && !key.text) {
      w->recno = RECPASTEND;
      return 0;
    }
    std::string hold;
    XKEY k = seekvalue(t, key, hold);
    std::string sought = t.type == 'C' ? hold : keyform(t, k);
    int r = xiseek(t.tag, k);   // notices other stations' changes itself
    if (r < 0) return lasterror;
    if (r != 0 && mode == SEEKEXACT) {
      w->recno = RECPASTEND;
      return 0;
    }
    if (int err = tagrec(w, t, &w->recno)) return err;
    if (!arealist.deleted) return 0;
    while (w->recno != RECPASTEND && lasterror == 0) {
      if (!dbfisdeleted(w, int32_t(w->recno)) && filtertest(w)) break;
      if (nextkey(w) != 0) {
        w->recno = RECPASTEND;
        break;
      }
      int c = 0;
      if (mode == SEEKEXACT || mode == SEEKSOFT) {
        std::string now = keyat(t.tag);
        c = std::memcmp(now.data(), sought.data(), std::min(now.size(), sought.size()));
        if (mode == SEEKEXACT && c != 0) w->recno = RECPASTEND;
      } else if (mode == SEEKTOP && !inbottom(w, t)) {
        w->recno = RECPASTEND;
      } else if (mode == SEEKBOTTOM && !intop(w, t)) {
        w->recno = RECPASTEND;
      }
    }
    return lasterror;
  }

  // ---- fractions

  double fractionat(WORKAREA* w, TAGREC& t, SCOPEKEY* b, bool after) {
    std::string text = scopekeytext(b);
    if (after && t.type == 'C' && !text.empty()) text.back() = char(uint8_t(text.back()) + 1);
    SEEKKEY k;
    k.text = text.c_str();
    k.len = uint32_t(text.size());
    std::string hold;
    xiseek(t.tag, seekvalue(t, k, hold));
    (void)w;
    return xiposition(t.tag);
  }

  double position(WORKAREA* w, int32_t n) override {
    settled(w);
    TAGREC* tp = curtag();
    if (n == 0) n = int32_t(w->recno);
    int64_t count = dbfreccount(w);
    if (n <= 0) return 0;
    if (n > count) return 1;
    if (count == 1) return double(n) / double(count);
    if (!tp) return dbfnatposition(w, n);
    TAGREC& t = *tp;
    xirefresh(t.tag);
    {
      OWNERAT at(w, uint32_t(n));
      KEYVAL k = evalkey(t);
      xigo(t.tag, k.key, uint32_t(n));
    }
    double p = xiposition(t.tag);
    if (p < 0) return 0;
    if (w->scopetop || w->scopebot) {
      double low = w->scopetop ? fractionat(w, t, w->scopetop, false) : 0;
      double high = 1;
      if (w->scopebot) {
        high = fractionat(w, t, w->scopebot, true) - 1.0 / double(count);
        if (p > high) high = p;
      }
      p = p >= low && p <= high && high != low ? (p - low) / (high - low) : 0;
    }
    if (p < 0.05) return 0;
    if (p > 0.95) return 1;
    return p;
  }

  int32_t goposition(WORKAREA* w, double f) override {
    settled(w);
    TAGREC* tp = curtag();
    if (!tp) return dbfnatgoposition(w, f);
    xirefresh(tp->tag);
    xigoposition(tp->tag, f);
    if (xieof(tp->tag)) xibottom(tp->tag);
    int64_t r = xirecno(tp->tag);
    return r > 0 ? int32_t(r) : 0;
  }

  void scopechanged(WORKAREA*) override {}
  // While the table is locked as a whole no other station changes its index files.
  void lockchanged(WORKAREA* w, bool whole) override {
    for (IDX* ix : {prod, temp})
      if (ix) xitableheld(ix->x, whole && w->lockcapable);
  }

  // The record is read under the index lock: no other station changes its keys meanwhile.
  int rekey(WORKAREA* w, uint32_t rec) override {
    settled(w);
    if (!prod || rec == 0 || dbfpastend(w, rec)) return 0;
    if (lockwait(w, prod->x)) return lasterror;
    int err = 0;
    {
      w->bufrec = -1;   // the record as the file holds it now
      OWNERAT at(w, rec);
      if (!at.ok) err = MSG_TABLEREAD;
      for (TAGREC& t : prod->tags) {   // an entry already there is no error
        if (err) break;
        KEYVAL k = evalkey(t);
        if (k.err) err = k.err;
        else if (xikeyinsert(t.tag, rec, k.key) < 0) err = lasterror ? lasterror : MSG_BADINDEX;
      }
    }
    unlock(w, prod->x);
    return err;
  }

  bool keyheld(WORKAREA* w) override {
    settled(w);
    TAGREC* tp = curtag();
    if (!tp || w->recno == 0 || w->recno == RECPASTEND || xirecno(tp->tag) != int64_t(w->recno)) return true;
    const std::string entry = keyat(tp->tag);
    w->bufrec = -1;   // the record as the file holds it now
    OWNERAT at(w, 0);
    if (!at.ok) return true;
    KEYVAL k = evalkey(*tp);
    return k.err || (tp->type == 'C' ? k.text : keyform(*tp, k.key)) == entry;
  }

  // A key change removes the old entry before its record is written and adds the new one after,
  // each under the index lock: while a reader holds it, an entry's record holds the entry's key.
  int seeklocked(WORKAREA* w, const SEEKKEY& key, int mode) override {
    if (!prod || cur != prod) return seekkey(w, key, mode);   // a temporary index is ours alone
    if (lockwait(w, prod->x)) return lasterror;
    int r = seekkey(w, key, mode);
    if (r == 0) keyheld(w);   // the record read while the lock holds
    unlock(w, prod->x);
    return r;
  }

  int keyhold(WORKAREA* w, bool on) override {
    if (!prod || w->exclusive) return 0;
    if (on) return lockwait(w, prod->x) ? lasterror : 0;
    unlock(w, prod->x);
    return 0;
  }

  // The engine writes each key change through, ordered so that a crash leaves the file whole; in
  // exclusive use its pages wait for COMMIT instead, and a crash before it leaves the file as the
  // last COMMIT made it, with at most the pages a flush over their bound wrote since: the records
  // the intent lists are re-keyed and every tag checked, or the index is rebuilt.
  bool writesthrough(WORKAREA*) override { return true; }

  int rekeyrecords(WORKAREA* w, const std::vector<uint32_t>& recs, uint32_t from) override {
    settled(w);
    if (!prod) return 0;
    int64_t n = dbfreccount(w);
    uint32_t count = n > 0 ? uint32_t(n) : 0;
    const REKEYSET set = rekeyset(recs, from, count);
    if (lockwait(w, prod->x)) return lasterror;
    int err = 0;
    for (size_t t = 0; t < prod->tags.size() && !err; t++) err = rekeytag(w, prod->tags[t], count, set);
    unlock(w, prod->x);
    return err;
  }

  // rekeyrecords on one tag. MSG_BADINDEX when the tag holds an entry out of place that is none
  // of the named records' (a change of the engine cut part-way: the tag is rebuilt).
  int rekeytag(WORKAREA* w, TAGREC& t, uint32_t count, const REKEYSET& set) {
    TAGWALK walk;
    if (!walkentries(t, walk)) return MSG_BADINDEX;
    std::vector<TAGENTRY> theirs;
    if (int err = rekeysplit(walk, set, count, &theirs)) return err;
    for (const TAGENTRY& e : theirs) {
      if (e.rec <= count) {
        OWNERAT at(w, e.rec);
        if (!at.ok) return MSG_TABLEREAD;
        KEYVAL k = evalkey(t);
        if (k.err) return k.err;
        if ((t.type == 'C' ? k.text : keyform(t, k.key)) == e.key) continue;
      }
      if (e.key.size() != t.keylen) return MSG_BADINDEX;
      XKEY stale = xikeyvalue(t.tag, reinterpret_cast<const uint8_t*>(e.key.data()));
      if (xikeyremove(t.tag, e.rec, stale) < 0) return lasterror ? lasterror : MSG_BADINDEX;
    }
    for (uint32_t r : set.keyed) {   // an entry already there, or a unique key held: no error
      OWNERAT at(w, r);
      if (!at.ok) return MSG_TABLEREAD;
      KEYVAL k = evalkey(t);
      if (k.err) return k.err;
      if (xikeyinsert(t.tag, r, k.key) < 0) return lasterror ? lasterror : MSG_BADINDEX;
    }
    return 0;
  }

  // ---- the index check

  // Every entry of tag t in its stored order.
  // Every entry of tag t in its order: false when a damaged node ended the walk early (a node
  // no entry leads through is met by a SEEK all the same).
  bool walkentries(TAGREC& t, TAGWALK& out) {
    out.falling = mdx && t.desc;   // CDX stores every tag ascending
    out.distinct = t.unique && !log;
    const int keep = xilasterror();
    xierrorclear(0);
    xirefresh(t.tag);
    if ((!mdx && t.desc ? xibottom(t.tag) : xitop(t.tag)) == 0) {
      while (!xieof(t.tag)) {
        int64_t rec = xirecno(t.tag);
        if (rec <= 0) break;
        out.entries.push_back({keyat(t.tag), uint32_t(rec)});
        if (xiskip(t.tag, 1) != 1) break;
      }
    }
    const int found = xilasterror();
    xierrorclear(found ? found : keep);
    return found == 0;
  }

  // Whether a descent from the root finds each entry that holds its record's key where the walk
  // found it: a key above the leaves that a cut left stale misleads a SEEK though they are whole.
  bool descends(WORKAREA* w, TAGREC& t, const TAGWALK& walk) {
    for (const TAGENTRY& e : walk.entries) {
      OWNERAT at(w, e.rec);
      if (!at.ok) return false;
      KEYVAL k = evalkey(t);
      if (k.err || (t.type == 'C' ? k.text : keyform(t, k.key)) != e.key) continue;   // the check tells
      if (xigo(t.tag, k.key, e.rec) != 0 || xirecno(t.tag) != int64_t(e.rec)) return false;
    }
    return true;
  }

  int tagwalk(WORKAREA* w, int n, TAGWALK& out) override {
    settled(w);
    if (!cur || n < 1 || n > int(cur->tags.size())) return errorset(MSG_NOTAG, w->alias);
    TAGREC& t = cur->tags[size_t(n - 1)];
    return walkentries(t, out) && descends(w, t, out) ? 0 : int(MSG_BADINDEX);
  }

  int tagreckey(WORKAREA* w, int n, uint32_t rec, std::string& stored, std::string& order) override {
    if (!cur || n < 1 || n > int(cur->tags.size())) return errorset(MSG_NOTAG, w->alias);
    TAGREC& t = cur->tags[size_t(n - 1)];
    OWNERAT at(w, rec);
    if (!at.ok) return int(MSG_TABLEREAD);
    KEYVAL k = evalkey(t);
    stored = t.type == 'C' ? k.text : keyform(t, k.key);
    if (t.type == 'C') {
      order = k.text;
    } else {
      uint8_t form[8];
      cdxnumform(k.key.num, form);
      order.assign(reinterpret_cast<char*>(form), 8);
    }
    return 0;
  }

  // ---- building

  struct FEED {
    XIBIND* self;
    WORKAREA* w;
    std::vector<TAGREC>* tags;
  };

  // The text field of w that a text tag's expression names alone, as the evaluator resolves
  // a lone name (a field of the current area first, the name upper-cased by whole characters);
  // none for any other expression.
  static const FIELDDESC* plainfield(const WORKAREA* w, const TAGREC& t) {
    if (t.type != 'C') return nullptr;
    size_t a = t.expr.find_first_not_of(' '), b = t.expr.find_last_not_of(' ');
    if (a == std::string::npos || b - a + 1 > 10) return nullptr;
    std::string name = big5upper(std::string_view(t.expr).substr(a, b - a + 1));
    for (size_t i = 0; i < name.size(); i++) {
      auto c = static_cast<unsigned char>(name[i]);
      if (c >= 0x80 && i + 1 < name.size()) i++;   // a Big5 character whole
      else if (!((c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '_')))) return nullptr;
    }
    int i = dbffieldindex(w, name.c_str());
    return i >= 0 && w->fields[i].type == 'C' ? &w->fields[i] : nullptr;
  }

  static int feed(void* ctx, XTAG* tag, const XISINK& sink) {
    FEED& f = *static_cast<FEED*>(ctx);
    WORKAREA* w = f.w;
    TAGREC* t = nullptr;
    for (TAGREC& r : *f.tags)
      if (xitaginfo(tag).name == r.name || std::strcmp(xitaginfo(tag).name, r.name.c_str()) == 0) t = &r;
    if (!t) return XIE_BADFILE;
    t->tag = tag;
    int64_t count = dbfreccount(w);
    bool talk = arealist.talk;
    if (talk) {
      std::string text = std::string(exprhooks.msgtext(MSG_REINDEXING)) + ":" + w->alias + "(" + t->name + ")";
      exprhooks.msgwindow(0, text.c_str(), int32_t(count), 1);
    }
    uint32_t keep = w->recno;
    int err = 0;
    const FIELDDESC* plain = plainfield(w, *t);
    std::string text;
    for (int64_t n = 1; n <= count && !err; n++) {
      if (talk) exprhooks.msgwindow(int32_t(n), "", 0, 1);
      w->recno = uint32_t(n);
      int r = dbfreadrec(w, int32_t(n));
      if (r != 0 && r != DBF_NORECORD) {
        err = r;
        break;
      }
      if (plain && r == 0) {   // the field's text as the evaluator gives it: up to a NUL
        const char* at = reinterpret_cast<const char*>(w->recbuf) + plain->offset;
        text.assign(at, strnlen(at, plain->width));
        text.resize(t->keylen, ' ');
        if (n > 1) {
          err = sink.add(sink.self, uint32_t(n), xikeytext(text.data(), uint32_t(text.size())));
          continue;
        }
      }
      KEYVAL k = evalkey(*t);
      if (plain && n == 1 && (r != 0 || k.err || k.text != text)) plain = nullptr;   // the evaluator's own way
      if (k.err) {   // no build of blank keys: the old index stays
        err = lasterror = k.err;
        break;
      }
      err = sink.add(sink.self, uint32_t(n), k.key);
    }
    w->recno = keep;
    if (talk) exprhooks.msgwindow(0, nullptr, 0, 0);
    return err;
  }

  // The file's bytes on the disk.
  static bool synced(const std::string& name) {
    const int h = pfopenplain(name.c_str(), PF_RDWR, PF_DENYNONE);
    const bool ok = h >= 0 && pfcommit(h) == 0;
    if (h >= 0) pfclose(h);
    return ok;
  }

  // Creates the index file `target` from the tag rows, through a new file renamed over the old one.
  IDX* create(WORKAREA* w, const std::string& target, std::vector<TAGREC>& tags, bool uniqueinfile) {
    std::vector<XTAGDEF> defs(tags.size());
    for (size_t i = 0; i < tags.size(); i++) {
      XTAGDEF& d = defs[i];
      d.name = tags[i].name.c_str();
      d.expr = tags[i].expr.c_str();
      d.type = tags[i].type;
      d.keylen = tags[i].keylen;
      d.descending = tags[i].desc;
      d.unique = tags[i].unique && uniqueinfile;
    }
    std::string fresh = target + "$";
    xiset.exclusive = true;
    if (pfexists(fresh.c_str())) pfremove(fresh.c_str());
    FEED f{this, w, &tags};
    XINDEX* x;
    {
      OWNERAT at(w, 0);   // keys read the table's fields whatever area is current
      x = xiindexcreate(*eng, fresh.c_str(), defs.data(), int(defs.size()), feed, &f);
    }
    xiset.exclusive = w->exclusive;
    if (!x) {
      if (pfexists(fresh.c_str())) pfremove(fresh.c_str());
      return nullptr;
    }
    xiindexclose(x);
    if (!synced(fresh)) {   // a cut after the rename must find the new file whole
      pfremove(fresh.c_str());
      errorset(MSG_INDEXWRITE, target.c_str());
      return nullptr;
    }
    // The new file takes the old one's place in one step: a crash leaves one or the other.
    if (pfreplace(fresh.c_str(), target.c_str()) != 0) {
      pfremove(fresh.c_str());
      errorset(MSG_FILEERROR, target.c_str());   // another copy holds the old file open
      return nullptr;
    }
    pfsyncdir(target.c_str());
    return openfile(w, target.c_str());
  }

  // Tag rows of a tag-list text: name, key expression, "1" descending, "1" unique.
  int parsetags(WORKAREA* w, const char* taglist, std::vector<TAGREC>& tags) {
    ARRAY rows;
    rowssplit(taglist ? taglist : "", rows);
    OWNERAT at(w, 0);
    int err = 0;
    for (uint32_t i = 0; i < rows.count && !err; i++) {
      if (arraytype(rows, i) != 'A') continue;
      const ARRAY& cells = *static_cast<const ARRAY*>(arrayelem(rows, i));
      auto cell = [&](uint32_t c) { return c < cells.count ? std::string(arraytext(cells, c)) : std::string(); };
      TAGREC t;
      t.name = cell(0).substr(0, 10);
      for (char& c : t.name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      t.expr = cell(1);
      if (t.name.empty() && t.expr.empty()) continue;
      t.desc = cell(2) == "1";
      t.unique = cell(3) == "1";
      if (t.expr.size() > KEYEXPRMAX) {
        err = errorset(MSG_KEYLONG, t.name.c_str());
        break;
      }
      t.code = compilekey(t.expr.c_str());
      if (!t.code) {
        err = errorset(MSG_BADINDEX, t.expr.c_str());
        break;
      }
      uint32_t len = 0;
      t.type = at.ok ? keytype(*t.code, &len, &t.logical) : 'C';
      if (t.type == 'C' && at.ok) len = std::max(len, blanklen(w, *t.code));
      t.keylen = uint16_t(len);
      if (t.type == 'C' && len == 0) {
        arraydispose(t.code);
        err = errorset(MSG_BADINDEX, t.expr.c_str());
        break;
      }
      tags.push_back(t);
    }
    arrayfree(rows);
    if (err)
      for (TAGREC& t : tags) arraydispose(t.code);
    return err;
  }

  // The compiled keys go with the new index (the file's tags are matched by name).
  IDX* buildfile(WORKAREA* w, const std::string& target, std::vector<TAGREC>& tags, bool uniqueinfile) {
    IDX* ix = create(w, target, tags, uniqueinfile);
    for (TAGREC& t : tags) arraydispose(t.code);
    if (ix && !uniqueinfile)
      for (size_t i = 0; i < ix->tags.size() && i < tags.size(); i++) ix->tags[i].unique = tags[i].unique;
    return ix;
  }

  std::string indexpath(WORKAREA* w, int kind) {
    if (kind == BUILDTEMP) {
      CTYPE f = resolvefile("TEMP$", eng->name, true);
      return ctypetext(f);
    }
    CTYPE n = dbfindexname(ctypetext(w->path), kind == BUILDLOG ? KIND_LOG : KIND_TABLE);
    return ctypetext(n);
  }

  int build(WORKAREA* w, const char* taglist, int kind) override {
    settled(w);
    lasterror = 0;
    std::vector<TAGREC> tags;
    if (parsetags(w, taglist, tags)) return lasterror;
    std::string target = indexpath(w, kind);
    bool logindex = kind == BUILDLOG || w->kind == KIND_LOG;
    if (kind == BUILDTEMP) {
      if (cur == temp) cur = prod;
      idxfree(temp);
      temp = nullptr;
    } else {
      if (cur == prod) cur = nullptr;
      idxfree(prod);
      prod = nullptr;
      if (cur == nullptr) cur = temp;
    }
    sync(w);
    IDX* ix = buildfile(w, target, tags, !logindex);
    if (!ix) {
      int err = lasterror ? lasterror : MSG_BADINDEX;
      if (kind != BUILDTEMP && pfexists(target.c_str())) {   // the old file stays in use
        prod = openfile(w, target.c_str());
        if (!cur) cur = prod;
        tagmap(w);
      }
      sync(w);
      return lasterror = err;
    }
    if (kind == BUILDTEMP) temp = ix;
    else prod = ix;
    cur = ix;
    if (kind != BUILDTEMP) dbfhdrflagset(w);
    tagmap(w);
    orderset(w, 1);
    return lasterror;
  }

  // Rebuilds one open index from its own tags into a new file; the order stays.
  int rebuild(WORKAREA* w, IDX*& ix) {
    std::vector<TAGREC> tags;
    {
      OWNERAT at(w, 0);
      for (TAGREC& t : ix->tags) {
        TAGREC c = t;
        c.code = compilekey(t.expr.c_str());
        if (!c.code) {   // nothing is built without every key: the old file stays
          for (TAGREC& d : tags) arraydispose(d.code);
          return errorset(MSG_BADINDEX, t.expr.c_str());
        }
        tags.push_back(c);
      }
    }
    std::string target = ix->file;
    int order = ix->cur;
    bool wascur = cur == ix;
    bool logindex = w->kind == KIND_LOG;
    idxfree(ix);
    ix = nullptr;
    if (wascur) cur = nullptr;
    IDX* fresh = buildfile(w, target, tags, !logindex);
    if (!fresh) {
      int err = lasterror ? lasterror : MSG_BADINDEX;
      ix = openfile(w, target.c_str());   // the old file stays in use
      if (ix) ix->cur = order <= int(ix->tags.size()) ? order : 0;
      if (wascur) cur = ix;
      return lasterror = err;
    }
    ix = fresh;
    ix->cur = order <= int(ix->tags.size()) ? order : 0;
    if (wascur) cur = ix;
    return 0;
  }

  int reindexall(WORKAREA* w) override {
    settled(w);
    if (!w->exclusive) return errorset(MSG_EXCLNEEDED, w->alias);
    lasterror = 0;
    int err = 0;
    if (prod) err = rebuild(w, prod);
    if (!err && temp) err = rebuild(w, temp);
    if (!cur) cur = prod;
    tagmap(w);
    sync(w);
    return err;
  }
};

INDEXBINDING* makebinding(WORKAREA*) { return g_engine ? new XIBIND(g_engine) : nullptr; }

}  // namespace

int dbfdictunique(WORKAREA* w, const char* taglist) {
  INDEXBINDING* b = w->binding;
  int err = b ? b->uniqueset(w, 0) : errorset(MSG_NOINDEX, w->alias);
  if (err) return err;
  ARRAY rows;
  rowssplit(taglist ? taglist : "", rows);
  for (uint32_t i = 0; i < rows.count && !err; i++) {
    if (arraytype(rows, i) != 'A') continue;
    const ARRAY& cells = *static_cast<const ARRAY*>(arrayelem(rows, i));
    if (cells.count < 4 || std::strcmp(arraytext(cells, 3), "1") != 0) continue;
    err = b->uniqueset(w, int(i) + 1);
  }
  arrayfree(rows);
  return err;
}

void kiterrorhook(int code, const char* t1, const char* t2, const char* t3) {
  (void)t1;
  std::string text = std::string(t2 ? t2 : "") + (t3 && *t3 ? std::string(" ") + t3 : "");
  int n = code;
  switch (code) {
    case XIE_BADFILE: n = MSG_BADINDEX; break;
    case XIE_NOTAG: n = MSG_NOTAG; break;
    case XIE_EXPR: n = MSG_KEYLONG; break;
    case XIE_OPEN: n = MSG_FILEERROR; break;   // a file not opened costs the index only
    case XIE_QUIET: return;
    default: {
      std::string c = std::to_string(code);
      text += "(" + std::string(c.size() < 5 ? 5 - c.size() : 0, ' ') + c + ")";
    }
  }
  errorset(n, text.c_str());
}

void xibindengine(const XIENGINE* e) { g_engine = e; }

void xibindinstall(const EDITION& e) {
  g_engine = xiengine(e.name);
  xierrorhook(kiterrorhook);
  indexfactoryset(g_engine ? makebinding : nullptr);
}
