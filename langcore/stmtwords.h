// The statement tokenizer: one line of the command language into its words.
//
// The line is trimmed; words end at blanks, TABs and commas that lie outside quotes and at
// bracket depth 0, except where a blank stands by an operator (the operator and its operands
// stay one word) or before a minus between operands. A Big5 character is taken whole, so its
// second byte is never an operator, quote or bracket.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "langcore/synpolicy.h"

// The words of line into words (emptied first); true when a quote is left open.
bool stmtwords(std::string_view line, std::vector<std::string>& words, const SYNPOLICY& policy);
