// Hot keys, key names and the keyboard layout switch.
//
// A hot key binds an INKEYCODE to a built-in handler, with an optional argument expression, an
// image button and its tool-tip. Tables form a stack; key loops hand keys they do not use to
// hotkeyrun, which consults the newest table (the head) only. A row is out of service while its
// own handler runs: neither its key nor its button starts it again from inside.
//
// Rows carry stable ids, so a handler may add or remove rows (its own included) or free its
// table: afterwards the row is looked up again and put back only when it still exists, and a
// freed table is deleted once its handlers have returned.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lang/keyword.h"

class CImageButton;   // the image-button window (made through hotkeyhooks)

struct HOTKEYROW {
  uint32_t id = 0;
  KWHANDLER handler = nullptr;
  int key = 0;                     // INKEYCODE that starts it
  int keyword = 0;                 // keyword row given to the handler in the frame, or 0
  std::string argument;            // expression text, empty for none
  CImageButton* button = nullptr;  // image button, or none
  std::string tooltip;
  bool running = false;            // out of service: its handler runs
};

struct HOTKEYTABLE {
  std::vector<HOTKEYROW> rows;
  HOTKEYTABLE* link = nullptr;     // the table below
  uint8_t nesting = 0;             // handlers of this table now running
  uint8_t context = 0;             // the input context at the last press
  uint32_t nextid = 1;
  bool freed = false;              // freed while a handler ran: deleted when it returns
};

extern HOTKEYTABLE* hotkeyhead;    // the newest table, null when none

// Image buttons reach the picture table and the window classes through these hooks (null:
// no button is ever made).
struct HOTKEYHOOKS {
  // A button showing the named picture of the system bitmaps, with its tool-tip; null when
  // the picture cannot be loaded.
  CImageButton* (*buttonmake)(const char* picture, const char* tooltip) = nullptr;
  // Closes the button's window when it exists and deletes it.
  void (*buttonclose)(CImageButton* b) = nullptr;
  // Shows the button on a window (the button bar) at (x, y); answers its picture's width.
  int (*buttonplace)(CImageButton* b, uint32_t window, int x, int y) = nullptr;
};
extern HOTKEYHOOKS hotkeyhooks;

// A new empty table becomes the head, the former head its link.
HOTKEYTABLE* hotkeyinit();
// The table leaves the stack (the head becomes its link); its buttons are closed and its rows
// freed. The record itself stays.
void hotkeypop(HOTKEYTABLE* t);
// hotkeypop and delete (deferred while one of its handlers runs).
void hotkeyfree(HOTKEYTABLE* t);

// On the head table: with a handler, the key's row is replaced (its button kept) or appended;
// without one, the key's row and its button go. A picture name gives a row without a button
// one, when the picture loads.
void hotkeyset(KWHANDLER handler, int key, int keyword, const char* argument, const char* picture,
               const char* tooltip);
// Runs the head table's row of the button (when given) or else of the key: the row's number
// + 1, or 0 when no row in service matches.
int hotkeyrun(int key, CImageButton* button = nullptr);

// The INKEYCODE of a key name ("<CTRL-F3>", "<ALT-Q>", "<ENTER>"): 0 when it is not one.
int keynamecode(const char* name);

// While CHINESE is on: mode 1 activates the input-method layout, any other mode the plain one.
void imeswitch(int mode);
void imeswitchreset();   // tests: the remembered layouts are forgotten
