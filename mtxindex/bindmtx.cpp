// The MTX edition's index binding (see bindmtx.h). Records go straight to the table file in
// this edition; the index keeps its own node cache, written back only while the table is held
// exclusively and flushed at COMMIT, UNLOCK and close.
#include "mtxindex/bindmtx.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/tableerr.h"
#include "xindex/xindex.h"

namespace {

int readrec(void* owner, uint32_t recno, const uint8_t** bytes) {
  WORKAREA* w = static_cast<WORKAREA*>(owner);
  int err = dbfreadrec(w, int32_t(recno ? recno : w->recno));
  if (err) return err == DBF_NORECORD ? MSG_TABLEREAD : err;
  *bytes = w->recbuf;
  return 0;
}

uint32_t reccount(void* owner) {
  int32_t n = dbfreccount(static_cast<WORKAREA*>(owner));
  return n > 0 ? uint32_t(n) : 0;
}

// Steps pass over deleted records while DELETED is on and records the filter rejects.
bool visible(void* owner, uint32_t rec) {
  WORKAREA* w = static_cast<WORKAREA*>(owner);
  if (arealist.deleted && dbfisdeleted(w, int32_t(rec))) return false;
  if (!w->filter) return true;
  uint32_t keep = w->recno;
  w->recno = rec;
  bool holds = filtertest(w);
  w->recno = keep;
  return holds;
}

// A table's scope bound as the engine's: the text, and its number read once.
void boundset(MTXSCOPE& to, SCOPEKEY* from) {
  if (!from) {
    if (to.set) to = MTXSCOPE();
    return;
  }
  const char* text = ctypetext(from->text);
  if (!from->numcached) {
    from->num = std::strtod(text, nullptr);
    from->numcached = 1;
  }
  to.set = true;
  to.num = from->num;
  if (to.text != text) to.text = text;
}

// Index file share mode: the table's.
int shareflags(const WORKAREA* w) { return FO_BINARY | FO_RDWR | (w->exclusive ? FO_DENYALL : FO_DENYNONE); }

int fail(int err) {
  if (err > 0 && lasterror == 0) lasterror = err;
  return err;
}

// A tag-list text with every line in the engine's four cells: a missing or empty flag cell
// is "0", cells after the fourth are dropped.
std::string taglistfull(const char* text) {
  std::string out, line;
  const char* p = text ? text : "";
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    line.assign(p, eol ? size_t(eol - p) : std::strlen(p));
    p = eol ? eol + 1 : p + line.size();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    size_t at = 0;
    for (;;) {
      size_t tab = line.find('\t', at);
      cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    cells.resize(4);
    for (size_t i = 2; i < 4; i++)
      if (cells[i].empty()) cells[i] = "0";
    out += cells[0] + "\t" + cells[1] + "\t" + cells[2].substr(0, 1) + "\t" + cells[3].substr(0, 1) + "\n";
  }
  return out;
}

// One tag-list line per tag of an open index: what builds an equal index.
std::string taglistof(MTXINDEX* ix) {
  std::string text;
  for (int t = 1; t <= ix->hdr.tagcount; t++) {
    CTYPE name = mtxtagname(ix, t), expr = mtxtagexpr(ix, t);
    text += ctypetext(name);
    text += '\t';
    text += ctypetext(expr);
    text += mtxtagdescending(ix, t) ? "\t1" : "\t0";
    text += mtxtagunique(ix, t) ? "\t1\n" : "\t0\n";
  }
  return text;
}

struct MTXBINDING : INDEXBINDING {
  FIELDDESC* boundfields = nullptr;
  std::vector<KEYFIELD> fields;
  KEYTABLE kt;
  MTXINDEX* prod = nullptr;
  MTXINDEX* temp = nullptr;
  MTXINDEX* cur = nullptr;
  int packtag[2] = {0, 0};   // the tags PACK set aside
  std::string sought;        // the key of the entry the last seek found, read under its lock

  explicit MTXBINDING(WORKAREA* w) {
    kt.owner = w;
    kt.readrec = readrec;
    bindfields(w);
  }
  ~MTXBINDING() override { drop(); }

  // The key table over the table's field descriptors (where the key marks live).
  void bindfields(WORKAREA* w) {
    fields.clear();
    for (int i = 0; i < w->fieldcount; i++) {
      FIELDDESC& f = w->fields[i];
      fields.push_back({f.name, f.type, f.width, f.offset, reinterpret_cast<uint8_t*>(&f)});
    }
    boundfields = w->fields;
    kt.fieldcount = w->fieldcount;
    kt.fields = fields.data();
  }

  MTXINDEX* fresh() { return new MTXINDEX; }
  // What navigation asks of the table: set once the object is open (opening resets it).
  static MTXINDEX* navset(MTXINDEX* ix) {
    ix->nav.reccount = ::reccount;
    ix->nav.visible = visible;
    return ix;
  }
  void release(MTXINDEX*& ix) {
    if (!ix) return;
    if (cur == ix) cur = nullptr;
    int saved = lasterror;
    if (int err = mtxfree(ix); err && !saved) saved = err;
    lasterror = saved;
    delete ix;
    ix = nullptr;
  }
  void drop() {
    release(temp);
    release(prod);
    cur = nullptr;
  }
  // Exclusive use: the node cache writes back until COMMIT, UNLOCK or close.
  void writeback(MTXINDEX* ix, WORKAREA* w) {
    if (ix && w->exclusive) mtxcachewriteback(ix, true);
  }
  // Ordered moves: the table's scope bounds go to the current index first.
  bool ordered(WORKAREA* w) {
    if (!cur || cur->curtag == 0) return false;
    boundset(cur->top, w->scopetop);
    boundset(cur->bottom, w->scopebot);
    return true;
  }
  uint32_t count(WORKAREA* w) { return ::reccount(w); }
  // The table's index slots name the open indexes (the table layer tests them, never reads them).
  void slots(WORKAREA* w) {
    w->prodindex = reinterpret_cast<INDEXFILE*>(prod);
    w->tempindex = reinterpret_cast<INDEXFILE*>(temp);
    w->curindex = reinterpret_cast<INDEXFILE*>(cur);
  }

  int open(WORKAREA* w, const char* indexfile, const char* tag) override {
    int h = fileopen(indexfile, shareflags(w));
    if (h < 0) {            // reported (another copy may hold it); 151 follows for a named tag
      filefailed(indexfile);
      return -1;
    }
    MTXINDEX* ix = fresh();
    if (mtxopen(ix, &kt, ctypetext(w->path), h, !w->exclusive) != 0) {
      mtxfree(ix);          // message 150 was the sign; the table stays in natural order
      delete ix;
      lasterror = 0;
      return 0;
    }
    ix->filename = indexfile;
    prod = cur = navset(ix);
    slots(w);
    writeback(ix, w);
    if (tag && *tag) mtxtagfind(ix, tag);
    lasterror = 0;
    return 0;
  }

  void close(WORKAREA* w) override {
    drop();
    slots(w);
  }

  int commit(WORKAREA* w) override {
    int err = 0;
    for (MTXINDEX* ix : {prod, temp}) {
      if (!ix || ix->handle < 0) continue;
      int e = ix->heldstate == HELDCHANGED ? mtxheldwrite(ix) : 0;
      if (!e) e = mtxflush(ix);
      if (!e && pfcommit(ix->handle) != 0) e = errorset(MSG_INDEXWRITE, ctypetext(w->path));
      if (e && !err) err = e;
    }
    return fail(err);
  }

  // Phase 0 removes the record's keys (production, then temporary), phase 1 inserts them.
  // A removal refused by the temporary index puts the production keys back, so both stay
  // whole and the caller leaves the field unchanged.
  int updkeys(WORKAREA* w, int field, int phase) override {
    if (w->fields != boundfields) bindfields(w);
    uint32_t rec = w->recno;
    if (rec == 0 || rec == RECPASTEND) return 0;
    bool add = phase != 0;
    int err = prod ? mtxupdkeys(prod, rec, field, add) : 0;
    if (err) return fail(err);
    if (temp) {
      err = mtxupdkeys(temp, rec, field, add);
      if (err && !add && prod) {
        int saved = lasterror;
        mtxupdkeys(prod, rec, field, true);
        lasterror = saved;
      }
    }
    return fail(err);
  }

  int orderset(WORKAREA* w, int n) override {
    if (!cur) return n > 0 ? errorset(MSG_NOINDEX, w->alias) : 0;
    if (n < 0 || n > cur->hdr.tagcount) return errorset(MSG_NOTAG, w->alias);
    return fail(mtxtagselect(cur, n));
  }
  int ordertag(WORKAREA*, const char* name) override {
    if (!cur) return errorset(MSG_NOINDEX, name ? name : "");
    return fail(mtxtagfind(cur, name));
  }
  int ordernum(WORKAREA*) override { return cur ? cur->curtag : 0; }
  void tempclose(WORKAREA* w) override {
    if (cur && cur == temp) release(temp);
    cur = prod;
    slots(w);
  }
  void usetemp(WORKAREA* w) override {
    if (temp) cur = temp;
    slots(w);
  }
  bool hasindex(const WORKAREA*) override { return cur != nullptr; }
  int tagcount(WORKAREA*) override { return cur ? cur->hdr.tagcount : 0; }
  CTYPE tagexpr(WORKAREA*, int n) override { return cur ? mtxtagexpr(cur, n) : CTYPE(); }
  CTYPE tagname(WORKAREA*, int n) override { return cur ? mtxtagname(cur, n) : CTYPE(); }
  bool tagunique(WORKAREA*, int n) override { return cur && mtxtagunique(cur, n) != 0; }
  bool tagattr(WORKAREA*, int n) override { return cur && mtxtagdescending(cur, n) != 0; }
  int uniquetag(WORKAREA*) override { return cur ? mtxuniquetag(cur) : 0; }
  // The MTX edition keeps the flag in the tag descriptor.
  int uniqueset(WORKAREA* w, int n) override {
    if (n == 0) return prod ? 0 : errorset(MSG_NOINDEX, w->alias);
    return mtxbindsetunique(w, n);
  }

  CTYPE curkey(WORKAREA* w) override {
    if (!ordered(w) || dbfnorecord(w)) return CTYPE();
    const uint8_t* key = keyexprbuild(&cur->keys, w->recno);
    if (!key) return CTYPE();
    CTYPE out = ctypeblank(uint32_t(cur->keylen));
    std::memcpy(out.text, key, size_t(cur->keylen));
    return out;
  }

  // Movement in tag order: the engine keeps the table's record in ix->recno.
  template <class F>
  int move(WORKAREA* w, F step) {
    cur->recno = w->recno;
    int r = step();
    w->recno = cur->recno;
    return r;
  }
  // Engine results as the table layer's: the ends of the order are 301 and 302.
  int moved(WORKAREA* w, int r, bool forward) {
    if (r == -1) {
      w->recno = RECPASTEND;
      return DBF_PASTEND;
    }
    if (r == MSG_SCOPEEND) return r;
    if (r) return fail(r);
    if (w->recno == RECPASTEND) return DBF_PASTEND;
    if (w->recno == 0) return forward ? DBF_PASTEND : DBF_BEFORETOP;
    return 0;
  }

  int gotop(WORKAREA* w) override {
    if (!ordered(w)) return dbfnatgotop(w);
    dbfrefresh(w);
    if (count(w) == 0) {
      w->recno = 1;
      return 0;
    }
    int r = move(w, [&] { return mtxgotop(cur); });
    if (r == 0 && w->recno == 0) w->recno = RECPASTEND;
    return moved(w, r, true);
  }
  int gobottom(WORKAREA* w) override {
    if (!ordered(w)) return dbfnatgobottom(w);
    dbfrefresh(w);
    int r = move(w, [&] { return mtxgobottom(cur); });
    if (r == MSG_SCOPEEND) r = 0;
    if (r == 0 && (w->recno == 0 || w->recno == RECPASTEND)) {
      w->recno = RECPASTEND;
      return DBF_PASTEND;
    }
    return moved(w, r, false);
  }
  int skipcore(WORKAREA* w, int32_t n) override {
    if (!ordered(w)) return dbfnatskipcore(w, n);
    if (n < 0 && w->recno == 0) return DBF_BEFORETOP;
    if (n >= 0 && w->recno == RECPASTEND) return DBF_PASTEND;
    int steps = n == 0 ? 1 : n;
    int r = move(w, [&] { return mtxskip(cur, steps); });
    return moved(w, r, steps > 0);
  }

  int seekkey(WORKAREA* w, const SEEKKEY& key, int mode) override {
    if (!cur) return errorset(MSG_NOINDEX, w->alias);
    if (!ordered(w)) return errorset(MSG_NOORDER, w->alias);
    dbfrefresh(w);
    const char* text = key.numeric ? nullptr : (key.text ? key.text : "");
    int len = int(key.len);
    if (mode == SEEKBOTTOM) {   // the last record whose key begins with the text
      MTXSCOPE bottom = cur->bottom;
      cur->bottom.set = true;
      cur->bottom.num = key.num;
      cur->bottom.text.assign(text ? text : "", text ? size_t(len) : 0);
      int r = move(w, [&] { return mtxgobottom(cur); });
      cur->bottom = bottom;
      if (r == MSG_SCOPEEND || r == -1) r = 0;
      if (r == 0 && w->recno == 0) w->recno = RECPASTEND;
      return fail(r);
    }
    bool soft = mode != SEEKEXACT;
    sought.clear();
    int r = move(w, [&] {
      bool lock = cur->bytelocks && cur->readlocked != cur->curtag;
      if (lock)
        if (int err = mtxreadlock(cur)) return err;
      int s = mtxseek(cur, text, len, key.num, key.numeric, soft);
      // The key checked after a shared seek is the entry's it stands on (none past the end).
      const bool onentry = cur->recno != MTXEOF && cur->recno != 0 && cur->pos.rec == cur->recno;
      if (s == 0 && cur->bytelocks && onentry && entryat(sought) != 0) sought.clear();
      if (lock) mtxreadunlock(cur);
      return s;
    });
    if (r == 0 && dbfpastend(w, w->recno)) w->recno = RECPASTEND;   // an empty table too
    return fail(r);
  }

  double position(WORKAREA* w, int32_t n) override {
    uint32_t total = count(w);
    if (!ordered(w)) {
      uint32_t at = n == 0 ? (w->recno == RECPASTEND ? total + 1 : w->recno) : uint32_t(n);
      if (n < 0 || at < 1) return 0;
      if (at > total || total == 1) return 1;
      return double(at - 1) / double(total - 1);
    }
    if (n < 0) return 0;
    cur->recno = w->recno;
    return double(mtxposition(cur, uint32_t(n)));
  }
  int32_t goposition(WORKAREA* w, double f) override {
    uint32_t total = count(w);
    if (!ordered(w)) {
      if (total <= 1) return 0;
      return int32_t(f * double(total - 1) + 1.5);
    }
    uint32_t rec = mtxgoposition(cur, float(f));
    return rec == MTXEOF ? int32_t(RECPASTEND) : int32_t(rec);
  }

  // One record on for a scoped command: deleted and filtered records are the loop's business;
  // the bottom scope bound ends the walk (304, past the end).
  int scopenext(WORKAREA* w) override { return dbfscopenextby(w, scopestep); }
  static int scopestep(WORKAREA* w);
  int stepnext(WORKAREA* w) {
    if (!ordered(w)) return dbfnatnext(w);
    if (w->recno == RECPASTEND) return DBF_PASTEND;
    int r = move(w, [&] {
      bool lock = cur->bytelocks && cur->readlocked != cur->curtag;
      if (lock)
        if (int err = mtxreadlock(cur)) return err;
      int s = mtxnext(cur);
      if (s == 0 && cur->pos.rec && cur->bottom.set && mtxscopecmp(cur, cur->bottom) < 0) {
        cur->recno = MTXEOF;
        s = MSG_SCOPEEND;
      }
      if (lock) mtxreadunlock(cur);
      return s;
    });
    if (r == 0 && w->recno != 0 && w->recno != RECPASTEND && dbfpastend(w, w->recno)) {
      w->recno = RECPASTEND;   // an entry of no record of the table
      r = errorset(MSG_BADINDEX, cur->filename.c_str());
    }
    return moved(w, r, true);
  }

  // Whole-table locks: what other stations changed is forgotten; an exclusive table's
  // written-back nodes go to the file at UNLOCK.
  void lockchanged(WORKAREA* w, bool whole) override {
    for (MTXINDEX* ix : {prod, temp}) {
      if (!ix || ix->handle < 0) continue;
      if (!w->exclusive && w->lockcapable) mtxforget(ix);
      if (!whole && w->exclusive) fail(mtxflush(ix));
    }
  }

  int build(WORKAREA* w, const char* taglist, int kind) override {
    lasterror = 0;
    if (w->fields != boundfields) bindfields(w);
    std::string list = taglistfull(taglist);
    int err = kind == BUILDTEMP ? buildtemp(w, list.c_str()) : buildprod(w, list.c_str(), kind);
    slots(w);
    return err;
  }

  // The production (or log) index: built under a temporary name and renamed over the old file
  // only when complete, so a failed build leaves the old index as it was.
  int buildprod(WORKAREA* w, const char* taglist, int kind) {
    if (!w->exclusive) return errorset(MSG_EXCLNEEDED, ctypetext(w->path));
    CTYPE target = dbfindexname(ctypetext(w->path), kind == BUILDLOG ? int(KIND_LOG) : int(w->kind));
    std::string name = ctypetext(target);
    std::string staging = name + "$";
    std::vector<uint8_t> marks = savemarks(w);
    MTXINDEX* ix = fresh();
    int err = mtxbuildindex(ix, &kt, ctypetext(w->path), staging.c_str(), true, taglist,
                            arealist.mtxnodes, count(w));
    if (!err) err = placeindex(w, ix, staging, name);
    if (err) {
      delete ix;
      pfremove(staging.c_str());
      if (prod) restoremarks(w, marks);
      if (!cur) cur = prod;
      return fail(err);
    }
    if (cur == temp) release(temp);
    prod = cur = ix;
    writeback(ix, w);
    return 0;
  }

  // The built index at `staging` takes the old file's name: on the disk and closed first, then
  // the old production index closed, then renamed over it (through the share-checked file
  // layer) and opened again.
  int placeindex(WORKAREA* w, MTXINDEX* ix, const std::string& staging, const std::string& name) {
    int err = ix->heldstate == HELDCHANGED ? mtxheldwrite(ix) : 0;
    if (!err) err = mtxflush(ix);
    if (!err && pfcommit(ix->handle) != 0) err = errorset(MSG_INDEXWRITE, staging.c_str());
    int closed = mtxfree(ix);
    if (err || closed) return err ? err : closed;
    int oldtag = prod ? prod->curtag : 0;
    bool hadold = prod != nullptr;
    release(prod);
    // Renamed over the old file in one step: a crash leaves one index or the other, never none.
    if (pfreplace(staging.c_str(), name.c_str()) != 0) {
      // Another handle holds the old file: it stays, and stays in use.
      int e = errorset(MSG_INDEXWRITE, name.c_str());
      if (hadold && reopen(w, prod = fresh(), name) == 0) {
        mtxtagselect(prod, oldtag);
      } else if (prod) {
        delete prod;
        prod = nullptr;
      }
      return e;
    }
    pfsyncdir(name.c_str());
    if (int e = reopen(w, ix, name)) return e;
    return mtxtagselect(ix, 1);
  }

  // Opens the index file `name` into ix with the table's share mode: 0 or the error.
  int reopen(WORKAREA* w, MTXINDEX* ix, const std::string& name) {
    int h = fileopen(name.c_str(), shareflags(w));
    if (h < 0) return errorset(MSG_INDEXWRITE, name.c_str());
    if (int e = mtxopen(ix, &kt, ctypetext(w->path), h, !w->exclusive)) {
      mtxfree(ix);
      return e;
    }
    ix->filename = name;
    navset(ix);
    writeback(ix, w);
    return 0;
  }

  // Key marks of the field descriptors (bytes 18 to 31): a failed build puts back those of
  // the indexes still open.
  std::vector<uint8_t> savemarks(WORKAREA* w) {
    std::vector<uint8_t> m;
    for (int i = 0; i < w->fieldcount; i++) {
      const uint8_t* d = reinterpret_cast<const uint8_t*>(&w->fields[i]);
      m.insert(m.end(), d + 18, d + 32);
    }
    return m;
  }
  void restoremarks(WORKAREA* w, const std::vector<uint8_t>& m) {
    for (int i = 0; i < w->fieldcount && size_t(i + 1) * 14 <= m.size(); i++)
      std::memcpy(reinterpret_cast<uint8_t*>(&w->fields[i]) + 18, m.data() + size_t(i) * 14, 14);
  }

  // The one-tag temporary index from the first line of a tag-list text.
  int buildtemp(WORKAREA* w, const char* taglist) {
    std::vector<MTXTAGLINE> lines;
    if (int err = mtxtaglist(taglist, ctypetext(w->path), &lines)) return fail(err);
    const MTXTAGLINE& g = lines.front();
    release(temp);
    std::vector<uint8_t> marks = savemarks(w);
    MTXINDEX* ix = fresh();
    int err = mtxbuildtemp(ix, &kt, ctypetext(w->path), w->exclusive, g.expr.c_str(), g.name.c_str(),
                           g.descending ? '1' : '0', g.unique ? '1' : '0', arealist.mtxnodes, count(w));
    if (err) {
      delete ix;
      restoremarks(w, marks);
      if (cur == nullptr) cur = prod;
      return fail(err);
    }
    temp = cur = navset(ix);
    writeback(ix, w);
    return 0;
  }

  // REINDEX: the production index rebuilt from its own tag definitions (as a new file renamed
  // into place), then the temporary index in place; each keeps its tag.
  int reindexall(WORKAREA* w) override {
    int err = reindex(w);
    slots(w);
    return err;
  }
  int reindex(WORKAREA* w) {
    lasterror = 0;
    if (!w->exclusive) return errorset(MSG_EXCLNEEDED, ctypetext(w->path));
    bool curtemp = cur && cur == temp;
    if (prod) {
      int tag = prod->curtag;
      std::string list = taglistof(prod);
      MTXINDEX* keeptemp = temp;
      temp = nullptr;   // not closed by the production build
      int err = buildprod(w, list.c_str(), w->kind);
      temp = keeptemp;
      if (err) return err;
      mtxtagselect(prod, tag);
    }
    if (temp) {
      int tag = temp->curtag;
      if (int err = mtxreindex(temp, count(w))) return fail(err);
      mtxtagselect(temp, tag);
    }
    cur = curtemp ? temp : prod;
    return 0;
  }

  int addkeys(WORKAREA* w, uint32_t after) override {
    uint32_t n = count(w);
    int err = 0;
    for (MTXINDEX* ix : {prod, temp})
      if (ix && !err) err = mtxreindexsel(ix, after, n);
    return fail(err);
  }

  void scopechanged(WORKAREA* w) override { ordered(w); }

  // f on each tag of the production index under the tag's update lock: 0 or the first error.
  template <class F>
  int onprodtags(WORKAREA* w, F f) {
    MTXINDEX* keep = cur;
    cur = prod;
    int err = 0;
    for (int t = 1; t <= prod->hdr.tagcount && !err; t++) {
      err = ontag(w, t, [&] {
        int e = prod->bytelocks ? mtxwritelock(prod) : 0;
        if (!e) e = f();
        if (prod->bytelocks) mtxwriteunlock(prod);
        return e;
      });
    }
    cur = keep;
    return err;
  }

  // Each tag of the production index without the record's key gets it; the record is read
  // under the tag's update lock, so no other station changes its key meanwhile.
  int rekey(WORKAREA* w, uint32_t rec) override {
    if (!prod || rec == 0 || rec > count(w)) return 0;
    return onprodtags(w, [&] {
      TAGWALK walk;
      int e = walkentries(walk);
      w->bufrec = -1;   // the record as the file holds it now
      const uint8_t* key = e ? nullptr : keyexprbuild(&cur->keys, rec);
      if (!e && !key) e = MSG_TABLEREAD;
      const std::string stored = key ? std::string(reinterpret_cast<const char*>(key), size_t(cur->keylen)) : "";
      bool there = false;
      for (const TAGENTRY& en : walk.entries) there = there || (en.rec == rec && en.key == stored);
      if (!e && !there) e = mtxkeyadd(prod, rec);
      return e;
    });
  }

  // In shared use the engine writes each key change straight to the file, a split's new node
  // before the parent that points at it; an exclusive table's nodes wait in its cache.
  bool writesthrough(WORKAREA*) override {
    return !(prod && prod->cache.writeback) && !(temp && temp->cache.writeback);
  }

  // Each tag of the production index, under its update lock: the named records' entries with a
  // key their record no longer has removed, their keys added.
  int rekeyrecords(WORKAREA* w, const std::vector<uint32_t>& recs, uint32_t from) override {
    if (!prod) return 0;
    const uint32_t n = count(w);
    const REKEYSET set = rekeyset(recs, from, n);
    return onprodtags(w, [&] { return rekeytag(w, n, set); });
  }

  // rekeyrecords on the current tag: MSG_BADINDEX when it holds an entry out of place that is
  // none of the named records' (the index is rebuilt then).
  int rekeytag(WORKAREA* w, uint32_t n, const REKEYSET& set) {
    TAGWALK walk;
    std::vector<TAGENTRY> theirs;
    if (walkentries(walk) != 0 || rekeysplit(walk, set, n, &theirs) != 0) return MSG_BADINDEX;
    const size_t len = size_t(cur->keylen);
    std::vector<uint32_t> held;   // records whose entry holds their key, ascending
    for (const TAGENTRY& e : theirs) {
      if (e.key.size() != len) return MSG_BADINDEX;
      if (e.rec <= n) {
        w->bufrec = -1;   // the record as the file holds it now
        const uint8_t* key = keyexprbuild(&cur->keys, e.rec);
        if (!key) return MSG_TABLEREAD;
        if (std::memcmp(key, e.key.data(), len) == 0) {
          held.push_back(e.rec);
          continue;
        }
      }
      if (mtxentrydel(cur, e.rec, reinterpret_cast<const uint8_t*>(e.key.data())) != 0) return MSG_BADINDEX;
    }
    for (uint32_t r : set.keyed)
      if (!std::binary_search(held.begin(), held.end(), r) && mtxkeyadd(cur, r) != 0) return MSG_BADINDEX;
    return 0;
  }

  // ---- the index check: tag n walked without bounds or filter, the order put back after

  template <class F>
  int ontag(WORKAREA* w, int n, F f) {
    if (!cur || n < 1 || n > cur->hdr.tagcount) return errorset(MSG_NOTAG, w->alias);
    int tag = cur->curtag;
    uint32_t recno = cur->recno;
    MTXSCOPE top = cur->top, bottom = cur->bottom;
    cur->top = cur->bottom = MTXSCOPE();
    int err = mtxtagselect(cur, n);
    if (!err) err = f();
    cur->top = top;
    cur->bottom = bottom;
    mtxtagselect(cur, tag);
    cur->recno = recno;
    return fail(err);
  }

  // A key's bytes in their order: numbers are doubles compared as numbers.
  std::string orderform(const uint8_t* key) {
    if (!cur->curdesc->numeric) return std::string(reinterpret_cast<const char*>(key), size_t(cur->keylen));
    double v;
    std::memcpy(&v, key, 8);
    uint8_t form[8];
    cdxnumform(v, form);
    return std::string(reinterpret_cast<char*>(form), 8);
  }

  // The key of the entry the current tag stands on: 0 or the error.
  int entryat(std::string& key) {
    if (int err = mtxnoderead(cur, 0, cur->pos.node)) return err;
    const uint8_t* at = mtxentry(cur, cur->buf.data(), cur->pos.node < 0, cur->pos.idx) + 4;
    key.assign(reinterpret_cast<const char*>(at), size_t(cur->keylen));
    return 0;
  }

  bool keyheld(WORKAREA* w) override {
    if (!ordered(w) || sought.empty() || w->recno == 0 || w->recno == RECPASTEND) return true;
    w->bufrec = -1;   // the record as the file holds it now
    const uint8_t* now = keyexprbuild(&cur->keys, w->recno);
    return !now || std::memcmp(now, sought.data(), sought.size()) == 0;
  }

  // A key change removes the old entry before its record is written and adds the new one after,
  // each under the update lock: while a reader holds its read lock, an entry's record holds the
  // entry's key.
  int seeklocked(WORKAREA* w, const SEEKKEY& key, int mode) override {
    if (!cur || cur != prod || !cur->bytelocks || !ordered(w)) return seekkey(w, key, mode);
    if (int err = mtxreadlock(cur)) return fail(err);
    int r = seekkey(w, key, mode);
    if (r == 0) keyheld(w);   // the record read while the lock holds
    mtxreadunlock(cur);
    return r;
  }

  // Every entry of the current tag, its caller holding a lock of it: 0 or the error.
  int walkentries(TAGWALK& out) {
    out.falling = cur->curdesc->descending;
    cur->recno = 0;
    for (;;) {
      int r = mtxnext(cur);
      if (r == -1 || cur->recno == MTXEOF) return 0;
      if (r) return r;
      std::string key;
      if (int err = entryat(key)) return err;
      out.entries.push_back({key, cur->pos.rec});
    }
  }

  int tagwalk(WORKAREA* w, int n, TAGWALK& out) override {
    return ontag(w, n, [&] {
      bool lock = cur->bytelocks;
      if (lock)
        if (int err = mtxreadlock(cur)) return err;
      int err = walkentries(out);
      if (lock) mtxreadunlock(cur);
      return err;
    });
  }

  int tagreckey(WORKAREA* w, int n, uint32_t rec, std::string& stored, std::string& order) override {
    return ontag(w, n, [&] {
      const uint8_t* key = keyexprbuild(&cur->keys, rec);
      if (!key) return int(MSG_TABLEREAD);
      stored.assign(reinterpret_cast<const char*>(key), size_t(cur->keylen));
      order = orderform(key);
      return 0;
    });
  }
};

int MTXBINDING::scopestep(WORKAREA* w) { return static_cast<MTXBINDING*>(w->binding)->stepnext(w); }

MTXBINDING* bindingof(WORKAREA* w) { return w ? dynamic_cast<MTXBINDING*>(w->binding) : nullptr; }

}  // namespace

INDEXBINDING* mtxbindmake(WORKAREA* w) { return new MTXBINDING(w); }

int mtxbindsetunique(WORKAREA* w, int n) {
  MTXINDEX* ix = mtxbindprod(w);
  if (!ix) return errorset(MSG_NOINDEX, w->alias);
  if (n < 1 || n > ix->hdr.tagcount) return errorset(MSG_NOTAG, w->alias);
  MTXTAGDESC* d = mtxdesc(ix, n);
  if (d->unique != 1) {
    d->unique = 1;
    if (int err = mtxdescwrite(ix, n, int(offsetof(MTXTAGDESC, unique)), 1)) return fail(err);
  }
  if (n <= int(ix->keys.tags.size())) ix->keys.tags[size_t(n - 1)].unique = 1;
  for (int i = 0; i < w->fieldcount; i++) {
    FIELDDESC& f = w->fields[i];
    if (f.tagbits[(n - 1) / 8] >> ((n - 1) % 8) & 1) f.keymark = 1;
  }
  return 0;
}

MTXINDEX* mtxbindprod(WORKAREA* w) {
  MTXBINDING* b = bindingof(w);
  return b ? b->prod : nullptr;
}

MTXINDEX* mtxbindtemp(WORKAREA* w) {
  MTXBINDING* b = bindingof(w);
  return b ? b->temp : nullptr;
}

void mtxbindpackbefore(WORKAREA* w) {
  MTXBINDING* b = bindingof(w);
  if (!b) return;
  b->packtag[0] = b->prod ? b->prod->curtag : 0;
  b->packtag[1] = b->temp ? b->temp->curtag : 0;
  if (b->prod) mtxtagselect(b->prod, 0);
  if (b->temp) mtxtagselect(b->temp, 0);
}

int mtxbindpackafter(WORKAREA* w, bool reindex) {
  MTXBINDING* b = bindingof(w);
  int err = 0;
  if (b) {
    if (reindex) err = b->reindexall(w);
    if (b->prod) mtxtagselect(b->prod, b->packtag[0]);
    if (b->temp) mtxtagselect(b->temp, b->packtag[1]);
  }
  if (dbfreccount(w) > 0)
    dbfgotop(w);
  else
    w->recno = 0;
  return err ? err : lasterror;
}
