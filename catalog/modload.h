// The module loader: the one way to reach a module's record in the catalogue (work area 51) by
// kind and name, the return to the caller's area and record, and the stamp of saved records.
//
// Calling order: modload, then reads and writes of the current record of area 51 through the
// current-work-area operations, then modrestore with the same MODSTATE whatever the status.
#pragma once
#include <cstdint>
#include <string>

#include "lang/langstate.h"   // runkind
#include "table/tablestamp.h"

struct MODSTATE {
  uint16_t area = 0;     // the caller's current work area
  uint32_t recno = 0;    // the catalogue's record number before the lookup
  uint8_t status = 0;    // 0 found: the record is current in area 51; 1 missing (end of file)
  TABLESTAMP stamp;      // the catalogue's, taken before the look-up read it
};

// SWT5 of the system's own modules. One shipped in another language than the first is the
// record "KIND.NAME@n" (n the language), which modload takes in its place under language n.
inline constexpr char MODSYSTEM[] = "2";

// Miss modes of modload.
enum : int { MODMISS_REPORT = 0, MODMISS_CREATE = 1, MODMISS_QUIET = 2 };


// Selects area 51 and looks up the record "KIND.NAME" (kind: three letters). name null: no lookup,
// area 51 stays current, status 0. Unless the kind is "HLP" the name is upper-cased in the
// caller's buffer. Names that continue TAB.BROWSE or SCR.EDIT with a character up to "9" load
// that shared record. A miss: mode 0 reports message 83 with the key (a missing SCR.MAIN only
// stops the running module; nothing is shown while rules run with DBFNAME blank), mode 1 asks
// whether to create the module (message 37), mode 2 is quiet.
MODSTATE modload(char* name, const char* kind, int mode);
// Selects area 51, goes back to its remembered record, selects the caller's area.
void modrestore(const MODSTATE& state);

// Whether the catalogue holds a record whose MODULE begins with the len bytes of key (found
// through its MODULE order when it has an index); the caller's area and the catalogue's record
// stay.
bool modfind(const char* key, int len);

// Makes the module runner (lang/intp.h) reach the catalogue through modload, modrestore and
// modfind.
void modloadinstall();

// Stamps the current record of the current area: DATE (YYYYMMDD), TIME (HH:MM:SS) and OWNER
// (USER_CODE).
void modstamp();

// Appends a module record with the key "KIND.NAME" blank-padded to 20, with SWT5 from MOD_SWT,
// stamped. MOD_SWT "2" allows help modules only (bell). An existing key is warning 27 and the
// catalogue goes back to its record. Status 0: created, the new record current in area 51;
// 1 nothing created.
uint8_t modfromtemplate(const char* key, const char* kind);
// The template a new module of key and kind copies: its key, "" for none (null: every new
// module starts blank).
extern std::string (*modtemplatepick)(const char* key, const char* kind);
