// The settings editors: the colour definitions and colour sets of the catalogue (pickers and
// editors), and the message texts of both languages.
#pragma once
#include <string>

// What the definition-table editor does for the settings editors (null: message 79 with the
// operation's name, nothing changed).
struct SETTINGSHOOKS {
  // The definition-table editor over a memo field of the catalogue's current record with the
  // definition module name, switches and exit mode.
  void (*deftabedit)(const char* name, const char* field, const char* switches, int exitmode) = nullptr;
};
extern SETTINGSHOOKS settingshooks;

// mode 0 picks a colour set of TAB.COLORSET (REMARK1; the row picked last time first): its
// first cell; 1 picks a colour definition of SYS.COLOR (REMARK1, REMARK2 on a display without
// colour) with TAB.COLORDEF: its row number + 1 in two characters; 2 and 3 edit the
// definitions (REMARK1) or the sets (REMARK2) of SYS.COLOR. "" after Esc or when editing.
// Window switching is blocked meanwhile.
std::string colordefedit(int mode);
// COLOR: the sets for the argument "2", else the definitions; the colours loaded again.
void colorcommand(const char* argument);
// MESSAGE: the texts of language 1 (argument "1") or 2 of SYS.MESSAGE edited, the message
// table loaded again.
void messageedit(const char* argument);
