// Field scrambler: the reversible in-place byte transformation of stored secret texts.
//
// Each byte is combined by exclusive-or with a byte of a 10-byte key table (used cyclically;
// a byte equal to its key byte passes unchanged, so no NUL appears) and rotated left by a
// count that starts at the text's length mod 8 and steps 0 to 7. Scrambled bytes are stored
// in table files, so the key must be the same for every copy of the program that shares them.
//
// The key table is a setting: the environment variable KSTKEY, ten bytes as 20 hexadecimal
// digits, overrides the default key FIELDKEYDEFAULT (4B 53 9E 27 C1 6D 3A F2 85 1C).
#pragma once

#include "langcore/fieldrule.h"

extern const unsigned char FIELDKEYDEFAULT[FIELDKEYLEN];

// Loads the key from KSTKEY or the default. Answers false when KSTKEY is set but is not 20
// hexadecimal digits; the default key is used then. The scrambler loads it on first use.
bool fieldkeyinit();
void fieldkeyset(const unsigned char key[FIELDKEYLEN]);   // sets the key directly
bool fieldkeyparse(const char* hex, unsigned char key[FIELDKEYLEN]);   // 20 hex digits

char* fieldencode(char* buf);   // a null, empty or all-blank text stays as it is
char* fielddecode(char* buf);
