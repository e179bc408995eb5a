// UNIQUE of the generator: the unique marks of a table definition's tags written into the
// table's index file.
#pragma once
#include <string>

// A definition's tag list (REMARK2 of a DBF. record) with every empty cell written "0" and
// without CR.
std::string zerocells(const char* text);

// Loads the catalogue record "DBF." + name; when the definition's table file exists and has an
// index, every tag whose row in the definition's tag list (REMARK2) says unique is flagged so in
// the index file. A missing table file is warning 71 (not for USER, DICT and GROUP). The
// caller's area and the catalogue's record are put back. 0, or the message number.
int dbfdictcheck(const char* name);
