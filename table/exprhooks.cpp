// The table layer's hooks into the language, and their defaults before it installs them.
#include "table/exprhooks.h"

namespace {

// Gives every hook a harmless answer, so the table layer can call through exprhooks before the
// language installs its own functions: nothing compiles, values have type 'U', and numbers and
// texts are zero or empty.
ARRAY* nocompile(const char*) { return nullptr; }
double nonumber(ARRAY&) { return 0; }
const char* notext(ARRAY&) { return ""; }
const void* novalue(ARRAY&, char* type) {
  if (type) *type = 'U';
  return nullptr;
}
char nological(ARRAY&) { return 'F'; }
int notypelen(ARRAY&, int* flag) {
  *flag = 0;
  return 0;
}
char nokeyvalue(ARRAY&, double*, const char**) { return 'U'; }
const void* nomacro(const char*, char* type) {
  if (type) *type = 'U';
  return nullptr;
}
int32_t nomark() { return 0; }
void norelease(int32_t) {}
const char* nomsgtext(int) { return ""; }
void nowindow(int32_t, const char*, int32_t, int) {}

}  // namespace

// Filled by position, so the order here must follow the members of EXPRHOOKS.
EXPRHOOKS exprhooks = {nocompile, nonumber,  notext,    novalue,   nological, notypelen,
                       nokeyvalue, nomacro, nomark,    norelease, nomsgtext, nowindow};
