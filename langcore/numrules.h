// The number built-ins' rules shared by KESTRA and the script engine: whole parts with the
// 1e-10 nudge, remainders, rounding away from or toward zero, and the order of two values.
#pragma once
#include <cstdint>

double tenpower(int n);
double numint(double x);      // toward zero; a value a hair below a whole number lands on it
double numinta(double x);     // away from zero
// sign of a; 0 for a zero divisor and for the one quotient that does not fit 32 bits
inline int32_t nummod(int32_t a, int32_t b) { return b == 0 || (a == INT32_MIN && b == -1) ? 0 : a % b; }
// Rounded away from zero (up true) or toward it at d decimals, with the nudge; a scale that
// overflows keeps x (d > 0) or gives 0.
double numroundaway(double x, int d, bool up);
// -1, 0 or 1 as a compares with b, both of type letter t: N numbers, C texts byte by byte,
// D dates (YYYYMMDD, by day number; blank is day 0).
int valorder(char t, const void* a, const void* b);
