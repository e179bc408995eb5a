// The module runner: INTP (one running program module or procedure), intpcall, runmodule, the
// parameter text, and the flow statements (rows 4 to 9: INTSAY, INTREAD, INTGO, INTGOIF,
// INTCASE, RETURN) with the module-call built-ins INTP and INTPARA.
//
// A module runs statement by statement: the module step counter (lang.modstep) is the index of
// the running row, and a statement that sets it to n makes row n + 1 run next; STEPSTOP or more
// ends the module. A section's text is loaded once (lang/loaded.h) and its decoded rows run
// without the general dispatcher where they can. An error sets both step counters to STEPSTOP:
// the current module ends with its result flag set, and its callers go on with their own saved
// counters.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/ctype.h"
#include "lang/loaded.h"

struct INTP {
  int32_t savedmark = 0;          // the variable pool's mark at entry
  int32_t savedstackbase = 0;     // the open-module lists' base at entry
  int32_t savedrelease = 1;       // the slot store's release mark at entry
  void* savedgetlist = nullptr;   // the caller's pending GET list
  CTYPE savedcase;                // the caller's DO CASE stack
  INTP* caller = nullptr;         // the INTP current at entry
  std::string savedmodname;       // the running module's name at entry
  int32_t resultslot = 0;         // the caller's slot that RETURN fills (0 none)
  int32_t paramcount = 0;         // call arguments bound at entry
  CTYPE params;                   // the parameter text (INTPARA)
  LOADEDPTR code;   // one row per object line: the line's cells, decoded
  CTYPE key;                      // "INT." and the module name
  uint8_t resultflag = 0;         // 1 when the module ended because of an error
  uint8_t returned = 0;           // RETURN ended it
};

struct INTPSTATE {
  INTP* current = nullptr;   // the running module, none at start
  CTYPE casestack;           // one "F" or "T" per open DO CASE, innermost last
  int32_t rebase = -1;       // line of the "9.:" line of the procedure being loaded, -1 none
  uint8_t stepmode = 0;      // the debugger's step mode: stop before every statement
  int depth = 0;             // module runs in progress
};

extern INTPSTATE intpstate;

constexpr int INTPDEPTH = 200;   // nested module runs at most (then message 111 "STACK")

// Where a module's record was found: what modload hands back and modrestore takes.
struct MODPLACE {
  int16_t area = 0;      // the caller's work area
  int32_t recno = 0;     // the catalogue's record before the lookup
  uint8_t missing = 1;   // 0 when the record is current in the catalogue's area
};

// The work area of the module catalogue SYSTEM.DBF.
constexpr int CATAREA = 51;

// The module loader as the runner reaches it. The generator layer installs modload and
// modrestore here; without them every module is missing (message 83 with its key).
struct MODSEAM {
  MODPLACE (*load)(char* name, const char* kind, int mode) = nullptr;
  void (*restore)(const MODPLACE& place) = nullptr;
  // Whether a record's MODULE begins with the len bytes of key; current area and record stay.
  bool (*find)(const char* key, int len) = nullptr;
  // The catalogue's stamp taken before the last load's look-up read a record (not settled
  // when that load looked nothing up).
  const TABLESTAMP& (*stamp)() = nullptr;
  // Stamps the current catalogue record (date, time and user) as saved.
  void (*recordstamp)() = nullptr;
};

extern MODSEAM modseam;

MODPLACE modloadcall(char* name, const char* kind, int mode);   // through the seam
void modrestorecall(const MODPLACE& place);
bool modfindcall(const char* key, int len);   // false without a loader
// The module's fields named in names (as texts), read between modloadcall (mode 0: message 83
// when missing) and modrestorecall; false when the module is missing.
bool modread(const char* kind, const char* name, const std::vector<const char*>& names,
             std::vector<std::string>& out, int mode = 0);

void intpreset();   // tests: no module runs, empty DO CASE stack

// Runs "INT." plus name (or its procedure) with the parameter text, its RETURN value going into
// resultslot: 0 normal end, 1 error end or module not run.
int intpcall(const char* name, const char* procedure, const char* params, int32_t resultslot);
// intpcall of a user function (no procedure, no parameter text) from a call site that keeps
// its look-up: while the catalogue and the row stay as they were, the module's record and its
// loaded section are taken from the site without a search.
int intpcallsite(CALLSITE& site, const char* name, int32_t resultslot);
// Runs object text as the module key ("INT." and the name): its result flag. An empty text
// does nothing (0).
int runmodule(const char* text, const char* key, const char* params, int32_t resultslot,
              const char* procedure);
// The parameter text of the innermost running module of that name (empty: of any program
// module); empty when none runs.
const char* intpparam(const char* name);

// Leaves an INTP: releases what it created and puts the caller's state back (the open-module
// registry calls it when the module is closed).
void intpleave(INTP* p);
// Gives a left INTP back for the next run to take (no allocation per call).
void intpfree(INTP* p);

// Handlers of the flow rows and the module-call built-ins.
void kwintsay();
void kwintread();
void kwintgo();
void kwintgoif();
void kwintcase();
void kwreturn();
void kwintp();
void kwintpara();
