// Amounts in words: CHINNUM writes a whole number in Chinese numerals (the 15 characters of
// message 62 for the codes "0" to ">": digits, ten, hundred, thousand, ten thousand, hundred
// million), SAYTOTAL an amount in English words with its cents.
#include "langcore/msgno.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/errors.h"
#include "langcore/amounts.h"

void bichinnum() {
  double x;
  if (argreal(1, x)) resulttext(chinnumtext(x, msgtext(MSG_CHINDIGITS)).c_str());
}

void bisaytotal() {
  double a;
  if (argreal(1, a)) resulttext(saytotaltext(a).c_str());
}
