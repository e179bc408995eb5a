// The EDITKEYS slots (syssettings.editkeys): slot i holds the key of editing action i, shared
// by the text editor and the field editor (named by the text editor's actions; the field
// editor's meaning of a slot is given where it acts on it).
#pragma once

enum EDITSLOT : int {
  EK_ACCEPT = 0, EK_ESC, EK_ENTER, EK_RIGHT, EK_LEFT, EK_UP, EK_DOWN, EK_INSERT, EK_DELCHAR,
  EK_BACKSPACE, EK_DELWORD, EK_HOME, EK_END, EK_CANCEL, EK_WORDNEXT, EK_WORDPREV, EK_TAB,
  EK_INSLINE, EK_DELLINE, EK_PGUP, EK_PGDN, EK_TOP, EK_BOTTOM, EK_CHARCODE, EK_MARK, EK_PASTE,
  EK_MOVE, EK_DELBLOCK, EK_READFILE, EK_WRITEFILE, EK_PRINT, EK_SEARCH, EK_HISTORY, EK_DICT
};
