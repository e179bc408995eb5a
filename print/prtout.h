// Print output: the page buffer that listings and reports put text into, and the output devices
// a full page is flushed to. Every destination fills one operation table (PRTDEVICE) and
// overrides only what differs from the print file's; pages reach a device as report text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "print/reptext.h"

struct PRTDEST;

struct PRTDEVICE {
  const char* name;
  int (*open)(PRTDEST& d, const char* name);          // 0 or an errno
  int (*write)(PRTDEST& d, std::string_view bytes);   // lines, line ends and page-end bytes
  int (*endjob)(PRTDEST& d);                          // after REP_VCNT padded pages
  int (*close)(PRTDEST& d);                           // ends the file or the job
  int (*copies)(PRTDEST& d, int n);   // times the caller sends a file for n copies (a printer
                                      // that makes copies itself takes n and answers 1)
};

// One open destination.
struct PRTDEST {
  const PRTDEVICE* dev = nullptr;
  int fd = -1;
  void* job = nullptr;      // a printer device's job
  std::string name;         // as opened (a device that writes another file puts its name)
  int pagesinjob = 0;       // padded pages since the job began or last ended
  int err = 0;              // the first failed write's errno; later writes are dropped
};

extern const PRTDEVICE prtfiledevice;   // the print file: report text ended by 0x1A

int prtopen(PRTDEST& d, const PRTDEVICE& dev, const char* name);
int prtclose(PRTDEST& d);

// The settings a flush takes from REP_EJECT, REP_CTRL, REP_FF, REP_FF_CODE and REP_VCNT.
struct PRTPAGESET {
  REPPAGEEND end;
  int vcnt = 1;
};

constexpr int PAGEBUF_MAXCOL = 1024;

struct PAGEBUF {
  std::vector<std::string> lines;
  int line = 0, col = 0;    // the line last used and the column after the last text
  int kept = 0;             // lines used on the last page flushed with keep
  bool abort = false;       // set by Esc or a stopped report: nothing more is written
};

// Writes up to count bytes of text (0: all; a character is never cut) into the buffer at line
// and column, growing the line with blanks; a character of the line the text half covers
// becomes a blank. A column above 1024 is ignored (answers false). A line at or past fflines
// first flushes the page and puts the text on line 0.
bool pagebufput(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, int line, int col,
                std::string_view text, int count = 0);
// Inserts text (a control sequence, which takes no cell) into the buffer at line and column by
// the same placing rule; the text after the column moves right, the current column stays.
bool pagebufinsert(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, int line, int col,
                   std::string_view text);
// Writes the buffer as one page (unless discard) and empties it; with keep the page end is left
// out and the number of lines is kept. Nothing happens while aborted or without a destination.
void pageflush(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, bool discard, bool keep);

// Prints a print file copies times on an output device opened with devname: one job; a
// device that makes copies itself (a queue) is sent the file once. oncopy (when given) is told
// the number of each copy sent. 0 or an errno (ENOENT when the file cannot be opened).
int prtprintfile(const char* fname, const PRTDEVICE& dev, const char* devname, int copies,
                 PRTDEST* out = nullptr, void (*oncopy)(int copy) = nullptr);
