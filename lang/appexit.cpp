// Program exit and the echo window seams.
#include "lang/appexit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/resolve.h"
#include "core/textfile.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "platform/big5conv.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"

namespace {

std::string g_echo;
bool g_echoexists = false;
void (*g_echosink)(const char*) = nullptr;

// After an error stop: the echo window with its OK button, until a key from 13 to 127.
void keywait() {
  errorstate.reporting = false;   // failures of the closing steps are not shown
  for (;;) {
    int k = pfgetkey();
    if (k >= 13 && k <= 127) return;
  }
}

// The pool goes completely: every variable, slot and open-module entry, then its lists.
void poolfree() {
  memvar.mark = 1;
  memvar.stackbase = 0;
  memvar.releasemark = 1;
  memvar.keepopen = 0;
  memvarrelease();
  ctypefree(memvar.names);
  arrayfree(memvar.values);
  arrayfree(memvar.modnames);
  arrayfree(memvar.modobjects);
  arrayfree(memvar.modextras);
  arrayfree(memvar.layoutkeys);
  arrayfree(memvar.layouts);
  ctypefree(memvar.breakmodule);
}

std::string tmpdirpath() {
  std::string dir = resolveset.tmpdir;
  if (!dir.empty() && !std::strchr("\\/:", dir.back())) dir += '\\';
  return dir;
}

bool stationfile(const std::string& name) {
  const std::string& station = resolveset.station;
  size_t end = name.find('.');
  if (end == std::string::npos) end = name.size();
  return end >= 2 && station.size() == 2 &&
         strncasecmp(name.c_str() + end - 2, station.c_str(), 2) == 0;
}

// A file that cannot be created ends the program the way a fatal error does: never with the
// exit code of success.
[[noreturn]] void textfatal(const char* text) {
  echoprint(text);
  echoprint("\n");
  if (lang.errorlevel == 0) lang.errorlevel = 1;
  appexit(1);
}

// Installed wherever the program exit is linked in.
const bool g_fatalhooked = (textfilefatalhook(textfatal), true);

}  // namespace

int tempfilesdelete() {
  std::string dir = tmpdirpath();
  int deleted = 0;
  for (const std::string& name : pffind((dir + "TEMP*.*").c_str()))
    if (stationfile(name) && pfremove((dir + name).c_str()) == 0) deleted++;
  return deleted;
}

APPEXITHOOKS appexithooks;
volatile sig_atomic_t intpterminate = 0;
void (*intpterminated)() = nullptr;

void appexit(int wait) {
  static bool leaving = false;   // a failure inside the exit ends it at once
  if (leaving) {
    std::fflush(nullptr);
    std::_Exit(lang.errorlevel ? lang.errorlevel : 1);
  }
  leaving = true;
  if (wait && g_echoexists) {
    if (appexithooks.waitshow) appexithooks.waitshow();
    keywait();
  }
  if (appexithooks.closing) appexithooks.closing();
  arealistfree();
  tempfilesdelete();
  if (appexithooks.windows) appexithooks.windows();
  g_echoexists = false;
  poolfree();
  if (appexithooks.closed) appexithooks.closed();
  std::fflush(nullptr);
  std::exit(lang.errorlevel);
}

void echoprint(const char* text) {
  if (!text) return;
  g_echo += text;
  if (g_echosink) g_echosink(text);
  big5toerr(text);
}

const std::string& echotext() { return g_echo; }
void echoreset() { g_echo.clear(); }
void echowindowset(bool exists) { g_echoexists = exists; }
void echosinkset(void (*sink)(const char* text)) { g_echosink = sink; }
bool echowindowexists() { return g_echoexists; }
