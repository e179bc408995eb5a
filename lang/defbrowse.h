// The default browse table and edit screen of a table: module text built from the table's
// structure and its dictionary record in the module catalogue, for BROWSE and EDIT when the
// application defines none, for the generator and for printing change logs.
//
// Item rows (one per field, TAB-separated cells, LF after each row), as the list compiler reads
// them:
//   edit screen   "0" line(2) column(3) width(2) field picture "" "" "1"
//   browse table  "0" "0" label-expression width(2) field picture "" "" "1"
// Numbers are right-aligned in their width (wider when they need more digits). The picture
// cell is always a quoted text: "@S40" (edit) or "@S30" (browse) for long character fields,
// "@M,3,40,512" / "@M,A,30,512" for memos, nines with the decimal point for numbers, "L" for
// logicals, "" otherwise.
//
// Header: "SCREDT," (edit) or "TABBRW," (browse), the alias padded to 8, the title padded to
// 60, the line count (edit) or total width (browse) in two characters, then ".".
#pragma once
#include <string>
#include <vector>

#include "core/ctype.h"

struct DEFFIELD {
  std::string name;
  char type = 'C';
  int len = 0;             // the field's width (C: the full width)
  int dec = 0;
  std::string labelexpr;   // the label's expression; empty: the name in double quotes
  std::string label;       // its value; empty: the name
};

struct DEFMODULE {
  std::string rows;     // item rows
  std::string header;
  std::string prompt;   // edit screen text: labels and ":" laid out, LF between lines
  int lines = 0;        // edit screen: lines used
  int width = 0;        // browse: the columns' widths plus one each
};

enum : int { DEFBROWSE = 0, DEFBROWSERUN = 1, DEFEDIT = 2 };

// A number field's picture: n nines, the decimal point in place of the one before the last d.
std::string nines(int n, int d);

// The pure layout: kind 0 or 1 a browse table, any other kind an edit screen. maxsize is the
// window's height (edit) or width (browse) that caps the header's number.
void defbuild(int kind, const std::vector<DEFFIELD>& fields, const char* alias,
              const char* title, int maxsize, DEFMODULE& out);

// The fields of the current table (its selected fields when a field list is lent), labelled
// from the dictionary record "DBF." + alias of the module catalogue and evaluated quietly, and
// the table's title (the alias, or the dictionary's NAME, evaluated when quoted, cut to 60).
// False when the current area holds no table.
bool deffields(std::vector<DEFFIELD>& fields, std::string& title);

// defbuild over deffields for the current table, then the rows compiled with the kind's column
// mask into compiled. False when the current area holds no table.
bool defbrowsetext(int kind, int maxsize, DEFMODULE& out, CTYPE& compiled);
