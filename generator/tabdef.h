// Table definitions and item rows: a DBF. module's field list (REMARK1) as the master of its
// table file, the rows of screen, browse and report items made from table fields, and the
// design state the definition editors share.
//
// Rows are lists of cells; as text, cells are joined by TAB and rows by CR LF (LF alone is read
// too).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lang/memvar.h"
#include "table/areaaside.h"

using DEFROW = std::vector<std::string>;
using DEFROWS = std::vector<DEFROW>;

DEFROWS defrowsread(const char* text);
// cells > 0: each row padded or cut to that many cells.
std::string defrowstext(const DEFROWS& rows, int cells = 0);

// The rows without those whose first cell is blank.
DEFROWS rowsfilled(DEFROWS rows);
// Writes the catalogue's current record under a record lock of 18 seconds, stamped (unless
// stamp is false); the caller's area back. 0 or the error (77 when the lock was refused).
int catrecordwrite(const std::function<void()>& write, bool stamp = true);

// The definition editors' shared state.
struct DESIGNSTATE {
  // 0 off; 1 a user's screen or browse design, 31 a report's (31 to 40 a label's, above 40
  // its later steps); +10 a table file created, +20 restructured, +1 an index file removed;
  // 101 a field list whose structure was not applied.
  uint8_t designmode = 0;
  DEFROW pickedrow;            // cells 0 to 15 and the source table in 16; empty: none
  std::string editdef;         // the definition text in edit ("" none)
};
extern DESIGNSTATE design;
void designraise(int by);      // designmode + by, unless it is 0

// A table the application holds (its start-up opened it), closed while a command of the
// running generator, or of a design (CREATE, the designers' field and tag lists), works on its
// files and opened again as it was after (table/areaaside.h). Otherwise nothing is set aside:
// the command finds the table in use.
struct TABLEASIDE {
  AREAASIDE aside;
  explicit TABLEASIDE(const char* file);
  ~TABLEASIDE();
  TABLEASIDE(const TABLEASIDE&) = delete;
  TABLEASIDE& operator=(const TABLEASIDE&) = delete;
};

constexpr int FIELDROWSMAX = 255;   // items a field list gives
constexpr int FIELDCELLS = 17;      // cells of a field-list row

// Display width of an item: a quoted picture loses its quotes; "@M", "@P", "@V", "@W" give the
// number in their third comma-separated piece; another picture the length of its template
// (a picture without one, or none, the width given, at least 1); a quoted caption widens it to
// its trimmed length - 2.
int picwidth(const char* picture, const char* caption, int width);
// The caption of a source row: mode 0 cell 4, or cell 0 in double quotes when it is empty;
// other modes cell 4 evaluated quietly (cell 0 when empty), mode 1 right-aligned to
// TITLE_WIDTH; TITLE_MARK appended.
std::string itemlabel(const DEFROW& source, int mode);
// Fills rows[index] from a source row (null: the picked row) as an item of kind 0 screen,
// 1 browse, 2 and 3 report, 4 definition row, 5 to 7 single cell. table: the module's own
// table (a field of another table, not SYSTEM, becomes kind "1" and "TABLE->FIELD"). False
// with no source row.
bool itemfromdef(DEFROWS& rows, size_t index, int kind, const char* table, const DEFROW* source);
// A table's field rows: DBF.<table>'s field list, else the table file's structure.
DEFROWS tablefieldrows(const char* table);
// Default items of a table for kinds 0 and 2 (a field a line, captions added as layout lines)
// and 3 (side by side, wrapped at width, each item ending at the width at most): from
// DBF.<table>'s field list, else the table file's structure; at most FIELDROWSMAX. Rows are
// emptied first unless a label design runs.
void moditemlist(DEFROWS& rows, int kind, const char* table, std::vector<std::string>& lines,
                 int width);
// The heading lines of items of kinds "1234ABC " (a blank kind too): each item's caption (cell
// 6, or cell 4 when it begins "GETTAB(") evaluated quietly, centred in its width when asked
// (never a GETTAB one), at its row and column from the first such item's; a fill character
// other than blank underlines each heading line over the items' widths. Lines joined by LF.
std::string gettabcols(const DEFROWS& rows, char fill, bool centre);
// Rows sorted by row (cell 1) and column (cell 2); screen: rows of kind "4" and above stay.
void itemsort(DEFROWS& rows, bool screen);

// The field rows follow a structure text: reordered, inserted and removed by name, cells 1 to
// 3 copied; the further cells of a field that stays kept.
void rowsmerge(const char* text, DEFROWS& rows);
// The renames between the field list before and after an edit: a name gone from the list
// whose cell 4 (the caption) a new name took, as "NEW\tOLD" lines. A new field that only takes
// a gone field's place is no rename.
std::string fieldrenames(const DEFROWS& before, const DEFROWS& after);
// The fields of the old structure text the new one drops (renames followed), joined by ", ".
std::string fieldsdropped(const char* oldtext, const char* newtext, const char* renames);

// After a field list of the table was saved: the screens, browses and reports showing the
// table follow it (after the question unless a design runs; in a design only SCR.<table>,
// TAB.<table>, REP.<table> and REP.<table>_LAB), items of a renamed field ("NEW\tOLD" lines)
// following the rename. A report's tables are pieces 1, 4, 6 and 8 of its REMARK2 (a quoted
// piece evaluated), owning the items of kinds "1A", "2B", "3C" and "4".
void fieldsync(const DEFROWS& fields, const char* table, const char* renames = nullptr);
// One module's items (the catalogue's current record) follow the field rows: copied by the
// item map of kind (0 screen, 1 browse, 2 report), only items written "ALIAS->" with an alias,
// else outside a design only items whose kind's first character is in kinds (when given); the
// width made again and the caption in the layout lines replaced. True when it changed.
bool moditemsync(const DEFROWS& fields, int kind, const char* alias, const char* renames,
                 const char* kinds = nullptr);

// Creates the table file from the text or restructures it (after the questions), keeping the
// data of renamed fields; rows (may be null) follow the structure that stands afterwards.
// 1 when the table was left alone (declined or in use), else 0.
int dbfsync(const char* name, const char* text, DEFROWS* rows, bool keepopen,
            const char* renames = nullptr);
// dbfsync from the catalogue's current DBF. record: its field list applied (text: a new
// structure, else the list's own) and written back. 0 when the list is empty; 1 and message
// 332 for a name that may not name files.
int dbfmodsync(const char* name, const char* text, const char* renames = nullptr);
// The table files of the current DBF. record deleted (ask: after the question): DBF, DBX, DBT,
// MTX and the edition's index file. An open table is message 77, a name that is no table name
// message 332, a file that cannot be removed its file error. True when they were removed;
// declined, when given, tells a No to the question from a failure.
bool dbfdelfiles(bool ask, bool* declined = nullptr);

// The field list of the catalogue's current DBF. record saved: NO1 the row count, the total
// width split at 1000 into NO8 (thousands) and NO2; the text into REMARK1, stamped, under a
// record lock. 0 or the error.
int fieldlistsave(const DEFROWS& rows);

// Installs dbfsync, dbfmodsync and the browse's field-row services where CREATE, MODIFY and
// the definition tables reach them.
void tabdefinstall();
