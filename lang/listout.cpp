// Listing output and typed SAY output into the headless text screen.
#include "lang/listout.h"

#include <algorithm>
#include <cstring>

#include "core/ctext.h"
#include "lang/picture.h"

// Formats typed values as text and writes them into a growing list of screen lines. listsay turns
// steps from the last output position into a row and column, sends the text to the printer hook,
// the screen or both, and uses sayvalue for the screen. sayvalue overwrites the line, moves the
// position behind the text and calls the writer hook.
OUTSCREEN outscreen;

// The two hooks outlive the reset; everything else returns to its initial value.
void outreset() {
  auto* writer = outscreen.writer;
  auto* printer = outscreen.printer;
  outscreen = OUTSCREEN();
  outscreen.writer = writer;
  outscreen.printer = printer;
}

std::string saytext(char type, const void* value, const char* picture, int len) {
  const char* v = static_cast<const char*>(value);
  bool pict = picture && *picture;
  switch (type) {
    case 'C': return pict ? formatpicture(v ? v : "", picture) : std::string(v ? v : "");
    case 'D': return formatpicture(v ? v : "", pict ? picture : "@D");
    case 'L': {
      bool yes = v && (*v == 'T' || *v == 'Y');
      return logicalletter(yes, picture);
    }
    case 'N': {
      double x = 0;
      if (v) std::memcpy(&x, v, sizeof x);
      return pict ? numpicture(x, picture, 0) : numtostr(x, 0, 0);
    }
    case 'U': return std::string(size_t(std::max(len, 0)), ' ');
    default: return std::string();
  }
}

void sayvalue(int row, int column, char type, const void* value, const char* picture, int len) {
  std::string text = saytext(type, value, picture, len);
  // like a window's edges: nothing left of column 0 or above row 0, no column past OUTCOLS,
  // and a row far below the last one written lands just below it
  row = std::clamp(row, 0, int(outscreen.rows.size()) + OUTROWGAP);
  column = std::clamp(column, 0, OUTCOLS);
  if (size_t(row) >= outscreen.rows.size()) outscreen.rows.resize(size_t(row) + 1);
  std::string& line = outscreen.rows[size_t(row)];
  // Blanks fill the gap up to the column: "AB" at column 5 of an empty line makes it 7 long and
  // leaves the position at 7. Text beyond the overwritten part stays.
  if (line.size() < size_t(column) + text.size()) line.resize(size_t(column) + text.size(), ' ');
  line.replace(size_t(column), text.size(), text);
  outscreen.row = row;
  outscreen.col = column + int(text.size());
  if (outscreen.writer) outscreen.writer(row, column, text.c_str());
}

void listsay(int rowstep, int column, char type, const void* value) {
  uint8_t dev = outscreen.device;
  // Devices 1 to 4 end at the printer and 5 goes on to the screen; without a printer hook they all
  // use the screen.
  if (dev >= 1 && dev <= 5 && outscreen.printer) {
    outscreen.printer(rowstep, column, saytext(type, value, nullptr, 0).c_str());
    if (dev != 5) return;
  }
  int row = outscreen.row + rowstep;
  // A positive column is a distance from the last position, a negative one is absolute: -10 means
  // column 10.
  int col = column == 0 ? 0 : column > 0 ? outscreen.col + column : -column;
  sayvalue(row, col, type, value, nullptr, 0);
}

std::string outtext() {
  std::string out;
  size_t first = !outscreen.rows.empty() && outscreen.rows[0].empty() ? 1 : 0;
  for (size_t i = first; i < outscreen.rows.size(); i++) {
    std::string line = outscreen.rows[i];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}
