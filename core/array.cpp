// ARRAY slots by storage kind, readers, list changes, parse and join; BTYPE values.
#include "core/array.h"

#include <malloc.h>

#include <bit>
#include <cstring>

#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"

namespace {

enum Kind { NONE, BLOCK, LIST, BINARY, WORD };

char upper(char t) { return (t >= 'a' && t <= 'z') ? char(t - 'a' + 'A') : t; }

Kind kindof(char t) {
  switch (upper(t)) {
    case 'C': case 'N': case 'D': return BLOCK;
    case 'A': return LIST;
    case 'B': return BINARY;
    case 'L': case 'I': case 'P': return WORD;
    default: return NONE;
  }
}

void freevalue(char t, uintptr_t w) {
  if (!w) return;
  switch (kindof(t)) {
    case BLOCK: memfree(reinterpret_cast<void*>(w)); break;
    case LIST: arraydispose(reinterpret_cast<ARRAY*>(w)); break;
    case BINARY: btypedispose(reinterpret_cast<BTYPE*>(w)); break;
    default: break;
  }
}

// Sets the count to n; new slots are "U". Both vectors hold a power of two of entries, at
// least capacityof(count) (four at least), so that growing slot by slot does not copy the list
// every time. They shrink only to a quarter or less, so that a list going up and down by a few
// entries (the variable pool and the open-module lists around a call) keeps its blocks.
size_t capacityof(uint32_t n) { return std::bit_ceil(size_t(n > 4 ? n : 4)); }

// True when both blocks already hold cap entries: a list that shrank by a little kept its
// larger blocks, so growing back into them needs no realloc.
bool roomfor(const ARRAY& a, size_t cap) {
  return malloc_usable_size(a.words) >= cap * sizeof(uintptr_t) &&
         malloc_usable_size(a.types) >= cap;
}

// setcount's general case: the blocks may have to grow or shrink.
[[gnu::noinline]] void setcountblocks(ARRAY& a, uint32_t n) {
  size_t cap = capacityof(n), was = capacityof(a.count);
  if (!a.words || (cap > was && !roomfor(a, cap)) || cap * 4 <= was) {
    a.words = static_cast<uintptr_t*>(memresize(a.words, cap * sizeof(uintptr_t)));
    a.types = static_cast<char*>(memresize(a.types, cap));
  }
  for (uint32_t i = a.count; i < n; i++) {
    a.words[i] = 0;
    a.types[i] = 'U';
  }
  if (n == 0) {
    a.words[0] = 0;
    a.types[0] = 'U';
  }
  a.count = n;
}

// Inlined for the common steps: one slot more within the blocks (c below 4 or no power of two,
// so that c + 1 needs no larger block), or fewer slots where the blocks need not shrink (of 8
// or less, or more than half of them kept; they shrink only at a quarter of 16 or more).
inline void setcount(ARRAY& a, uint32_t n) {
  uint32_t c = a.count;
  if (a.words && n == c + 1 && (c < 4 || (c & (c - 1)) != 0)) {
    a.words[c] = 0;
    a.types[c] = 'U';
    a.count = n;
  } else if (a.words && n <= c && n > 0 && (c <= 8 || uint64_t(n) * 2 > c)) {
    a.count = n;
  } else {
    setcountblocks(a, n);
  }
}

bool inrange(const ARRAY& a, uint32_t i) { return i < a.count; }

bool blanktext(const char* s, size_t n = SIZE_MAX) {
  for (size_t i = 0; i < n && s[i]; i++)
    if (s[i] != ' ') return false;
  return true;
}

char* blockof(const ARRAY& a, uint32_t i) { return reinterpret_cast<char*>(a.words[i]); }

}  // namespace

// ---- construction ----

ARRAY::ARRAY(uint32_t n) { arrayinit(*this, n); }
ARRAY::ARRAY(ARRAY&& o) noexcept
    : words(std::exchange(o.words, nullptr)), source(std::exchange(o.source, nullptr)),
      types(std::exchange(o.types, nullptr)), count(std::exchange(o.count, 0)) {}
ARRAY& ARRAY::operator=(ARRAY&& o) noexcept {
  if (this != &o) {
    arrayfree(*this);
    words = std::exchange(o.words, nullptr);
    source = std::exchange(o.source, nullptr);
    types = std::exchange(o.types, nullptr);
    count = std::exchange(o.count, 0);
  }
  return *this;
}
ARRAY::~ARRAY() { arrayfree(*this); }

void arrayinit(ARRAY& a, uint32_t n) {
  arrayfree(a);
  setcount(a, n);
}

void arrayfree(ARRAY& a) {
  for (uint32_t i = 0; i < a.count; i++) freevalue(a.types[i], a.words[i]);
  memfree(a.words);
  memfree(a.types);
  memfree(a.source);
  a.words = nullptr;
  a.types = nullptr;
  a.source = nullptr;
  a.count = 0;
}

void arraydispose(ARRAY* a) { delete a; }

void arraydrop(ARRAY& a, uint32_t i) {
  if (!inrange(a, i)) return;
  freevalue(a.types[i], a.words[i]);
  a.words[i] = 0;
}

void arraygrow(ARRAY& a, uint32_t i, char type) {
  if (i >= a.count) {
    setcount(a, i + 1);
    return;
  }
  char old = a.types[i];
  if (a.words[i] == 0 || upper(old) == upper(type)) return;
  Kind ko = kindof(old), kn = kindof(type);
  if (kn == WORD || ko == LIST || ko == BINARY || kn == LIST || kn == BINARY) arraydrop(a, i);
  else if (ko == WORD) a.words[i] = 0;
  // else both of the block kind: the setter resizes the block it finds
}

// ---- setters ----

void arraysetstr(ARRAY& a, const char* s, uint32_t i) {
  size_t n = s ? std::strlen(s) : 0;
  bool reuse = inrange(a, i) && kindof(a.types[i]) == BLOCK;
  if (n == 0 || !reuse) {
    // a fresh copy first: s may live inside the value that arraygrow frees
    char* block = nullptr;
    if (n) {
      block = static_cast<char*>(memalloc(n + 1));
      std::memcpy(block, s, n + 1);
    }
    arraygrow(a, i, 'C');
    if (kindof(a.types[i]) == BLOCK) memfree(blockof(a, i));
    a.words[i] = reinterpret_cast<uintptr_t>(block);
    a.types[i] = 'C';
    return;
  }
  arraygrow(a, i, 'C');
  char* old = blockof(a, i);
  if (old && upper(a.types[i]) == 'C' && s >= old && s <= old + std::strlen(old)) {
    std::memmove(old, s, n + 1);   // a piece of its own text: shrinks in place
    old = static_cast<char*>(memresize(old, n + 1));
  } else {
    old = static_cast<char*>(memresize(old, n + 1));
    std::memcpy(old, s, n + 1);
  }
  a.words[i] = reinterpret_cast<uintptr_t>(old);
  a.types[i] = 'C';
}

char* arraysetbuf(ARRAY& a, uint32_t n, uint32_t i, bool blank) {
  arraygrow(a, i, 'C');
  char* block = blockof(a, i);
  bool keep = block && upper(a.types[i]) == 'C';   // an old text keeps its bytes
  block = static_cast<char*>(memresize(block, size_t(n) + 1));
  if (!keep) {
    if (blank) std::memset(block, ' ', n);
    else block[0] = 0;
  }
  block[n] = 0;
  a.words[i] = reinterpret_cast<uintptr_t>(block);
  a.types[i] = 'C';
  return block;
}

void arraysetdate(ARRAY& a, const char* date, uint32_t i) {
  arraygrow(a, i, 'D');
  char* block = static_cast<char*>(memresize(blockof(a, i), 9));
  if (date) std::memcpy(block, date, 8);
  else std::memset(block, ' ', 8);
  block[8] = 0;
  a.words[i] = reinterpret_cast<uintptr_t>(block);
  a.types[i] = 'D';
}

void arraysetnum(ARRAY& a, double x, uint32_t i) {
  arraygrow(a, i, 'N');
  void* block = memresize(blockof(a, i), sizeof(double));
  std::memcpy(block, &x, sizeof(double));
  a.words[i] = reinterpret_cast<uintptr_t>(block);
  a.types[i] = 'N';
}

void arraysetlog(ARRAY& a, char c, uint32_t i) {
  arraygrow(a, i, 'L');
  a.words[i] = static_cast<unsigned char>(c);
  a.types[i] = 'L';
}

void arraysetint(ARRAY& a, int32_t v, uint32_t i) {
  arraygrow(a, i, 'I');
  a.words[i] = static_cast<uintptr_t>(static_cast<intptr_t>(v));
  a.types[i] = 'I';
}

void arraypushslow(ARRAY& a, char type, uintptr_t w) {
  uint32_t c = a.count;
  arraygrow(a, c, type);
  a.words[c] = w;
  a.types[c] = type;
}

void arraysetptr(ARRAY& a, const char* p, uint32_t i) {
  arraygrow(a, i, 'P');
  a.words[i] = reinterpret_cast<uintptr_t>(p);
  a.types[i] = 'P';
}

ARRAY& arraynest(ARRAY& a, uint32_t i) {
  arraygrow(a, i, 'A');
  if (!a.words[i]) a.words[i] = reinterpret_cast<uintptr_t>(new ARRAY(0));
  a.types[i] = 'A';
  return *reinterpret_cast<ARRAY*>(a.words[i]);
}

BTYPE& arraybin(ARRAY& a, uint32_t i) {
  arraygrow(a, i, 'B');
  if (!a.words[i]) a.words[i] = reinterpret_cast<uintptr_t>(new BTYPE());
  a.types[i] = 'B';
  return *reinterpret_cast<BTYPE*>(a.words[i]);
}

void arraysetbin(ARRAY& a, const void* bytes, int32_t n, uint32_t i) {
  if (!bytes || n == 0) return;
  btypeset(arraybin(a, i), bytes, n);
}

void arrayset(ARRAY& a, char type, const void* value, uint32_t i) {
  const char* v = static_cast<const char*>(value);
  switch (type) {
    case 'A': arraynest(a, i); return;
    case 'C': arraysetstr(a, v, i); return;
    case 'D': if (v) { arraysetdate(a, v, i); return; } break;
    case 'L': if (v) { arraysetlog(a, v[0], i); return; } break;
    case 'N':
      if (v) {
        double x;
        std::memcpy(&x, v, sizeof x);
        arraysetnum(a, x, i);
        return;
      }
      break;
    default: break;
  }
  arraygrow(a, i, 'U');
}

void arraysubsetstr(ARRAY& a, const char* s, uint32_t i, uint32_t j) {
  if (s) arraysetstr(arraynest(a, i), s, j);
}

void arraysubsetint(ARRAY& a, int32_t v, uint32_t i, uint32_t j) { arraysetint(arraynest(a, i), v, j); }

// ---- readers ----

const char* arraytext(const ARRAY& a, uint32_t i) {
  if (!inrange(a, i) || !a.words[i]) return emptytext;
  switch (upper(a.types[i])) {
    case 'C': case 'P': case 'D': return blockof(a, i);
    case 'L': return reinterpret_cast<const char*>(&a.words[i]);   // "T", "F" or " "
    default: return emptytext;   // the word is no text
  }
}

const void* arrayelem(const ARRAY& a, uint32_t i) {
  if (!inrange(a, i)) return nullptr;
  char t = upper(a.types[i]);
  if (t == 'L' || t == 'I') return &a.words[i];
  return reinterpret_cast<const void*>(a.words[i]);
}

double arraynum(const ARRAY& a, uint32_t i) {
  if (!inrange(a, i) || !a.words[i] || upper(a.types[i]) != 'N') return 0;
  double x;
  std::memcpy(&x, blockof(a, i), sizeof x);
  return x;
}

char arraylogical(const ARRAY& a, uint32_t i) {
  return inrange(a, i) ? char(a.words[i] & 0xFF) : 0;
}

int32_t arrayint(const ARRAY& a, uint32_t i) {
  return inrange(a, i) ? int32_t(uint32_t(a.words[i])) : 0;
}

char arraytype(const ARRAY& a, uint32_t i) { return inrange(a, i) ? upper(a.types[i]) : 'U'; }

static const ARRAY* nested(const ARRAY& a, uint32_t i) {
  if (!inrange(a, i) || upper(a.types[i]) != 'A') return nullptr;
  return reinterpret_cast<const ARRAY*>(a.words[i]);
}

uint32_t arraylen(const ARRAY& a, uint32_t i) {
  if (i == ARRAYSELF) return a.count;
  const ARRAY* n = nested(a, i);
  return n ? n->count : 0;
}

const char* arraysubtext(const ARRAY& a, uint32_t i, uint32_t j) {
  const ARRAY* n = nested(a, i);
  return n ? arraytext(*n, j) : emptytext;
}

int32_t arraysubint(const ARRAY& a, uint32_t i, uint32_t j) {
  const ARRAY* n = nested(a, i);
  return n ? arrayint(*n, j) : 0;
}

uint32_t arrayfind(const ARRAY& a, const char* s, uint32_t start, bool exact) {
  if (!s) s = emptytext;
  size_t n = std::strlen(s);
  for (uint32_t i = start; i < a.count; i++) {
    char t = upper(a.types[i]);
    if (t != 'C' && t != 'P') continue;
    const char* v = a.words[i] ? blockof(a, i) : emptytext;
    if (exact ? std::strcmp(v, s) == 0 : std::strncmp(v, s, n) == 0) return i;
  }
  return a.count;
}

uint32_t arrayfindptr(const ARRAY& a, uintptr_t word, uint32_t start) {
  for (uint32_t i = start; i < a.count; i++)
    if (a.words[i] == word) return i;
  return a.count;
}

uint32_t arrayfindnum(const ARRAY& a, double x, uint32_t start) {
  for (uint32_t i = start; i < a.count; i++)
    if (upper(a.types[i]) == 'N' && a.words[i] && arraynum(a, i) == x) return i;
  return a.count;
}

bool arrayempty(const ARRAY& a, uint32_t i) {
  if (!inrange(a, i) || !a.words[i]) return true;
  const char* v = blockof(a, i);
  switch (upper(a.types[i])) {
    case 'U': return true;
    case 'A': return reinterpret_cast<const ARRAY*>(v)->count == 0;
    case 'C': case 'P': return blanktext(v);
    case 'D': return blanktext(v, 8);
    case 'L': { char c = arraylogical(a, i); return c == 'F' || c == ' '; }
    case 'N': return arraynum(a, i) == 0;
    default: return false;
  }
}

// ---- list changes ----

void arraydelete(ARRAY& a, uint32_t start, uint32_t n) {
  if (start >= a.count) return;
  uint32_t end = (n == 0 || uint64_t(start) + n >= a.count) ? a.count : start + n;
  for (uint32_t i = start; i < end; i++) freevalue(a.types[i], a.words[i]);
  uint32_t tail = a.count - end;
  if (tail) {
    std::memmove(a.words + start, a.words + end, tail * sizeof(uintptr_t));
    std::memmove(a.types + start, a.types + end, tail);
  }
  setcount(a, a.count - (end - start));
}

void arrayinsert(ARRAY& a, uint32_t p) {
  if (p > a.count + 1) return;
  uint32_t old = a.count;
  if (old > 0 && a.words[old - 1] == 0 && p < old) {
    old--;   // an unassigned last slot falls off; the length stays
  } else {
    setcount(a, (p > old ? p : old) + 1);
  }
  if (p < old) {
    std::memmove(a.words + p + 1, a.words + p, (old - p) * sizeof(uintptr_t));
    std::memmove(a.types + p + 1, a.types + p, old - p);
  }
  a.words[p] = 0;
  a.types[p] = 'U';
}

void arrayswap(ARRAY& a, uint32_t i, uint32_t j) {
  if (!inrange(a, i) || !inrange(a, j)) return;
  std::swap(a.words[i], a.words[j]);
  std::swap(a.types[i], a.types[j]);
}

// ---- parse and join ----

namespace {

struct Parser {
  ARRAY& top;
  uint32_t r = 0, c = 0, b = 0, k = 0;

  ARRAY& row() { return arraynest(top, r); }
  void column(const char* s) { if (*s) arraysetptr(row(), s, c); }
  void subitem(const char* s) { if (*s) arraysetptr(arraynest(row(), c), s, b); }
  void item(const char* s) { if (*s) arraysetptr(arraynest(arraynest(row(), c), b), s, k); }
  // the piece pending at a TAB or a line end
  void pending(const char* col, const char* sub, const char* itm) {
    if (k) item(itm);
    else if (b) subitem(sub);
    else column(col);
  }
};

}  // namespace

void arrayparse(ARRAY& a, const char* text) {
  if (!text) return;
  if (text != a.source) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(memalloc(n + 1));   // text may lie in what is freed below
    std::memcpy(copy, text, n + 1);
    if (a.source) arrayfree(a);   // the slots of an earlier parse point into the old copy
    a.source = copy;
  }
  Parser ps{a};
  char* col = a.source;
  char* sub = col;
  char* itm = col;
  char quote = 0;
  for (char* p = a.source;; p++) {
    char ch = *p;
    if (ch == '\'' || ch == '"') {
      if (!quote) quote = ch;
      else if (ch == quote) quote = 0;
    } else if (ch == ',') {
      if (quote) continue;
      *p = 0;
      ps.item(itm);
      ps.k++;
      itm = p + 1;
    } else if (ch == 7) {   // BEL: quotes do not protect it
      *p = 0;
      if (ps.k) ps.item(itm);
      else ps.subitem(sub);
      ps.b++;
      ps.k = 0;
      quote = 0;
      sub = itm = p + 1;
    } else if (ch == '\t') {
      *p = 0;
      ps.pending(col, sub, itm);
      ps.c++;
      ps.b = ps.k = 0;
      quote = 0;
      col = sub = itm = p + 1;
    } else if (ch == '\r' || ch == '\n' || ch == 0) {
      *p = 0;
      ps.pending(col, sub, itm);
      if (ch == 0) break;
      if (ch == '\r' && p[1] == '\n') p++;
      if (p[1] == 0) break;   // a last line end adds no empty row
      ps.r++;
      ps.c = ps.b = ps.k = 0;
      quote = 0;
      col = sub = itm = p + 1;
    }
  }
}

static char openquote(const char* s) {
  if ((s[0] == '\'' || s[0] == '"') && !std::strchr(s + 1, s[0])) return s[0];
  return 0;
}

void quoteclose(CTYPE& c) {
  char q = openquote(ctypetext(c));
  if (q) {
    char close[2] = {q, 0};
    ctypecat(c, close);
  }
}

static void joinpiece(const char* s, CTYPE& out) {
  ctypecat(out, s);
  char q = openquote(s);
  if (q) {
    char close[2] = {q, 0};
    ctypecat(out, close);
  }
}

// Writes slot i of a: its text, or for a nested list its slots joined by seps[0], the next
// level down by seps[1] and so on.
static void joinslot(const ARRAY& a, uint32_t i, const char* seps, CTYPE& out) {
  const ARRAY* n = nested(a, i);
  if (!n || !*seps) {
    joinpiece(arraytext(a, i), out);
    return;
  }
  char sep[2] = {seps[0], 0};
  for (uint32_t j = 0; j < n->count; j++) {
    if (j) ctypecat(out, sep);
    joinslot(*n, j, seps + 1, out);
  }
}

void arrayjoin(const ARRAY& a, CTYPE& out) {
  for (uint32_t r = 0; r < a.count; r++) {
    joinslot(a, r, "\t\a,", out);
    ctypecat(out, "\n");
  }
}

void arraytolines(ARRAY& a, CTYPE& out) {
  size_t total = 1;
  for (uint32_t i = 0; i < a.count; i++) total += std::strlen(arraytext(a, i)) + 2;
  ctypefree(out);
  char* w = ctyperesize(out, uint32_t(total), false);
  for (uint32_t i = 0; i < a.count; i++) {
    const char* s = arraytext(a, i);
    size_t n = std::strlen(s);
    while (n && s[n - 1] == ' ') n--;
    // only the list's own texts are cut in place; "P" texts belong to others
    if (upper(a.types[i]) == 'C' && a.words[i]) blockof(a, i)[n] = 0;
    std::memcpy(w, s, n);
    w += n;
    *w++ = '\r';
    *w++ = '\n';
  }
  *w = 0;
}

uint32_t slotputtext(ARRAY& a, uint32_t i, uint32_t p, const char* s, uint32_t n) {
  size_t len = s ? std::strlen(s) : 0;
  if (n && n < len) len = n;
  if (len == 0) return 0;
  bool istext = inrange(a, i) && upper(a.types[i]) == 'C' && a.words[i];
  size_t old = istext ? std::strlen(blockof(a, i)) : 0;
  size_t need = size_t(p) + len;
  size_t size = need > old ? need : old;
  char* tmp = nullptr;   // s may point into the slot's own text
  if (istext && s >= blockof(a, i) && s <= blockof(a, i) + old) {
    tmp = static_cast<char*>(memalloc(len));
    std::memcpy(tmp, s, len);
    s = tmp;
  }
  char* block = arraysetbuf(a, uint32_t(size), i, false);
  if (!istext) block[0] = 0;
  if (p > old) std::memset(block + old, ' ', p - old);
  std::memcpy(block + p, s, len);
  block[size] = 0;
  memfree(tmp);
  return uint32_t(len);
}

// ---- BTYPE ----

BTYPE::BTYPE(const BTYPE& o) { btypeset(*this, o.data, o.length); }
BTYPE& BTYPE::operator=(const BTYPE& o) {
  if (this != &o) btypeset(*this, o.data, o.length);
  return *this;
}
BTYPE& BTYPE::operator=(BTYPE&& o) noexcept {
  if (this != &o) {
    memfree(data);
    data = std::exchange(o.data, nullptr);
    length = std::exchange(o.length, 0);
  }
  return *this;
}
BTYPE::~BTYPE() { memfree(data); }

void btypeinit(BTYPE& b) { btypeclear(b); }

BTYPE btypenew(const void* bytes, int32_t n) {
  BTYPE b;
  btypeset(b, bytes, n);
  return b;
}

void btypeclear(BTYPE& b) {
  memfree(b.data);
  b.data = nullptr;
  b.length = 0;
}

void btypedispose(BTYPE* b) { delete b; }

void btypeset(BTYPE& b, const void* bytes, int32_t n) {
  char* copy = nullptr;
  if (bytes && n > 0) {
    copy = static_cast<char*>(memalloc(size_t(n)));
    std::memcpy(copy, bytes, size_t(n));
  }
  memfree(b.data);
  b.data = copy;
  b.length = copy ? n : 0;
}

bool btypeappend(BTYPE& b, const void* bytes, int32_t n) {
  if (!bytes || n <= 0) return true;
  if (int64_t(b.length) + n > BTYPEMAX) {
    errorreport(MSG_TEXTLONG, "_BTYPE");
    return false;
  }
  const char* src = static_cast<const char*>(bytes);
  ptrdiff_t self = (b.data && src >= b.data && src < b.data + b.length) ? src - b.data : -1;
  b.data = static_cast<char*>(memresize(b.data, size_t(b.length) + size_t(n)));
  if (self >= 0) src = b.data + self;   // appending a piece of itself
  std::memmove(b.data + b.length, src, size_t(n));
  b.length += n;
  return true;
}
