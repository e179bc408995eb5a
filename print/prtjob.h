// The print job: the process-wide print state (page buffer, open destination, the settings a
// report took), REPBEGIN, which opens output as the report settings ask, and REPEND, which
// closes it and delivers the print file. The output mode is the language's output device cell.
#pragma once

#include <string>

#include "print/prtlist.h"
#include "print/prtout.h"

struct PRINTSTATE {
  PAGEBUF buf;
  PRTDEST dest;
  bool taken = false;       // a report's printer settings were taken or REPBEGIN ran
  bool escabort = true;     // Esc stops printing
  int port = 1;             // the LPT digit REPBEGIN chose
  bool cancel = false;      // the range or PRINTER screen was left with Esc
  int carriedff = 0;        // page length and eject of a page carried into the next report
  int carriedeject = 0;
  int savedff = 66;         // REP_FF and REP_EJECT as REPBEGIN found them
  int savedeject = 1;
  PRTJOBSET job;            // the running report's paper, orientation and font
  bool ejected = false;     // EJECT ended the page (an item's action that ejects is taken again)
};

extern PRINTSTATE print;

// The window system's side of printing; each entry is null until that layer installs it (then
// the destination it serves is not there: direct printing and copies print nothing, the
// preview and the text window show nothing).
struct PRTDEVICES {
  // The printer, opened with the name of a printer list entry: REP_DVI 1 draws the pages on it
  // as they are written, REP_DVI 4 prints the print file on it REP_COPY times.
  const PRTDEVICE* printer = nullptr;
  void (*jobset)(const PRTJOBSET& s) = nullptr;   // the settings of the next printer job
  // REP_NO 0: the print dialog; the number of the printer chosen, 0 when it was cancelled.
  int (*choose)() = nullptr;
  // The number of the default printer (without it: 1).
  int (*defaultprinter)() = nullptr;
  // Shows the preview of the print file and returns when it was closed; false when it could
  // not be shown (its message was given).
  bool (*preview)(const char* file, const char* title) = nullptr;
  // Shows the print file in a text window.
  void (*textwindow)(const char* file, const char* title) = nullptr;
};
extern PRTDEVICES prtdevices;

// Esc may stop printing and a key is waiting: it is read; true when it was Esc.
bool prtescwaiting();

// The printer REP_NO names (0: the print dialog, or the default printer without one): its
// 1-based number, 0 when there is none or the dialog was cancelled.
int prtprinterno();

// The page settings of a flush from REP_EJECT, REP_CTRL, REP_FF, REP_FF_CODE and REP_VCNT.
PRTPAGESET prtpageset();
// Puts text at (line, column) of the page buffer (a full page is flushed first).
bool prtput(int line, int col, std::string_view text, int count = 0);
// Inserts a control sequence at (line, column) of the page buffer by the same rule.
bool prtinsert(int line, int col, std::string_view text);
// pageflush with the current settings.
void prtflush(bool discard, bool keep);

// mode 4 with a name opens (creates) the print file; a name with any other mode, or an open
// file, closes it (0x1A); without a name only the mode is set (1 to 5, else 0). Output that
// leaves an open print file writes the page buffer's lines into it first. false after a
// file that could not be created (reported through its message; the mode stays).
bool openprintfile(int mode, const char* name);

// The print file name REPBEGIN uses for REP_FNAME: trimmed, upper-cased in its last component
// only (a directory of this file system keeps its case), ".PRN" unless the name holds it; a
// blank name gives the temporary print file.
std::string printfilename(const char* fname);

// At the program's end: output leaves an open print file as DEVICE(0) leaves it, the page the
// buffer holds written there; a printer job is left as it is.
void prtexit();

void repbegin();
// options: character 5 "1" forgets a carried page, character 6 "1" delivers the file.
void reportdeliver(const char* options);
void prtjobreset();   // tests: no output open, state as at start
