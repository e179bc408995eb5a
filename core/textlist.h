// Text lists (lines, TAB cells, BEL steps, "," fields, all quote-aware) and the statement
// tokenizer.
//
// Quotes: a single or double quote opens a quoted part that the same kind of quote closes;
// the other kind inside it is ordinary. Separators inside a quoted part do not separate,
// except TAB, which is never inside quotes. Line breaks are CR, LF or CR LF (LF CR is two).
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "langcore/coreset.h"
#include "core/ctype.h"

// Lines of text (cut in place) into list; width 0 means 512. Mode 2 keeps TABs, other modes
// expand each TAB to EDIT_TAB_SIZE blanks. Mode 1 returns the longest line's length, other
// modes the number of lines.
int splitarray(char* text, ARRAY& list, int width = 0, int mode = 0, const CORESET& set = coreset);
// Line n (from 1) with TABs expanded, cut to width (0 means 512); text is not changed.
CTYPE splitline(const char* text, int n, int width = 0, const CORESET& set = coreset);
// Pieces at sep outside quotes (text cut in place); returns the number of pieces.
uint32_t splitwith(char* text, ARRAY& list, char sep);
// Piece n (from 0) at sep; mode 2 ignores quotes.
CTYPE splitpiece(const char* text, int n, char sep, int mode = 0);
// The quote character open at pos (walking from the start of text), else 0.
char inquotes(const char* text, const char* pos);

void splitbel(const char* text, ARRAY& list);   // steps at BEL, fields at ","
void splittab(const char* text, ARRAY& list);   // cells at TAB, steps in a cell at BEL
// Rows of cells, one slot per line; a row is cut at width bytes (4096 unless given).
void rowssplit(const char* text, ARRAY& list, int width = 0);
// Cell c of a row of compiled cells as a step list: the nested steps, or a lone operand token
// (trailing blanks and CRs cut); null when the row has no such cell or it is blank.
std::shared_ptr<ARRAY> cellcode(ARRAY& row, uint32_t c);
// Rows into text: count cells a row (0: each row's own), rows whose first cell is blank
// skipped unless keep; LF between rows when count is given, else CR LF.
void rowsjoin(ARRAY& rows, CTYPE& out, int count = 0, bool keep = false);
int countlines(const char* text);

// The words of one statement line into list; true when a quote is left open.
bool stmtsplit(const char* line, ARRAY& list);
// Each line of text (at most 512 characters) as a nested list of its words; text is freed.
void syntaxsplit(CTYPE& text, ARRAY& list);
