// Number texts: STR()'s digits, rounding, widths and stars, and the readers of numbers in texts.
//
// Pure rules shared by KESTRA and the script engine: settings come in as a CORESET, texts go into
// the caller's buffer, and a failure is answered as a message number for the caller to report.
// Numbers are read and written without the C locale.
#pragma once
#include <cstddef>

#include "langcore/coreset.h"

constexpr int NUMTEXTMAX = 55;        // longest STR() text
constexpr int NUMDECMAX = 30;         // decimals above this count as this many
constexpr int STRWIDTHMAX = 34;       // widest STR() text

// The STR() text of x in width places with decimals places after the point, into out
// (NUMTEXTMAX + 1 bytes). Width 0 takes DECIMAL's decimals and drops trailing zero decimals.
// The digits are the shortest that read back as x, rounded half away from zero; a negative
// number keeps its sign when it rounds to zero. A text longer than width becomes stars with the
// point kept. Answers 0, or MSG_OVERLIMIT when width is above STRWIDTHMAX (out is empty then).
int numtextinto(char* out, double x, int width, int decimals, const CORESET& set);
// numtextinto with the leading blanks made "0".
int strzerointo(char* out, double x, int width, int decimals, const CORESET& set);

double roundnum(double x, int decimals);
double prefixnum(const char* s, int n);   // a float when the n bytes hold "." or n > 4, else an integer
double strtodn(const char* s, int n);     // the number in the first n bytes (0 when none)
// VAL()'s reader: white space skipped, then the number in at most max bytes.
double numread(const char* s, size_t max);
int digitsread(const char* s, int* out);
// The first count (1..40) significant decimal digits of |x| (finite), rounded to nearest, into
// digits (count bytes, no NUL); answers the decimal exponent of the first digit.
constexpr int DECDIGITSMAX = 40;
int decdigits(double x, int count, char* digits);
// The shortest significant decimal digits that read back as |x| (finite), trailing zeros
// dropped (at least one digit), into digits (*count bytes, no NUL); answers the decimal
// exponent of the first digit.
constexpr int SHORTDIGITSMAX = 17;
int shortdigits(double x, char* digits, int* count);
int smallnumtext(int v, char* out);
void numrefit(char* dst, int dwidth, int ddec, const char* src, int swidth, int sdec);
bool allblankzero(const char* s, int n);
