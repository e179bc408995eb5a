// The character-cell output primitives: SAY text and typed values, blank and scroll regions,
// the cursor and caret, the file test and the mouse-cursor stack. All act on the current
// window; without one, SAY text goes to the echo window.
#pragma once
#include <cstdint>
#include <string>

void puttext(int row, int col, const char* text, const char* picture, int len);
void putchars(int row, int col, const char* text, int len, int style);
void putcharcell(int row, int col, char byte, int flag);
// A number under a picture in len columns: "@N" followed by len centres the value.
std::string numpicturein(double n, const char* picture, int len);
void saynumber(int row, int col, double n, const char* picture, int len);
int sayvalue(int row, int col, char type, const void* value, const char* picture, int len, int bottom);
void clearregion(int top, int left, int bottom, int right);
int scrollregion(int top, int left, int bottom, int right, int n, int fill);
void setcursor(int row, int col);
int cursorrow();
int cursorcol();
int caretshape(int shape);   // answers the former caret state
// The caret over one cell, or two where the cursor stands on a two-byte character.
void caretcells(int cells);
int caretstate();            // reads the state, no effect
bool fileexists(const char* name);
void setmousecursor(int kind);
