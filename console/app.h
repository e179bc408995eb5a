// The application shell: start-up, the command line with its switches, the single-instance
// test, the main loop that runs SYSVAR and MAIN pass after pass, the command window and the
// console's share of the shut-down. The program ends only through appexit (lang/appexit.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CTextViewWnd;

enum : int { STARTNORMAL = 0, STARTGEN = 1, STARTUSER = 2 };

struct APPSTATE {
  int startmode = STARTNORMAL;
  uint8_t language = 1;        // "L1" Chinese (the default) / "L2" English
  std::string basepath;        // the current directory at start, ending in "/"
  std::string sysdir;          // the program's directory, ending in "/"
  int lockfd = -1;             // the single-instance lock ("E"), -1 none
  uint8_t historydepth = 0;    // field-entry history depth
  std::string history;         // the field editor's history text
  CTextViewWnd* mainwnd = nullptr;   // the main window the shell opened
  // The generator (RORUZ): its answer asks for the command window. Null: answers false.
  bool (*generator)() = nullptr;
  // Releases the busy marks of records claimed by READ; runs on every way out of the program.
  void (*releaseclaims)() = nullptr;
  // The command window's line editor: edits line (blank-padded) in the window at the cursor
  // and answers the last key (255 asks for the prompt again). Null: a plain line reader.
  int (*lineedit)(CTextViewWnd* w, std::string& line) = nullptr;
};
extern APPSTATE app;

// Outcome of the command line.
enum : int { CMDOK = 0, CMDBADWORD = 1, CMDSECOND = 2 };

// Splits the command line (at most 10 words) and applies the switches: start mode, "E" (the
// single-instance test), key macro words, station, language, DOS_PARA. Switch letters are
// matched in any case; file names after AS/AR keep theirs.
int cmdlineapply(const char* cmdline);
// The same over words already split (the program's arguments: a word may hold blanks).
int cmdwordsapply(const std::vector<std::string>& words);
// The four usage lines into the echo window.
void showusage();
// "E": takes the per-user lock; false when another copy holds it. A lock that cannot be made
// is ignored (true).
bool singleinstance();

// Start-up before the command line: INSTANCE, the outside libraries, base path and program
// directory, the echo window, DDE, the key source of boxes and the console's shut-down steps.
void appinit();
// The command line's words, systeminit, the main loop; ends the program (appexit).
[[noreturn]] void systemstart(const std::vector<std::string>& words);
// One pass of the main loop: true when another pass follows.
bool mainpass();
// The command window over the main window (nothing without one).
void runmainmodule();
// Runs "INT." plus name; true when it returned the logical true.
bool runanswer(const char* name);
// The plain line reader of the command window: typed characters at the cursor of the bottom row
// until Enter or Esc (Backspace takes one back); the line and the last key.
int commandlineread(CTextViewWnd* w, std::string& line);
// The application's main window (the full screen of cells), when there is none yet.
CTextViewWnd* mainwindowopen();

// A termination request (SIGTERM, SIGHUP, SIGINT) seen at the next poll closes the program as
// closing the main window does, through the normal exit. The handlers only set a flag and
// write to a pipe; the program installs them before anything else (appinit does when it has
// not), and appinit puts the poll checks over the window backend already chosen.
void appsignalsinstall();
bool appterminating();
// The same request from inside the program (the session ends and the user agreed).
void appterminaterequest();
// Raises the between-statements flag every ms milliseconds (once started, for good), so that a
// program running a loop that reads no keys still takes the window system's messages there: a
// close of the main window ends it as a termination request does.
void appmessagestick(int ms);
// The read end of the pipe a termination request writes to (for a backend's own event loop to
// wake on); -1 before appsignalsinstall.
int apptermfd();
