// AUTOID counter files, shared by both runtimes. A counter file holds exactly w bytes, the
// counter's characters most significant first (no line end, no end-of-file byte): digits "0"
// to "9" and, in letter mode, "A" to "Z". A new file holds w - 1 "0" and one "1". A counter at
// its highest value gives no new number and stays as it is: starting again at "0...01" would
// hand out numbers already used.
//
// Copies of both programs exclude each other with an open-file-description write lock on the
// file's first bytes (both ranges start at byte 0). A missing file is written whole under a
// name of its own and linked in place (link never replaces an existing file), so no opener
// ever finds a counter half-written and no existing counter is ever reset. Where the share
// refuses hard links the file is created exclusively in place and locked before it is written.
#pragma once
#include <string>

// The counter's next value in place; false (counter unchanged) when it is at its highest.
bool autoidnext(std::string& counter, bool letters);
std::string autoidfirst(int width);   // width - 1 "0" and one "1"

// What differs between the runtimes: the bytes locked from 0 (0: the width) and how long the
// lock is waited for (tries times waitms milliseconds, a wait on the lock itself).
struct AUTOIDPOLICY {
  int lockbytes = 0;
  int tries = 50;
  int waitms = 100;
  int (*link)(const char* from, const char* to) = nullptr;   // null: link(2)
};

enum : int {
  AUTOIDOK = 0,
  AUTOIDLOCKED = 1,   // another opener kept the lock through every attempt
  AUTOIDWIDTH = 2,    // the file is no counter of this width (its size differs, or not a file)
  AUTOIDFILE = 3,     // a file call failed; err holds its errno
  AUTOIDFULL = 4,     // the counter is at its highest value: no number, the file unchanged
};

// The next value of the counter file at path (a Linux path, opened as given) into out.
int autoidtake(const char* path, int width, bool letters, const AUTOIDPOLICY& policy,
               std::string& out, int& err);
