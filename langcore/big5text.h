// Big5 texts cut and scanned by whole characters: a byte of 0x80 or more with a byte after it
// starts a two-byte character, whose second byte is never cut off, upper-cased or read alone.
// Pure rules shared by KESTRA and the script engine.
#pragma once

#include "langcore/big5cut.h"

#include <string>
#include <string_view>

int big5cutend(const char* s, int i);                     // i from 0
// mode 1 or 2 forward, -1 (or 255) back; back answers start - 1 when no word lies before p
const char* wordscan(const char* p, int mode, const char* start);
void big5case(char* s, bool up);                          // a-z or A-Z in place, whole characters
// A name upper-cased: a-z by whole characters, a Big5 second byte kept as it stands
std::string big5upper(std::string_view s);

// Copies that stop before a character that does not fit whole
int copyuntil(char* dst, const char* src, int n, char stop);
void padcopy(char* dst, const char* src, int width);
void namecopyup(char* dst, const char* src, int n);       // writes at most n + 1 bytes
