// tarvikrun: a small host of the script engine library, for tests. It loads libtarvik32.so
// through the public header only (dlopen), reads a definition file and a Big5 message file,
// compiles and runs a program, and prints what the program says.
//
//   tarvikrun [-l LIB] [-d DEFINITIONS] [-m MESSAGES] [-t TABLE.DBF] [-u USERS] [-D DIR] [-c] PROGRAM
//
// Lines of "?", "??" and INTSAY go to stdout. A compile error prints "line N: message" on stderr
// and nothing runs (exit code 2); an error the program does not catch prints one line
//   ERROR code message: text at MODULE(#  n)
// on stderr (exit code 1). -c prints the object text instead of running. The program's work
// areas are our table layer's (CDX edition, tests/tools/tvhostdb.h): -t opens a table in work
// area 1, -u names the user list, -D the default directory of table names. Message files hold
// one message a line: its number, a TAB and its text.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "engine/tarvik32.h"
#include "platform/pfile.h"
#include "tests/tools/tvhostdb.h"
#include "tests/tools/tvprocs.h"

#ifndef TV_SO
#define TV_SO "libtarvik32.so"
#endif

namespace {

std::map<int, std::string> g_messages;
TvProgram g_program;
std::map<std::string, bool> g_known;   // procedure names, before compiling
int g_exit = 0;

const char* message(int n) {
  auto it = g_messages.find(n);
  return it == g_messages.end() ? "" : it->second.c_str();
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// ---------------------------------------------------------------- host entries

intptr_t h_default(THREADCTX*) { return 0; }

void h_say(THREADCTX*, const char* line) {
  std::fputs(line ? line : "", stdout);
  std::fputc('\n', stdout);
}

void h_error(THREADCTX*, int32_t code, const char* text, const char* location, TVHANDLE, intptr_t,
             intptr_t) {
  std::fprintf(stderr, "ERROR %d %s: %s at %s\n", code, message(code), text ? text : "",
               location && *location ? location : "-");
  g_exit = 1;
}

int32_t h_message(THREADCTX*, int32_t n, const char* text, intptr_t, intptr_t, intptr_t) {
  std::fprintf(stderr, "MESSAGE %d %s: %s\n", n, message(n), text ? text : "");
  return 0;
}

int32_t h_compileerr(THREADCTX*, int32_t code, int32_t line, const char* text) {
  std::fprintf(stderr, "line %d: %d %s %s\n", line + 1, code, message(code), text ? text : "");
  g_exit = 2;
  return 0;
}

const char* h_msgtext(THREADCTX*, int32_t n) {
  auto it = g_messages.find(n);
  return it == g_messages.end() ? nullptr : it->second.c_str();
}

const char* h_callproc(THREADCTX*, const char*, const char* name, int32_t mode) {
  std::string n = upper(name ? name : "");
  if (mode == 0) return g_known.count(n) ? "1" : nullptr;
  auto it = g_program.procs.find(n);
  return it == g_program.procs.end() ? nullptr : it->second.c_str();
}

template <class F>
void set(THREADCTX* ctx, int index, F f) {
  ctx->entry[index] = reinterpret_cast<TVENTRY>(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string lib = std::getenv("TARVIK_SO") ? std::getenv("TARVIK_SO") : TV_SO;
  std::string defs, msgs, table, users, dir, program;
  bool compileonly = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-l" && i + 1 < argc) lib = argv[++i];
    else if (a == "-d" && i + 1 < argc) defs = argv[++i];
    else if (a == "-m" && i + 1 < argc) msgs = argv[++i];
    else if (a == "-t" && i + 1 < argc) table = argv[++i];
    else if (a == "-u" && i + 1 < argc) users = argv[++i];
    else if (a == "-D" && i + 1 < argc) dir = argv[++i];
    else if (a == "-c") compileonly = true;
    else program = a;
  }
  std::string source;
  if (program.empty() || !pfreadwhole(program, source)) {
    std::fprintf(stderr, "usage: tarvikrun [-l LIB] [-d DEFS] [-m MESSAGES] [-t TABLE] [-c] PROGRAM\n");
    return 3;
  }
  std::string text;
  if (!msgs.empty() && pfreadwhole(msgs, text)) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t tab = line.find('\t');
      if (tab != std::string::npos) g_messages[std::atoi(line.c_str())] = line.substr(tab + 1);
    }
  }
  void* so = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!so) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  auto nt = reinterpret_cast<TVF_newthread>(dlsym(so, "newthread"));
  auto dt = reinterpret_cast<TVF_delthread>(dlsym(so, "delthread"));
  if (!nt || !dt) return 3;

  THREADCTX* ctx = static_cast<THREADCTX*>(std::calloc(1, sizeof(THREADCTX)));
  ctx->level = TARVIK_LEVEL;
  ctx->name = const_cast<char*>("TARVIKRUN");
  ctx->path = defs.empty() ? nullptr : const_cast<char*>(defs.c_str());
  for (int i = 0; i < TV_NENTRIES; i++) set(ctx, i, h_default);
  ctx->entry[TV_useronerror] = nullptr;
  set(ctx, TV_hostsay, h_say);
  set(ctx, TV_hosterror, h_error);
  set(ctx, TV_hostmessage, h_message);
  set(ctx, TV_hostcompileerr, h_compileerr);
  set(ctx, TV_hostmsgtext, h_msgtext);
  set(ctx, TV_hostcallproc, h_callproc);
  nt(ctx);
  if (!tvdbinstall(ctx, users)) {
    std::fprintf(stderr, "cannot read %s\n", users.c_str());
    return 3;
  }
  if (!dir.empty()) {
    if (dir.back() != '/') dir += '/';
    ctx->defaultdir = strdup(dir.c_str());
  }
  if (!table.empty() && !tvdbopen(table)) {
    std::fprintf(stderr, "cannot open %s\n", table.c_str());
    return 3;
  }

  for (const std::string& n : tvprocnames(source)) g_known[n] = true;
  const char* obj = TV_CALL(ctx, compiletotext)(ctx, source.c_str(), "MAIN", 0);
  std::string objtext = obj ? obj : "";
  if (compileonly) {
    std::fwrite(objtext.data(), 1, objtext.size(), stdout);
  } else if (g_exit == 0) {
    g_program = tvcut(objtext);
    TV_CALL(ctx, runmodule)(ctx, "MAIN", g_program.main.c_str(), "MAIN", source.c_str());
  }
  tvdbend();
  dt(ctx);
  std::free(ctx);
  std::fflush(stdout);
  return g_exit;
}
