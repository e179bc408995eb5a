// A call of an outside library's export under a declaration text, shared by KESTRA's user
// libraries and the script engine's CALL: position 1 the calling convention ("2" with
// arguments calls nothing; every convention is the machine's C convention), position 2 the
// result ("*" a text pointer, "C" 8 bits, "I" 16 bits, anything else 32 bits), then one letter
// per argument, at most 20 ("*" a pointer, "C", "I" and "L" numbers cut to 8, 16 and 32 bits).
// A fault inside the called function is caught on the calling thread. A text argument goes in a
// buffer of its own with room for the longest text the caller allows and a guard behind it;
// a callee that writes into the guard has its result discarded.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr int DLLARGSMAX = 20;

struct DLLVALUE {
  const void* ptr = nullptr;   // what a "*" letter passes
  bool text = false;           // ptr names a text of the caller's: passed in a guarded copy
  int32_t word = 0;            // what a number letter passes, before its cut
};

// How argument letters other than "*", "C" and "I" are taken: any, as 32 bits (KESTRA), or
// only "L" (the engine, which refuses the rest).
enum class DLLLETTERS { any, strict };

struct DLLRESULT {
  bool refused = false;   // a letter the policy does not take: nothing was called
  bool faulted = false;   // the function, or reading its text, faulted: the result is 0 or ""
  bool overran = false;   // the function wrote past a text argument's room: the result is 0 or ""
  std::string text;             // a "*" result, copied (a null pointer gives "")
  int32_t number = 0;           // any other result, cut to the declared width, signed
};

// values[0 .. count-1] are the call's values in order; letters past count pass 0 or null. A "*"
// argument's text is copied into a buffer of textroom bytes (at least its own length) and a
// terminating NUL, followed by the guard.
DLLRESULT dllinvoke(void* address, std::string_view decl, const DLLVALUE* values, int count,
                    DLLLETTERS letters, size_t textroom);
// A number as a 32-bit word: out-of-range values (and NaN) give INT32_MIN.
int32_t dllword(double x);
