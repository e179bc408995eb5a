// Program exit and the echo window, as seams: the process-exit routine ends the program with
// ERRORLEVEL's code; the echo window's lines go to the standard error stream (and a record that
// tests read) until the console provides the window.
#pragma once
#include <string>

// Ends the program with ERRORLEVEL (lang.errorlevel). wait: the caller asks for the key wait on
// the echo window, which is shown only once the console exists.
[[noreturn]] void appexit(int wait);

void echoprint(const char* text);   // writes text to the echo window
const std::string& echotext();      // everything written since the last echoreset
void echoreset();
