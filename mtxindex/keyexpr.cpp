// Key expressions: the segment-form reader (FIELD+FIELD, SUBSTR(FIELD,s[,l])), key building,
// the search key and the comparisons of keys and index entries.
#include "mtxindex/keyexpr.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/ctext.h"
#include "langcore/msgno.h"
#include "core/report.h"

namespace {

// Turns a tag's key expression into field segments or, failing that, compiled steps, then builds
// record keys and compares them with index entries. keyexprreset sizes the tag table,
// keyexprcompile fills one tag and grows the shared buffers, and keyexprtagset then picks the tag
// that building and comparing work on. That order matters, because the tag's key length is capped
// by what has been compiled so far. Keys are built in one shared buffer, so each build overwrites
// the last; the search key has a buffer of its own.
const KEYCOMPILER* compiler = nullptr;

enum : int { TOKEND = 0, TOKNUM = 256, TOKFUNC, TOKFIELD, TOKERR };

// Copied bytewise because an entry may start at an address not aligned for an int32_t.
int32_t get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool isdigitc(char c) { return c >= '0' && c <= '9'; }

const KEYFIELD* fieldof(const KEYEXPR* kx, int i) { return &kx->table->fields[i]; }

int fail(KEYEXPR* kx, int num, const char* text) {
  errorreport(num, text);
  kx->lasterr = num;
  return 0;
}

// Next token from the text cursor; numbers and fields leave their value in tokval.
int keyexprtoken(KEYEXPR* kx) {
  const char* p = kx->cursor;
  while (*p == ' ') p++;
  if (!*p) {
    kx->cursor = p;
    return TOKEND;
  }
  if (*p == '+' || *p == ',' || *p == '(' || *p == ')') {
    kx->cursor = p + 1;
    return *p;
  }
  if (isdigitc(*p) || *p == '-') {
    bool neg = *p == '-';
    const char* q = p + (neg ? 1 : 0);
    while (neg && *q == ' ') q++;
    if (!isdigitc(*q)) {
      kx->cursor = q;
      return TOKERR;
    }
    int64_t v = 0;
    // Clamping at every digit keeps v * 10 within 64 bits however many digits follow.
    for (; isdigitc(*q); q++) v = std::min<int64_t>(v * 10 + (*q - '0'), INT_MAX);
    kx->tokval = int32_t(neg ? -v : v);
    kx->cursor = q;
    return TOKNUM;
  }
  const char* start = p;
  while (*p && !std::strchr("+,() -", *p)) p++;
  std::string name(start, p);
  kx->cursor = p;
  const char* q = p;
  while (*q == ' ') q++;
  // The cursor stays before the parenthesis, which readterm expects as the next token. Other
  // function names give TOKERR, so the text goes on to the compiled form.
  if (*q == '(') return name == "SUBSTR" || name == "SUBS" ? TOKFUNC : TOKERR;
  for (int i = 0; i < kx->table->fieldcount; i++) {
    const KEYFIELD* f = fieldof(kx, i);
    if (f->name && name == f->name) {
      if (f->type == 'M' || f->type == 'B') return TOKERR;
      kx->tokval = i;
      return TOKFIELD;
    }
  }
  return TOKERR;
}

// One term of the segment form; false when it is not one.
bool readterm(KEYEXPR* kx, KEYSEG* seg) {
  int t = keyexprtoken(kx);
  if (t == TOKFIELD) {
    *seg = {int16_t(kx->tokval), 0, int16_t(fieldof(kx, kx->tokval)->width)};
    return true;
  }
  // The calls consume tokens strictly left to right, so the order of these tests is the grammar.
  if (t != TOKFUNC || keyexprtoken(kx) != '(' || keyexprtoken(kx) != TOKFIELD) return false;
  // Saved now because the next number token overwrites tokval.
  int field = kx->tokval;
  if (keyexprtoken(kx) != ',' || keyexprtoken(kx) != TOKNUM) return false;
  int start = kx->tokval, want = 0;
  t = keyexprtoken(kx);
  if (t == ',') {
    if (keyexprtoken(kx) != TOKNUM || kx->tokval <= 0) return false;
    want = kx->tokval;
    t = keyexprtoken(kx);
  }
  if (t != ')') return false;
  int width = fieldof(kx, field)->width;
  if (start == 0) return false;
  // A positive start counts from 1, a negative one back from the field's end. With width 10, start
  // 3 gives offset 2 and length 8, start -3 gives offset 7 and length 3, and start -12 gives
  // offset -2, which is refused below.
  int offset = start > 0 ? start - 1 : width + start;
  int length = width - offset;
  if (offset < 0 || length <= 0) return false;   // a start at or past the field's end
  if (want > 0 && want < length) length = want;
  *seg = {int16_t(field), int16_t(offset), int16_t(length)};
  return true;
}

// The segment form of `text` appended to the segment table; the summed length, 0 when the
// text is not a segment key (or the key grows too long: message 149).
int segmentform(KEYEXPR* kx, const char* text) {
  kx->cursor = text;
  int total = 0;
  for (;;) {
    KEYSEG seg;
    // Segments already appended stay in the table on failure; keyexprcompile cuts them off again.
    if (!readterm(kx, &seg)) return 0;
    kx->segs.push_back(seg);
    total += seg.length;
    if (total > KEYMAXLEN) {
      errorreport(MSG_SEGKEYLONG, text);
      return 0;
    }
    int t = keyexprtoken(kx);
    if (t == TOKEND) return total;
    if (t != '+') return 0;
  }
}

void markfield(KEYEXPR* kx, int field, int tag, bool unique) {
  uint8_t* d = fieldof(kx, field)->desc;
  // A command's key belongs to no index, so it must leave the descriptors alone.
  if (kx->mode == KEYMODECMD || !d) return;
  if (kx->temporary) {
    d[22] = 1;
    return;
  }
  // Tag 10 sets bit 1 of byte 24: 9 / 8 = 1 and 9 % 8 = 1.
  d[23 + (tag - 1) / 8] |= uint8_t(1 << ((tag - 1) % 8));
  if (unique) d[18] = 1;
}

void releasesteps(KEYTAG& tg) {
  if (tg.steps && compiler && compiler->release) compiler->release(tg.steps);
  // Clearing the pointer keeps a second call from releasing the same steps twice.
  tg.steps = nullptr;
}

// The general form through the expression layer; the key length or 0 (message 147).
int compiledform(KEYEXPR* kx, const char* text, int tag, bool unique) {
  KEYTAG& tg = kx->tags[size_t(tag - 1)];
  if (!compiler || !compiler->compile) return fail(kx, MSG_BADEXPR, text);
  tg.steps = compiler->compile(text);
  char type = 0;
  int len = tg.steps ? compiler->typelen(tg.steps, kx->table->owner, &type) : 0;
  if (len <= 0) {
    releasesteps(tg);
    return fail(kx, MSG_BADEXPR, text);
  }
  tg.numeric = type == 'N';
  for (int i = 0; i < kx->table->fieldcount; i++)
    if (fieldof(kx, i)->name && compiler->usesfield(tg.steps, fieldof(kx, i)->name))
      markfield(kx, i, tag, unique);
  // A compiled number fills 8 of the 10 bytes; compiledkey zeroes the rest.
  return tg.numeric ? 10 : len;
}

// Compares unsigned bytes and stops at a zero byte both sides share. If only one side has ended,
// its zero sorts first.
int textcmp(const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) break;
  }
  return 0;
}

// A NaN on either side compares as equal, since both tests are false.
int numcmp(double a, double b) { return a > b ? 1 : a < b ? -1 : 0; }

double getnum(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Subtracting would go wrong for distant numbers: 1 - 3000000000 wraps to a positive value.
int reccmp(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

const uint8_t* compiledkey(KEYEXPR* kx, KEYTAG& tg, uint32_t record) {
  uint8_t* out = kx->keytext.data();
  std::memset(out, 0, size_t(kx->keylen) + 1);
  if (compiler && tg.steps && tg.numeric) {
    double v;
    if (compiler->evalnum(tg.steps, kx->table->owner, record, &v)) {
      std::memcpy(out, &v, 8);
      return out;
    }
  } else if (compiler && tg.steps) {
    CTYPE t = compiler->evaltext(tg.steps, kx->table->owner, record);
    const char* s = ctypetext(t);
    if (*s) {   // cut or blank-padded to the key length, so stored keys never end early
      size_t n = std::min(std::strlen(s), size_t(kx->keylen));
      std::memcpy(out, s, n);
      std::memset(out + n, ' ', size_t(kx->keylen) - n);
      return out;
    }
  }
  // Reached without a compiler or steps, when the number can't be evaluated, and when the text is
  // empty.
  kx->lasterr = MSG_BADEXPR;
  return nullptr;
}

}  // namespace

// Only the pointer is kept, so the structure must outlive its use here.
void keycompilerset(const KEYCOMPILER* c) { compiler = c; }

void keyexprinit(KEYEXPR* kx, KEYTABLE* table) {
  // Must precede the assignment, which would otherwise lose the tags' compiled steps. The object
  // must therefore already be constructed.
  keyexprfree(kx);
  *kx = KEYEXPR();
  kx->table = table;
}

void keyexprfree(KEYEXPR* kx) {
  for (KEYTAG& tg : kx->tags) releasesteps(tg);
  kx->tags.clear();
  kx->segs.clear();
  kx->search.clear();
  kx->keytext.clear();
  kx->tagcount = 0;
  kx->maxkeylen = 0;
}

bool keyexprreset(KEYEXPR* kx, int n) {
  keyexprfree(kx);
  kx->mode = n < 0 ? KEYMODECMD : KEYMODETAGS;
  kx->tagcount = n < 0 ? 1 : n;
  kx->tags.assign(size_t(kx->tagcount), KEYTAG());
  kx->segs.reserve(size_t(2 * kx->tagcount));
  kx->curtag = 0;
  kx->keylen = 0;
  kx->lasterr = 0;
  if (kx->mode == KEYMODECMD) return true;
  for (int i = 0; i < kx->table->fieldcount; i++) {
    uint8_t* d = fieldof(kx, i)->desc;
    if (!d) continue;
    // The temporary flag must be set before this call: it decides which marks go, so resetting a
    // temporary index keeps those of the permanent one.
    if (kx->temporary) {
      d[22] = 0;
    } else {
      d[18] = 0;
      std::memset(d + 23, 0, 9);
    }
  }
  return true;
}

int keyexprcompile(KEYEXPR* kx, const char* text, int tag, bool unique) {
  kx->lasterr = 0;
  if (tag < 1 || tag > kx->tagcount) return fail(kx, MSG_BADEXPR, text);
  KEYTAG& tg = kx->tags[size_t(tag - 1)];
  releasesteps(tg);
  tg.unique = unique;
  tg.numeric = 0;
  size_t first = kx->segs.size();
  int keylen = segmentform(kx, text ? text : "");
  if (keylen > 0) {
    tg.first = int16_t(first);
    tg.count = int16_t(kx->segs.size() - first);
    for (size_t i = first; i < kx->segs.size(); i++) markfield(kx, kx->segs[i].field, tag, unique);
    // A lone numeric field is stored as an 8-byte double, whatever its width; joined with other
    // segments it stays text.
    if (tg.count == 1 && fieldof(kx, kx->segs[first].field)->type == 'N') {
      tg.numeric = 1;
      keylen = 8;
    }
  } else {
    // Drops the segments read before the segment form failed, so that the next tag starts cleanly.
    kx->segs.resize(first);
    tg.first = -1;
    tg.count = 0;
    kx->lasterr = 0;
    keylen = compiledform(kx, text ? text : "", tag, unique);
    if (!keylen) return 0;
  }
  // The buffers fit the longest key of all tags. A key length of 20 gives 21 bytes of key text and
  // 28 of search key (4 + 20 + 4). Growing them erases their contents.
  if (keylen > kx->maxkeylen) {
    kx->maxkeylen = keylen;
    kx->keytext.assign(size_t(keylen) + 1, 0);
    kx->search.assign(size_t(keylen) + 8, 0);
  }
  return keylen;
}

bool keyexprnumeric(const KEYEXPR* kx, int tag) {
  return tag >= 1 && tag <= kx->tagcount && kx->tags[size_t(tag - 1)].numeric;
}

void keyexprtagset(KEYEXPR* kx, int tag, int keylen, bool descending, bool numeric) {
  kx->curtag = tag;
  // The cap keeps later writes of keylen bytes inside the buffers.
  kx->keylen = std::min(keylen, kx->maxkeylen);
  kx->descending = descending;
  kx->numeric = numeric;
}

const uint8_t* keyexprbuild(KEYEXPR* kx, uint32_t record) {
  kx->lasterr = 0;
  if (kx->curtag < 1 || kx->curtag > kx->tagcount || kx->keytext.empty()) {
    kx->lasterr = MSG_BADEXPR;
    return nullptr;
  }
  KEYTAG& tg = kx->tags[size_t(kx->curtag - 1)];
  // A tag that was never compiled also has first at -1; without steps it ends in MSG_BADEXPR.
  if (tg.first < 0) return compiledkey(kx, tg, record);
  const uint8_t* rec = nullptr;
  int err = kx->table->readrec(kx->table->owner, record, &rec);
  if (err || !rec) {
    // A reader that reports success but gives no bytes still counts as a failure.
    kx->lasterr = err ? err : MSG_TABLEREAD;
    return nullptr;
  }
  uint8_t* out = kx->keytext.data();
  if (tg.numeric) {
    const KEYFIELD* f = fieldof(kx, kx->segs[size_t(tg.first)].field);
    double v = strtodn(reinterpret_cast<const char*>(rec) + f->offset, f->width);
    std::memcpy(out, &v, 8);
    out[8] = 0;
    return out;
  }
  int n = 0;
  for (int i = 0; i < tg.count; i++) {
    const KEYSEG& s = kx->segs[size_t(tg.first + i)];
    const uint8_t* src = rec + fieldof(kx, s.field)->offset + s.offset;
    // Zero bytes become blanks, because textcmp would stop at them and treat differing keys as
    // equal.
    for (int k = 0; k < s.length && n < kx->maxkeylen; k++) out[n++] = src[k] ? src[k] : ' ';
  }
  out[n] = 0;
  return out;
}

void keyexprsetkey(KEYEXPR* kx, const uint8_t* text, uint32_t record, int mode) {
  kx->cmpmode = uint8_t(mode);
  if (kx->search.empty()) return;
  uint8_t* key = kx->search.data() + 4;
  if (!text) {
    std::memset(key, ' ', size_t(kx->keylen));
    kx->cmplen = kx->keylen;
  } else if (kx->numeric) {
    // A double may contain zero bytes, so the full key length is copied; the caller must supply
    // that many.
    std::memcpy(key, text, size_t(kx->keylen));
    kx->cmplen = kx->keylen;
  } else {
    int n = 0;
    // A shorter text shortens cmplen, so "SMI" matches an entry key "SMITH".
    for (; n < kx->keylen && text[n]; n++) key[n] = text[n];
    kx->cmplen = n;
  }
  if (record > 0) std::memcpy(kx->search.data(), &record, 4);
}

int keyexprcmp(const KEYEXPR* kx, const uint8_t* entry) {
  const uint8_t* s = kx->search.data();
  int r = kx->numeric ? numcmp(getnum(s + 4), getnum(entry + 4)) : textcmp(s + 4, entry + 4, kx->cmplen);
  // Ties are ordered by ascending record number even under a descending tag, since this returns
  // before the sign is turned.
  if (r == 0) return kx->cmpmode == KEYCMPREC ? reccmp(uint32_t(get32(s)), uint32_t(get32(entry))) : 0;
  return kx->descending ? -r : r;
}

int keyexprcmprec(const KEYEXPR* kx, uint32_t record, const uint8_t* key, const uint8_t* entry) {
  int r = kx->numeric ? numcmp(getnum(key), getnum(entry + 4)) : textcmp(key, entry + 4, kx->keylen);
  bool unique = kx->curtag >= 1 && kx->curtag <= kx->tagcount && kx->tags[size_t(kx->curtag - 1)].unique;
  // Equal keys fall back to the record number, except under a unique numeric tag, where equal
  // values give 0.
  if (r == 0 && (!kx->numeric || !unique)) return reccmp(record, uint32_t(get32(entry)));
  return kx->descending ? -r : r;
}

// Here key points at the key itself, past the entry's record number. A text bound is compared only
// over its own length, so "SM" equals any key starting with it.
int keyexprcmpval(const KEYEXPR* kx, const char* text, int len, double num, const uint8_t* key) {
  int r = kx->numeric ? numcmp(num, getnum(key))
                      : textcmp(reinterpret_cast<const uint8_t*>(text), key, std::min(len, int(kx->keylen)));
  return kx->descending ? -r : r;
}
