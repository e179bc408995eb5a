// Catalogue reports: the module search, the module trees (which module calls which, the menu
// rows, the modules nothing calls, the modules' definition tables), the tables programs open and
// the relation rules of all tables. Each command collects rows into the work table TEMP.DBF (in
// the temporary directory, with the station code) and prints them through a report module of
// the catalogue (REP.MODSEARCH, REP.MODMAP, REP.MODMENU, REP.MODIDLE, REP.MODDBF, REP.MODRELA,
// REP.MODSCR, REP.MODTAB ...). TEMP stays on disk after the command, closed.
//
// TEMP's structures:
//   MODSEARCH                    MODULE C20, FLAG C12 (ten "0"/"1": where the text was found)
//   MODMAP ... MODMANUAL         MODULE C20, LABEL C20, LADER N3, TYPE C1, TITLE C60; tag TEMP
//                                on MODULE+LABEL
//   MODDBF                       MODULE C20, LABEL C20, AREA C8, ALIAS C30, TAG C8
//   MODRELA                      MODULE C20, TYPE C1, KEY C40, ALIAS C8, REPLACE C30, WITH C60
#pragma once
#include <string>

#include "core/ctype.h"

// Kind number of a module key by its first three characters: INT 0, SCR 1, TAB 2, REP 3, BAT 4,
// HLP 5, DBF 6, CHT 7, anything else 255.
int modkindnum(const char* key);

// The module runner of the module layer (modules/modrun.h's modulerun), lent to the generator.
using MODULERUNFN = std::string (*)(const char* name, const char* key, const char* filter,
                                    const char* switches, bool keeprecord, const char* startexpr,
                                    int keygroup, bool screen);

struct CATREPORTS {
  int lader = 0;                     // level of the module tree walk (LADER)
  MODULERUNFN modulerun = nullptr;   // null: the module lists answer message 79
};
extern CATREPORTS catreports;

// A module call text parsed: the kind by its start (INTP 1, SCR/MSR 2, TAB 3, REP 4, BAT 5,
// HLP 6, CHT 7, 0 none), the first argument as the name (with prefix: the kind's "INT." ...
// "HLP." before it, padded to 20), the second into second when it is a text.
int modcallkind(const char* text, std::string& name, bool prefix, std::string* second);

// MODSEARCH: asks for the search text (MOD_SEARCH, 40 characters) and lists the modules whose
// texts hold it, upper case on both sides.
void modsearch();
// The module trees: 1 MODMAP, 2 MODMENU, 3 MODIDLE, 4 MODLIST, 5 MODMANUAL. Every walk keeps
// its own visited set and ends on a cycle.
void modtree(int command);
// MODDBF: the USE steps of every program under its procedure and the area selected before it.
void moddbf();
// MODRELA: the relation rules of every table (rules of kind "5" left out).
void modrela();
// DBFLIST, INTLIST, ... HLPLIST: kind "DBF" ... "HLP"; list the definition tables to print.
void modkindlist(const char* kind, const char* list);
// Prints the definition tables that the list names of the current catalogue module.
void modtabshow(const char* list);
// Picks a catalogue record from a list module (TAB.MODLIST unless named) over the keys that
// begin with prefix: the result expression's value, or the key; empty on Esc.
std::string modlistpick(const char* prefix, const char* result, const char* listmodule = nullptr);

// A generator command of this file by name (MODSEARCH, MODMAP, MODMENU, MODIDLE, MODLIST,
// MODMANUAL, MODDBF, MODRELA, DBFLIST ... HLPLIST): true when it was one of them (and ran).
bool catreportcommand(const char* command, const char* argument);

// Binds MODLIST, MODMAP (the module picker), MODCOPY and MODCOPY1 to their keyword rows and lends
// the module runner.
void catreportinstall(MODULERUNFN run);
