// Compiled index keys: the language's expression compiler and evaluator (table/exprhooks.h)
// behind the key expressions' seam. The owner of a key table is its WORKAREA; a key is
// evaluated with that area current and, for a given record, that record current, both put back
// afterwards.
#include "mtxindex/keycomp.h"

#include <cstring>
#include <string>

#include "core/ctext.h"
#include "langcore/msgno.h"
#include "mtxindex/keyexpr.h"
#include "table/arealist.h"
#include "table/dbfnav.h"
#include "table/exprhooks.h"
#include "table/keyuses.h"
#include "table/ownerat.h"

namespace {

ARRAY& codeof(void* steps) { return *static_cast<ARRAY*>(steps); }

void* compile(const char* text) {
  lasterror = 0;
  return exprhooks.compile(text);
}

void release(void* steps) { arraydispose(static_cast<ARRAY*>(steps)); }

int typelen(void* steps, void* owner, char* type) {
  OWNERAT at(owner, 0);
  *type = 'C';
  if (!at.ok) return 0;
  int flag = 0;
  int len = exprhooks.typelen(codeof(steps), &flag);
  if (flag) *type = 'N';
  return len;
}

bool usesfield(void* steps, const char* name) { return keyexprusesfield(codeof(steps), name); }

// The number the expression leaves for the record: a number, or a text's leading number.
bool evalnum(void* steps, void* owner, uint32_t recno, double* out) {
  bool got = false;
  {
    OWNERAT at(owner, recno);
    if (at.ok) {
      int32_t entry = exprhooks.mark();
      const char* text = nullptr;
      char t = exprhooks.value(codeof(steps), out, &text);
      if (t == 'C' || t == 'D') *out = strtodn(text, int(std::strlen(text)));
      got = t == 'N' || t == 'C' || t == 'D';
      exprhooks.release(entry);
    }
  }
  if (!got) lasterror = MSG_BADEXPR;
  return got;
}

CTYPE evaltextkey(void* steps, void* owner, uint32_t recno) {
  CTYPE key;
  {
    OWNERAT at(owner, recno);
    if (at.ok) ctypeset(key, exprhooks.text(codeof(steps)));
  }
  if (!*ctypetext(key)) lasterror = MSG_BADEXPR;
  return key;
}

const KEYCOMPILER g_compiler = {compile, release, typelen, usesfield, evalnum, evaltextkey};

}  // namespace

void keycompilerinstall() { keycompilerset(&g_compiler); }
