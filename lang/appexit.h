// Program exit and the echo window, as seams: appexit tidies up and ends the program with
// ERRORLEVEL's code; the echo window's lines go to the standard error stream (and a record that
// tests read) until the console provides the window.
#pragma once
#include <csignal>
#include <string>

// Ends the program: with wait and an echo window, error reports are switched off and keys are
// read until one from 13 to 127 arrives; then every work area is closed, this station's "TEMP*.*"
// files of the temporary directory are deleted, the echo window and the variable pool go, and
// the process exits with ERRORLEVEL (lang.errorlevel).
[[noreturn]] void appexit(int wait);

// The shell's share of the exit (each null: nothing): shown before the wait for the key, run
// before the work areas close (records claimed by READ are released there), before the variable
// pool goes (windows) and after it (what start-up made: hot keys, libraries, the instance lock).
struct APPEXITHOOKS {
  void (*waitshow)() = nullptr;
  void (*closing)() = nullptr;
  void (*windows)() = nullptr;
  void (*closed)() = nullptr;
};
extern APPEXITHOOKS appexithooks;

// A termination request (a signal) is seen between statements, also by a loop that reads no
// keys: the shell installs what ends the program, then its signal handler raises the flag.
extern volatile sig_atomic_t intpterminate;
extern void (*intpterminated)();

// Deletes the files of the temporary directory that match "TEMP*.*" and carry this station's
// code in the two characters before their first "." (the last two without one): the number
// deleted.
int tempfilesdelete();

void echoprint(const char* text);   // writes text to the echo window
// The console's echo window: every text echoprint writes goes to it too (null: none).
void echosinkset(void (*sink)(const char* text));
const std::string& echotext();      // everything written since the last echoreset
void echoreset();
// Whether the echo window exists: the console creates it at start-up; none while headless.
void echowindowset(bool exists);
bool echowindowexists();
