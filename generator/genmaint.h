// Table and catalogue maintenance of the generator: MTX and the PACK commands on a table of the
// catalogue's DBF. definitions, the deletion of a definition's table files, and SYSPACK, SYSZAP
// and SYSCLEAR on the catalogue itself.
#pragma once

// MTX, PACK, PACKS and every other command name beginning "PACK" on the table name (a DBF.
// definition of the catalogue; nothing for a missing one or SYSTEM). Exactly "PACK" goes on at
// once, the others first ask (message 40 with the edition's index kind, "(CDX)"). A missing table file is warning 71
// (none for USER, DICT and GROUP), an open one warning 77; either leaves every file as it was.
// The table is opened exclusively in a free work area; MTX rebuilds its index from the
// definition's tag list (REMARK2, four cells a row, an empty cell read as "0"); the PACK
// commands pack it and rebuild the index from that list (without a list, the table's own index
// is rebuilt). The PACK commands stamp the definition: SIGN2 today (YYYYMMDD), SIGN3 the time;
// all but PACKS then refresh the current window when it is the table-definition screen
// SCR.DBFGEN.
// The caller's area, the EXCLUSIVE setting and the catalogue's record come back.
void tablemaint(const char* command, const char* name);

// The table files of the catalogue's current DBF. record deleted (generator/tabdef.h).
bool dbfdelfiles(bool ask, bool* declined);

// SYSPACK, SYSZAP and SYSCLEAR (command: "SYSPACK", "SYSZAP" or "SYSCLEAR"). Each asks message
// 40 with "(SYSTEM PACK)", "(SYSTEM ZAP)" or "(SYSTEM CLEAR)"; ZAP and CLEAR ring the bell three
// times and ask message 45 too; any no leaves the catalogue as it was. Then the catalogue is
// reopened exclusively in natural order and:
//   SYSZAP deletes every record whose SWT5 begins "0" (the application's own modules), a DBF.
//   one together with its table files after dbfdelfiles' question;
//   SYSCLEAR first compiles every module, then empties REMARK of every record, deletes the
//   templates (SWT5 "1") and, but for SYS., DBF. and CHT. records, empties REMARK3 (and OBJ1 of
//   an INT. module whose OBJ2 is a binary field), so the compiled objects alone remain;
// then packed, and opened shared again with order 1 and its change log as SYS.COLOR's NO6 says.
void catalogmaint(const char* command);
