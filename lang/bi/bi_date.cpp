// Date and time built-ins: today and the time, dates to and from texts in the DATE_TYPE
// layouts, and the parts and names of a date. Day names are the pieces of message 60, month
// names those of message 61, separated by ",".
#include <cstring>

#include "langcore/dates.h"
#include "core/datetext.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/textlist.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/errors.h"

namespace {

void todate(int mode) {
  const char* s;
  if (argstr(1, s)) resultdate(texttodate(s, mode));
}

void totext(int mode) {
  DTYPE d;
  if (!argdate(1, d)) return;
  CTYPE t = datetotext(d.d, mode);
  resulttext(ctypetext(t));
}

void part(int from, int n) {
  DTYPE d;
  if (argdate(1, d)) resultnum(datefield(d.d, from, n));
}

// Piece n (from 1) of message num, "" for 0.
void name(int num, int n) {
  if (n <= 0) {
    resulttext("");
    return;
  }
  CTYPE piece = splitpiece(msgtext(num), n - 1, ',');
  resulttext(ctypetext(piece));
}

}  // namespace

void bidate() { resultdate(sysdate()); }

void bitime() {
  CTYPE t = timetext();
  resulttext(ctypetext(t));
}

void biseconds() { resultnum(timenow()); }

void bictod() { todate(0); }

void bictod2() { todate(2); }

void bidtoc() { totext(0); }

void bidtoc2() { totext(2); }

void bidtos() {
  DTYPE d;
  if (argdate(1, d)) resulttext(d.d);
}

void bistod() {
  const char* s;
  if (argstr(1, s)) resultdate(datecheck(s));
}

void biyear() { part(0, 4); }

void bimonth() { part(4, 2); }

void biday() { part(6, 2); }

void bidow() {
  DTYPE d;
  if (argdate(1, d)) resultnum(dateweekday(d.d));
}

void bicdow() {
  DTYPE d;
  if (argdate(1, d, true)) name(MSG_DAYNAMES, dateweekday(d.d));
}

void bicmonth() {
  DTYPE d;
  if (argdate(1, d)) name(MSG_MONTHNAMES, datefield(d.d, 4, 2));
}
