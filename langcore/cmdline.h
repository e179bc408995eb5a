// Command lines of programs to start: the one splitter of both runtimes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The words of a command line: blanks and tabs separate, double quotes group ("" inside quotes
// is one quote), backslashes before a quote escape it (2n give n and the quote counts, 2n + 1
// give n and a literal quote); the second byte of a Big5 character is never taken as either.
std::vector<std::string> cmdsplit(std::string_view line);
