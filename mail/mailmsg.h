// kstmail's message pieces: addresses, header texts as encoded words, the date header.
#pragma once
#include <ctime>
#include <string>
#include <vector>

// Plain addresses (local@domain, printable ASCII without blanks, quotes or brackets) separated
// by "," or ";" into out; false when one is not a plain address. Empty pieces are skipped.
bool mailaddresses(const std::string& text, std::vector<std::string>& out);
// A header text (UTF-8): as it is when it is printable ASCII, else RFC 2047 encoded words
// ("=?UTF-8?B?...?=", each at most 75 characters, never splitting a character), separated by
// CR LF and a blank.
std::string mailheadertext(const std::string& utf8);
// A display name (UTF-8) for a From: header: as it is when it is printable ASCII without
// specials, a quoted string when it is ASCII with specials ("<", ">", ",", quotes ...), else
// encoded words as mailheadertext.
std::string mailphrase(const std::string& utf8);
// The date header's value (RFC 5322, in UTC, no locale).
std::string maildate(std::time_t t);
// True when the text holds no CR or LF.
bool mailoneline(const char* s);
