// Big5 <-> UTF-8 at the platform edge (iconv, code page CP950). Stored data is never converted.
#pragma once
#include <langinfo.h>
#include <locale.h>

#include <cstddef>
#include <string>
#include <string_view>

std::string big5toutf8(std::string_view big5);   // undecodable bytes become U+FFFD
std::string utf8tobig5(std::string_view utf8);   // unmappable characters become "?"

// Big5 to the encoding of the user's locale (UTF-8 for a locale of plain ASCII); what does not
// convert becomes "?". big5toerr writes a text so to the standard error stream.
std::string big5tolocal(std::string_view big5);
void big5toerr(const char* big5);
// Big5 to the code set named (an iconv name; transliterated where it can), what does not
// convert "?"; when iconv has no converter for it, ASCII bytes stay and the rest is "?".
std::string big5tocodeset(std::string_view big5, const std::string& codeset);

// The encoding of the user's locale (LC_CTYPE of the environment) for iconv; a locale of plain
// ASCII (C, POSIX) gets UTF-8, which a terminal shows.
inline std::string localcodeset() {
  std::string codeset = "UTF-8";
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
    std::string named = nl_langinfo_l(CODESET, loc);
    if (!named.empty() && named != "ANSI_X3.4-1968" && named != "ASCII") codeset = named;
    freelocale(loc);
  }
  return codeset;
}

// As big5toutf8, answering false when some byte could not be decoded (out still holds the
// text with U+FFFD in its place).
bool big5decode(std::string_view big5, std::string& out);

// Bytes of the character at s[i]: 2 for a lead byte (0x81-0xFE) followed by a trail byte
// (0x40-0x7E, 0xA1-0xFE), else 1. A trail byte may be "\" or a letter, so names are split
// and compared a character at a time.
inline size_t big5charlen(std::string_view s, size_t i) {
  auto lead = (unsigned char)s[i];
  if (lead < 0x81 || lead > 0xFE || i + 1 >= s.size()) return 1;
  auto trail = (unsigned char)s[i + 1];
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE) ? 2 : 1;
}
