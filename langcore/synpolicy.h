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
  // The reducer:
  bool tempwrap;       // message 80 starts the temporaries again at the first (else it stops)
  bool keepsteps;      // an error keeps the steps written before it (else nothing is appended)
  int arrayreads;      // an array read writes its first this many subscripts, empty ones too
                       // (0: subscripts as call arguments)
  bool macromember;    // "&(X).M" reads as "&(X,"M")"
  bool widenames;      // a call's name takes in ".", two-byte characters and a leading "&"
  bool quietquote;     // a lone operand's open quote is reported only under errordisplay
};

inline constexpr SYNPOLICY synkestra{.enginecomma = false, .opjoin = false, .firstrow = 3,
                                     .temp0 = '0', .temps = 16, .tempwrap = false,
                                     .keepsteps = false, .arrayreads = 0, .macromember = false,
                                     .widenames = false, .quietquote = false};
inline constexpr SYNPOLICY synengine{.enginecomma = true, .opjoin = true, .firstrow = 2,
                                     .temp0 = 'A', .temps = 26, .tempwrap = true,
                                     .keepsteps = true, .arrayreads = 2, .macromember = true,
                                     .widenames = true, .quietquote = true};
