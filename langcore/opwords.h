// The operator words of an expression text and the array assignment rewrite, which both
// runtimes' compilers run before they reduce a text; the byte mask their scanners share.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// The operator characters; an operator's code is its place here plus 1.
constexpr char OPCHARS[] = "^|!><=#}{$?+-*/";
inline int opcharcode(char c) {   // 0: not an operator character
  const char* p = c ? std::strchr(OPCHARS, c) : nullptr;
  return p ? int(p - OPCHARS) + 1 : 0;
}
inline bool isopchar(char c) { return opcharcode(c) != 0; }
// The codes by name: .AND. .OR. .NOT. > < = # >= <= $ == + - * /
enum OPCODE : int {
  OC_AND = 1, OC_OR, OC_NOT, OC_GT, OC_LT, OC_EQ, OC_NE, OC_GE, OC_LE, OC_IN, OC_EXACT,
  OC_ADD, OC_SUB, OC_MUL, OC_DIV,
};
static_assert(OPCHARS[OC_NOT - 1] == '!' && OPCHARS[OC_EXACT - 1] == '?' && OPCHARS[OC_DIV - 1] == '/');

// What a byte of an expression text is to the scanners.
enum : uint8_t {
  EXPRPLAIN = 0,    // outside quotes
  EXPRQUOTED = 1,   // a quote character or text between quotes
  EXPRTRAIL = 2,    // second byte of a two-byte (Big5) character outside quotes
};

// The role of each byte of s.
std::vector<uint8_t> exprmask(std::string_view s);

// Translates the operator words outside quotes, in place: .AND. ^, .OR. |, .NOT. ! (any case),
// != and <> #, == ?, >= }, <= {; the quote state ends at each line feed. A text that begins
// "ASSI" then gets the array assignment rewrite.
void opwords(char* text);
// "ASSIGN(NAME[i],value)" to "ASET(NAME,i,value)" in place, sep being "(" (or "," for a
// statement template); only when sep lies within the first 7 characters, a "[" follows it and
// the name between them holds no comma and no operator character.
void asetrewrite(char* text, char sep);
