/*
 * Splits a command line into words, appends the file name, and runs the result.
 */
#include "print/repdeliver.h"

#include "langcore/big5text.h"
#include "lang/process.h"

std::vector<std::string> viewerargv(const char* editor, const char* fname) {
  std::vector<std::string> argv = cmdsplit(editor ? editor : "");
  argv.emplace_back(fname ? fname : "");
  std::string up = editor ? editor : "";
  // Works on a copy, so the words in argv keep their case.
  big5case(up.data(), true);
  if (up.find("TOL-VEN") != std::string::npos) argv.emplace_back("-TOL");
  return argv;
}

bool viewerstart(const char* editor, const char* fname, bool wait) {
  std::vector<std::string> argv = viewerargv(editor, fname);
  // The file name is added even when null, so a lone element means an empty command.
  if (argv.size() < 2) return false;   // no command
  return runargv(argv, wait);
}
