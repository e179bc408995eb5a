// The data built-ins that move, seek and report the record position (lang/bi/bi_move.cpp), and
// those that ask about and choose orders, build index tags, set relations and filters
// (lang/bi/bi_order.cpp). Each is the handler of its keyword row (lang/keywords.def); every move
// the user asks for brings the related areas along (relationsync).
#pragma once
#include <string>

#include "table/rules.h"

// Process-wide state of these built-ins: the last LOCATE condition of each area, and the
// counts of tables that were not open when they were asked for, one entry a table:
// NAME "," records (6 wide, right-aligned) "." deleted (6 wide) "." (wider only past 999999).
struct MOVESTATE {
  std::string locate[RULEAREAS];
  std::string countcache;
  void (*mousecursor)(int kind) = nullptr;   // busy (1) and back (0) around INDEXON; null: none
};
extern MOVESTATE movestate;

// The busy mouse cursor while a command works (through the console's hook, as INDEXON).
struct BUSY {
  BUSY() {
    if (movestate.mousecursor) movestate.mousecursor(1);
  }
  ~BUSY() {
    if (movestate.mousecursor) movestate.mousecursor(0);
  }
  BUSY(const BUSY&) = delete;
  BUSY& operator=(const BUSY&) = delete;
};

void movereset();                        // tests, program start and end
void countcacheclear();                  // PACKS: every remembered count goes
void countcacheremove(const char* name); // the pack of one table: its entry goes
// ASCII letters upper-cased; a Big5 character (lead byte 0x80 or more) is kept whole.
// Compiles a condition and evaluates it once on the current record (LOCATE, FILTER); false
// when that stopped the running statement.
bool conditiontry(const std::string& condition);

// Moves, seeks and positions (lang/bi/bi_move.cpp)
void bigoto();
void bigotop();
void bigobottom();
void biskip();
void biseek();
void bisoftseek();
void bitoseek();
void bilocate();
void bicontinue();
void bifound();
void bieof();
void bibof();
void bideleted();
void birecno();
void bilastrec();   // LASTREC, RECCOUNT
void bidelcount();
void bidbfsize();
void bigetrecn();

// Orders, index tags, relations and filters (lang/bi/bi_order.cpp)
void biindexkey();
void biindextag();
void biindexord();
void biindexqty();
void bimtxexist();
void bisetorder();
void bisetindex();
void biindexon();
void birelation();
void bidbfrela();
void birelafiles();
void bifilter();
