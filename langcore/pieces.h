// Texts cut into pieces at a separator byte, outside quotes ("'" or '"') when asked: the
// shared rule of the list splitters of KESTRA and the script engine.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Advances the quote state over c: opens when none is open, closes on the same kind.
void quotestep(char& q, char c);
// Byte offsets of the separators in s: outside quotes unless quotes is false; a TAB is
// never inside quotes.
std::vector<size_t> separators(std::string_view s, char sep, bool quotes);
// The pieces between separators; nothing after the last separator gives no piece.
std::vector<std::string_view> pieces(std::string_view s, char sep, bool quotes);
// Piece n (from 0) of s, quotes respected; "" when there are fewer.
std::string piecetext(std::string_view s, int n, char sep);

// Lines end at CR, LF or CR LF (LF CR is two); a final break starts no empty line.
// Line n (from 1) of text into out, with each TAB expanded to tabsize blanks (kept when
// tabsize < 0) and cut to width bytes; false past the last line.
bool textline(std::string_view text, int n, int width, int tabsize, std::string& out);
// The number of lines: the line feeds, plus one when the text does not end with one.
int linecount(std::string_view text);
