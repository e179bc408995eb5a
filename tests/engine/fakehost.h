// A recording test host for the script engine: fills every host entry of a THREADCTX with a
// stub that logs the call ("name(arg,...)") and answers what the test scripted for that entry
// (0 when nothing was scripted). The engine is reached through three function pointers: the
// linked library's exports, or those of a dlopen-ed libtarvik32.so.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/tarvik32.h"

struct TvApi {
  TVF_newthread newthread;
  TVF_exprun exprun;
  TVF_delthread delthread;
};
TvApi tvlinked();   // the exports linked into the test program

using TvArgs = std::vector<intptr_t>;
using TvAnswer = std::function<intptr_t(const TvArgs&)>;

struct FakeHost {
  THREADCTX ctx{};
  TvApi api;
  std::vector<std::string> log;        // every host call, in order
  std::vector<std::string> said;       // hostsay lines
  std::vector<std::string> errors;     // "code text location" of hosterror
  std::vector<std::string> compileerrors;   // "code line text" of hostcompileerr
  std::vector<std::string> messages;   // "number text" of hostmessage
  std::map<std::string, TvAnswer> answer;   // scripted answers by entry name
  std::map<std::string, std::string> procs; // procedure object texts by upper-case name
  std::vector<std::string> texts;      // keeps texts handed to the engine alive

  explicit FakeHost(const char* defs = nullptr, int level = TARVIK_LEVEL, TvApi api = tvlinked());
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  void start();                           // newthread
  void stop();                            // delthread (the destructor calls it too)
  int32_t run(const char* code, int mode = '&');
  std::string compile(const char* source, const char* scope = "MAIN");   // compiletotext mode 0
  // Compiles a whole program, registers its procedures and runs its main part as module MAIN.
  bool runprogram(const std::string& source);
  std::string value(int32_t pos);         // the value at a position, as text
  char type(int32_t pos);
  int count(const std::string& prefix) const;   // log entries that begin with prefix
  const char* keep(std::string s);

  bool started = false;
};

// The whole file as bytes ("" when it cannot be read).
std::string readfile(const std::string& path);
