// The debugger: a stop before a statement, a screen item, a browse cell, a report row, a batch
// step or a rule shows two browse windows side by side, TAB.WATCH over the watch list (one
// expression a row, its value beside it) and TAB.DEBUG over the step list of the module in
// context with the cursor on the current line. Enter in the DEBUG window runs on to the cursor
// line; the commands below, given from the DEBUG window's menu through the generator's command
// dispatcher (GEN("STEP") ...), step, run on or edit the stored watch list.
//
// Break markers (lang/memvar.h, lang/intp.h): memvar.breakline with memvar.breakmodule for
// programs (a step of the section that runs: row - procedure offset - 1), memvar.breakrow for
// every other step list, intpstate.stepmode 0 run, 1 stop before every step, 2 and 3 requests
// that end the DEBUG window's loop (the browse loop turns them into 0 and 1).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The watch list shown at the first stop when TAB.WATCH's REMARK holds none.
extern const char* const WATCHDEFAULT;

struct DEBUGSTATE {
  std::string watchlist;            // one expression a line, each ending in LF; "" until a stop
  int32_t watchrow = -1;            // the WATCH window's row at the end of the last stop
  std::string module;               // key of the module in context during a stop, else ""
  int32_t offset = -1;              // the stopped procedure's "9.:" line, -1 none
  bool open = false;                // a stop is open (the generator refuses to start)
  std::vector<std::string> lines;   // the open stop's line list
};

extern DEBUGSTATE debugstate;

// DEBUG: one stop. Nothing while the system variable DEBUG is off, a step counter has stopped,
// the message table is empty or no window is current; none inside another (DEBUG is off then).
void debugstop();

// The text of field REMARK3 of the module in context (curmodname): its step list; "" when no
// module is in context, or when its record is missing (message 83).
std::string curmodsource();

// The stop's line list from a step list: lines of at most 512 bytes; a list that is no program
// (runkind not 0) loses the lines that begin with "*" or a blank.
std::vector<std::string> debuglines(const std::string& source, bool program);

// The generator commands of a stop. Each answers false, doing nothing, when no stop is open
// (WATCHSET excepted: it edits the stored list at any time and answers whether it was saved).
bool debugcmdbreak();      // BREAK: run to the DEBUG window's cursor line
bool debugcmdrun();        // RUN: both break markers cleared, run freely
bool debugcmdstep();       // STEP: the next step stops again
bool debugcmdwatch();      // WATCH: the WATCH window's key loop, then back to the DEBUG window
bool debugcmdwatchset();   // WATCHSET: the stored watch list (TAB.WATCH's REMARK) edited
// USERSCR: while a report runs, its page buffer's lines in a text viewer; else the WATCH and
// DEBUG windows hidden until a key, then shown with DEBUG current. Answers true (any time).
bool debugcmduserscr();

// Binds DEBUG's keyword row and the error box's DEBUG button and debug key (errorstate.debugrun)
// to debugstop.
void debuggerinstall();
// Tests: the state back to its start (watch list empty, watch row -1, no stop).
void debuggerreset();
