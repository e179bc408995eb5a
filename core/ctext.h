// Text operations, number texts (STR() rules) and the Big5 guards.
//
// Texts are NUL-terminated Big5 bytes: a byte of 0x80 or more starts a two-byte character.
// In-place operations work on the caller's buffer, which must have room for the result.
// numtostr, strzero and chrtext answer in a shared result area that the next call overwrites.
#pragma once
#include <cstdint>

#include "core/coreset.h"
#include "core/ctype.h"

// Tests and pieces
bool isblanktext(const char* s);
CTYPE spacetext(uint32_t n);
CTYPE ctypesubstr(const char* s, int start, int count);   // start from 1
const char* afterdot(const char* s);
const char* nextword(const char* s);
const char* chrtext(char c);
int strcount(const char* s, const char* search);

// In-place changes
char* strins(char* buf, int pos, const char* text);
char* strdel(char* buf, int pos, int count);
char* strrepl(char* buf, int pos, int count, const char* text);
char* strreplall(char* buf, const char* search, const char* repl);
char* strtrim(char* buf);
char* strrtrim(char* buf);
int strpad(char* buf, int n);

// New values
CTYPE strreplace(const char* s, const char* search, const char* repl);
CTYPE strreplicate(const char* s, int n);
CTYPE strcenter(char* buf, int width);

// Numbers
const char* numtostr(double x, int width, int decimals, const CORESET& set = coreset);
const char* strzero(double x, int width, int decimals, const CORESET& set = coreset);
double roundnum(double x, int decimals);
double prefixnum(const char* s, int n);
double strtodn(const char* s, int n);
int digitsread(const char* s, int* out);
int smallnumtext(int v, char* out);
void numrefit(char* dst, int dwidth, int ddec, const char* src, int swidth, int sdec);

// Big5 and words
int big5cutend(const char* s, int i);
const char* wordscan(const char* p, int mode, const char* start);

// Other copies
int copyuntil(char* dst, const char* src, int n, char stop);
int memindex(const char* bytes, int n, char c);
void padcopy(char* dst, const char* src, int width);
void namecopyup(char* dst, const char* src, int n);
bool allblankzero(const char* s, int n);
int lflinecount(const char* s);
uint32_t blockref(const char* ref10);
void blockreftext(uint32_t block, char* ref10);
