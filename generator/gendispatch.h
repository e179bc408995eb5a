// The generator's commands: GEN(command, argument, field) and its engine gencmd, one table of
// named commands (genrows) with the command, how the name is compared, whether the row needs
// the generator, the editions it exists in and its handler; and the small built-ins MODINT,
// CLIPBOARD and GENSTAT.
//
// Rows are tried in order; the first that matches runs. A row that needs the generator (or a
// design mode) is passed over while the generator does not run, so such a command falls
// through to the end: warning 121 with the command's name. The rows that change or empty
// tables, the catalogue or its change log, and the users' program (SYSPACK, PACK*, MTX,
// RESTORE, CLEARALL, LOG "4", USER, SYSZAP) need the generator: its password guards them.
#pragma once
#include <cstdint>

#include "generator/genhandlers.h"

// How a row's name is compared: without regard to case, case-sensitively whole, or
// case-sensitively over its first len characters.
enum : uint8_t { GM_NOCASE = 0, GM_EXACT = 1, GM_PREFIX = 2 };
// What a row needs besides its name: the generator running; the generator or a design mode;
// an argument (not empty).
enum : uint8_t { GC_GEN = 1, GC_GENDESIGN = 2, GC_ARG = 4 };
// Editions a row exists in.
enum : uint8_t { ED_CDX = 1, ED_MDX = 2, ED_MTX = 4, ED_ALL = 7 };

struct GENROW {
  const char* name;
  uint8_t match;
  uint8_t len;        // GM_PREFIX: characters compared
  uint8_t needs;      // GC_ bits
  uint8_t editions;   // ED_ bits
  GENHANDLER handler;
};

// The table, ended by a row without name.
extern const GENROW genrows[];

// The row that runs for the command: the generator running or not, a design mode on or not,
// the edition ("CDX", "MDX", "MTX"); null when none matches (warning 121).
const GENROW* genrowfind(const char* command, const char* argument, bool generator, bool design,
                         const char* edition);

// Runs the command's row (warning 121 with the command when none); the module step counters
// and the current work area come back on every path. Answers what the handler answered, 121
// for no row.
uint8_t gencmd(const char* command, const char* argument);

// CHECKTAG's rule: true when the key expression passes (split at "+" outside quotes, a piece
// whose parentheses do not balance is accepted only before a piece beginning with a digit).
bool checktagok(const char* key);

// Binds GEN, MODINT, CLIPBOARD and GENSTAT to their handlers and the generator's command engine
// to the whole-table commands (PACKS, CREATE, MODIFY).
void gendispatchinstall();
