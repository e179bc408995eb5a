// The operator type rules of both runtimes.
#include "langcore/optype.h"

#include "langcore/msgno.h"

namespace {

OPRULE fault(int msg, bool leftonly = false) { return OPRULE{OPFAULT, msg, leftonly}; }
OPRULE gives(OPKIND kind) { return OPRULE{kind, 0, false}; }

OPRULE compare(int code, char lt, char rt) {
  // Two handles are settled before the switch, which has no case for "P" and would end in its
  // fault.
  if (lt == 'P' && rt == 'P') return gives(OPHANDLECMP);
  // A mixed pair gets through with a date on the left or a text on the right; the switch then goes
  // by the left type alone, so "N" with "C" gives OPNUMCMP.
  if (lt != rt && lt != 'D' && rt != 'C') return fault(MSG_NOCOMPARE);
  switch (lt) {
    case 'C': case 'D': return gives(OPTEXTCMP);
    case 'N': return gives(OPNUMCMP);
    case 'L':
      return code == OC_EQ || code == OC_NE || code == OC_EXACT ? gives(OPLOGCMP) : fault(MSG_NOCOMPARE);
    default: return fault(MSG_NOCOMPARE, true);   // a type without order
  }
}

}  // namespace

OPRULE oprule(int code, char lt, char rt) {
  switch (code) {
    case OC_AND: case OC_OR: return lt == 'L' && rt == 'L' ? gives(OPLOGIC) : fault(MSG_NOTLOGICAL);
    // The right type is ignored, as there is one operand.
    case OC_NOT: return lt == 'L' ? gives(OPNOT) : fault(MSG_NOTLOGICAL, true);
    case OC_ADD: case OC_SUB:
      if (lt == 'D') {
        if (rt == 'N') return gives(OPDATEDAYS);
        return code == OC_SUB && rt == 'D' ? gives(OPDATEDIFF) : fault(MSG_DATEARITH);
      }
      // The date must stand on the left: "D" and "N" gave OPDATEDAYS above, while "N" and "D" end
      // here with MSG_TYPES.
      if (lt != rt) return fault(MSG_TYPES);
      return lt == 'N' ? gives(OPNUMARITH) : lt == 'C' ? gives(OPJOIN) : gives(OPNOVALUE);
    case OC_MUL: case OC_DIV: return lt == 'N' && rt == 'N' ? gives(OPNUMARITH) : fault(MSG_NOTNUMBER);
    default: return compare(code, lt, rt);
  }
}
