// The definition-table editor: a list held in a catalogue memo (item rows, field list, tag
// list, steps ...) edited as rows of text in a browse module of the catalogue, compiled,
// checked and written back stamped; and the generator's services the browse and the whole-table
// commands reach through their hooks.
#pragma once
#include <string>

#include "generator/tabdef.h"

// Edits the list in the field of the catalogue's current record (with the mode text "MEMOTAB":
// the field of the current table) in the browse module TAB.<table> over its rows. switches:
// the browse's switch text; mask: the compile mask, or a mode text ("TITLE", "USERFUN",
// "MEMOTAB"); exitmode: the cells a row keeps (0 with a mode text); edit false: pick mode
// (the chosen row goes into the picked row, cell 16 the table name). Esc, or leaving an
// unchanged or abandoned list, writes nothing.
void deftabedit(const char* table, const char* field, const char* switches, const char* mask,
                int exitmode, bool edit);

// DBFFED: the field list of the catalogue's current DBF. record edited (argument "1"; the
// table's own structure taken first when the list is empty) or viewed to pick a field.
void dbffed(const char* argument);

// DBFSTRU: the table definitions listed (TAB.DBFLIST over the catalogue's DBF. records), the
// chosen one's field list shown to pick a field (into the picked row); the list reopens where
// it was left.
void dbfstru();

// Compiles rows with a mask (the compile log emptied first): the object text, the first faulty
// row in *row (-1 none).
std::string rowscompile(const DEFROWS& rows, const char* mask, int* row);

// The structure editor of CREATE and MODIFY: TAB.DBFCREATE over rows of structure text; true
// when the rows changed and the editor was not left with Esc, the rows then in text.
bool structedit(std::string& text);

// The name a new module of a kind gets: asked for, upper-cased unless the kind is "HLP"; ""
// for a blank answer or Esc.
std::string modulenameask(const char* kind);

// Installs the definition editors' services: GEN("MEMOTAB"), CREATE and MODIFY's structure
// editor, the browse's new-row fill, module name and table-file delete, and the template pick
// of new modules.
void gendesigninstall();
