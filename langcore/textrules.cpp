/*
 * Searches, cuts, trims, reflows, splits and quotes byte strings in which a character may take two
 * bytes. The position, count and replace functions rest on nextmatch and carry its cursor from one
 * call to the next; whether the cursor passes one character or the whole match decides if matches
 * may overlap. textcsubstr, textcenter and reformtext ask big5cutend whether their last byte would
 * split a character, then drop it, blank it or complete the character. No state outlives a call,
 * and textsubview's result points into the caller's text.
 */
#include "langcore/textrules.h"

#include <algorithm>
#include <cstring>

#include "langcore/big5text.h"

namespace {

// The next match at or after at (a character boundary), or -1; at moves on by one character
// (overlap) or behind the match.
long nextmatch(const char* s, const char* search, size_t m, size_t& at, bool overlap) {
  for (; s[at]; at += big5charlen(s + at)) {
    if (std::strncmp(s + at, search, m) == 0) {
      size_t found = at;
      at += overlap ? big5charlen(s + at) : m;
      return long(found);
    }
  }
  return -1;
}

// Bytes that end a word for REFORM: below "0", and ":" to "?".
bool separator(char c) {
  // Unsigned, so that bytes from 0x80 up count as parts of a word; as negative chars they would
  // fall below "0".
  unsigned char b = static_cast<unsigned char>(c);
  return b < '0' || (b >= ':' && b <= '?');
}

}  // namespace

int textat(const char* search, const char* s, int occ) {
  if (!search || !s || !*search || occ < 1) return 0;
  size_t m = std::strlen(search), at = 0;
  long pos = -1;
  // at carries over between rounds: "aa" in "aaaa" is found at 0, then at 1, so occ 2 answers 2.
  for (int k = 0; k < occ; k++)
    if ((pos = nextmatch(s, search, m, at, true)) < 0) return 0;
  return int(pos + 1);
}

int textcount(const char* s, const char* search) {
  if (!search || !s || !*search) return 0;
  size_t m = std::strlen(search), at = 0;
  int n = 0;
  while (nextmatch(s, search, m, at, false) >= 0) n++;
  return n;
}

int textrat(const char* search, const char* s, int occ) {
  int n = textcount(s, search);
  // Computed in long long so that a very negative occ cannot overflow; an occ below 1 gives wanted
  // > n and so 0. Null or empty texts count 0 and end here too.
  long long wanted = (long long)n + 1 - occ;
  if (wanted <= 0 || wanted > n) return 0;
  return textat(search, s, int(wanted));
}

std::string textreplace(const char* s, const char* search, const char* repl) {
  if (!s) return "";
  if (!search || !*search) return s;
  size_t m = std::strlen(search), at = 0, from = 0;
  std::string out;
  // from follows at only after the append, so each round copies the text between two matches; a
  // null repl deletes the matches.
  for (long p; (p = nextmatch(s, search, m, at, false)) >= 0; from = at)
    out.append(s + from, size_t(p) - from).append(repl ? repl : "");
  return out.append(s + from);
}

std::string rtrim(std::string_view s, std::string_view drop) {
  size_t n = s.size();
  while (n && drop.find(s[n - 1]) != std::string_view::npos) n--;
  return std::string(s.substr(0, n));
}

std::string alltrim(std::string_view s, std::string_view drop) {
  size_t b = s.find_first_not_of(drop);
  return b == std::string_view::npos ? std::string() : rtrim(s.substr(b), drop);
}

std::string_view textsubview(std::string_view s, long start, long count) {
  long len = long(s.size());
  // With len 5, -1 becomes 5 and -5 becomes 1, while -6 becomes 6, which the check below turns
  // into an empty view.
  if (start < 0) start = len < -start ? len + 1 : len + 1 + start;
  if (start < 1) start = 1;
  if (count <= 0 || start > len) return {};
  return s.substr(size_t(start - 1), size_t(std::min(count, len - start + 1)));
}

std::string textsubstr(std::string_view s, long start, long count) {
  return std::string(textsubview(s, start, count));
}

std::string textcsubstr(const char* s, long start, long count) {
  if (!s) return "";
  long len = long(std::strlen(s));
  if (start < 1) start = 1;
  long n = count < 0 ? len - start + 1 : std::min(count, len - start + 1);
  if (n <= 0) return "";
  int last = int(start + n - 2);   // from 0
  // Taking 3 bytes from start 2 makes last 3; when a two-byte character begins there, n falls to
  // 2. A single byte taken can so become none.
  if (big5cutend(s, last) != last) n--;
  return std::string(s + start - 1, size_t(n));
}

std::string textcenter(std::string_view s, long width) {
  size_t a = s.find_first_not_of(' ');
  std::string_view t = a == std::string_view::npos ? std::string_view() : s.substr(a);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (width <= 0) return "";
  size_t w = size_t(width);
  if (t.size() >= w) {
    std::string c(t.substr(0, w));
    int last = int(w) - 1;
    if (big5cutend(c.c_str(), last) != last) c[size_t(last)] = ' ';
    return c;
  }
  std::string c(w, ' ');
  // An odd blank goes to the right: "abc" in width 6 gets 1 before and 2 after.
  c.replace((w - t.size()) / 2, t.size(), t);
  return c;
}

std::string reformtext(std::string_view s, long width, bool join, int indent, const REFORMPOLICY& policy) {
  std::string t;
  for (char c : s) {
    if (c == '\r') continue;
    if (join && !policy.engine && c == ' ' && (t.size() == 1 || (!t.empty() && t.back() == '\n'))) continue;
    if (c == '\n' && !join) c = ' ';
    // In a KESTRA join the line feed stays in t as a mark, so that the test above can drop the
    // blanks behind it; the erase after the loop removes the marks.
    if (c != '\n') t += c;
    else if (!policy.engine) t += c;   // kept until the blanks after it are gone
  }
  if (join && !policy.engine) t.erase(std::remove(t.begin(), t.end(), '\n'), t.end());
  if (s.empty()) return "";
  if (width < 1) width = 1;
  if (policy.engine) indent = 0;
  size_t waste = join ? 10 : 24, n = t.size(), pos = 0, shift = size_t(indent < 0 ? -long(indent) : indent);
  std::string out;
  for (bool first = true; pos < n; first = false) {
    size_t pad = (first && indent < 0) || (!first && indent > 0) ? shift : 0;
    size_t w = size_t(std::max(width - long(pad), 1L)), len = n - pos;
    if (len > w) {
      size_t cut = pos + w, q = cut;
      if (policy.engine)
        while (q > pos && separator(t[q])) q--;
      // Without the engine rule a separator at the cut leaves q there, so a word that ends exactly
      // at the width stays on this line. Otherwise q goes back to the start of the word, 24 bytes
      // at most.
      if (policy.engine || !separator(t[q]))
        for (int k = 0; q > pos && !separator(t[q - 1]) && k < 24; k++) q--;
      bool atword = q > pos && (q == cut || separator(t[q - 1]));
      // With join and w 20, a word starting 12 bytes in wastes 8 columns and is moved down; one
      // starting 11 bytes in would waste 9, so the line is cut at 20.
      len = atword && w - (q - pos) < waste - 1 ? q - pos : w;
    }
    int last = int(pos + len) - 1;
    // len stays at least 1 here, which keeps the outer loop moving; the 2 may exceed a width of 1.
    if (big5cutend(t.c_str(), last) != last) len = len > 1 ? len - 1 : 2;   // a lone character stays whole
    len = std::min(len, n - pos);
    size_t end = pos + len;
    while (end > pos && t[end - 1] == ' ') end--;
    out.append(pad, ' ').append(t, pos, end - pos);
    out += "\r\n";
    // pos passes the blanks trimmed from the output as well, and the loop below drops those that
    // would begin the next line.
    pos += len;
    while (pos < n && t[pos] == ' ') pos++;
  }
  return out;
}

int textlines(std::string_view s) {
  if (s.empty()) return 0;
  int n = int(std::count(s.begin(), s.end(), '\n'));
  return s.back() == '\n' ? n : n + 1;
}

std::vector<std::string> textsplitat(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t e = s.find(sep, at);
    // A separator at the end yields a last empty piece: "a,b," split at "," gives "a", "b" and "".
    out.emplace_back(s.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
    if (e == std::string_view::npos) return out;
    at = e + 1;
  }
}

std::vector<std::string> textsplitlines(std::string_view s, size_t width) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = s.size();
    lines.emplace_back(s.substr(at, std::min(end - at, width)));
    // Moves to the line's real end, so bytes beyond width are dropped, not carried into another
    // line.
    at = end;
    if (at < s.size() && s[at] == '\r') at++;
    if (at < s.size() && s[at] == '\n') at++;
  }
  return lines;
}

bool textiequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool textibegins(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && textiequal(s.substr(0, prefix.size()), prefix);
}

std::string textliteral(std::string_view v) {
  if (v.find('"') == std::string_view::npos) return "\"" + std::string(v) + "\"";
  if (v.find('\'') == std::string_view::npos) return "'" + std::string(v) + "'";
  std::string out;
  // Runs of double quotes alternate with runs free of them: a"b'c becomes "a"+'"'+"b'c".
  size_t p = 0;
  while (p < v.size()) {
    bool dq = v[p] == '"';
    size_t q = dq ? v.find_first_not_of('"', p) : v.find('"', p);
    if (q == std::string_view::npos) q = v.size();
    if (!out.empty()) out += "+";
    out += std::string(dq ? "'" : "\"") + std::string(v.substr(p, q - p)) + (dq ? "'" : "\"");
    p = q;
  }
  return out;
}
