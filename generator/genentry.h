// The generator's entry (RORUZ), its unwinding to run the application (DBRUN), the return
// points its windows leave on the way out and take back at the next entry, and the launch of
// the generator screen that fits a module call.
#pragma once
#include <cstdint>
#include <string>

#include "core/ctype.h"

// Runs the generator: its password, a hot-key table and the command syntax of its own, the
// program module GENMAIN; its answer. False (nothing run) while the generator runs already,
// hot-key handlers are nested more than one deep, a debugger stop is open or a design mode is
// on; false after a wrong password (the bell, no message).
bool roruz();
// GEN_SWT 2 while the generator runs, no debugger stop is open and hot keys are nested less
// than two deep: every key request answers Esc until the generator has unwound.
void dbrun();

// A return point as the new row 0.
void genmarkset(int item, CTYPE* text = nullptr, const char* key = nullptr);
// Takes row 0 away: its key ("" when there is none); item and text out (either may be null).
// When rows remain the Enter key is queued, so that the window opened next takes its own.
std::string genmarktake(int* item, CTYPE** text);

// The kind of a module call text (1 INTP, 2 SCR, 3 TAB, 4 REP, 5 BAT, 6 HLP, 7 CHT; 0 none) and
// its module name (with prefix: "KIND." and the name blank-padded to 20) and second argument.
// Only literal text arguments are taken; a call whose name is no literal names no module.
int modcallparse(const char* text, CTYPE& name, bool prefix, CTYPE* second = nullptr);
// Opens the generator screen of the module a call text names (warning 48 when it names none);
// the title, when given, quoted into GEN_TITLE.
void genlaunch(const char* calltext, const char* title = nullptr);
// The generator screen SCR.<screen> over the catalogue record of the module KIND.name (only
// while the generator runs); miss mode as modload's.
void genmodrun(const char* kind, const char* name, const char* screen, int missmode);

// GEN_TITLE from a title: at most 58 characters, quoted, blank-padded to 60.
std::string gentitle(const char* title);

// Binds RORUZ and DBRUN, the application's generator entry, and the return points and launches
// of menus, text windows and catalogue browses; the dispatcher too (gendispatchinstall).
void geninstall();
