// A table set aside from its work area around a command that needs its files to itself (a
// restructure, a pack, an index rebuild) and opened again as it was: area, alias, open mode,
// order, record, filter, scope bounds and change log. The area's rule rows stay with the area.
#pragma once
#include <cstdint>
#include <string>

struct AREAASIDE {
  int area = 0;              // 0: nothing set aside
  std::string file;          // as it was given to areaaside
  std::string alias, tag, filter, scopetop, scopebot;
  uint8_t exclusive = 0;
  uint32_t recno = 0;
  bool log = false;
};

// Closes the table of file when one of areas 1 to last holds it (its changes written out, as a
// close does), remembering it in aside; aside.area 0 when none did. 0, or the error of a table
// that cannot be closed now (136 for one a walk pins, reported).
int areaaside(const char* file, int last, AREAASIDE& aside);
// Opens the table set aside again in its area as it was (a record that is gone: its first; a
// tag that is gone: natural order, *tagged false); the current area is kept. 0, or the error
// of the open (reported): the area then stays empty.
int areaback(const AREAASIDE& aside, bool* tagged = nullptr);
