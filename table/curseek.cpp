// The current-work-area operations over seeks, the filter and the scope bounds.
#include <cstring>

#include "langcore/msgno.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

namespace {

// Clears the previous error first, so when this answers null, the caller can return lasterror as
// its own result and it holds the MSG_NOTABLE failure.
WORKAREA* needtable() {
  lasterror = 0;
  if (!arealist.cur) errorset(MSG_NOTABLE);
  return arealist.cur;
}

int seektext(const char* key, int mode) {
  WORKAREA* w = needtable();
  if (!w) return lasterror;
  SEEKKEY k;
  // A null key is sought as the empty string, which also keeps strlen below from reading a null
  // pointer.
  k.text = key ? key : "";
  k.len = uint32_t(std::strlen(k.text));
  return dbfseekkey(w, k, mode);
}

int seeknum(double x, int mode) {
  WORKAREA* w = needtable();
  if (!w) return lasterror;
  SEEKKEY k;
  k.num = x;
  k.numeric = true;
  return dbfseekkey(w, k, mode);
}

}  // namespace

int curseek(const char* key) { return seektext(key, SEEKEXACT); }
int curseeknum(double x) { return seeknum(x, SEEKEXACT); }
int cursoftseek(const char* key) { return seektext(key, SEEKSOFT); }
int cursoftseeknum(double x) { return seeknum(x, SEEKSOFT); }

// The return value reports only a missing table; once one is open the result is 0.
int curfilter(const char* condition) {
  WORKAREA* w = needtable();
  if (!w) return lasterror;
  dbfsetfilter(w, condition);
  return 0;
}

// Having no table is no error here: the answer is an empty string with lasterror 0, where
// curfilter would report MSG_NOTABLE.
const char* curfiltertext() {
  lasterror = 0;
  return arealist.cur ? dbffiltertext(arealist.cur) : "";
}

// Bypasses needtable, so lasterror is not cleared here before dbfsetscope runs.
int curscope(const char* top, const char* bottom) {
  if (!arealist.cur) return errorset(MSG_NOTABLE);
  return dbfsetscope(arealist.cur, top, bottom);
}

const char* curscopetop() {
  lasterror = 0;
  return arealist.cur ? scopekeytext(arealist.cur->scopetop) : "";
}

const char* curscopebot() {
  lasterror = 0;
  return arealist.cur ? scopekeytext(arealist.cur->scopebot) : "";
}
