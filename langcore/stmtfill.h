// The statement-template fill: a matched syntax row's call template with its placeholders
// replaced by what they stand for at the statement's line. A jump word ("endif", "enddo", "do",
// "case", "endcase", "endtry") becomes the line number a search of the program's lines finds,
// "label" nothing, any other placeholder the statement word at the place of its pattern word,
// and ".." the statement's remaining words as arguments. The runtimes' differences are in
// their SYNPOLICY.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "langcore/synmatch.h"

enum class FILLFAULT {
  UNBALANCED,   // a structure's closing or middle line not found (text: "IF/ENDIF" ...)
  NOREST,       // ".." in a row without its ".." word, or without room for its conditions
  NONAME,       // a placeholder that is no pattern word of the row (text: the placeholder)
};

struct FILLSOURCE {
  SYNLIST pattern;   // the matched row's words
  SYNLIST words;     // the statement's words
  uint32_t line = 0;    // the statement's line
  uint32_t lines = 0;   // the program's lines
  // Word k (0 or 1) of a line, "" past its end: what the jump searches read.
  void* p = nullptr;
  const char* (*head)(void* p, uint32_t line, uint32_t k) = nullptr;
  std::string_view text;   // the statement's line, trimmed and without its comment
  void* sink = nullptr;
  void (*fault)(void* sink, FILLFAULT f, const char* text) = nullptr;
};

// Fills tpl, the template with its argument bracket turned into "," and its closing bracket
// removed. False after a fault that leaves the statement unwritten (reported to the sink;
// an unbalanced structure is reported and filled all the same).
bool stmtfill(std::string& tpl, const FILLSOURCE& src, const SYNPOLICY& policy);

// The pieces of a filled template at its top-level commas (outside quotes and brackets, a
// Big5 character whole). Blanks do not split: a condition such as "X = 1" stays one piece.
std::vector<std::string> templateparts(std::string_view tpl);
