// GRAPH(): a business chart of a table drawn by the outside chart program PLOTVUE. The chart
// description (one setting a line, CR LF, a closing 0x1A) goes into the temporary file TEMP
// with the extension TXT, and PLOTVUE starts with that file's name as its one argument, without
// a shell. Nothing comes back from the program.
#pragma once
#include <string>
#include <vector>

// The description text of the arguments (kind, data table, ... as GRAPH takes them; the kind
// upper-cased and checked) with the data table's full path.
std::string graphtext(const std::vector<std::string>& args, const std::string& datapath);

// GRAPH with its arguments: 0 when the file was written (whether PLOTVUE started or not is not
// examined); message 121 "GRAPH()" for a kind that is none of PIE, DPIE, LINE, BAR, HBAR and
// DIS, fewer than 7 arguments, or fewer than 8 for PIE and DPIE. file, when given, gets the
// description file's name.
int graphrun(const std::vector<std::string>& args, std::string* file = nullptr);

// Binds GRAPH to its keyword row.
void graphinstall();
