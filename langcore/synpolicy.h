// The syntax rules where the two runtimes differ on purpose: one record per runtime, passed to
// the tokenizer, the syntax matcher, the statement-template fill and the expression reducer.
// Plain values only (no pointers), so the records stay read-only data.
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
  // The statement-template fill:
  int jumpwidth;       // jump targets in decimal (0) or right-aligned to this width
  bool trycatch;       // "endt..." jumps to the ERROR or ENDTRY line of its TRY
  // A jump search that runs out of lines answers 0 and is reported, except a CASE's at depth 0
  // and a DO WHILE not found with no ENDDO open. Off: it answers the number of lines and is
  // reported when a structure is left open (a DO WHILE not found always).
  bool strictsearch;
  bool dobegins;       // the ENDDO search counts DO WHILE lines whose first word begins "do"
  bool prefixname;     // a placeholder is the first pattern word that begins with it (else equal)
  bool macroafter;     // a macro after a quote drops the quote and the byte after it (else it
                       // must stand between two equal quotes)
  bool saylist;        // "? A, B": the rest of an INTSAY row's line, commas kept, for ";" words
  bool quotedliteral;  // a quoted placeholder whose value holds that quote: a text literal
  bool conditions;     // FOR and WHILE among ".." words: the template's last two arguments
};

inline constexpr SYNPOLICY synkestra{.enginecomma = false, .opjoin = false, .firstrow = 3,
                                     .temp0 = '0', .temps = 16, .tempwrap = false,
                                     .keepsteps = false, .arrayreads = 0, .macromember = false,
                                     .widenames = false, .quietquote = false, .jumpwidth = 0,
                                     .trycatch = false, .strictsearch = false,
                                     .dobegins = false, .prefixname = false,
                                     .macroafter = false, .saylist = true,
                                     .quotedliteral = true, .conditions = true};
inline constexpr SYNPOLICY synengine{.enginecomma = true, .opjoin = true, .firstrow = 2,
                                     .temp0 = 'A', .temps = 26, .tempwrap = true,
                                     .keepsteps = true, .arrayreads = 2, .macromember = true,
                                     .widenames = true, .quietquote = true, .jumpwidth = 4,
                                     .trycatch = true, .strictsearch = true, .dobegins = true,
                                     .prefixname = true, .macroafter = true, .saylist = false,
                                     .quotedliteral = false, .conditions = false};
