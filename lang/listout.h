// Listing output ("?", "??", listings) and typed SAY output into the current window. Until the
// console exists the current window is a headless text screen: rows of text that grow as they
// are written, with a cursor; a writer hook sees every text written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int OUTCOLS = 1024;     // columns of the headless screen
constexpr int OUTROWGAP = 256;    // rows a write may leave empty below the last one

struct OUTSCREEN {
  std::vector<std::string> rows;   // the screen's rows as written
  int row = 0;                     // cursor row
  int col = 0;                     // cursor column
  uint8_t device = 0;              // output device: 0 screen, 1 to 4 printer, 5 both
  void (*writer)(int row, int col, const char* text) = nullptr;   // sees every write
  // The printer side of the listings (installed by the print layer): the text at the page's
  // current line plus rowstep, the column as listsay takes it.
  void (*printer)(int rowstep, int column, const char* text) = nullptr;
};

extern OUTSCREEN outscreen;

void outreset();   // an empty screen, cursor at 0, 0; the writer stays

// The typed value as SAY shows it: "C" as it stands, "D" by DATE_TYPE (the picture "@D" when
// none is given), "L" "T"/"F" ("Y"/"N" under a picture beginning "Y"), "N" under the picture or
// as STR() writes it with width 0, "U" as len blanks; other types show nothing.
std::string saytext(char type, const void* value, const char* picture, int len);
// Writes the typed value at (row, column) of the current window; the cursor ends after it.
void sayvalue(int row, int column, char type, const void* value, const char* picture, int len);
// The output of "?" and "??": the typed value at the cursor row plus rowstep (1 starts a new
// line); column 0 the first column, above 0 the cursor column plus column, below 0 the column
// -column. Output devices 1 to 5 write the printer side when a printer side is installed;
// devices 0 and 5 (and any device without one) the screen side.
void listsay(int rowstep, int column, char type, const void* value);

// The screen as text: rows joined by LF, trailing blanks cut, a row 0 that holds nothing left
// out (the first "?" writes on row 1).
std::string outtext();
