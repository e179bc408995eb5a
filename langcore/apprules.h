// Rules of the application built-ins that KESTRA and the script engine share: DIVI's quotient,
// FIRSTDAY, the bounded byte reads and writes of PEEK and POKE, WCURSOR's flag and MEMOSUM's
// lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "langcore/dates.h"

// The quotient; 0 when the divisor is exactly 0.
double numdivi(double a, double b);

// The first day of the date's month: its year and month followed by "01", checked as a date;
// a blank, short or invalid date gives the blank date.
DTYPE datefirstday(const char* text);

// One byte of an area of size bytes at offset at: true with the byte as a signed number
// (-128 to 127) when at lies inside the area; false (out 0) otherwise.
bool areapeek(const unsigned char* area, size_t size, int64_t at, int* out);
// Stores the value's low byte at offset at: false, and nothing written, when at lies outside.
bool areapoke(unsigned char* area, size_t size, int64_t at, int64_t value);

// WCURSOR's flag as both runtimes pass it on: the whole number's low byte. 0 asks for the wait
// cursor, any other value puts the previous cursor back.
uint8_t wcursorflag(double x);

// MEMOSUM: the lines of a text variable (split at 512 characters) with amount added to the key's
// line. Layout 1 keeps lines of the key followed by the amount under the picture, any other
// layout the amount, a blank and the key. The key's line is the first whose start (layout 1) or
// whose place behind the amount's width and the blank (other layouts) holds the key followed by
// nothing that could be more of a key: in layout 1 nothing but an amount (digits, ",", ".",
// a sign, blanks around them), so that a line written by hand or under another picture is found
// and the key APP never takes the line of APPLE; in the other layouts nothing but blanks. Its
// amount (the text behind the key, or the first width characters) without "," is added. Without
// such a line the key's line is added, in place of a blank last line. format gives an amount
// under the picture; the lines come back joined, each followed by CR LF.
std::string memosumtext(const std::string& text, const std::string& key, double amount, const std::string& picture,
                        int layout, const std::function<std::string(double)>& format);
