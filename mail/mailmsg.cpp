// kstmail's message pieces.
#include "mail/mailmsg.h"

#include <algorithm>
#include <cstring>

namespace {

// Checks addresses and builds header values for a message. mailaddresses splits a list and passes
// each piece to plainaddress; mailphrase picks the form of a display name and leaves non-ASCII
// ones to mailheadertext, which cuts the text into pieces and encodes each with base64. The
// functions share no changing state.
const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters. A tail of one or two bytes is filled with zero bits and
// marked with "=": "M" gives "TQ==".
std::string base64(const std::string& s) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = unsigned((unsigned char)s[i]) << 16 | unsigned((unsigned char)s[i + 1]) << 8 | (unsigned char)s[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += B64[(v >> k) & 63];
  }
  if (i < s.size()) {
    unsigned v = unsigned((unsigned char)s[i]) << 16;
    if (i + 1 < s.size()) v |= unsigned((unsigned char)s[i + 1]) << 8;
    out += B64[(v >> 18) & 63];
    out += B64[(v >> 12) & 63];
    out += i + 1 < s.size() ? B64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool plainaddress(const std::string& a) {
  size_t at = a.find('@');
  if (a.empty() || at == 0 || at == std::string::npos || at + 1 >= a.size() || a.find('@', at + 1) != std::string::npos)
    return false;
  // Control characters are refused first, so strchr is never asked for a zero byte, which it would
  // find at the end of its list. Refusing "<" and ">" keeps the address whole inside the brackets
  // sendmail puts around it.
  for (unsigned char c : a)
    if (c <= ' ' || c >= 0x7F || std::strchr("\"<>()[]\\,;:", c)) return false;
  return true;
}

}  // namespace

bool mailoneline(const char* s) { return !s || !std::strpbrk(s, "\r\n"); }

// Adds to out without clearing it; on false the addresses before the bad one are already there.
// Only spaces are trimmed, so a tab makes the piece fail.
bool mailaddresses(const std::string& text, std::vector<std::string>& out) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of(",;", at);
    if (end == std::string::npos) end = text.size();
    std::string a = text.substr(at, end - at);
    size_t b = a.find_first_not_of(' '), e = a.find_last_not_of(' ');
    a = b == std::string::npos ? "" : a.substr(b, e - b + 1);
    if (!a.empty()) {
      if (!plainaddress(a)) return false;
      out.push_back(a);
    }
    at = end + 1;
  }
  return true;
}

std::string mailheadertext(const std::string& s) {
  // A text that already holds "=?" is encoded even when it is ASCII, since a mail reader could
  // take it for an encoded word.
  bool plain = s.find("=?") == std::string::npos;
  for (unsigned char c : s) plain = plain && c >= ' ' && c < 0x7F;
  if (plain) return s;
  std::string out;
  size_t at = 0;
  while (at < s.size()) {
    // Two ASCII letters followed by 20 three-byte characters are 62 bytes: byte 45 lies inside a
    // character, so n drops to 44 and the second word takes the other 18.
    size_t n = std::min<size_t>(45, s.size() - at);   // 45 bytes: 60 in base64, 72 with the frame
    while (at + n < s.size() && n > 0 && ((unsigned char)s[at + n] & 0xC0) == 0x80) n--;   // whole characters
    // Reached only when malformed text has nothing but continuation bytes here; without it at
    // would never advance.
    if (n == 0) n = std::min<size_t>(45, s.size() - at);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(s.substr(at, n)) + "?=";
    at += n;
  }
  return out;
}

std::string mailphrase(const std::string& s) {
  bool ascii = s.find("=?") == std::string::npos, specials = false;
  for (unsigned char c : s) {
    ascii = ascii && c >= ' ' && c < 0x7F;
    specials = specials || std::strchr("()<>[]:;@\\,.\"", c);
  }
  if (!ascii) return mailheadertext(s);
  if (!specials) return s;
  std::string out = "\"";
  for (char c : s) {
    // Inside a quoted string these two need a backslash, or the string would end early or lose a
    // character.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Uses its own English names, so the program's locale cannot change them. Time 0 gives "Thu, 01
// Jan 1970 00:00:00 +0000".
std::string maildate(std::time_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm {};
  gmtime_r(&t, &tm);
  auto two = [](int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); };
  return std::string(days[tm.tm_wday]) + ", " + two(tm.tm_mday) + " " + months[tm.tm_mon] + " " +
         std::to_string(tm.tm_year + 1900) + " " + two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec) +
         " +0000";
}
