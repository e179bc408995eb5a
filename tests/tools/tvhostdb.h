// tarvikrun's data back end: the script engine's work-area entries over our table layer (CDX
// edition), and the users, groups and rights of a small user list.
//
// Work areas. The engine addresses every data entry by its scope key (curalias, a module name):
// each scope key has its own current work-area number (1 at first); the areas themselves, 1 to
// 50, are the table layer's and shared by every scope key. An area handle is the area's number;
// hostarea answers 0 while the scope's current area holds no table.
//
// Expressions the table layer needs (index keys, the "@" FOR condition of COPY and TOTAL, a
// filter) are compiled and run by the engine's own services on this context.
//
// Users (-u FILE): one user a line, "NAME<TAB>PASSWORD<TAB>GROUP<TAB>RIGHTS", RIGHTS a comma
// list of ALIAS=LEVEL (0 to 5; "*" for every other table). LOGINQM and LOGINDB refuse a blank
// name and a wrong password; after a login the rights are the matched user's, and USE of a
// table whose level is 0 is refused with message 74. No password is ever printed.
#pragma once
#include <string>

#include "engine/tarvik32.h"

// Readies a context for newthread in a host of these entries alone: the level, the definition
// file, hostsay and hosterror as given and every other entry answering 0, no user error hook.
void tvhostctx(THREADCTX* ctx, char* defs, TVF_hostsay say, TVF_hosterror error);
// Fills the data entries of ctx; users is the user-list file ("" for none).
bool tvdbinstall(THREADCTX* ctx, const std::string& users);
// Opens a table in area 1 of every scope (the -t switch): false when it cannot be opened.
bool tvdbopen(const std::string& file);
// Commits and closes every table.
void tvdbend();
