// The field scrambler's byte rule with the key passed in (KESTRA passes its key table, the
// script engine the key a call gives): each byte is combined by exclusive-or with the key byte
// at its place (cyclically; a byte equal to its key byte passes unchanged, so no NUL appears)
// and rotated left by a count that starts at the text's length mod 8 and steps 0 to 7.
#pragma once

constexpr int FIELDKEYLEN = 10;

// In place; a null, empty or all-blank text stays as it is. Answers buf.
char* fieldscramble(char* buf, const unsigned char key[FIELDKEYLEN], bool encode);
