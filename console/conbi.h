// Console built-ins of the key reader and the output primitives, bound to their keyword rows.
#pragma once

// Binds the console built-ins to their keyword rows (INKEY, LASTKEY, NEXTKEY, KEYBOARD, CLEAR,
// SCROLL, ROW, COL, SETPOS, SETCURSOR, SETCOLOR, SETKEY, WAIT, TONE, ISCOLOR, ESC, RET) and
// gives the listings their pause.
void conbiinstall();
