// Engine values: typed element lists (ARRAY) and the parser that turns object text into a tree
// of lines, cells, steps and fields; adapters from the context to the rules shared with KESTRA
// (text helpers, numbers as texts, the field scrambler, dates with the engine's day numbers).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "langcore/big5text.h"
#include "langcore/dates.h"
#include "langcore/fieldrule.h"
#include "langcore/numtext.h"
#include "engine/tvint.h"

namespace tv {

// ---------------------------------------------------------------- ARRAY

Array* arraynew() { return new Array; }

// Drops the decoded form of this list and of each list above it, since a change inside makes them
// stale too. The exchange hands the pointer to a single caller, so two threads cannot free it
// twice.
void arraytouchup(Array* a) {
  for (; a; a = a->parent)
    if (a->dec.load(std::memory_order_relaxed)) decodedfree(a->dec.exchange(nullptr));
}

// An owned list is freed with all it owns, other owned words are malloc'd bytes, and a borrowed
// pointer is just forgotten. The reset keeps a second clear from freeing again.
void elemclear(Elem& el) {
  if (el.own && el.w) {
    if (el.t == 'A') arrayfree(reinterpret_cast<Array*>(el.w));
    else std::free(reinterpret_cast<void*>(el.w));
  }
  el = Elem{};
}

void arrayclear(Array* a) {
  arraytouch(a);
  for (Elem& el : a->e) elemclear(el);
  a->e.clear();
}

void arrayfree(Array* a) {
  if (!a) return;
  arrayclear(a);
  std::free(a->src);
  delete a;
}


// Returns an index that exists: a negative one becomes 0, and one above ARRAYMAX is reported and
// lands on ARRAYMAX. Growing can move the elements, so references into e must be taken afterwards.
int arraygrow(THREADCTX* ctx, Array* a, long i) {
  if (i > ARRAYMAX) {
    report(ctx, TVM_TOOLONG, "ARRAY");
    i = ARRAYMAX;
  }
  if (i < 0) i = 0;
  arraytouch(a);
  if (long(a->e.size()) <= i) a->e.resize(size_t(i) + 1);
  return int(i);
}

static char* dupbytes(const void* p, size_t n) {
  char* d = static_cast<char*>(std::malloc(n + 1));
  if (!d) throw std::bad_alloc();
  if (n) std::memcpy(d, p, n);
  d[n] = 0;
  return d;
}

// The new element is built in n and the old one released last, so value may point at the bytes
// being replaced, and a failed allocation leaves the old element intact.
void arrayset(THREADCTX* ctx, Array* a, long i, char letter, const void* value) {
  int k = arraygrow(ctx, a, i);
  Elem& el = a->e[size_t(k)];
  Elem n;
  n.t = letter;
  switch (letter) {
    case 'C': {
      const char* s = value ? static_cast<const char*>(value) : "";
      n.w = uintptr_t(dupbytes(s, std::strlen(s)));
      n.own = true;
      break;
    }
    case 'N': {
      if (arraynumover(a, k, value)) return;
      double x = 0;
      if (value) std::memcpy(&x, value, sizeof x);
      n.w = uintptr_t(dupbytes(&x, sizeof x));
      n.own = true;
      break;
    }
    case 'D': {
      char d[9];
      // A short date is filled up with blanks to 8 bytes, and a null gives the blank date that
      // EMPTY recognises.
      std::memset(d, ' ', 8);
      d[8] = 0;
      if (value) {
        const char* s = static_cast<const char*>(value);
        size_t l = strnlen(s, 8);
        std::memcpy(d, s, l);
      }
      n.w = uintptr_t(dupbytes(d, 8));
      n.own = true;
      break;
    }
    case 'L': {
      const char* s = static_cast<const char*>(value);
      // The letter sits in the word itself, not behind a pointer, so own must stay false.
      n.w = (s && (*s == 'T' || *s == 't' || *s == 'Y' || *s == 'y')) ? 'T' : 'F';
      break;
    }
    // These pointers are borrowed, so their target must outlive the element's use; arrayadopt is
    // the way to hand over a list.
    case 'A': case 'P': case 'a':
      n.w = uintptr_t(value);
      break;
    case 'I':
      n.w = uintptr_t(value);
      break;
    case 'B':
      n.t = 'C';
      n.w = uintptr_t(dupbytes("", 0));
      n.own = true;
      break;
    default:
      n.t = 'U';
  }
  elemclear(el);
  el = n;
}

// Takes ownership of list and sets its parent, which lets arraytouchup climb from an inner change
// to the outer lists. The old element is freed first, so list must not belong to it.
void arrayadopt(THREADCTX* ctx, Array* a, long i, Array* list) {
  int k = arraygrow(ctx, a, i);
  elemclear(a->e[size_t(k)]);
  a->e[size_t(k)].w = uintptr_t(list);
  a->e[size_t(k)].t = 'A';
  a->e[size_t(k)].own = true;
  if (list) list->parent = a;
}

void arraysetptr(THREADCTX* ctx, Array* a, long i, const void* ptr, char letter) {
  int k = arraygrow(ctx, a, i);
  elemclear(a->e[size_t(k)]);
  a->e[size_t(k)].w = uintptr_t(ptr);
  a->e[size_t(k)].t = letter;
}

void arraysetnum(THREADCTX* ctx, Array* a, long i, double x) { arrayset(ctx, a, i, 'N', &x); }
void arraysetstr(THREADCTX* ctx, Array* a, long i, const char* s) { arrayset(ctx, a, i, 'C', s); }


// Splits at sep outside single or double quotes (quotes only when quoted is set).
static std::vector<char*> cut(char* s, char sep, bool quoted) {
  // Starting with s gives at least one part, even for an empty text. Separators become zeros in
  // the caller's buffer, so "a,,b" yields "a", "" and "b" without copying.
  std::vector<char*> parts{s};
  char q = 0;
  for (char* p = s; *p; p++) {
    if (quoted && (*p == '\'' || *p == '"')) {
      if (!q) q = *p;
      else if (q == *p) q = 0;
    } else if (*p == sep && !q) {
      *p = 0;
      parts.push_back(p + 1);
    }
  }
  return parts;
}

// Plain text is stored as a borrowed pointer; a BEL or an unquoted comma makes the cell a list of
// steps, and a step with commas a list of fields. So x,1 BEL y BEL gives step 0 with fields x and
// 1, and step 1 as the pointer y. Both tests run before cut writes zeros into the cell.
static void parsecell(THREADCTX* ctx, Array* line, long j, char* cell) {
  bool bel = std::strchr(cell, 7) != nullptr;
  bool comma = false;
  {
    char q = 0;
    for (char* p = cell; *p; p++) {
      if (*p == '\'' || *p == '"') {
        if (!q) q = *p;
        else if (q == *p) q = 0;
      } else if (*p == ',' && !q) comma = true;
    }
  }
  if (!bel && !comma) {
    arraysetptr(ctx, line, j, cell, 'P');
    return;
  }
  Array* steps = arraynew();
  arrayadopt(ctx, line, j, steps);
  std::vector<char*> parts = bel ? cut(cell, 7, false) : std::vector<char*>{cell};
  if (bel && parts.size() > 1 && !*parts.back()) parts.pop_back();   // the final BEL
  for (size_t s = 0; s < parts.size(); s++) {
    std::vector<char*> fields = cut(parts[s], ',', true);
    if (fields.size() == 1) {
      arraysetptr(ctx, steps, long(s), parts[s], 'P');
    } else {
      Array* f = arraynew();
      arrayadopt(ctx, steps, long(s), f);
      for (size_t k = 0; k < fields.size(); k++) arraysetptr(ctx, f, long(k), fields[k], 'P');
    }
  }
}

// Cells point into src, so the old elements go before the old buffer. That buffer is freed before
// the new copy is made, so text must not lie in it. A null text leaves the list empty.
void arrayparse(THREADCTX* ctx, Array* a, const char* text) {
  arrayclear(a);
  std::free(a->src);
  a->src = nullptr;
  if (!text) return;
  a->src = dupbytes(text, std::strlen(text));
  char* p = a->src;
  long k = 0;
  while (true) {
    char* start = p;
    while (*p && *p != '\r' && *p != '\n') p++;
    // Kept because the next line overwrites it; later it tells a line break from the end of the
    // text and lets CR LF count as one.
    char end = *p;
    *p = 0;
    if (*start) {
      Array* line = arraynew();
      arrayadopt(ctx, a, k, line);
      std::vector<char*> cells = cut(start, '\t', false);
      for (size_t j = 0; j < cells.size(); j++) parsecell(ctx, line, long(j), cells[j]);
    } else {
      // An empty line still takes up an index: in "a", an empty line and "b", the last is element
      // 2.
      arraygrow(ctx, a, k);
    }
    k++;
    if (!end) break;
    p++;
    if (end == '\r' && *p == '\n') p++;
    if (!*p) break;
  }
  decodetree(a);   // before the list is shared: runs only read it then
}

// ---------------------------------------------------------------- text helpers

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The start is taken to lie outside quotes. Quotes are handled before the comparison, so a pattern
// beginning with one is not found, and an unclosed quote hides the rest of the text.
long findoutside(const std::string& s, const std::string& pat, size_t from) {
  char q = 0;
  for (size_t i = from; i < s.size(); i++) {
    char c = s[i];
    if (q) {
      if (c == q) q = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      q = c;
      continue;
    }
    if (s.compare(i, pat.size(), pat) == 0) return long(i);
  }
  return -1;
}

double texttonum(const char* s) { return numread(s, SIZE_MAX); }

CORESET ctxset(THREADCTX* ctx) {
  CORESET set;
  set.datetype = ctx->datetype;
  set.century = ctx->yearpivot;
  set.decimals = ctx->decimals;
  set.rules = ENGINERULES;
  return set;
}

// The engine's limits of STR(): a width of 35 or more or 21 or more decimals gives "*", 21 or
// more digits before the point once scaled by 10^scale an empty text; both are message 80. The
// default form (width 0) shows the decimals a number has, so only its whole part counts there.
static const char* strlimit(double x, int width, int decimals, int scale) {
  if (width > STRWIDTHMAX || decimals >= 21) return "*";
  // The size is judged after scaling: 123 with scale 20 is 1.23e22 and refused, with scale 0 it
  // passes.
  if (std::isfinite(x) && std::fabs(x) * std::pow(10.0, scale) >= 1e21) return "";
  return nullptr;
}

std::string numtobuf(double x, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (const char* limit = strlimit(x, width, decimals, decimals)) return limit;
  CORESET set;
  set.decimals = 0;   // width 0: no decimals
  char out[NUMTEXTMAX + 1];
  numtextinto(out, x, width, decimals, set);
  return out;
}

std::string numtostr(THREADCTX* ctx, double x, int width, int decimals) {
  CORESET set = ctxset(ctx);
  if (const char* limit = strlimit(x, width, decimals, width == 0 ? 0 : decimals)) {
    report(ctx, TVM_NUMRANGE, "STR()");
    return limit;
  }
  // The context's own decimals are held here because strlimit sees just the argument.
  if (set.decimals > 20) set.decimals = 20;
  char out[NUMTEXTMAX + 1];
  numtextinto(out, x, width, decimals, set);
  return out;
}

void fieldcode(THREADCTX* ctx, char* text, const char* key, bool encode) {
  unsigned char k[FIELDKEYLEN];   // per call: two contexts on two threads never share a key
  // A short key is completed from keypad at the same index, so after 3 key bytes index 3 onward
  // comes from keypad; a null key takes all of it from there.
  size_t kl = key ? strnlen(key, FIELDKEYLEN) : 0;
  for (size_t i = 0; i < FIELDKEYLEN; i++)
    k[i] = i < kl ? static_cast<unsigned char>(key[i]) : ctx->keypad[i];
  fieldscramble(text, k, encode);
}

// ---------------------------------------------------------------- dates

uint32_t datetoday(const char* d) { return ::datetoday(d, ENGINERULES); }

std::string daytodate(uint32_t n) { return ::daytodate(n, ENGINERULES).d; }

// The :: reaches the shared rule; a plain datecheck would name this method itself.
std::string datecheck(const char* d) { return ::datecheck(d).d; }

int dateweekday(const char* d) { return ::dateweekday(d, ENGINERULES); }

std::string datetotext(int layout, const char* d, int mode) {
  CORESET set;
  set.datetype = layout;
  char out[DATETEXTMAX + 1];
  datelayout(out, d, mode, set);
  return out;
}

std::string texttodate(int layout, int pivot, const char* text, int mode) {
  CORESET set;
  set.datetype = layout;
  set.century = pivot;
  set.rules = ENGINERULES;
  return ::texttodate(text, mode, set).d;
}

std::string sysdate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the caller's own struct, whereas localtime may share one between threads.
  localtime_r(&now, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return datecheck(buf);
}

}  // namespace tv
