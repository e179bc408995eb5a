// Placeholder of the module runner: no module catalogue exists yet.
#include "lang/intp.h"

#include <string>

#include "core/report.h"

int intpcall(const char* name, const char* procedure, const char* params, int32_t resultslot) {
  std::string key = std::string("INT.") + (name ? name : "");
  errorreport(83, key.c_str());
  return 1;
}
