// The table layer's hooks into the language, and their defaults before it installs them.
#include "table/exprhooks.h"

namespace {

ARRAY* nocompile(const char*) { return nullptr; }
double nonumber(ARRAY&) { return 0; }
const char* notext(ARRAY&) { return ""; }
const void* novalue(ARRAY&, char* type) {
  if (type) *type = 'U';
  return nullptr;
}
int32_t nomark() { return 0; }
void norelease(int32_t) {}
const char* nomsgtext(int) { return ""; }
void nowindow(int32_t, const char*, int32_t, int) {}

}  // namespace

EXPRHOOKS exprhooks = {nocompile, nonumber, notext, novalue, nomark, norelease, nomsgtext, nowindow};
