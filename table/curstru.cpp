// The current-work-area forms of the structure operations: structure text, MODIFY STRUCTURE,
// the structure check and COPY STRUCTURE.
#include "langcore/msgno.h"
#include "table/arealist.h"
#include "table/dbfcreate.h"
#include "table/tableerr.h"

void curstructtext(CTYPE& out) {
  lasterror = 0;
  if (arealist.cur)
    structtext(arealist.cur, out);
  else
    ctypefree(out);
}

int curmodstruct(const char* text, const char* renames) { return modifystruct(text, renames); }

bool curstructcheck(const char* text) {
  return arealist.cur && structupdate(arealist.cur, text, true);
}

void curcopystru(const char* file) {
  lasterror = 0;
  if (!arealist.cur) {
    errorset(MSG_NOTABLE);
    return;
  }
  dbfcreatefile(arealist.cur, file, KIND_TABLE, 0);
}
