// Text operations, number texts (STR() rules) and the Big5 guards.
//
// Texts are NUL-terminated Big5 bytes: a byte of 0x80 or more starts a two-byte character.
// In-place operations work on the caller's buffer, which must have room for the result.
// numtostr, strzero and chrtext answer in a per-thread result area that the next call on the
// same thread overwrites; numtostr's text is at most 55 bytes, so it fits a 56-byte buffer.
// Numbers are read and written without the C locale.
#pragma once
#include <cstdint>

#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "core/ctype.h"
#include "langcore/numtext.h"

// Tests and pieces
bool isblanktext(const char* s);                          // null, empty or only 0x20
CTYPE spacetext(uint32_t n);
CTYPE ctypesubstr(const char* s, int start, int count);   // start from 1 (below 1 counts as 1)
const char* afterdot(const char* s);
const char* nextword(const char* s);                      // null when no word follows
const char* chrtext(char c);
int strcount(const char* s, const char* search);   // without overlap, by whole characters (textcount)

// In-place changes; the null-buffer answers are a writable empty text
char* strins(char* buf, int pos, const char* text);       // pos from 0
char* strdel(char* buf, int pos, int count);
char* strrepl(char* buf, int pos, int count, const char* text);
char* strreplall(char* buf, const char* search, const char* repl);
char* strtrim(char* buf);                                 // the first non-blank byte
char* strrtrim(char* buf);
int strpad(char* buf, int n);

// New values
CTYPE strreplace(const char* s, const char* search, const char* repl);   // textreplace
CTYPE strreplicate(const char* s, int n);
CTYPE strcenter(char* buf, int width);

// Numbers: STR() texts in a per-thread area (message 80 reported)
const char* numtostr(double x, int width, int decimals, const CORESET& set = coreset);
const char* strzero(double x, int width, int decimals, const CORESET& set = coreset);

// Other copies
int memindex(const char* bytes, int n, char c);
int lflinecount(const char* s);
// The 10-byte memo block reference: leading blanks, then digits up to the first other byte
// (blank or 0 for none); written right-aligned, 10 blanks for block 0.
uint32_t blockref(const char* ref10);
void blockreftext(uint32_t block, char* ref10);
