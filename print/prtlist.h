// The printer list: the printers of the machine numbered from 1 in the order the system lists
// its queues (REP_NO, a report's printer number, GETPRINT), then the PDF printer; per printer
// the settings a job takes (paper, orientation, copies), built on first use from the running
// report's and kept until a delivery frees them; the default printer; paper-size names.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Paper codes are the platform's standard numbers (9 is A4); PAPER_USER is a size of the user's
// own, length by width in tenths of a millimetre.
constexpr int PAPER_USER = 256;
struct PRINTSETUP {
  int paper = 9;
  bool landscape = false;
  int copies = 1;
  int length = 0, width = 0;   // tenths of a millimetre; 0: the paper's own
};

struct PRINTERENTRY {
  std::string driver;       // always empty
  std::string name;         // Big5, at most 29 bytes, whole characters: shown and compared
  std::string port;         // always empty
  std::string queue;        // the queue's full name (UTF-8); empty for the PDF printer
  bool pdf = false;         // the PDF printer
  std::optional<PRINTSETUP> setup;
};

struct PRINTERLIST {
  std::vector<PRINTERENTRY> entries;
};
extern PRINTERLIST printers;

// The name of the PDF printer's entry.
extern const char PRTPDFNAME[];

// What a job takes from the running report: its paper-size name, orientation, REP_COPY.
struct PRTPAGE {
  std::string paper;        // a name of the paper table; empty or unknown: A4
  bool landscape = false;
  int copies = 1;
};

// The settings a printer job takes (the report's paper, orientation and font).
struct PRTJOBSET {
  PRTPAGE page;
  std::string fonttext;
  std::string docname;
  unsigned char ffcode = 12;
};

// One entry per queue (UTF-8 names, in the given order), then the PDF printer.
void printerlistinit(const std::vector<std::string>& queues);
// The same from queues(), asked at the list's first use: the print system answers slowly and
// a start that prints nothing need not wait for it.
void printerlistlater(std::vector<std::string> (*queues)());
int printercount();
const PRINTERENTRY* printerentry(int i);   // 0-based; null past the end
// The 1-based number of the entry named name (case-insensitive), 0 when none.
int printerfind(const char* name);
// The settings of the printer named name: built on first use from page, then the same until
// printerdevmodesfree. Null when no entry has that name.
const PRINTSETUP* printerdevmode(const char* name, const PRTPAGE& page);
void printerdevmodesfree();
// The 1-based number of the default printer: profile is "name,driver,port" (leading blanks of
// the name skipped); the printer whose name equals its first piece, without regard to case;
// no match gives 1.
int printerdefault(const char* profile);
// The paper code of a paper-size name, without regard to case; a missing or unknown name 9.
int papercode(const char* name);
