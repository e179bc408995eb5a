// Text operations: blank tests, cuts, in-place edits, STR() number texts, Big5 guards, copies.
#include "core/ctext.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <string>

#include "core/report.h"
#include "langcore/textrules.h"

// Finds, cuts and edits NUL-terminated texts, builds new CTYPE values from them, and formats
// numbers and memo block references. The in-place edits check for null and range first, then move
// the tail together with its NUL, so a position outside the text leaves the buffer as it was.
// strrepl is strdel followed by strins, and strcenter trims through strtrim. Answers kept in
// static per-thread areas last until the same function runs again on that thread.
static size_t textlen(const char* s) { return s ? std::strlen(s) : 0; }

// The answer for a null buffer: an empty text the caller may write its NUL into.
static char* nullbufferanswer() {
  static thread_local char empty[1];
  // Cleared on each call, since an earlier caller may have written to the byte.
  empty[0] = 0;
  return empty;
}

// ---- Tests and pieces ----

bool isblanktext(const char* s) {
  if (!s) return true;
  for (; *s; s++)
    if (*s != ' ') return false;
  return true;
}

CTYPE spacetext(uint32_t n) { return ctypeblank(n); }

// Raising start leaves count alone, so start -2 with count 3 still gives the first three bytes.
// For "ABCDE" with start 4 and count 5, from is 3 and n is min(5, 2), which gives "DE".
CTYPE ctypesubstr(const char* s, int start, int count) {
  size_t len = textlen(s);
  if (start < 1) start = 1;   // a cut never begins before the text
  if (count <= 0 || size_t(start) > len) return CTYPE();
  size_t from = size_t(start) - 1;
  size_t n = std::min(size_t(count), len - from);
  CTYPE c;
  char* p = ctyperesize(c, uint32_t(n), false);
  std::memcpy(p, s + from, n);
  p[n] = 0;
  return c;
}

// The first dot decides: "A.B.C" gives "B.C", and a text without a dot comes back whole.
const char* afterdot(const char* s) {
  if (!s) return emptytext;
  const char* dot = std::strchr(s, '.');
  return dot ? dot + 1 : s;
}

// A text that starts with a blank stops the first loop at once, so the answer is then its first
// word, not its second.
const char* nextword(const char* s) {
  if (!s) return nullptr;
  while (*s && *s != ' ') s++;
  while (*s == ' ') s++;
  return *s ? s : nullptr;
}

const char* chrtext(char c) {
  static thread_local char area[2];
  area[0] = c;
  area[1] = 0;
  return area;
}

int strcount(const char* s, const char* search) { return textcount(s, search); }

// ---- In-place changes ----

char* strins(char* buf, int pos, const char* text) {
  size_t m = textlen(text);
  if (!buf || m == 0 || pos < 0) return buf;
  size_t len = std::strlen(buf);
  // A position equal to the length passes and appends.
  if (size_t(pos) > len) return buf;
  std::string keep;
  if (text >= buf && text <= buf + len) {   // a piece of the buffer itself moves below
    keep.assign(text, m);
    text = keep.c_str();
  }
  std::memmove(buf + pos + m, buf + pos, len - size_t(pos) + 1);
  std::memcpy(buf + pos, text, m);
  return buf;
}

char* strdel(char* buf, int pos, int count) {
  if (!buf || !*buf || pos < 0 || count <= 0) return buf;
  size_t len = std::strlen(buf);
  if (size_t(pos) >= len) return buf;
  // A count past the end is cut to what remains. With "ABCDE", pos 1 and count 2, "DE" and the NUL
  // move to offset 1, leaving "ADE".
  size_t n = std::min(size_t(count), len - size_t(pos));
  std::memmove(buf + pos, buf + pos + n, len - size_t(pos) - n + 1);
  return buf;
}

char* strrepl(char* buf, int pos, int count, const char* text) {
  if (!buf) return nullbufferanswer();
  strdel(buf, pos, count);
  return strins(buf, pos, text);
}

char* strreplall(char* buf, const char* search, const char* repl) {
  if (!buf || textlen(search) == 0) return buf;
  std::string from(search), to(repl ? repl : "");   // either may lie in the buffer
  size_t m = from.size(), k = to.size();
  // The search resumes k bytes on, behind the inserted text, so replacing "A" with "AA" does not
  // match its own output forever.
  for (char* p = std::strstr(buf, from.c_str()); p; p = std::strstr(p + k, from.c_str())) {
    std::memmove(p + k, p + m, std::strlen(p + m) + 1);
    std::memcpy(p, to.data(), k);
  }
  return buf;
}

char* strrtrim(char* buf) {
  if (!buf) return nullbufferanswer();
  size_t n = std::strlen(buf);
  while (n && buf[n - 1] == ' ') n--;
  buf[n] = 0;
  return buf;
}

// Trailing blanks are cut in the buffer, but leading ones are only stepped over, so the caller
// must go on with the returned pointer, not with buf.
char* strtrim(char* buf) {
  if (!buf) return nullbufferanswer();
  strrtrim(buf);
  while (*buf == ' ') buf++;
  return buf;
}

// A text of n bytes or more stays uncut and its own length is returned; padding needs n + 1 bytes
// in buf.
int strpad(char* buf, int n) {
  if (!buf) return 0;
  int len = int(std::strlen(buf));
  if (len < n) {
    std::memset(buf + len, ' ', size_t(n - len));
    buf[n] = 0;
    len = n;
  }
  return len;
}

// ---- New values ----

CTYPE strreplace(const char* s, const char* search, const char* repl) {
  return s ? CTYPE(textreplace(s, search, repl).c_str()) : CTYPE();
}

CTYPE strreplicate(const char* s, int n) {
  size_t m = textlen(s);
  if (m == 0 || n <= 0) return CTYPE();
  uint64_t total = uint64_t(m) * uint64_t(n);
  if (total >= UINT32_MAX) return CTYPE();   // past what a text value can hold
  CTYPE c;
  char* p = ctyperesize(c, uint32_t(total), false);
  for (int i = 0; i < n; i++) std::memcpy(p + size_t(i) * m, s, m);
  p[total] = 0;
  return c;
}

CTYPE strcenter(char* buf, int width) {
  if (!buf) return CTYPE();
  // This cuts trailing blanks in the caller's buffer too, even when width then gives an empty
  // result.
  const char* t = strtrim(buf);
  if (width <= 0) return CTYPE();
  size_t len = std::strlen(t), w = size_t(width);
  if (len >= w) return ctypesubstr(t, 1, width);
  CTYPE c = ctypeblank(uint32_t(w));
  // An odd spare blank goes to the right: "ABC" in width 6 starts at (6 - 3) / 2 = 1.
  std::memcpy(c.text + (w - len) / 2, t, len);
  return c;
}

// ---- Numbers ----

const char* numtostr(double x, int width, int decimals, const CORESET& set) {
  static thread_local char area[NUMTEXTMAX + 1];
  if (int msg = numtextinto(area, x, width, decimals, set)) errorreport(msg, "STR()");
  return area;
}

const char* strzero(double x, int width, int decimals, const CORESET& set) {
  static thread_local char area[NUMTEXTMAX + 1];
  if (int msg = strzerointo(area, x, width, decimals, set)) errorreport(msg, "STR()");
  return area;
}

// ---- Other copies ----

int memindex(const char* bytes, int n, char c) {
  if (!bytes || n <= 0) return n;
  const void* hit = std::memchr(bytes, c, size_t(n));
  return hit ? int(static_cast<const char*>(hit) - bytes) : n;
}

// An LF that ends the text opens no further line, so "a", LF, "b", LF counts 2. Null and empty
// texts count 1.
int lflinecount(const char* s) {
  int n = 1;
  if (s)
    for (; *s; s++)
      if (*s == '\n' && s[1]) n++;
  return n;
}

uint32_t blockref(const char* ref10) {
  int i = 0;
  while (i < 10 && ref10[i] == ' ') i++;
  // Ten digits can exceed 32 bits, so the sum is built in 64 and capped afterwards.
  uint64_t v = 0;   // the digits after the blanks, up to the first other byte
  for (; i < 10 && ref10[i] >= '0' && ref10[i] <= '9'; i++) v = v * 10 + uint64_t(ref10[i] - '0');
  return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);   // past any file: readers reject it
}

void blockreftext(uint32_t block, char* ref10) {
  std::memset(ref10, ' ', 10);
  // Digits go in from the right: 305 puts 5 at index 9, 0 at 8 and 3 at 7. Ten places hold any
  // 32-bit number, and no NUL is written.
  for (int i = 9; block && i >= 0; i--, block /= 10) ref10[i] = char('0' + block % 10);
}
