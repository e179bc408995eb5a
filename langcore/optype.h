// The operator type rules of both runtimes: which operand types an operator code takes, what it
// gives, and the message when the types do not fit. Codes are the operator's place in
// "^|!><=#}{$?+-*/" plus 1; types are the value letters (C text, D date, N number, L logical,
// P a host object handle of the script engine).
//   1 .AND. 2 .OR.   two logicals, else message 86
//   3 .NOT.          one logical (given as the left type), else 86
//   4 to 11          equal types, or a date on the left, or a text on the right, else 87; the
//                    left type chooses: texts and dates compare as texts, numbers by value,
//                    logicals only by =, # and == (else 87), two handles by identity
//   12 + 13 -        a date and days give a date, a date minus a date the days between (another
//                    date mixture 89); else equal types (90): numbers add, texts join, any
//                    other type gives no value
//   14 * 15 /        two numbers, else 92
#pragma once
#include <cstdint>

#include "langcore/opwords.h"

enum OPKIND : uint8_t {
  OPFAULT,      // the types do not fit: message msg
  OPLOGIC,      // .AND. or .OR. of two logicals
  OPNOT,
  OPTEXTCMP,    // texts or dates compared as texts
  OPNUMCMP,
  OPLOGCMP,
  OPHANDLECMP,
  OPNUMARITH,   // + - * / of two numbers
  OPJOIN,       // + - of two texts
  OPDATEDAYS,   // a date plus or minus days
  OPDATEDIFF,   // a date minus a date
  OPNOVALUE,    // + - of two equal types that have no arithmetic
};

struct OPRULE {
  OPKIND kind;
  int msg;         // with OPFAULT
  bool leftonly;   // with OPFAULT: the left operand alone is at fault
};

OPRULE oprule(int code, char lt, char rt);

// An arithmetic operator (codes 12 to 15) over two numbers; x / 0 is 0.
inline double numarith(int code, double a, double b) {
  return code == OC_ADD ? a + b : code == OC_SUB ? a - b : code == OC_MUL ? a * b : b == 0 ? 0 : a / b;
}

// .AND. or .OR. of two logicals, or one of the comparisons they take (=, # and ==).
inline bool logicop(int code, bool a, bool b) {
  return code == OC_AND ? a && b : code == OC_OR ? a || b : (a == b) == (code != OC_NE);
}

// A comparison (codes 4 to 11) of two numbers: $ never holds, == as =.
inline bool numcompare(int code, double a, double b) {
  switch (code) {
    case OC_GT: return a > b;
    case OC_LT: return a < b;
    case OC_NE: return a != b;
    case OC_GE: return a >= b;
    case OC_LE: return a <= b;
    case OC_IN: return false;
    default: return a == b;
  }
}
