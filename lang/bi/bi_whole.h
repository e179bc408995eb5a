// Built-ins that work through many records of the current work area: COPY, TOTAL, SUM,
// DEL_RECALL, REPLALL, WHILE, APPENDSDF, PACK, PACKS, ZAP, CREATE and MODIFY.
//
// The common arguments: a count (below 0 all records, from the top unless a WHILE condition
// is given; 0 nothing), a FOR condition compiled once and tested per record, and a WHILE
// condition turned once into scope keys of the controlling order (scopeloop). The condition,
// keys and field list are lent to the table for the command's duration (CMDSCOPE), so the
// table's own filter, scope and selection come back on every path.
#pragma once
#include "core/ctype.h"
#include "table/dbfscope.h"

// The generator's services that CREATE, MODIFY and PACKS call; null until the generator
// installs them (then they answer gennotavailable and change nothing).
struct WHOLEGEN {
  // The generator's system command (PACK, PACKONE, TITLE ...) with its argument.
  void (*gencmd)(const char* command, const char* argument) = nullptr;
  // The title number: the TITLE list editor makes it the chosen row's number (GETTITLEN).
  int titleno = 0;
  // Creates the table file from a structure text, or rebuilds it after confirmation: 0 or the
  // error.
  int (*dbfsync)(const char* file, const char* text) = nullptr;
  // Rebuilds the table of the catalogue's "DBF." definition of alias and stores the field list
  // back into the definition.
  int (*dbfmodsync)(const char* alias, const char* text) = nullptr;
  // The structure editor (browse DBFCREATE, switches "11110") over rows of structure text:
  // true when the user changed the rows and did not leave with Esc, the rows then in text.
  // The editor closes its module TAB.DBFCREATE itself.
  bool (*structedit)(CTYPE& text) = nullptr;
  // GEN("MEMOTAB"): the definition table named by table edits the field of the current table.
  void (*memotab)(const char* table, const char* field) = nullptr;
  // Runs the module DBFPACKS of kind "DBF." with its switches and item expression.
  void (*modulerun)(const char* module, const char* kind, const char* switches,
                    const char* expression) = nullptr;
};
extern WHOLEGEN wholegen;

// The answer of a generator command while the generator is absent: message 79 ("not a
// keyword") with the keyword, the one "not available" of PACKS, MODIFY, CREATE and GEN.
void gennotavailable(const char* keyword);

// Turns a WHILE condition ("left op right", op one of = == < <= > >=) into scope keys of the
// current order lent through scope: 0 when the command may go on, 1 when it must stop (155 no
// controlling order, 121 a condition that gives no keys, 88 a side that is no text; reported).
int scopeloop(CMDSCOPE& scope, const char* text);

void bicopy();
void bitotal();
void bisum();
void bidelrecall();
void bireplall();
void biwhile();
void biappendsdf();
void bipack();
void bipacks();
void bizap();
void bireindex();   // REINDEX: the current table's indexes rebuilt (128 unless exclusive)
void bicreate();
void bimodify();
