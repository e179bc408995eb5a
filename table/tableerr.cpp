// The lasterror cell and the table layer's error operations.
#include "table/tableerr.h"

#include <cerrno>

#include "core/ctext.h"
#include "core/fileopen.h"
#include "core/report.h"
#include "table/dbfrec.h"

int32_t lasterror = 0;

int errorset(int n, const char* text) {
  dbfholdflush();   // a REPLACE's fields before the error are on the file whatever follows
  errorreport(n, text);
  lasterror = n;
  return n;
}

int errorsetcode(int n, const char* text) { return errorset(n, text); }

int filefailed(const char* name) {
  int err = errno;
  fileerror(name);
  lasterror = err;
  return err;
}

namespace {
void unshown(int, const char*) {}
}  // namespace

ERRORSQUIET::ERRORSQUIET(bool quiet) : on(quiet) {
  if (on) was = errorhook(unshown);
}
ERRORSQUIET::~ERRORSQUIET() {
  if (on) errorhook(was);
}

const char* numtext(int64_t v, int w) { return numtostr(double(v), w, 0); }
