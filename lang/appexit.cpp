// Program exit and the echo window seams.
#include "lang/appexit.h"

#include <cstdio>
#include <cstdlib>

#include "lang/langstate.h"

static std::string g_echo;

void appexit(int /*wait*/) {
  std::fflush(nullptr);
  std::exit(lang.errorlevel);
}

void echoprint(const char* text) {
  if (!text) return;
  g_echo += text;
  std::fputs(text, stderr);
}

const std::string& echotext() { return g_echo; }
void echoreset() { g_echo.clear(); }
