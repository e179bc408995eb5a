// Rules of the application built-ins that KESTRA and the script engine share: DIVI's quotient,
// FIRSTDAY, the bounded byte reads and writes of PEEK and POKE and WCURSOR's flag.
#pragma once
#include <cstddef>
#include <cstdint>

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
