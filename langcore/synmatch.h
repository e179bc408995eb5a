// The command syntax matcher: which syntax row a statement's words match.
//
// A row is a list of pattern words ending in the call word (":NAME(arguments)"). Upper-case
// pattern words are literals: a statement word matches over its own length, at least 4 letters,
// without regard to case. Lower-case words are placeholders and match any word; a word that
// begins with "." or ends with ";" takes the rest of the statement. The rows are searched from
// the policy's first row; once the first word has matched, a row of another command ends the
// search. A statement whose first word holds "(" is a call, never a syntax statement.
#pragma once
#include <cstdint>

#include "langcore/synpolicy.h"

// A list of texts in the caller's own store.
struct SYNLIST {
  const void* p = nullptr;
  uint32_t count = 0;
  const char* (*at)(const void* p, uint32_t i) = nullptr;   // text i < count, never null
};
// The syntax rows in the caller's own store.
struct SYNROWS {
  const void* p = nullptr;
  uint32_t count = 0;
  bool (*row)(const void* p, uint32_t r, SYNLIST& words) = nullptr;   // false: no word list
};

// The row the words match, 0 for none.
uint32_t synmatch(const SYNLIST& words, const SYNROWS& rows, const SYNPOLICY& policy);
// A statement word against a literal pattern word: equal without regard to case over the
// word's length, at least 4 characters (past its end a text counts as NUL).
bool synagrees(const char* pattern, const char* word);
