// CBrowseWnd: the browse window. Rows of a table in its current order (one row per record, or
// one per key group), or rows of text cells handed in by the caller, in columns under a heading
// row, with a totals row, a row or cell cursor, paging, in-place editing, appending and deleting.
//
// Columns come from compiled item rows (the browse kind's cells, lang/compile.h MASKTAB) and are
// decoded once: cell 0 kind ("3" display only), 1 total kind ("1", "3" running totals, "2" a
// change updates all totals), 2 heading, 3 width, 4 field or expression, 5 picture, 7 display
// condition, 11 editing condition; a cell past a row's end reads as blank. Widths are clipped:
// a negative width draws the cell only in that many columns, none is wider than the window.
//
// Page layout in the window's text area: row 0 headings, rows 1 to last data rows, the last row
// totals when a column keeps a running total. Each column is followed by one separator column.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/textscreen.h"
#include "core/array.h"
#include "table/rules.h"

struct BRCOLUMN {
  char kind = '0';
  char totalkind = '0';
  ARRAY head, expr, picture, cond, when;   // step lists; empty: none
  std::string headtext;                    // the heading's value when opened
  std::string pictext;                     // the picture's value when opened
  std::string ownpic;                      // what the cell is shown and edited under: pictext,
                                           // else a number field's own width and decimals
  std::string field;                       // the field the cell stores into, "" for none
  int width = 0;                           // columns the cell is drawn in
  bool noedit = false;
  int oldwidth = 0;                        // the width before its last mouse resize, 0 none
  std::string colourexpr;                  // the cell's colour: the expression after "%", or
  int colourno = -1;                       // a colour setting number; "" and -1 none
  std::string totalexpr;                   // total kind "4": shown evaluated
  std::string lookup;                      // slot 14: a call whose value the cell takes in place
                                           // of being edited (a pick from another window)
  double total = 0;                        // running total
  int col = -1;                            // screen column on the page, -1 not shown
};

// Switch positions (0-based) of the switch text.
enum : int { BSW_APPEND = 0, BSW_CURSOR = 1, BSW_DELETE = 2, BSW_WRAP = 3, BSW_ROWEDIT = 4,
             BSW_START = 5, BSW_MENU = 6 };

struct BROWSESET {
  int lockwait = 18;   // seconds a write-back or an append waits for its lock
};
extern BROWSESET browseset;

class CBrowseWnd : public CTextScreenWnd {
 public:
  CBrowseWnd();
  ~CBrowseWnd() override;

  // Sets the browse up on the current table (data text empty or a table name) or on rows of
  // text cells (data text holding a line feed or a tab), and creates its window from the cell
  // rectangle OpenWindow set. start: record to start on (0 the first), text line for rows.
  void BrowseOpen(const char* itemtext, int colour, int headcolour, const char* datatext,
                  const char* switches, const char* frozen, int32_t start);

  // Page: 0 keep the cursor row, 1 from the current record, 2 ending at it.
  void FillBrowsePage(int mode);
  void DrawBrowseFrame();
  void DrawBrowseRow(int mode);     // the cursor row: 0 normal, 1 highlighted
  void DrawTotalsLine();
  void ShowBrowseCursor(int mode);  // 0 hide, 1 show
  void menuran();                   // a menu action ran: the page follows its record and is drawn
  void UpdateTotals(int sign, int column, bool follow);
  void ComputeTotals(bool fromfirst);
  void BrowseLineUp();
  void BrowseLineDown();
  void BrowsePageUp();
  void BrowsePageDown();
  void BrowseColumnLeft(int step);
  void BrowseColumnRight(int step);
  void BrowseGotoRow(int n);

  // The key loop: the key that ended it (13 Enter, 23 Ctrl-W, 0 Esc, -1 time-out, -2 switched
  // to another window; 0 when the window is not open). start -1 keeps the position.
  int RunBrowse(int start, int wait);
  // The loop's mouse event (keys.mouserow, keys.mousecol, MOUSE_MODE): true when it acts as
  // Enter. Outside the data rows it scrolls; a drag of a heading's right border resizes that
  // column; a click moves the cursor (and the cell cursor's column); a double click on a
  // heading freezes or frees that column.
  bool BrowseMouse();
  // Text modes. The block mark: the first press keeps the cursor line, the second puts the
  // lines from there to the cursor line on the clipboard, cells joined by character 7. The
  // paste inserts at the cursor line every clipboard line with as many cells as columns.
  void BrowseBlockMark();
  void BrowsePaste();
  static constexpr int TEXTROWSMAX = 999;   // lines a text browse holds
  static constexpr int TEXTCELLMAX = 254;   // characters a cell of a text row takes
  // The generator's share of the loop (null: the step does nothing).
  struct HOOKS {
    // Return points on the catalogue: Esc with GEN_SWT 2 remembers the row's module key; at
    // entry with GEN_SWT 1 a pending one gives the key the page starts from (false: none).
    void (*genmarkset)(const char* key) = nullptr;
    bool (*genmarktake)(std::string& key) = nullptr;
    // A definition template's column definitions: one made and its column inserted before
    // column at (at the column count: at the end; ask: only after the user agreed), false when
    // none was; the definitions following the window's columns: kind 0 column a deleted, 1
    // columns a and b swapped.
    bool (*columnadd)(CBrowseWnd* w, int at, bool ask) = nullptr;
    void (*columnsedited)(CBrowseWnd* w, int kind, int a, int b) = nullptr;
  };
  static HOOKS hooks;
  // A definition template's columns replaced by those of the compiled item text.
  void SetTemplateColumns(const char* itemtext);
  // Edits the current cell in place: the editor's exit code (console/getedit.h), CELL_PICKED
  // for a lookup cell that took a value, CELL_NONE when nothing was edited.
  static constexpr uint8_t CELL_PICKED = 13, CELL_NONE = 255;
  uint8_t EditBrowseCell(uint8_t* editable = nullptr, uint8_t* goon = nullptr);
  bool AppendRow(bool atend, int mode, bool cont);
  // The cells of the cursor row from first to last column (frozen ones first), moving on and
  // back by the editor's answers; true when the row was stored (Esc: false, a new row deleted).
  bool EditBrowseRow(bool all, int first, int last);
  bool DeleteRow(bool confirm);
  // INQUIRY: query by form in a blank first row (order as CTextScreenWnd::QueryByForm's): a
  // filter of the filled cells (equality; a text matches the records it begins) added to the
  // browse's own, or the record of the key the cells of the order's key make. True when the
  // browse now stands on a found record or a new filter was set; the page then starts there.
  bool BrowseQuery(int8_t order);
  // CHANGE: the cursor row edited in record mode with the filter lifted until it is stored with
  // a key no other record holds, or Esc; false after Esc, without record mode, or when the
  // window may not change the record.
  bool ChangeRows();
  // The generator's share in appends and deletes (null: the step does nothing): the name the
  // user gives a new module of a kind in a catalogue list ("" none); the table files of the
  // DBF. module on the catalogue's current record deleted (ask: after the question); a new
  // text row filled from the definition row waiting to be picked, as items of the kind (4 to
  // 11; false when none waits).
  struct GENHOOKS {
    std::string (*modulename)(const char* kind) = nullptr;
    void (*dbfdelfiles)(bool ask) = nullptr;
    bool (*itemfromdef)(std::vector<std::string>& row, int kind) = nullptr;
  };
  static GENHOOKS genhooks;
  // The linked windows follow the cursor row: screens show its record again, browses refill
  // from their table's current record.
  void RefreshLinks();

  // The text of cell c of the cursor row as drawn (value under the picture) in the column's
  // width, or in the part of it shown (a number that does not fit shows the overflow mark).
  std::string celltext(int c, int shown = -1);
  // The text rows (data modes 1 and 2) as text: cells joined by tab, rows by CR LF; count cells
  // a row (missing ones blank, more dropped), 0 each row's own. first: the cursor row's line.
  // Table mode gives "".
  void GetBrowseText(std::string& out, int count, int* first) const;
  // Pages sideways until column n is visible; nothing for a frozen column.
  void ScrollToColumn(int n);
  // Data mode 1: the source of the rows, written back when the window goes after a change.
  std::string m_textName;           // the file name without extension, or the catalogue record
  uint8_t m_textSource = 0;         // 1 ".TXT" file, 2 REMARK1 of a catalogue record (=>SYSTEM)
  // Per column (in step with m_columns): the colour cell ("%" and an expression giving a
  // colour text, else a colour setting number) and the computed total's expression.
  int pagerows() const;             // data rows a page holds
  bool selectown() const;           // the window's area current; false without a table
  int32_t cursorrecord() const;     // record of the cursor row, 0 when none
  size_t selectedat(const char* mark) const;   // where the "%6d," mark stands in the selection

  uint8_t m_dataMode = 0;           // 0 table, 2 rows of text
  std::string m_switch = "000000";
  std::deque<BRCOLUMN> m_columns;   // never copied: the step lists stay put
  std::vector<uint32_t> m_rows;     // records on the page (table mode)
  std::vector<std::vector<std::string>> m_text;   // rows of cells (text mode)
  int m_cursor = 0;                 // index of the cursor row on the page
  int m_first = 0;                  // text mode: first line shown
  int m_curColumn = 0, m_firstColumn = 0, m_lastColumn = 0;
  std::string m_frozen;             // 1-based column numbers as bytes
  std::string m_history;            // first visible column + 1 before each sideways page
  std::string m_selection;          // records marked, each "%6d,"
  int32_t m_marked = -1;            // the row a new row copies (TABCOPY): text line or record
  std::string m_colMarks;           // marked columns, "1" or "0" each, while they are chosen
  uint8_t m_colour = 0, m_headColour = 0;
  bool m_hasTotals = false;
  uint8_t m_newRow = 0;             // 0 none, 1 appended, 2 appended and filled
  bool m_inLoop = false;
  bool m_lookupRun = false;
  bool m_appending = false;
  bool m_layoutChanged = false;
  bool m_sharesParent = false;      // linked under a window on the same table (MODRELA)
  bool m_parentOfScreen = false;    // a linked screen on the same table: it keeps the cursor row
  std::vector<CTextScreenWnd*> m_links;       // linked windows, refreshed after a move
  std::vector<CBrowseWnd*> m_totalTargets;    // browses whose totals follow this one's
  std::string m_search;
  // Record mode (m_keyMode non-zero: record items, or a unique key among the columns): a row is
  // edited in a buffer (the C and N field cells) and written whole when it ends, checked
  // against the other records' keys; an appended row is written only then.
  std::vector<std::string> m_buffer;
  std::vector<std::string> m_loaded;   // the buffer as loaded, to write only what changed
  int32_t m_bufferRec = 0;          // record the buffer belongs to; 0 a row not yet stored
  bool m_buffered = false;          // the cursor row shows and edits the buffer
  bool m_pendingDeleted = false;    // m_bufferRec was appended for a refused save and deleted

 protected:
  void DrawContent() override;
  void sized() override;
  int contentheight() const override;
  int firstrow() const override;

 private:
  void loadcolumns(const char* itemtext);
  bool tablemode() const { return m_dataMode == 0; }
  bool stepnext(int dir);           // next or previous row's record; false at the end
  bool writecell(BRCOLUMN& c, const RULEVALUE& v);   // the cursor row's cell stored
  // The cell edited in place as GET edits a value of its field's type: the exit code.
  uint8_t celledit(int row, const BRCOLUMN& c, char type, std::string& text, double& num);
  // A cell with a lookup call takes the call's value (of its type, not blank) into its field:
  // 13, or Esc's code when nothing was taken.
  uint8_t lookupcell(BRCOLUMN& c, RULEVALUE& v);
  bool m_rowEditing = false;        // EditBrowseRow runs: a full cell goes on to the next
  bool m_cellFull = false;          // the last cell's edit ended by typing past its end
  bool m_typedStart = false;        // the cell's edit starts with a typed character
  bool recordmode() const { return m_dataMode == 0 && m_keyMode != 0; }
  void loadbuffer(int32_t rec);     // the record's values; 0: a blank row
  std::vector<int> queryentries(bool locate);          // BrowseQuery's steps
  bool queryedit(const std::vector<int>& entries);
  int queryfilter(const std::vector<int>& entries);
  int querylocate(std::string& found);
  bool bufferedcell(int ci, std::string& out, int shown);   // a buffered cell's text as drawn
  std::string withbuffer(const char* expr) const;   // buffered fields as literals
  bool duplicatekey(std::string& key);           // another record holds a unique key of the buffer
  bool storerow(bool totals);       // the buffer written under the table lock
  bool appendrecord(bool cont);     // AppendRow in record mode
  void newrowonpage(uint32_t rec);  // a new row below the last (the page scrolls when full)
  // After a new row's edit: saved and continuing, not left by Up or Esc: Ins queued for the
  // next one (true).
  static bool appendnext(bool stored, bool cont, int last);
  // AppendRow's new record in a table (its append rules run) or, in the catalogue, a module
  // from its template; 0 when none was made.
  int32_t appendtable();
  int32_t m_pendingRec = 0;         // the record an append made, while its row is first edited
  void drawrow(int screenrow, int index, bool cursor);
  void layoutcolumns();
  void loadtext(const std::string& data);   // the rows of data modes 1 and 2
  void writetext();                 // data mode 1: the rows back to their source
  int guttercols() const;           // text modes: columns of the line-number gutter
  bool lastcut() const;             // the last visible column is drawn cut
  int cellcolumn(int from, int dir) const;   // next column the cell cursor may take, -1 none
  void cellcolour(int ci);          // the cell's own colour, when it has one
  std::string totaltext(int ci, int shown);   // the column's total as drawn in shown cells
  int totaldecimals(int ci) const;  // decimals of a total without picture: as its cells show
  std::string m_textPath;           // ".TXT" source: the path read (written back to)
  std::vector<std::pair<std::string, std::string>> m_textLines;   // its lines as read, each end
  std::string m_textTail;           // its bytes after the text (the 0x1A)
  std::string textfilebytes() const;
  void search(int key);
  void follow(uint32_t rec);        // the page shows rec, moved to by an action
  bool menukey(int key);            // the window's menu took the key
  bool templatekey(int key, int& result);   // a definition template's key: true ends the loop
  // RunBrowse's steps: where the page starts, the key loop, and one handler per key group
  enum class LOOPSTEP { go, skip, stop };   // the key goes on, the next key is read, the loop ends
  void placestart(int start);
  bool cataloguestart();            // the catalogue's page starts at the generator's mark
  int runkeys(int wait, bool rowedit, bool catalogue);
  LOOPSTEP readkey(int wait, int& key, int& result);
  LOOPSTEP offerkey(int& key, bool rowedit, int& result);
  LOOPSTEP templatestep(int key, bool rowedit, int& result);
  void markreturn(bool catalogue);  // Esc from the catalogue: the generator's return point
  bool enterkey(bool rowedit);      // Enter's action: true ends the loop
  void movekey(int key);
  void pagelast();                  // Ctrl+PgDn
  void pagefirst();                 // Ctrl+PgUp
  void otherkey(int key);           // block keys, a typed character
  void typedcell(int key);          // the cell's edit starts with the typed key
  void textcellnext(uint8_t code);
  bool textcellblank() const;       // the current cell of a text row holds only blanks
  int columnat(int screencol) const;        // the column drawn over a screen column, -1 none
  void resizecolumn(int column);            // its heading's right border follows the mouse
  int m_blockStart = -1;            // text modes: the block mark's first line, -1 none
  int m_swapColumn = -1;            // template: the column the next swap takes, -1 none
  int m_sizedRows = -1, m_sizedCols = -1;   // the view the page was last laid out for
  bool m_pageRefill = false;                 // grown: fill the page again before drawing
};

// A character of a name in an expression.
inline bool exprwordchar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Field types a record-mode row buffers (as their stored text, a memo as its text; numbers
// with every digit, bufferednumber).
inline bool bufferedtype(char type) {
  return type == 'C' || type == 'N' || type == 'D' || type == 'L' || type == 'M';
}

// The column's value on the current record (or text row) as a number, for totals.
double brcolumnnumber(BRCOLUMN& c, const std::vector<std::string>* row, int index);
