// Handing a print file to the outside report viewer (REP_EDITOR): started directly with an
// argument vector, never through a shell, so a file name with blanks stays one argument.
#pragma once

#include <string>
#include <vector>

// The words of the viewer command, then the print file name as one argument, then "-TOL" when
// the command, upper-cased, names the report viewer (TOL-VEN).
std::vector<std::string> viewerargv(const char* editor, const char* fname);

// Starts the viewer on the file and, with wait, waits until it ends. False when it could not be
// started (nothing else happens then).
bool viewerstart(const char* editor, const char* fname, bool wait);
