// Structure texts, table creation from a text or from an open table, MODIFY STRUCTURE, and
// the record-buffer accessors of the transfer commands.
#include "table/dbfcreate.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "langcore/msgno.h"
#include "core/ctext.h"
#include "core/machine.h"
#include "core/mem.h"
#include "core/resolve.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/memo.h"
#include "table/tableerr.h"

namespace {

constexpr int NAMEMAX = 10;
constexpr int CWIDTHMAX = RECLENLIMIT;   // a C field fills at most a whole record
constexpr int NWIDTHMAX = 127;
constexpr int NDECMAX = 127;

// ---- structure rows

struct ROW {
  std::string_view name, type, width, dec;
};

// Rows of a structure text (LF between rows); an empty text has none.
std::vector<ROW> splitrows(const char* text) {
  std::vector<ROW> rows;
  if (!text || !*text) return rows;
  std::string_view all(text);
  size_t start = 0;
  for (;;) {
    size_t end = all.find('\n', start);
    size_t len = end == std::string_view::npos ? all.npos : end - start;
    std::string_view line = all.substr(start, len);
    ROW r;
    std::string_view* cells[] = {&r.name, &r.type, &r.width, &r.dec};
    size_t at = 0;
    for (std::string_view* cell : cells) {
      if (at > line.size()) break;
      size_t tab = line.find('\t', at);
      *cell = line.substr(at, tab == std::string_view::npos ? line.npos : tab - at);
      at = tab == std::string_view::npos ? line.size() + 1 : tab + 1;
    }
    rows.push_back(r);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

// Rows of a text without splitting it: LF count + 1 (0 for an empty text).
size_t rowcount(const char* text) {
  if (!text || !*text) return 0;
  return size_t(std::count(text, text + std::strlen(text), '\n')) + 1;
}

// The leading decimal digits of a cell (0 when there are none), capped far above every limit.
int cellnumber(std::string_view cell) {
  int v = 0;
  for (char c : cell) {
    if (c < '0' || c > '9') break;
    v = std::min(v * 10 + (c - '0'), 1000000);
  }
  return v;
}

bool memolike(char type) { return type == 'M' || type == 'B'; }

// Type, length byte, decimals byte and width of a row as creation stores them; false for a
// type letter, width or decimals that does not fit.
bool rowshape(const ROW& r, FIELDDESC& f) {
  if (r.type.size() != 1) return false;
  int width = cellnumber(r.width);
  int dec = cellnumber(r.dec);
  f.type = r.type[0];
  switch (f.type) {
    case 'C':
      if (width < 1 || width > CWIDTHMAX) return false;
      f.len = uint8_t(width & 0xFF);
      f.dec = uint8_t(width >> 8);
      f.width = uint16_t(width);
      return true;
    case 'N':
      if (width < 1 || width > NWIDTHMAX || dec > NDECMAX) return false;
      f.len = uint8_t(width);
      f.dec = uint8_t(dec);
      f.width = uint16_t(width);
      return true;
    case 'D': f.len = 8; break;
    case 'L': f.len = 1; break;
    case 'M':
    case 'B': f.len = 10; break;
    default: return false;
  }
  f.dec = 0;
  f.width = f.len;
  return true;
}

bool rowname(const ROW& r, FIELDDESC& f) {
  if (r.name.empty() || r.name.size() > NAMEMAX) return false;
  std::memset(f.name, 0, sizeof f.name);
  std::memcpy(f.name, r.name.data(), r.name.size());
  return true;
}

// The field list of a structure text, every row checked: 0, or 133 (rows), 121 (a bad row:
// its name), 134 (record too long), reported with the table's name.
int structparse(const char* table, const char* text, std::vector<FIELDDESC>& fields,
                int& reclen, bool& memo) {
  if (rowcount(text) > STRUCTROWSMAX) return errorset(MSG_BADHEADER, table);
  fields.clear();
  reclen = 1;
  memo = false;
  for (const ROW& r : splitrows(text)) {
    FIELDDESC f = {};
    if (!rowname(r, f) || !rowshape(r, f)) {
      std::string name(r.name);
      return errorset(MSG_BADARG, name.empty() ? table : name.c_str());
    }
    f.offset = uint16_t(reclen);
    f.selected = 1;
    reclen += f.width;
    if (reclen > RECLENLIMIT) return errorset(MSG_RECTOOLONG, table);
    memo |= memolike(f.type);
    fields.push_back(f);
  }
  return 0;
}

// ---- table files

bool memoformat(uint8_t f) { return f == DBF_DBT || f == DBF_DBT4 || f == DBF_DBX || f == DBF_SYSDBX; }
bool dbtformat(uint8_t f) { return f == DBF_DBT || f == DBF_DBT4; }

// Removes a file that may be missing: true when it is gone.
bool removeif(const char* name) { return pfremove(name) == 0 || errno == ENOENT; }

// The index file of a base path goes with a new table; a file that cannot be removed is
// reported and stops the creation.
int indexremove(const char* base, int kind) {
  CTYPE name = dbfindexname(base, kind);
  if (!removeif(ctypetext(name))) return filefailed(ctypetext(name));
  return 0;
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Header, descriptors and end marks. copy: bytes 12-15 carry the width (copies of an open
// table), else 0.
std::string headerbytes(uint8_t format, const std::vector<FIELDDESC>& fields, int reclen,
                        bool copy) {
  size_t n = fields.size();
  std::string bytes(32 * (n + 1) + 2, '\0');
  uint8_t* h = reinterpret_cast<uint8_t*>(bytes.data());
  h[0] = format;
  DTYPE today = sysdate();
  if (today.d[0] != ' ') {
    h[1] = uint8_t((today.d[2] - '0') * 10 + (today.d[3] - '0'));
    h[2] = uint8_t((today.d[4] - '0') * 10 + (today.d[5] - '0'));
    h[3] = uint8_t((today.d[6] - '0') * 10 + (today.d[7] - '0'));
  }
  put16(h + 8, uint32_t(bytes.size()));
  put16(h + 10, uint32_t(reclen));
  if (format == DBF_SYSDBX) h[27] = 0x1A;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* d = h + 32 * (i + 1);
    const FIELDDESC& f = fields[i];
    std::memcpy(d, f.name, strnlen(f.name, NAMEMAX));
    d[11] = uint8_t(f.type);
    if (copy) put16(d + 12, f.width);
    d[16] = f.len;
    d[17] = f.dec;
  }
  h[32 * (n + 1)] = 0x0D;
  h[32 * (n + 1) + 1] = 0x1A;
  return bytes;
}

// Creates the table file and, for a memo format, its empty memo file (kind and block size for
// memocreate). A failed memo leaves no table file behind. 0 or the error number.
int tablecreate(const char* file, uint8_t format, const std::vector<FIELDDESC>& fields,
                int reclen, bool copy, int memokind, int blocksize, const char* errname) {
  std::string bytes = headerbytes(format, fields, reclen, copy);
  int h = pfcreateplain(file, PF_DENYALL);
  if (h < 0) return filefailed(file);
  bool written = pfpwrite(h, bytes.data(), bytes.size(), 0) == int64_t(bytes.size());
  pfclose(h);
  if (!written) {
    pfremove(file);
    return errorset(MSG_TABLEWRITE, errname);
  }
  if (!memoformat(format)) return 0;
  MEMOFILE* m = memoinit(nullptr, nullptr, format, memokind);
  int r = memocreate(m, file, format, memokind, blocksize);
  memofree(m);
  if (r != 0) {
    int32_t keep = lasterror;
    pfremove(file);
    lasterror = keep ? keep : r;
    return lasterror;
  }
  return 0;
}

// ---- record copy


// The old name a rename text ("NEW\tOLD" lines) gives a new field, else the field's own.
std::string renamedfrom(const char* renames, const char* name) {
  std::string own(name, strnlen(name, NAMEMAX));
  if (!renames) return own;
  for (const ROW& r : splitrows(renames))
    if (r.name.substr(0, NAMEMAX) == own) return std::string(r.type);
  return own;
}

// Field map of a rebuild: each new field takes the old field of the same name (or of the old
// name the rename text gives it) and type; without a rename text, a field renamed in its place
// (neither name found on the other side, same type) keeps its old values.
std::vector<int> rebuildmap(const WORKAREA* old, const std::vector<FIELDDESC>& fields,
                            const char* renames) {
  auto named = [](const FIELDDESC* list, int n, const char* name) {
    for (int j = 0; j < n; ++j)
      if (std::strncmp(list[j].name, name, sizeof list[j].name) == 0) return j;
    return -1;
  };
  int n = int(fields.size());
  std::vector<int> map(size_t(n), -1);
  for (int i = 0; i < n; ++i) {
    std::string from = renamedfrom(renames, fields[size_t(i)].name);
    int j = named(old->fields, old->fieldcount, from.c_str());
    if (j >= 0 && old->fields[j].type == fields[size_t(i)].type) {
      map[size_t(i)] = j;
    } else if (!renames && j < 0 && i < old->fieldcount && old->fields[i].type == fields[size_t(i)].type &&
               named(fields.data(), n, old->fields[i].name) < 0) {
      map[size_t(i)] = i;
    }
  }
  return map;
}

// ---- MODIFY STRUCTURE by rebuild

struct REBUILD {
  std::string base;      // the table's path without extension
  int kind;
  uint8_t oldformat, newformat;
  std::string oldtable, oldmemo, baktable, bakmemo;   // oldmemo empty: no memo file
  std::string newtable, newmemo, temptable, tempmemo;
};

std::string memoname(const std::string& table, uint8_t format, int kind) {
  if (!memoformat(format)) return std::string();
  return ctypetext(memofilename(table.c_str(), dbtformat(format), kind));
}

REBUILD rebuildnames(const WORKAREA* w, bool newmemo) {
  REBUILD r;
  r.base = ctypetext(w->path);
  r.kind = w->kind == KIND_LOG ? KIND_LOG : KIND_TABLE;
  r.oldformat = w->hdr.format;
  r.newformat = w->hdr.format == DBF_PLAIN ? DBF_DBX : w->hdr.format;
  if (!newmemo) r.newformat = DBF_PLAIN;
  std::string ext = dbftableext(r.kind);
  r.oldtable = r.newtable = r.base + ext;
  r.baktable = r.base + ".BAK";
  r.temptable = r.base + "$$" + ext;
  r.oldmemo = memoname(r.oldtable, r.oldformat, r.kind);
  r.bakmemo = memoname(r.oldtable, r.oldformat, KIND_BACKUP);
  r.newmemo = memoname(r.newtable, r.newformat, r.kind);
  r.tempmemo = memoname(r.temptable, r.newformat, r.kind);
  return r;
}

// Flushes a closed file to the disk: 0 or 130.
int syncfile(const std::string& name) {
  int h = pfopen(name.c_str(), PF_RDONLY, PF_DENYNONE);
  int r = h >= 0 && pfcommit(h) == 0 ? 0 : errorset(MSG_TABLEWRITE, name.c_str());
  if (h >= 0) pfclose(h);
  return r;
}

// The new table under its temporary name, with every record of w copied in.
int rebuildwrite(WORKAREA* w, const REBUILD& r, const std::vector<FIELDDESC>& fields,
                 int reclen, const char* renames) {
  std::string tempbase = r.base + "$$";
  if (indexremove(tempbase.c_str(), r.kind) != 0) return lasterror;   // left by a failed run
  if (tablecreate(r.temptable.c_str(), r.newformat, fields, reclen, false, r.kind, 0,
                  dbfpath(w)) != 0)
    return lasterror;
  WORKAREA* t = dbfinit(nullptr, nullptr, KIND_PLAIN);
  int err = dbfopen(t, r.temptable.c_str(), nullptr, KIND_PLAIN, false);
  uint32_t recno = w->recno;
  if (err == 0) err = structappend(t, w, rebuildmap(w, fields, renames));
  w->recno = recno;
  w->bufrec = -1;
  lasterror = 0;
  dbffree(t);
  if (err == 0) err = lasterror;
  // On the disk before they are renamed into place: the files, then their directory entries.
  if (err == 0) err = syncfile(r.temptable);
  if (err == 0 && !r.tempmemo.empty()) err = syncfile(r.tempmemo);
  if (err == 0 && pfsyncdir(r.temptable.c_str()) != 0) err = errorset(MSG_TABLEWRITE, r.temptable.c_str());
  if (err != 0) {
    pfremove(r.temptable.c_str());
    if (!r.tempmemo.empty()) pfremove(r.tempmemo.c_str());
  }
  return err;
}

bool renamed(const std::string& from, const std::string& to) {
  return pfrename(from.c_str(), to.c_str()) == 0;
}

// The swap of a rebuild: the old files become the backup and the new ones take the table's
// name. The renames are announced first by a marker holding every name (written once the new
// files and the directory are on the disk), so that an open after a crash part-way through
// finishes them: the table is never left without its file or with the other table's memo.
constexpr char SWAPMARK[] = "KSTSWAP";

std::string swapmarker(const std::string& base) { return base + ".MSR"; }

std::string swapnames(const REBUILD& r) {
  std::string text;
  for (const std::string* n : {&r.oldtable, &r.baktable, &r.oldmemo, &r.bakmemo, &r.temptable,
                               &r.newtable, &r.tempmemo, &r.newmemo})
    text += *n + '\n';
  return text + SWAPMARK + '\n';
}

// The renames still to do, each done only while its source is there and its target free; the
// backup names were cleared before the marker was written. False when a rename failed.
bool swapfinish(const REBUILD& r) {
  auto there = [](const std::string& n) { return !n.empty() && pfexists(n.c_str()); };
  bool ok = true;
  if (there(r.temptable) && there(r.oldtable) && !there(r.baktable)) ok &= renamed(r.oldtable, r.baktable);
  if (there(r.oldmemo) && !there(r.bakmemo) && (there(r.tempmemo) || r.newmemo != r.oldmemo))
    ok &= renamed(r.oldmemo, r.bakmemo);
  // The old files are the backup by now: what still has the new names is in the way.
  if (ok && there(r.temptable)) ok &= pfreplace(r.temptable.c_str(), r.newtable.c_str()) == 0;
  if (ok && there(r.tempmemo)) ok &= pfreplace(r.tempmemo.c_str(), r.newmemo.c_str()) == 0;
  if (ok) pfsyncdir(r.newtable.c_str());
  return ok;
}

void markerdrop(const std::string& marker) {
  pfremove(marker.c_str());
  pfsyncdir(marker.c_str());
}

// Before the old table is closed: the backup names cleared and the marker written. Written
// while the table is still open, so that no write can fail between its close and the renames
// (a close that cannot write its cache then costs nothing: the new files hold every record).
int rebuildannounce(const REBUILD& r) {
  if (!removeif(r.baktable.c_str())) return errorset(MSG_TABLEWRITE, r.baktable.c_str());
  if (!r.bakmemo.empty() && !removeif(r.bakmemo.c_str())) return errorset(MSG_TABLEWRITE, r.bakmemo.c_str());
  std::string marker = swapmarker(r.base), names = swapnames(r);
  int h = pfcreateplain(marker.c_str(), PF_DENYALL);
  bool ok = h >= 0 && pfpwrite(h, names.data(), names.size(), 0) == int64_t(names.size()) &&
            pfcommit(h) == 0;
  if (h >= 0) pfclose(h);
  if (!ok || pfsyncdir(marker.c_str()) != 0) {
    pfremove(marker.c_str());
    return errorset(MSG_TABLEWRITE, marker.c_str());
  }
  return 0;
}

// After the close: the renames. A rename that fails puts back what was moved: 0 or 130.
int rebuildswap(const REBUILD& r) {
  std::string marker = swapmarker(r.base);
  CTYPE index = dbfindexname(r.base.c_str(), r.kind);
  bool cleared = removeif(ctypetext(index));
  if (!cleared || (r.oldmemo.empty() && !r.newmemo.empty() && !removeif(r.newmemo.c_str()))) {
    markerdrop(marker);   // a memo file no table owns, or the old index, is in the way
    return errorset(MSG_TABLEWRITE, cleared ? r.newmemo.c_str() : ctypetext(index));
  }
  if (!renamed(r.oldtable, r.baktable)) {
    markerdrop(marker);
    return errorset(MSG_TABLEWRITE, r.oldtable.c_str());
  }
  auto undo = [&] {
    if (!r.oldmemo.empty()) renamed(r.bakmemo, r.oldmemo);
    renamed(r.baktable, r.oldtable);
    markerdrop(marker);
  };
  if (!r.oldmemo.empty() && !renamed(r.oldmemo, r.bakmemo)) {
    int e = errorset(MSG_TABLEWRITE, r.oldmemo.c_str());
    undo();
    return e;
  }
  if (!renamed(r.temptable, r.newtable)) {
    int e = errorset(MSG_TABLEWRITE, r.temptable.c_str());
    undo();
    return e;
  }
  if (!r.newmemo.empty() && !renamed(r.tempmemo, r.newmemo)) {
    int e = errorset(MSG_TABLEWRITE, r.tempmemo.c_str());
    renamed(r.newtable, r.temptable);
    undo();
    return e;
  }
  pfsyncdir(r.newtable.c_str());   // the renames themselves
  markerdrop(marker);
  return 0;
}

// Opens the table file in the current area with EXCLUSIVE forced on.
int reopen(const std::string& file) {
  int excl = exclget();
  exclset(1);
  int r = areaopenfile(file.c_str(), nullptr);
  exclset(excl);
  return r;
}

int rebuild(WORKAREA* w, const char* text, const char* renames) {
  if (w->pinned) return errorset(MSG_TABLEINUSE, w->alias);   // the table is closed and swapped
  std::vector<FIELDDESC> fields;
  int reclen = 0;
  bool memo = false;
  if (structparse(dbfpath(w), text, fields, reclen, memo) != 0) return lasterror;
  REBUILD r = rebuildnames(w, memo);
  int excl = exclget();
  exclset(1);
  int err = rebuildwrite(w, r, fields, reclen, renames);
  exclset(excl);
  if (err == 0) err = rebuildannounce(r);
  if (err != 0) {
    pfremove(r.temptable.c_str());
    if (!r.tempmemo.empty()) pfremove(r.tempmemo.c_str());
    lasterror = err;
    return err;
  }
  areacloseslot();
  lasterror = 0;
  err = rebuildswap(r);
  if (err != 0) {
    pfremove(r.temptable.c_str());
    if (!r.tempmemo.empty()) pfremove(r.tempmemo.c_str());
  }
  int opened = reopen(r.oldtable);
  if (err != 0) lasterror = err;
  return err != 0 ? err : opened;
}

CONDHOOK g_cond = nullptr;

}  // namespace

// ---- structure texts

void structtext(WORKAREA* w, CTYPE& out) {
  std::string text;
  for (int i = 0; i < w->fieldcount; ++i) {
    const FIELDDESC& f = w->fields[i];
    if (!f.selected) continue;
    char num[8];
    text.append(f.name, strnlen(f.name, NAMEMAX));
    text += '\t';
    text += f.type;
    text += '\t';
    text.append(num, std::to_chars(num, num + sizeof num, f.width).ptr);
    text += '\t';
    text.append(num, std::to_chars(num, num + sizeof num, f.type == 'N' ? f.dec : 0).ptr);
    text += '\n';
  }
  if (!text.empty()) text.pop_back();
  ctypeset(out, text.c_str());
}

int dbfcreatetext(const char* name, const char* text) {
  lasterror = 0;
  if (!name || !*name || !text || !*text) return errorset(MSG_BADTYPE, name ? name : "");
  return dbfcreatefromtext(name, text, DBF_DBX);
}

int dbfcreatefromtext(const char* name, const char* text, uint8_t memoformat) {
  lasterror = 0;
  if (!name || !*name || !text || !*text) return errorset(MSG_BADARG, name ? name : "");
  if (areafind(name)) return errorset(MSG_TABLEINUSE, name);
  std::vector<FIELDDESC> fields;
  int reclen = 0;
  bool memo = false;
  if (structparse(name, text, fields, reclen, memo) != 0) return lasterror;
  CTYPE base;
  int kind = tablekind(base, name);
  if (indexremove(ctypetext(base), kind) != 0) return lasterror;
  CTYPE file = ctypejoin(ctypetext(base), dbftableext(kind));
  return tablecreate(ctypetext(file), memo ? memoformat : DBF_PLAIN, fields, reclen, false,
                     KIND_TABLE, 0, name);
}

int dbfcreatefile(WORKAREA* s, const char* target, int kind, int blocksize) {
  lasterror = 0;
  if (!target || !*target) return errorset(MSG_BADARG, "");
  if (kind != KIND_BACKUP && areafind(target)) return errorset(MSG_TABLEINUSE, target);
  CTYPE base;
  if (tablekind(base, target) == KIND_LOG) kind = KIND_LOG;

  std::vector<FIELDDESC> fields;
  int reclen = 1;
  bool memo = false;
  for (int i = 0; i < s->fieldcount; ++i) {
    if (kind == KIND_TABLE && !s->fields[i].selected) continue;
    fields.push_back(s->fields[i]);
    reclen += s->fields[i].width;
    memo |= memolike(s->fields[i].type);
  }
  if (fields.empty()) return errorset(MSG_NOFIELDS, dbfpath(s));

  uint8_t format = DBF_PLAIN;
  if (memo) {
    format = kind == KIND_COPYDBT ? DBF_DBT : kind == KIND_COPYDBX ? DBF_DBX : s->hdr.format;
    if (s->hdr.format == DBF_SYSDBX) format = DBF_SYSDBX;
  }
  if (kind != KIND_BACKUP && indexremove(ctypetext(base), kind) != 0) return lasterror;
  CTYPE file = ctypejoin(ctypetext(base), dbftableext(kind));
  return tablecreate(ctypetext(file), format, fields, reclen, true, kind, blocksize, dbfpath(s));
}

bool structupdate(WORKAREA* w, const char* text, bool compare) {
  std::vector<ROW> rows = splitrows(text);
  if (rows.size() != size_t(w->fieldcount)) return false;
  if (compare) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const FIELDDESC& f = w->fields[i];
      std::string_view name = rows[i].name.substr(0, NAMEMAX);
      if (name != std::string_view(f.name, strnlen(f.name, sizeof f.name))) return true;
      FIELDDESC d = {};
      if (!rowshape(rows[i], d) || d.type != f.type || d.len != f.len || d.dec != f.dec)
        return false;
    }
    return true;
  }

  std::vector<FIELDDESC> next(w->fields, w->fields + w->fieldcount);
  for (size_t i = 0; i < rows.size(); ++i) {
    FIELDDESC& f = next[i];
    FIELDDESC d = {};
    if (!rowname(rows[i], d) || !rowshape(rows[i], d)) return false;
    if (d.len != f.len || d.dec != f.dec || d.width != f.width) return false;
    if (d.type != f.type && (memolike(d.type) || memolike(f.type))) return false;
    std::memcpy(f.name, d.name, sizeof f.name);
    f.type = d.type;
  }

  // Only names and type letters change; every other descriptor byte stays as the file has it.
  size_t area = size_t(32) * rows.size();
  std::string raw(area, '\0');
  if (pfpread(w->handle, raw.data(), area, 32) != int64_t(area)) {
    errorset(MSG_TABLEREAD, dbfpath(w));
    return false;
  }
  for (size_t i = 0; i < next.size(); ++i) {
    std::memcpy(&raw[32 * i], next[i].name, sizeof next[i].name);
    raw[32 * i + 11] = next[i].type;
  }
  if (pfpwrite(w->handle, raw.data(), area, 32) != int64_t(area)) {
    errorset(MSG_TABLEWRITE, dbfpath(w));
    return false;
  }
  std::copy(next.begin(), next.end(), w->fields);
  dbfnamesfilter(w);   // the renamed fields
  w->changed = 1;
  return dbfwritehdr(w) == 0;
}

int modifystruct(const char* text, const char* renames) {
  lasterror = 0;
  WORKAREA* w = arealist.cur;
  if (!w) return errorset(MSG_NOTABLE);
  if (!text || !*text) return errorset(MSG_BADARG, dbfpath(w));
  if (!w->exclusive) return errorset(MSG_EXCLNEEDED, dbfpath(w));
  // with a rename text, in place only when every field keeps its own or its renamed field's
  // place: a new name where another field stood is a new field, not that one renamed
  bool inplace = true;
  if (renames) {
    std::vector<ROW> rows = splitrows(text);
    for (size_t i = 0; i < rows.size() && inplace; ++i) {
      std::string name(rows[i].name.substr(0, NAMEMAX));
      std::string from = renamedfrom(renames, name.c_str());
      inplace = i < size_t(w->fieldcount) &&
                from == std::string(w->fields[i].name, strnlen(w->fields[i].name, NAMEMAX));
    }
  }
  if (inplace && structupdate(w, text, false)) return 0;
  if (lasterror) return lasterror;
  return rebuild(w, text, renames);
}

int structappend(WORKAREA* dst, WORKAREA* src, const std::vector<int>& map) {
  MEMOBUF buf;
  int32_t n = dbfreccount(src);
  int r = lasterror;
  for (int32_t k = 1; k <= n && r == 0; ++k) {
    if (dbfreadrec(src, k) != 0) {
      r = lasterror ? lasterror : errorset(MSG_TABLEREAD, dbfpath(src));
      break;
    }
    dbfblankrec(dst);
    dst->recbuf[0] = src->recbuf[0];
    for (int i = 0; i < dst->fieldcount && i < int(map.size()); ++i)
      if (map[size_t(i)] >= 0) dbfcopyfield(dst, i, src, map[size_t(i)], buf);
    if (lasterror) {
      r = lasterror;
      break;
    }
    int32_t at = dbfhdrcount(dst) + 1;
    r = dbfwriterec(dst, at);
    if (r == 0) dst->hdr.count = at;
  }
  memfree(buf.text);
  dst->changed = 1;
  if (dbfwritehdr(dst) != 0 && r == 0) r = lasterror;
  return r;
}

// ---- record-buffer accessors

char* dbffieldptr(WORKAREA* w, int i) {
  return reinterpret_cast<char*>(w->recbuf) + w->fields[i].offset;
}

double dbffieldnum(WORKAREA* w, int i) { return strtodn(dbffieldptr(w, i), w->fields[i].width); }

void dbffieldset(WORKAREA* w, int i, const char* text) {
  size_t width = w->fields[i].width;
  size_t len = text ? strnlen(text, width) : 0;
  char* at = dbffieldptr(w, i);
  if (len) std::memcpy(at, text, len);
  std::memset(at + len, ' ', width - len);
}

void dbffieldsetnum(WORKAREA* w, int i, double x) {
  const FIELDDESC& f = w->fields[i];
  int width = f.width;
  char* at = dbffieldptr(w, i);
  const char* s = numtostr(x, std::min(width, 34), f.dec);   // STR()'s widest
  int len = int(std::strlen(s));
  if (len == 0 || len > width) {
    std::memset(at, '*', size_t(width));
    return;
  }
  std::memset(at, ' ', size_t(width - len));
  std::memcpy(at + (width - len), s, size_t(len));
}

int dbffieldwidth(const WORKAREA* w, int i) { return w->fields[i].width; }

int64_t dbfrecoffset(const WORKAREA* w, int32_t n) {
  return int64_t(w->hdr.hdrlen) + int64_t(n - 1) * int64_t(w->hdr.reclen);
}

void dbfblankrec(WORKAREA* w) { std::memset(w->recbuf, ' ', w->hdr.reclen); }

CONDHOOK dbfcondhook(CONDHOOK hook) { return std::exchange(g_cond, hook); }

bool dbfevalcond(WORKAREA* w, const ARRAY& cond, uint32_t n) {
  if (cond.count == 0) return true;
  if (!g_cond) return false;
  int area = arealist.current;
  WORKAREA* held = arealist.slots[area];
  arealist.slots[area] = arealist.cur = w;
  w->recno = n;
  bool r = g_cond(cond);
  arealist.slots[area] = arealist.cur = held;
  return r;
}

int32_t* filefailedptr(const char* name) {
  filefailed(name);
  return &lasterror;
}

void dbfrebuildrecover(const char* tablefile) {
  CTYPE base;
  tablekind(base, tablefile);
  std::string marker = swapmarker(ctypetext(base));
  if (!pfexists(marker.c_str())) return;
  int h = pfopenplain(marker.c_str(), PF_RDONLY, PF_DENYALL);
  if (h < 0) return;   // someone has it open: it waits for the next open
  std::string text(size_t(std::max<int64_t>(pfsize(h), 0)), '\0');
  bool read = pfpread(h, text.data(), text.size(), 0) == int64_t(text.size());
  pfclose(h);
  std::vector<std::string> n;
  for (size_t at = 0, nl; read && (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    n.push_back(text.substr(at, nl - at));
  if (n.size() != 9 || n[8] != SWAPMARK) {   // cut before it was complete: nothing was moved
    markerdrop(marker);
    return;
  }
  REBUILD r;
  r.oldtable = n[0], r.baktable = n[1], r.oldmemo = n[2], r.bakmemo = n[3];
  r.temptable = n[4], r.newtable = n[5], r.tempmemo = n[6], r.newmemo = n[7];
  bool log = r.newtable.size() > 4 && strcasecmp(r.newtable.c_str() + r.newtable.size() - 4, ".LBF") == 0;
  CTYPE index = dbfindexname(ctypetext(base), log ? KIND_LOG : KIND_TABLE);
  if (pfexists(ctypetext(index)) && pfremove(ctypetext(index)) != 0) return;   // the old keys
  if (swapfinish(r)) markerdrop(marker);
}
