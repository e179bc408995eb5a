// Compiled index keys: the expression compiler and evaluator behind the key expressions' seam.
// The owner of a key table is its WORKAREA; a key is evaluated with that area current and, for
// a given record, that record current, both put back afterwards.
#include "lang/keycomp.h"

#include <cstring>
#include <string>

#include "core/ctext.h"
#include "core/msgno.h"
#include "lang/editioninstall.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/memvar.h"
#include "mtxindex/keyexpr.h"
#include "table/arealist.h"
#include "table/dbfnav.h"
#include "table/keyuses.h"
#include "table/ownerat.h"

namespace {

ARRAY& codeof(void* steps) { return *static_cast<ARRAY*>(steps); }

void* compile(const char* text) {
  lasterror = 0;
  return exprnew(text);
}

void release(void* steps) { arraydispose(static_cast<ARRAY*>(steps)); }

int typelen(void* steps, void* owner, char* type) {
  OWNERAT at(owner, 0);
  *type = 'C';
  if (!at.ok) return 0;
  int flag = 0;
  int len = evaltypelen(codeof(steps), 'A', &flag);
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
      int32_t entry = memvar.slots.nextfree;
      int32_t pos = exprun(codeof(steps), 'A');
      void* v = nullptr;
      char t = pos ? varvalue(pos, &v) : 'U';
      const char* text = static_cast<const char*>(v);
      if (t == 'N') std::memcpy(out, v, sizeof *out);
      else if (t == 'C' || t == 'D') *out = strtodn(text, int(std::strlen(text)));
      got = t == 'N' || t == 'C' || t == 'D';
      memvar.slots.nextfree = entry;
    }
  }
  if (!got) lasterror = MSG_BADEXPR;
  return got;
}

CTYPE evaltextkey(void* steps, void* owner, uint32_t recno) {
  CTYPE key;
  {
    OWNERAT at(owner, recno);
    if (at.ok) ctypeset(key, evaltext(codeof(steps), 'A'));
  }
  if (!*ctypetext(key)) lasterror = MSG_BADEXPR;
  return key;
}

const KEYCOMPILER g_compiler = {compile, release, typelen, usesfield, evalnum, evaltextkey};

}  // namespace

void keycompilerinstall() { keycompilerset(&g_compiler); }
