// The syntax rules where the two runtimes differ on purpose: one record per runtime, passed to
// the tokenizer, the syntax matcher and the expression reducer. Plain values only (no pointers),
// so the records stay read-only data.
#pragma once
#include <cstdint>

struct SYNPOLICY {
  // Comma rule: a "," ends a word only when the word has begun and no blank stands before the
  // comma (else the comma begins the next word), and a TAB always ends one; inside a
  // double-quoted part a double quote followed by "," closes it, never opening an embedded
  // literal. Off: a "," or TAB ends the word unless a blank already did, and is dropped.
  bool enginecomma;
  // Blanks after an operator never end a word after a head word without "=": syntax rows take
  // one word per placeholder, so "IF N = 3" and "? A + B" keep their operand whole.
  bool opjoin;
  uint32_t firstrow;   // the first syntax row that is matched (the rows before it are headers)
  char temp0;          // the first temporary's character: "\0".. or "\A"..
  int temps;           // temporaries of one expression
};

inline constexpr SYNPOLICY synkestra{false, false, 3, '0', 16};
inline constexpr SYNPOLICY synengine{true, true, 2, 'A', 26};
