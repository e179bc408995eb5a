// The editing keys (EDITKEYS) of the field editor's tests: slot i is TESTKEYS[i], each the
// code of a key name of the KEYDEF record ("<CTRL-U>" is 21).
#pragma once

enum : int {
  CW = 23, ESC = 27, ENTER = 13, RIGHT = 4, LEFT = 19, UP = 5, DOWN = 24, INS = 22, DEL = 7,
  BACK = 8, DELWORD = 20, HOME = 17, END = 26, UNDO = 21, WNEXT = 6, WPREV = 1, TAB = 9,
  CLEAREND = 25, PGUP = 18, PGDN = 3, FIRST = 31, LAST = 30, F5 = -4, F6 = -5, F7 = -6,
  F8 = -7, F9 = -8,
};
inline constexpr int TESTKEYS[34] = {
    CW,   ESC,   ENTER, RIGHT, LEFT, UP,   DOWN, INS, DEL, BACK, DELWORD, HOME,
    END,  UNDO,  WNEXT, WPREV, TAB,  0,    CLEAREND, PGUP, PGDN, FIRST, LAST, F5,
    F6,   F7,    0,     0,     0,    0,    0,    0,   F8,  F9};
