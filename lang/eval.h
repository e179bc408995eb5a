// The expression evaluator: exprun runs compiled steps (lang/exprcomp.h) over the typed slots,
// and the typed entry points wrap it for callers that want a logical, a text, a number, a type
// or a width.
//
// exprun's result is a position (lang/memvar.h): a memory variable above 0, a slot below 0, 0
// for no value. Temporary k of the running expression is slot slotbase + k, slotbase being the
// next free slot when the expression began. Modes: "A" a step list (an ARRAY of steps, or an
// ARRAY whose first item is a text: a lone operand token); "&" source text, compiled and run on
// the spot; any other mode: one operand token.
//
// Operators (L left, R right operand):
//   .AND. .OR. .NOT.       logicals only (else 86)
//   > < = # >= <= $ ==     types equal, or L a date, or R a text (else 87); L's type chooses:
//                          texts and dates byte by byte (= : L begins with R; >= and <= over
//                          R's length; $ : L occurs in R by whole characters, never an empty L;
//                          == : whole texts equal), numbers ($ false), logicals (= == # only).
//                          A member the other operand lacks is taken from its own value: a
//                          text's leading number, a text's first character (T or Y true), a
//                          number's shortest text.
//   + -                    dates and numbers (date +- days, date - date = days; else 89);
//                          numbers; texts (- drops L's trailing blanks first); other equal
//                          types give no value ("U"); different types 90
//   * /                    numbers only (else 92); x / 0 is 0
// A type error is reported while the error display switch is on and ends the expression
// without a value.
//
// The typed entry points give the next free slot back: the value they point at must be copied
// before the next evaluation.
#pragma once
#include <cstdint>
#include <cstring>

#include "langcore/textrules.h"

#include "core/array.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "langcore/optype.h"
#include "langcore/opwords.h"

constexpr int EVALDEPTH = 400;   // nested runs (macros, functions that evaluate) at most

struct EVALSTATE {
  int32_t slotbase = 0;   // next-free slot when the running expression began; temporary k is
                          // slot slotbase + k
  int depth = 0;          // runs in progress
};

extern EVALSTATE evalstate;

// One run of a step list: its temporaries begin at the next free slot.
struct EXPRFRAME {
  int32_t savedbase = 0, savedstep = 0;
  int32_t last = 0;   // the slot of the last step run: the result
};

// Opens a run; false (message 111 "STACK") when runs nest too deep.
inline bool exprenter(EXPRFRAME& f) {
  if (evalstate.depth >= EVALDEPTH) {
    errorreport(MSG_INTERNAL, "STACK");
    return false;
  }
  evalstate.depth++;
  f.savedbase = evalstate.slotbase;
  f.savedstep = lang.exprstep;
  f.last = evalstate.slotbase = memvar.slots.nextfree;
  return true;
}

// Closes it: the slots above the result go back; the result's position, 0 when !ok.
inline int32_t exprleave(const EXPRFRAME& f, bool ok) {
  evalstate.slotbase = f.savedbase;
  memvar.slots.nextfree = f.last + 1;
  lang.exprstep = f.savedstep;
  evalstate.depth--;
  return ok ? -f.last : 0;
}

// Runs a compiled step list (mode "A"): the position of its result, 0 when none.
int32_t exprun(ARRAY& code, char mode);
// Runs source text (mode "&") or one operand token (other modes): the result's position.
int32_t exprun(const char* code, char mode);
// One operator step of a running step list, its value into slot: false when the expression
// ends there (a name that is nothing, a type error).
bool exprop(ARRAY& step, int32_t slot);

// One operand of an operator: only the member of its type is filled.
struct OPERAND {
  char type = 'U';
  const char* text = "";    // C and D values
  bool log = false;         // L
  double num = 0;           // N
  const char* token = "";   // as written in the step, for messages
};

// The operator code over fetched operands (r unused for .NOT.), its value into slot: false
// after a type error, the slot of a two-operand step then holding no value.
bool exprapply(int code, const OPERAND& l, const OPERAND& r, int32_t slot);

// "T" or "F". No value: lasterror 147 (error display on) and "F"; a value of another type:
// message 86 "RETURN" and "F".
char evallogical(ARRAY& code, char mode = 'A');
char evallogical(const char* code, char mode);
// evallogical's answer for a run's result position; the next free slot goes back to entry.
char logicalresult(int32_t pos, int32_t entry);
// Texts l and r joined into slot (the operators + and -); minus drops l's trailing blanks first.
void storejoin(const char* l, const char* r, bool minus, int32_t slot);
// True for an empty list, else the list evaluates to "T".
bool evalcond(ARRAY& list);
// The text of a text or date value (a value of another type: message 88 "RETURN" and "").
// Mode "C": a code that begins with a quote is the literal itself, unevaluated. No value:
// lasterror 147 (error display on) and, in modes "C" and "&", the code itself, else "".
const char* evaltext(ARRAY& code, char mode = 'A');
const char* evaltext(const char* code, char mode);
// A number value, or the leading number of another value's text; 0 (and lasterror 147 while
// the error display switch is on) for no value.
double evalnumber(ARRAY& code, char mode = 'A');
double evalnumber(const char* code, char mode);
// evalnumber's result in one static cell.
const double* evalnumref(ARRAY& code, char mode = 'A');
const double* evalnumref(const char* code, char mode);
// Evaluated with the error display switch off and both step counters put back: the value and
// its type letter (type may be null); no value: the code itself ("C"), or "" when dflt is set.
const void* evalquiet(const char* code, char mode, bool dflt, char* type = nullptr);
const void* evalquiet(ARRAY& code, char mode, bool dflt, char* type = nullptr);
// Display width, evaluated with the error display switch off: 10 for a number (flag 1), else
// the length of the value's text (flag 0).
int evaltypelen(ARRAY& code, char mode, int* flag);
int evaltypelen(const char* code, char mode, int* flag);
// Type letter of the source text's value ("U" for none), evaluated with the error display
// switch off.
char exprtype(const char* text);
// The same for a compiled step list.
char exprtype(ARRAY& code);
// Runs the arguments of a call text ("NAME(a,b,...)") through VOID, with the error display
// switch off; copies argument 1 into out1 and argument 2 into out2 where they are texts.
void evalvoid(const char* calltext, CTYPE& out1, CTYPE& out2);

// A comparison operator (codes 4 to 11) over two texts (the right one as the left one's type
// reads it) or two numbers.
inline bool textcompare(int code, const char* a, const char* b) {
  size_t nb = std::strlen(b);
  switch (code) {
    case OC_GT: return std::strcmp(a, b) > 0;
    case OC_LT: return std::strcmp(a, b) < 0;
    case OC_EQ: return std::strncmp(a, b, nb) == 0;
    case OC_NE: return std::strncmp(a, b, nb) != 0;
    case OC_GE: return std::strncmp(a, b, nb) >= 0;
    case OC_LE: return std::strncmp(a, b, nb) <= 0;
    case OC_IN: return textin(a, b);
    default: return std::strcmp(a, b) == 0;
  }
}

// Position of temporary c of the running expression, 0 when it names no slot.
int32_t temppos(char c);

// Operand tokens, read alike by the evaluator and the dispatcher.
// "|" whole number after the bar: optional sign and decimal digits.
double readwhole(const char* s);
// "#" real number after the hash: optional "+", then read without the C locale.
double readreal(const char* s);
// The text of a quoted token: its closing quote cut off in place once (the opening quote
// becomes a backquote, so the step finds its text already cut when it runs again; a backquote
// text may end in a backquote, or a Big5 second byte 0x60, that belongs to it).
char* quotedtext(char* tok);
