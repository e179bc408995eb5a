// The error reporter: message table, status text, ERROR.LOG, the ERROR, WARNING and SURE boxes,
// message popups, the work-area status text and the out-of-memory report.
//
// errorreport (core/report.h) reaches the reporter once errorinit has installed it. A report
// builds the status text ("<REPL>NAME #137[INT.MAIN]/ 12"), appends a record to ERROR.LOG in
// the temporary directory, ends the program for 70 and 111, and otherwise opens the ERROR box
// (YES, NO, DEBUG, LIST); afterwards both step counters are STEPSTOP.
//
// ERROR.LOG, in the text-file form (records separated by CR LF, one 0x1A at the end); a record:
//   DATE:YYYYMMDD   ,TIME:hh:mm:ss  ,USER:<USER_NAME>  ,STATION:<STATION>      CR LF
//   ERROR MESSAGE:<message text>[  ,SUB MESSAGE:<status text>]               CR LF
//   MOUDLE :<module> ,  LINE NO.:<step + 1 in 3 places, stars when wider>    CR LF
//   <areastatus>                                                             CR LF
//   80 "-"
// Message 73 is never logged, nor a report raised while a record is being written.
//
// Boxes and popups are records here; their keys come from the platform key source (pfgetkey).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/ctype.h"

constexpr int MSGPOPUPS = 6;   // message popups open at most

struct BOXREC {                       // a modal box as shown
  std::string title;                  // "ERROR", "WARNING", "SURE"
  std::string picture;                // system bitmap at the left, "" none
  std::string text;
  std::vector<std::string> buttons;   // captions, left to right
  std::string keys;                   // each button's key character
  int focus = 0;                      // focused button
  bool open = false;
  int key = 0;                        // the key that ended the box's loop
};

struct POPUPREC {                     // a message popup
  std::string text;
  int32_t total = -1;                 // progress total, -1 none
  int32_t value = 0;                  // progress value
  int bar = 0;                        // progress bar instead of numbers
  int row = -1, column = -1, lines = -1;   // layout as given
};

struct ERRORSTATE {
  bool reporting = true;              // off once the program exit waits for its key
  int nesting = 0;                    // reports in progress
  bool logging = false;               // an ERROR.LOG record is being written
  std::string statustext;             // the last status text built
  bool statuscell = false;            // the main window has a status cell
  std::string status;                 // the status cell's text
  std::vector<std::string> statussaved;   // texts pushed by mode 0 with a number
  void (*statusshow)() = nullptr;     // the status cell shows status again; null: no cell
  BOXREC box;                         // the last box opened
  int boxes = 0;                      // boxes opened since the reset
  POPUPREC popups[MSGPOPUPS];
  int popuptop = -1;                  // index of the top popup, -1 none
  POPUPREC progress;                  // the separate progress popup
  bool progressopen = false;
  std::string errhelp;                // error-help text (LIST)
  unsigned (*freekb)() = nullptr;     // free-memory figure; null: freememkb
  void (*debugrun)() = nullptr;       // the debugger (DEBUG); null until it exists
  void (*macroclose)() = nullptr;     // ends key recording and replay; null until the console
                                      // installs it
  void (*errhelpshow)(int num) = nullptr;   // the help record of a message; null until it exists
  void (*boxshow)(const BOXREC& box) = nullptr;   // shows a box as it opens; null: nothing shown
  void (*boxhide)(const BOXREC& box) = nullptr;   // takes the shown box away as it closes
  void (*boxfocus)(const BOXREC& box) = nullptr;  // the focus moved to another button
  void (*popupsync)() = nullptr;      // the popups changed: the console shows them as they are
};

extern ERRORSTATE errorstate;
extern ARRAY msgtab;                  // MSGTAB: item n is the text of message n

void errorinit();                     // installs the reporter into errorreport's hook
void errorreset();                    // tests: state, message table and echo back to start

// Message table.
void msgtablereset();                 // empty again
uint32_t msgtableload(const char* text);   // SYS "MESSAGE" form: line n's second TAB field is message n
const char* msgtext(int num);         // "" for a number without a text
// Piece n (from 0) of message num's comma list, quotes read as text; "" past the last piece
std::string msgpiece(int num, int n);
bool msgtableempty();

std::string errorstatusbuild(int num, const char* text);   // the status text of a report
// A message that arose outside a running module (the start-up's compile of every module): the
// status text for that module and step (a line, from 0), and the ERROR.LOG record a report
// writes; no status line, no box, nothing stopped. Answers the status text.
std::string errorlogonly(int num, const char* text, const char* module, int32_t step);

// Status line: mode 0 with a number shows the message and text (pushing the cell's text), mode
// 0 without one puts the pushed text back. Answers -1 when the report is dropped (message
// table still empty, number below 70), else 0; ends the program for other numbers then.
int errorstatus(int mode, int num, const char* text);

int warnbox(const char* text);                      // the key that closed it; 0 for no text
int warnmsg(int num, const char* text);
int surebox(const char* text, int defanswer);       // 1 yes, 0 no; defanswer: 1 yes, 0 no
int suremsg(int num, int defanswer, const char* text);

// value > 0 updates the top popup, 0 opens (text) or closes (none) one, < 0 works on the
// progress popup. Nothing while the message table is empty.
void msgwindow(int32_t value, const char* text, int32_t total, int bar);
void msgpopup(const char* text, int append, int row, int column, int lines);
void msgprogressclose();              // the module runner, when a module ends

// A message popup for the time of a scope, opened on text (blank when it is empty, which would
// close one); texts added go to it while it is the top one; at the end it is closed, and only
// when it was opened.
struct MSGPOPUPSCOPE {
  bool opened = false;
  explicit MSGPOPUPSCOPE(const char* text);
  ~MSGPOPUPSCOPE();
  void add(const char* text);
  MSGPOPUPSCOPE(const MSGPOPUPSCOPE&) = delete;
  MSGPOPUPSCOPE& operator=(const MSGPOPUPSCOPE&) = delete;
  int at = -1;
};

CTYPE areastatus();                   // the work-area status text
[[noreturn]] void nomemory();         // message 70 with the free memory
unsigned errorfreekb();               // the free-memory figure the reporter shows
