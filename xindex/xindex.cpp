// Index engine settings and the one error hook through which every engine reports.
#include "xindex/xindex.h"

#include <cstring>
#include <initializer_list>

// Keeps one process-wide settings record, error hook and last error code, and finds an engine by
// its name.
XISET xiset;

namespace {
XIERRHOOK errhook = nullptr;
int lastcode = 0;
}  // namespace

XIERRHOOK xierrorhook(XIERRHOOK hook) {
  XIERRHOOK old = errhook;
  errhook = hook;
  return old;
}

int xierror(int code, const char* t1, const char* t2, const char* t3) {
  // Stored before the test, so XIE_QUIET, or any code while errors is off, still reaches
  // xilasterror.
  lastcode = code;
  if (code != XIE_QUIET && xiset.errors && errhook)
    errhook(code, t1 ? t1 : "", t2 ? t2 : "", t3 ? t3 : "");
  return code;
}

int xilasterror() { return lastcode; }
void xierrorclear(int keep) { lastcode = keep; }

// The match is exact, so "cdx" does not find "CDX"; a null name gives none.
const XIENGINE* xiengine(const char* name) {
  for (const XIENGINE* e : {&cdxengine(), &mdxengine()})
    if (name && strcmp(e->name, name) == 0) return e;
  return nullptr;
}
