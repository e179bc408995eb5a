// Test helper: outside programs run on table files; what Perl's XBase module reads from a DBF
// file (fields and raw record bytes).
#pragma once
#include <string>
#include <vector>

#include "tests/support/testsupport.h"   // shellquote, runoutput, pydbfavailable

inline constexpr const char* PYTHON = "/usr/bin/python3";

struct XBFIELD {
  std::string name;   // upper case, cut at the first NUL or blank (as XBase gives it)
  char type;
  int len;            // C: length + 256 * decimals
  int dec;
};

struct XBDUMP {
  bool refused = false;          // XBase could not open the table
  std::string error;
  int count = 0;                 // records by the header
  std::vector<XBFIELD> fields;
  std::vector<std::string> records;   // raw record bytes, deletion byte first
};

bool xbaseavailable();                         // perl with the XBase module is installed
XBDUMP xbasedump(const std::string& path);     // runs perl once on the file
