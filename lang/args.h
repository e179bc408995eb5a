// Typed access to the running built-in's arguments (the call frame of lang/keyword.h; its
// argtype gives an argument's letter, "U" past the count).
//
// Every getter answers for any argument number: past the call's count the argument is "U",
// which a getter with a default answers with the default. A getter never reads a value of
// another type as its own (a number is never read as a text, a text never as an ARRAY): a
// wrong type, or a missing argument without a default, is a bad argument. A getter that meets a
// bad argument reports it (message 121 "NAME()" while the error display switch is on), gives
// the row's empty result and answers false; the handler then stops.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "langcore/dates.h"

// Largest text a built-in makes (REPLICATE, SPACE, STUFF, STRTRAN ...): longer is message 80.
constexpr uint32_t BITEXTMAX = 65530;

// A number truncated toward zero to 32 bits; NaN and numbers beyond the 32-bit range give
// INT32_MIN, as the machine's own truncation does, never undefined behaviour.
int32_t numtoint(double x);

bool argstr(uint32_t i, const char*& out);                          // "C" only
bool argstr(uint32_t i, const char*& out, const char* dflt);        // "C", or dflt for "U"
bool argreal(uint32_t i, double& out);                              // "N" only
bool argreal(uint32_t i, double& out, double dflt);
bool argint(uint32_t i, int32_t& out);                              // "N" through numtoint
bool argint(uint32_t i, int32_t& out, int32_t dflt);
// A count or size: "N" truncated toward zero, kept within +-2^53 so that a huge one stays huge
// (for the limit checks) where argint would give INT32_MIN.
bool argsize(uint32_t i, int64_t& out);
bool argsize(uint32_t i, int64_t& out, int64_t dflt);
// A date: "D", or a text through datecopy (shorter than 8 is the blank date); with dflt set a
// missing argument is the blank date.
bool argdate(uint32_t i, DTYPE& out, bool dflt = false);
// An array argument: the ARRAY a variable (or a result slot) holds; null for any other value.
ARRAY* argarray(uint32_t i);
// The ARRAY behind an "A" value pointer (a variable's or a slot's); null when the letter has no
// list behind it.
ARRAY* arrayvalue(void* v);

// Reports a bad argument of the running call and gives the row's empty result.
void argbad();
// Message 80 with the running keyword's name and "()" (a size over its limit), then the row's
// empty result.
void argoverlimit();
// The row's empty result: "" for C, 0 for N, the blank date for D, "F" for L; no value else.
void emptyresult();
// Results of the common kinds.
void resulttext(const char* s);
void resultnum(double x);
void resultlog(bool b);
void resultdate(const DTYPE& d);
// The value of argument i, with its own type, as the result (an array is passed on as itself).
void resultarg(uint32_t i);
