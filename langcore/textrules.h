// The text built-ins' rules shared by KESTRA and the script engine. A search or case change steps
// through a Big5 text by whole characters: a match never begins on a second byte, a second byte
// is never case-changed; positions and lengths still count bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "langcore/opwords.h"

// AT: 1-based position of occurrence occ of search in s, overlapping (the search resumes one
// character after each match's start); 0 when absent, occ < 1 or either text is empty.
int textat(const char* search, const char* s, int occ);
// RAT: with c the count without overlaps, occurrence c + 1 - occ from the left; 0 below 1.
int textrat(const char* search, const char* s, int occ);
// The "$" operator: whether search occurs in s as AT finds it (never for an empty search).
inline bool textin(const char* search, const char* s) { return textat(search, s, 1) > 0; }
// Occurrences without overlap (the search resumes behind each match); 0 for an empty search.
int textcount(const char* s, const char* search);
// STRREPL: every occurrence of search (as textcount finds them) replaced by repl, left to right,
// the inserted text never searched again; s itself when search is empty.
std::string textreplace(const char* s, const char* search, const char* repl);
// SUBSTR: start from 1 (0 counts as 1), a negative start counts from the end (-1 the last
// byte; further back than the text lies past its end); count clipped to the rest.
std::string textsubstr(std::string_view s, long start, long count);
// The same piece as a view of s.
std::string_view textsubview(std::string_view s, long start, long count);
// LTRIM, TRIM and ALLTRIM: the text without its leading, trailing or both blanks (views of s).
inline std::string_view textltrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') b++;
  return s.substr(b);
}
inline std::string_view textrtrim(std::string_view s) {
  size_t n = s.size();
  while (n && s[n - 1] == ' ') n--;
  return s.substr(0, n);
}
inline std::string_view textalltrim(std::string_view s) { return textrtrim(textltrim(s)); }
// RIGHT: the last n bytes; "" when n is below 1 or above the length.
inline std::string_view textright(std::string_view s, long n) {
  return n <= 0 || size_t(n) > s.size() ? std::string_view() : s.substr(s.size() - size_t(n));
}
// The joins + and - of two texts: - first drops the left text's trailing blanks. The bytes of
// the left text (of nl) that the join keeps.
inline size_t textjoinkeep(const char* l, size_t nl, bool minus) {
  if (minus)
    while (nl && l[nl - 1] == ' ') nl--;
  return nl;
}
// CSUBSTR: start below 1 counts as 1; count below 0 means the rest; one byte fewer when the
// last byte taken would be the first byte of a two-byte character.
std::string textcsubstr(const char* s, long start, long count);
// STRMID: trimmed at both ends and centred in width bytes (cut to width when longer); a cut
// through a two-byte character leaves a blank in place of its first byte.
std::string textcenter(std::string_view s, long width);
// REFORM: the text reflowed into lines of width bytes, each trimmed at its end and followed by
// CR LF (an empty text gives ""). CRs go; with join the line feeds go with nothing between the
// lines (KESTRA: and the blanks that follow a line feed or the text's first character) and a
// break may waste fewer than 9 columns, else every line feed is a blank and a break may waste
// fewer than 23. A line breaks at the start of the word the cut falls in (at most 24 bytes
// back), else at the cut; never inside a Big5 character. indent -n: n blanks before the first
// line, whose text is n shorter; +n: n blanks before every later line, whose text is n shorter.
// The engine's rule (engine set): no blanks removed, no indent, and the break search first
// steps back over the separators at the cut, so a word ending exactly at the width moves on.
struct REFORMPOLICY {
  bool engine = false;
};
std::string reformtext(std::string_view s, long width, bool join, int indent,
                       const REFORMPOLICY& policy = {});
// The text without the bytes of drop at its end (blanks by default).
std::string rtrim(std::string_view s, std::string_view drop = " ");
// The text without the bytes of drop at either end (blanks by default).
std::string alltrim(std::string_view s, std::string_view drop = " ");
// Lines of a text: the LF bytes, plus one when the text does not end with LF; 0 when empty.
int textlines(std::string_view s);
// The lines of a text (ending at CR, LF or CR LF; a line end at the text's end gives no further
// line), each cut to width bytes.
std::vector<std::string> textsplitlines(std::string_view s, size_t width);
// The pieces of a text between its sep bytes (an empty text: one empty piece).
std::vector<std::string> textsplitat(std::string_view s, char sep);
// A text as a literal of the expression language: in double quotes, in single quotes when it
// holds a double quote; a text holding both kinds is joined by "+" from pieces that each hold
// one kind, so that nothing in it ends the literal ("+" binds before the comparisons).
std::string textliteral(std::string_view s);
// Equal, or s beginning with prefix, without regard to the case of a-z.
bool textiequal(std::string_view a, std::string_view b);
bool textibegins(std::string_view s, std::string_view prefix);

// The comparisons = (begins with), # (does not) and == (equal) of a text field's width bytes,
// read up to their first NUL, with a literal of n bytes, by the operator's code (6, 7, 11):
// what comparing the field's value with the literal answers, without copying the field.
[[gnu::always_inline]] inline bool textfieldmatch(int code, const char* field, uint32_t width,
                                                  const char* lit, uint32_t n) {
  bool begins = n <= width;
  for (uint32_t i = 0; begins && i < n; i++) begins = field[i] == lit[i];   // short: no call
  if (code == OC_EQ) return begins;
  if (code == OC_NE) return !begins;
  return begins && (n == width || field[n] == 0);
}
