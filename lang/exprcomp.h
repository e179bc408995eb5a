// The expression compiler: source text to compiled steps, the operator-word translation, the
// array assignment rewrite and the quote-aware searches that the statement compiler shares.
//
// A compiled expression is one operand token on its own (no step), or steps each ended by BEL
// (7), their fields separated by ",":
//   \k,1,code,left,right     operator step (code 3, .NOT., has no left field)
//   \k,row.NAME,arg,...      call through keyword row `row` ("row." with the names switch off);
//                            "\k," alone when the name is no keyword (the ERROR row at run time)
//   \k,17.AREAD,name,index   array element
// A temporary \k is a backslash and the character "0" + k (k = 0 to 15: "0" to "9", ":", ";",
// "<", "=", ">", "?"); it names slot base + k of the running expression, and the last step's
// temporary holds the result. Operator codes are the operator character's place in OPCHARS
// plus 1: 1 .AND. ^, 2 .OR. |, 3 .NOT. !, 4 >, 5 <, 6 = (texts: left begins with right),
// 7 # not equal, 8 } >=, 9 { <=, 10 $ contained in, 11 ? exactly equal, 12 +, 13 -, 14 *, 15 /.
// Precedence classes (higher binds tighter): 0 .AND. .OR. (grouping from the left), 1 .NOT.,
// 2 comparisons, 3 + -, 4 * /.
//
// Operand tokens: quoted texts as they stand; numbers "|" + digits (fewer than 5 characters and
// no point) or "#" + the number; "-NAME" as "|-NAME" (the negated variable); anything else
// upper-cased (names, "ALIAS->FIELD", ".T.", "_SYSVAR", "&MACRO", temporaries).
//
// Scanners pass over quoted text and, outside quotes, over the second byte of a two-byte (Big5)
// character, so such a byte is never taken for an operator, bracket or backslash.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/ctype.h"
#include "langcore/exprreduce.h"
#include "langcore/opwords.h"

constexpr int EXPRTEMPS = 16;   // temporaries of one expression

struct EXPRCOMPSTATE {
  uint8_t names = 1;   // names switch: call steps carry the keyword's name
};

extern EXPRCOMPSTATE exprcomp;

void exprcompreset();   // tests: names switch on


// Appends the compiled expression of text (steps with their BEL ends, or the lone operand
// token) to out. false after a compile error, and then nothing is appended.
bool exprsteps(const char* text, CTYPE& out);
// Translates the operator words of text (in place), compiles it and splits the result into
// steps (an ARRAY of field ARRAYs; a lone operand: an ARRAY of one text). An empty text, a
// compile error or a stopped expression step counter leave steps untouched and answer false.
bool exprcompile(char* text, ARRAY& steps);
// Compiles the text of cell `cell` of row `row` and replaces the cell by its step list; null
// (the cell left alone) when nothing was compiled.
ARRAY* exprcompilecell(ARRAY& rows, uint32_t row, uint32_t cell);

// The compile-error path. Inside a module compile the module compiler's hook takes the error
// (its log); otherwise a WARNING box shows it and both step counters stop, so that nothing of
// the expression runs.
using COMPILEERRHOOK = void (*)(int num, const char* text);
COMPILEERRHOOK compileerrorhook(COMPILEERRHOOK hook);   // null: back to the WARNING box
void compileerror(int num, const char* text);

// Quote-aware searches (quoted text and second bytes passed over), positions from 0, -1 when
// none: the first of c1 or c2 at or after from; the last at or before from; the first sub at
// or after from.
int quotefind(const char* text, int from, char c1, char c2);
int quotefindlast(const char* text, int from, char c1, char c2);
int quotesearch(const char* text, const char* sub, int from);
