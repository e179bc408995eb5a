// The key-event reader, the keyboard queue and the key macro file.
//
// All input is polled: ReadKeyEvent takes at most one platform message a call, dispatches what
// is not input, and turns keys into KEYCODEs (scan code in the high byte, character in the low
// byte) and mouse messages for the current window into the mouse event 341. getkey is the one
// way the program asks for a key: the pending-key text (KEYBOARD) first, then the replay of a
// macro file, then the reader; it answers INKEYCODEs (inkeycode), records them when asked and
// runs the debugger on its key.
//
// Macro file: 2-byte records, high byte first, no header. A key record holds the INKEYCODE c
// (512 - c when c < 0); a mouse record 0x1000 + MOUSE_MODE * 8192 + row * 128 + column (rows
// 0 to 31, columns 0 to 127, modes 0 to 7): bit 0x10 of its high byte is set, which no key
// value has. A click outside that range is recorded as the key value 341.
#pragma once
#include <cstdint>
#include <string>

using KEYCODE = uint16_t;

constexpr int KEYMOUSE = 341;     // the mouse event
constexpr int KEYCLOSE = 342;     // a field edit's window was closed: the field ends kept
constexpr int KEYALTQ = 272;      // ends the program while recording or replaying
constexpr int KEYTEXTMAX = 127;   // characters the pending-key text holds

enum : uint8_t { MACRONONE = 0, MACRORECORD = 1, MACROREPLAY = 2 };

struct KEYSTATE {
  uint16_t pending = 0;          // the code the reader last built
  uint16_t repeat = 0;           // its repeat count still to deliver
  uint8_t mouserow = 0, mousecol = 0;   // cell of the last mouse event
  uint8_t dragrow = 0, dragcol = 0;     // cell where the current drag began
  int8_t mouseabove = 0, mouseleft = 0; // the last mouse event lay above / left of the pane
  uint8_t outsideclick = 0;      // the field editor takes a click anywhere as the mouse event
  uint8_t mouseonpane = 0;       // the last press lay on the current window's pane
  uint8_t editflag = 0;          // the field editor's flag shared with MEMOEDIT
  int lastkey = 0;               // LASTKEY
  uint8_t macromode = MACRONONE;
  int macrofile = -1;
  std::string macroname;
  float macrowait = 1000.0f;     // replay wait in seconds
  uint32_t hover = 0;            // platform window of the image button under the mouse
  void (*hoverleave)() = nullptr;   // puts back the status text its tool-tip covered
};

extern KEYSTATE keys;

// Back to the start values (tests); an open macro file is closed.
void keysreset();

// The application object's reader. Mode 0 takes the pending key (one repeat), 1 looks at it
// without taking it, 2 answers 0 at once; modes 0 and 1 take one message when no key is
// pending. A KEYCODE, 341 for a mouse event, or 0.
int ReadKeyEvent(int mode);
// The INKEYCODE of a KEYCODE (flags: every caller passes 0).
int inkeycode(KEYCODE code, int flags);
// The next key: n < 0 answers 0 at once when nothing is there, n > 0 waits at most n seconds
// (0 on time-out), n = 0 waits until input comes.
int getkey(int n);
// The key getkey would answer next, left for it; 0 when none is there (a macro replay's keys are
// not looked at).
int peekkey();
// KEYBOARD: the pending-key text becomes the first 127 characters of text (null: unchanged);
// the field editor's flag is cleared.
void keyboardput(const char* text);

// A command-line word "AS=file", "AS:file", "AR=file" or "AR:file,seconds" (the switch letters
// in any case; the file name keeps its case): sets the macro mode, name and replay wait. False
// for any other word.
bool keymacroword(const char* word);
// Opens the macro file of the mode (recording: created new, readable by its owner only;
// replay: read-only). A file that cannot be opened is reported (fileerror) and the mode turned
// off: -1. 0 when open or no mode.
int keymacroopen();
// Closes the file and ends recording or replay.
void keymacroclose();
