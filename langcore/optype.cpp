// The operator type rules of both runtimes.
#include "langcore/optype.h"

#include "core/msgno.h"

namespace {

OPRULE fault(int msg, bool leftonly = false) { return OPRULE{OPFAULT, msg, leftonly}; }
OPRULE gives(OPKIND kind) { return OPRULE{kind, 0, false}; }

OPRULE compare(int code, char lt, char rt) {
  if (lt == 'P' && rt == 'P') return gives(OPHANDLECMP);
  if (lt != rt && lt != 'D' && rt != 'C') return fault(MSG_NOCOMPARE);
  switch (lt) {
    case 'C': case 'D': return gives(OPTEXTCMP);
    case 'N': return gives(OPNUMCMP);
    case 'L': return code == 6 || code == 7 || code == 11 ? gives(OPLOGCMP) : fault(MSG_NOCOMPARE);
    default: return fault(MSG_NOCOMPARE, true);   // a type without order
  }
}

}  // namespace

OPRULE oprule(int code, char lt, char rt) {
  switch (code) {
    case 1: case 2: return lt == 'L' && rt == 'L' ? gives(OPLOGIC) : fault(MSG_NOTLOGICAL);
    case 3: return lt == 'L' ? gives(OPNOT) : fault(MSG_NOTLOGICAL, true);
    case 12: case 13:
      if (lt == 'D') {
        if (rt == 'N') return gives(OPDATEDAYS);
        return code == 13 && rt == 'D' ? gives(OPDATEDIFF) : fault(MSG_DATEARITH);
      }
      if (lt != rt) return fault(MSG_TYPES);
      return lt == 'N' ? gives(OPNUMARITH) : lt == 'C' ? gives(OPJOIN) : gives(OPNOVALUE);
    case 14: case 15: return lt == 'N' && rt == 'N' ? gives(OPNUMARITH) : fault(MSG_NOTNUMBER);
    default: return compare(code, lt, rt);
  }
}
