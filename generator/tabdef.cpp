// Table definitions and item rows: field lists applied to table files, renames kept, items made
// from fields.
#include "langcore/big5text.h"
#include "table/dbflock.h"
#include "generator/tabdef.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/fileopen.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/textlist.h"
#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/bi/bi_whole.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/picture.h"
#include "langcore/textrules.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "table/memo.h"

// Keeps a table's field list, its file and the items that show its fields in step. Text from the
// catalogue is split into rows of cells, changed there, joined again and written back under a
// record lock. dbfmodsync reads a field list and hands it to dbfsync, which creates or
// restructures the file and makes the rows follow the structure that stands; fieldsync then walks
// the catalogue and has moditemsync redo each module concerned. The work moves the current area
// and catalogue record, so most routines remember and restore them. The design state is shared:
// its mode decides whether questions are asked and which modules and items are touched.
DESIGNSTATE design;

namespace {


long cellint(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

// A cell past the end of a short row reads as empty, so callers need no length check. The result
// refers into the row itself and must not be held across a resize of it.
const std::string& cell(const DEFROW& r, size_t i) {
  static const std::string none;
  return i < r.size() ? r[i] : none;
}

// Structure rows as (name, type, width, decimals) with numbers read as numbers.
struct SHAPE {
  std::string name;
  char type;
  long width, dec;
  bool operator==(const SHAPE&) const = default;
};
// Names are upper-cased and trimmed, widths become numbers and rows without a name drop out, so
// "name" with width " 10" equals "NAME" with "10". The order of the fields still counts when two
// results are compared.
std::vector<SHAPE> shapes(const char* text) {
  std::vector<SHAPE> out;
  for (const DEFROW& r : defrowsread(text)) {
    std::string name = big5upper(alltrim(cell(r, 0)));
    if (name.empty()) continue;
    std::string t = big5upper(alltrim(cell(r, 1)));
    out.push_back({name, t.empty() ? ' ' : t[0], cellint(cell(r, 2)), cellint(cell(r, 3))});
  }
  return out;
}

// Makes a bare structure text from a field list: rows without a name go, the rest are cut or
// padded to name, type, width and decimals. Turning CR into a blank before all blanks are erased
// leaves LF alone between rows.
std::string fourcells(const DEFROWS& rows) {
  DEFROWS four;
  for (const DEFROW& r : rows)
    if (!alltrim(cell(r, 0)).empty()) four.push_back(DEFROW(r.begin(), r.begin() + std::min<size_t>(4, r.size())));
  std::string text = defrowstext(four, 4);
  for (char& c : text)   // the structure text's own row break
    if (c == '\r') c = ' ';
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Describes the table of the current area, so the caller must have selected it first.
std::string structnow() {
  CTYPE t;
  curstructtext(t);
  std::string s = ctypetext(t);
  ctypefree(t);
  return s;
}

// The remembered area back at every return of dbfsync.
struct AREAKEEP {
  // Taken when the object is made. dbfsync overwrites it when a newly created table is to stay
  // selected.
  int area = areanum();
  ~AREAKEEP() { areaselect(area); }
};

}  // namespace

DEFROWS rowsfilled(DEFROWS rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const DEFROW& r) { return r.empty() || alltrim(r[0]).empty(); }),
             rows.end());
  return rows;
}

int catrecordwrite(const std::function<void()>& write, bool stamp) {
  int area = areanum();
  areaselect(CATAREA);
  int err = 0;
  if (currlock(LOCKWAIT)) {
    write();
    // A write that left an error is not stamped.
    if (stamp && lasterror == 0) modstamp();
    // Read before the unlock, so that nothing the unlock does to lasterror can hide the result of
    // the write.
    err = lasterror;
    curunlock();
  } else {
    // A refused lock is reported as an error even when lasterror was left at 0.
    err = lasterror ? lasterror : MSG_FILEINUSE;
  }
  areaselect(area);
  return err;
}

namespace {

// An order the table could not take back (a restructure leaves it without its index): taken
// again when a later command sets the same table aside in natural order.
AREAASIDE lostorder;

}  // namespace

TABLEASIDE::TABLEASIDE(const char* file) {
  constexpr int APPAREAS = 50;   // 51 to 53 hold the system's tables
  // aside.area stays 0 when nothing was set aside, and the destructor takes that as its sign to do
  // nothing.
  if ((sysvar.genswt == 0 && design.designmode == 0) || !file || !*file || areaaside(file, APPAREAS, aside) != 0 || aside.area == 0) return;
  // Applies when the table came without an order and is the same file in the same area as the one
  // whose order was lost.
  if (aside.tag.empty() && aside.area == lostorder.area && aside.file == lostorder.file) aside.tag = lostorder.tag;
}

TABLEASIDE::~TABLEASIDE() {
  if (aside.area == 0) return;
  // Reopening the table may set lasterror; the command's own error is put back afterwards so its
  // caller still sees it.
  int32_t keep = lasterror;
  bool tagged = true;
  // Once the table is back, the remembered order is cleared if its tag was taken again, else
  // replaced by this one. If the table could not be reopened, the memory stays as it was.
  if (areaback(aside, &tagged) == 0) lostorder = tagged ? AREAASIDE() : aside;
  lasterror = keep;
}

void designraise(int by) {
  // The sum is held at 255 because the mode is one byte: 250 + 10 gives 255 rather than wrapping
  // to 4. Mode 0 means no design and is never raised.
  if (design.designmode != 0) design.designmode = uint8_t(std::min(255, design.designmode + by));
}

// "A\tB\r\nC" gives the rows {A, B} and {C}. CR LF, CR alone and LF alone each end a row; a blank
// line in the middle becomes a row of one empty cell, and null or empty text gives no rows.
DEFROWS defrowsread(const char* text) {
  DEFROWS rows;
  if (!text || !*text) return rows;
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find_first_of("\r\n", start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    DEFROW cells;
    size_t c = 0;
    for (;;) {
      size_t tab = line.find('\t', c);
      cells.push_back(line.substr(c, tab == std::string::npos ? std::string::npos : tab - c));
      if (tab == std::string::npos) break;
      c = tab + 1;
    }
    if (end == std::string::npos) {
      if (!line.empty()) rows.push_back(cells);
      break;
    }
    rows.push_back(cells);
    start = end + (all.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // A break at the very end closes the last row and does not start an empty one.
    if (start == all.size()) break;
  }
  return rows;
}

// No break follows the last row. With cells 3, the row {A, B} becomes "A\tB\t"; with cells 0 each
// row keeps its own length.
std::string defrowstext(const DEFROWS& rows, int cells) {
  std::string out;
  for (size_t i = 0; i < rows.size(); i++) {
    if (i) out += "\r\n";
    size_t n = cells > 0 ? size_t(cells) : rows[i].size();
    for (size_t c = 0; c < n; c++) {
      if (c) out += '\t';
      out += cell(rows[i], c);
    }
  }
  return out;
}

// ---- items made from fields

int picwidth(const char* picture, const char* caption, int width) {
  std::string p = picture ? picture : "";
  if (!p.empty() && (p[0] == '"' || p[0] == '\'')) {
    char q = p[0];
    p.erase(0, 1);
    if (!p.empty() && p.back() == q) p.pop_back();
  }
  int w;
  if (p.size() >= 2 && p[0] == '@' && std::strchr("MPVWmpvw", p[1])) {
    size_t a = p.find(','), b = a == std::string::npos ? a : p.find(',', a + 1);
    // The number follows the second comma: "@M,x,12" gives 12. Without a second comma the width is
    // 0 here and raised to 1 below.
    w = b == std::string::npos ? 0 : int(cellint(p.substr(b + 1)));
  } else {
    const char* t = p.empty() ? "" : picturetemplate(p.c_str(), nullptr, 0);
    w = int(std::strlen(t ? t : ""));
    if (w == 0) w = width;   // no template: the field's own width
  }
  if (w < 1) w = 1;
  std::string c = caption ? caption : "";
  // The 2 taken off are the quotes: "Name" in quotes is six characters and needs a width of 4. An
  // unquoted caption does not affect the width.
  if (!c.empty() && (c[0] == '"' || c[0] == '\'')) w = std::max(w, int(alltrim(c).size()) - 2);
  return w;
}

std::string itemlabel(const DEFROW& source, int mode) {
  const std::string& c4 = cell(source, 4);
  // Mode 0 gives an expression, quotes included, to be stored in an item; the other modes give the
  // text to show.
  if (mode == 0) return !c4.empty() ? c4 : "\"" + alltrim(cell(source, 0)) + "\"";
  std::string label;
  if (!alltrim(c4).empty()) {
    char type = 0;
    const void* v = evalquiet(c4.c_str(), 'C', false, &type);   // a caption that is no expression: as typed
    label = type == 'C' && v ? static_cast<const char*>(v) : c4;
  } else {
    label = alltrim(cell(source, 0));
  }
  // With a title width of 10, "Name" gets six leading blanks. A longer label is not cut.
  if (mode == 1 && int(label.size()) < sysvar.titlewidth)
    label.insert(0, size_t(sysvar.titlewidth - int(label.size())), ' ');
  return label + sysvar.titlemark;
}

// Where each source cell goes in an item of the kind: two digits and a point per source cell,
// 0 none (but for a definition row's first).
const char* const ITEMMAPS[] = {
    " 4. 0. 3. 0. 0. 5. 0. 8. 9.11.12.13.14.15.16.17.",
    " 4. 0. 3. 0. 2. 5. 0. 8. 9.11.12.13.14.15.16.17.",
    " 4. 0. 3. 0. 6. 5.",
    " 4. 0. 3. 0. 6. 5.",
    " 0. 1. 2. 3. 4. 5. 6. 7. 8. 9.10.11.12.13.14.15.",
    " 1.", " 1.", " 1."};

// The source cells copied into the item by the kind's map (the item's cell 4 kept unless
// withname).
void itemmapcopy(DEFROW& row, int kind, const DEFROW& source, bool withname) {
  // The highest target in the maps is 17, so 18 cells make every store below valid.
  if (row.size() < 18) row.resize(18);
  const char* map = ITEMMAPS[kind];
  size_t n = std::strlen(map) / 3;
  for (size_t s = 0; s < n; s++) {
    int to = std::atoi(std::string(map + 3 * s, 2).c_str());
    // For kind 0 the first entry sends source cell 0 to item cell 4 and the third sends source
    // cell 2 to item cell 3. Kind 4 starts with a real target 0, hence its exception. A source
    // cell that is missing is copied as empty and clears its target.
    if ((to > 0 || (kind == 4 && s == 0)) && (withname || to != 4)) row[size_t(to)] = cell(source, s);
  }
}

// The row must already exist, so callers append an empty one first. The map copies the cells, then
// the item's kind is set from the source table in cell 16, and kinds 0 to 3 also get a caption and
// a width.
bool itemfromdef(DEFROWS& rows, size_t index, int kind, const char* table, const DEFROW* source) {
  if (!source) source = &design.pickedrow;
  if (source->empty() || index >= rows.size() || kind < 0 || kind > 7) return false;
  DEFROW& row = rows[index];
  itemmapcopy(row, kind, *source, true);
  std::string from = big5upper(alltrim(cell(*source, 16)));
  std::string own = big5upper(alltrim(table ? table : ""));
  if (kind <= 3 && !own.empty() && !from.empty() && from != own && from != "SYSTEM") {
    row[0] = "1";
    // The map has just put the field name in cell 4, so a field NAME of another table CUST becomes
    // "CUST->NAME".
    row[4] = from + "->" + row[4];
  } else if (kind <= 1) {
    row[0] = "0";
  } else if (kind <= 3) {
    row[0] = from == "SYSTEM" ? "E" : "1";
  } else if (kind == 5) {
    row[0] = "1";
  } else if (kind == 4) {
    row[0] = cell(*source, 0);
  } else {
    row[0] = cell(*source, 16);
  }
  if (kind > 3) return true;
  // A browse item keeps its caption in cell 2, the other field items in cell 6.
  size_t capcell = kind == 1 ? 2 : 6;
  // The map has copied the caption here, but moditemlist puts it into a layout line for this kind;
  // cleared, it does not widen the item either.
  if (kind == 2) row[6].clear();
  if ((kind == 1 || kind == 3) && alltrim(row[capcell]).empty()) row[capcell] = itemlabel(*source, 0);
  int w = picwidth(row[5].c_str(), row[capcell].c_str(), int(cellint(cell(*source, 2))));
  char num[16];
  std::snprintf(num, sizeof num, "%2d", w);   // at least two characters, a wider width whole
  row[3] = num;
  return true;
}

DEFROWS tablefieldrows(const char* table) {
  std::string name = alltrim(table ? table : "");
  DEFROWS fields;
  char key[MODNAMEW + 2] = {};
  std::snprintf(key, sizeof key, "%s", name.c_str());
  MODSTATE st = modload(key, "DBF", MODMISS_QUIET);
  // Read before modrestore, while the module loaded by modload is still the current record.
  if (st.status == 0) fields = defrowsread(fieldbytes("REMARK1").c_str());
  modrestore(st);
  // The file is looked at when the catalogue has no such module. A module that is found with an
  // empty field list gives no rows, whatever the file holds.
  if (st.status != 0 && tablenameok(name.c_str())) {
    CTYPE path = resolvefile(name, "DBF", false);
    AREAKEEP keep;
    if (int open = arealookup(name.c_str()); open > 0) {   // open already: read there, left open
      if (areaselect(open) == 0) fields = defrowsread(structnow().c_str());
    } else if (ctypetext(path)[0] && pfexists(ctypetext(path))) {
      if (areaselect(0) == 0 && curuse(ctypetext(path)) == 0) {
        fields = defrowsread(structnow().c_str());
        curclose();
      }
    }
  }
  return fields;
}

void moditemlist(DEFROWS& rows, int kind, const char* table, std::vector<std::string>& lines,
                 int width) {
  std::string name = alltrim(table ? table : "");
  DEFROWS fields = tablefieldrows(table);
  // A label design in modes 30 to 40 adds to the rows it already has.
  if (design.designmode < 30 || design.designmode > 40) rows.clear();
  // col is the next free column counted from 0, wrapcol the column where continued lines start (-1
  // until the first line has a second item), and line the current line's index, -1 before the
  // first item.
  int col = 0, wrapcol = -1, line = -1;
  bool wrapped = false;
  int made = 0;
  for (const DEFROW& f : fields) {
    if (made >= FIELDROWSMAX) break;
    // Fields with "1" in cell 6 get no item and do not count towards the limit.
    if (cell(f, 6) == "1" || alltrim(cell(f, 0)).empty()) continue;
    made++;
    DEFROW source = f;
    source.resize(FIELDCELLS);
    // With no source table the field counts as the module's own, so itemfromdef writes its name
    // without an alias.
    source[16].clear();
    rows.emplace_back();
    itemfromdef(rows, rows.size() - 1, kind, name.c_str(), &source);
    DEFROW& item = rows.back();
    if (kind == 0 || kind == 2) {
      // Screen rows count from 1, and this is the line the label is about to take.
      item[1] = std::to_string(lines.size() + 1);
      std::string label = itemlabel(source, 1);
      lines.push_back(label);
      // The item starts directly after its label: a label of 12 characters puts it in column 13.
      item[2] = std::to_string(label.size() + 1);
      continue;
    }
    if (kind != 3) continue;
    int w = int(cellint(item[3]));
    if (line < 0) {
      lines.emplace_back();
      // At width 40, items of 10, 20 and 15 take columns 1 and 12 of the first line. The third
      // would end at 31 + 1 + 15 = 47, so it goes to a new line, at column 12 under the second.
      line = int(lines.size()) - 1;
    } else if (col + 1 + w > width) {   // a new line where the first line's second item began
      if (rows.size() >= 2) {
        DEFROW& prev = rows[rows.size() - 2];
        int end = int(cellint(prev[2])) - 1;
        if (end + int(cellint(prev[3])) > width) prev[3] = std::to_string(std::max(1, width - end));
      }
      lines.emplace_back();
      line = int(lines.size()) - 1;
      col = wrapcol < 0 ? 0 : wrapcol;
      wrapped = true;
    } else if (col > 0) {
      // One blank column separates neighbours on a line.
      col += 1;
      if (wrapcol < 0 && !wrapped) wrapcol = col;
    }
    item[1] = std::to_string(line + 1);
    item[2] = std::to_string(col + 1);
    if (width > 0 && col + w > width) {   // wider than the room left: cut to end at the width
      w = std::max(1, width - col);
      item[3] = std::to_string(w);
    }
    col += w;
  }
  // When everything fitted on one line, the last item is given all the room left: starting at
  // column 12 of 40, it becomes 29 wide.
  if (kind == 3 && !wrapped && !rows.empty()) {
    DEFROW& last = rows.back();
    int start = int(cellint(last[2])) - 1;
    if (start < width) last[3] = std::to_string(width - start);
  }
}

std::string gettabcols(const DEFROWS& rows, char fill, bool centre) {
  std::vector<std::string> lines;
  long row0 = -1, col0 = 0;
  // a character of the line that the text's start or end would cut gives way to a blank
  auto put = [&](size_t line, long col, const std::string& text) {
    if (lines.size() <= line) lines.resize(line + 1);
    std::string& l = lines[line];
    size_t c = size_t(col), end = c + text.size();
    if (l.size() < end) l.resize(end, ' ');
    size_t i = 0;
    while (i < c) i += big5charlen(l.c_str() + i);
    // The scan steps by whole characters, so passing c means a two-byte character began at c - 1.
    // Its first half would be left alone there, which would garble the text after it.
    if (i > c) l[c - 1] = ' ';
    while (i < end) i += big5charlen(l.c_str() + i);
    // Likewise the second half of a character that began inside the replaced stretch. Both checks
    // must run before the replace, while the old characters can still be stepped over.
    if (i > end) l[end] = ' ';
    l.replace(c, text.size(), text);
  };
  for (const DEFROW& r : rows) {
    const std::string& kind = cell(r, 0);
    // A kind of two characters, such as "1X", is passed over.
    if (kind.size() > 1 || !std::strchr("1234ABC ", kind.empty() ? ' ' : kind[0])) continue;
    bool gettab = big5upper(cell(r, 4)).compare(0, 7, "GETTAB(") == 0;
    const std::string& code = gettab ? cell(r, 4) : cell(r, 6);
    long row = cellint(cell(r, 1)), col = cellint(cell(r, 2)), width = std::max(0L, cellint(cell(r, 3)));
    // The first item that passes the kind test fixes the origin, even if its caption turns out
    // empty.
    if (row0 < 0) row0 = row, col0 = col;
    std::string head;
    if (!alltrim(code).empty()) {
      char type = 0;
      const void* v = evalquiet(code.c_str(), 'C', true, &type);
      head = type == 'C' && v ? static_cast<const char*>(v) : "";
    }
    if (head.empty()) continue;
    if (long(head.size()) > width) head.resize(big5cut(head.c_str(), size_t(width)));   // whole characters
    // A text of 4 in a width of 10 gets three blanks in front.
    if (centre && !gettab && long(head.size()) < width) head.insert(0, size_t((width - long(head.size())) / 2), ' ');
    // An item left of the origin, or above it in the next step, is drawn at the origin's column or
    // row, since there are no negative positions.
    long at = std::max(0L, col - col0);
    size_t line = size_t(std::max(0L, row - row0)) * (fill == ' ' ? 1 : 2);
    put(line, at, head);
    if (fill != ' ') put(line + 1, at, std::string(size_t(width), fill));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) out += (i ? "\n" : "") + lines[i];
  return out;
}

void itemsort(DEFROWS& rows, bool screen) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < rows.size(); i++) {
      if (screen && cell(rows[i], 0).compare("4") >= 0) continue;
      long r1 = cellint(cell(rows[i], 1)), r2 = cellint(cell(rows[i + 1], 1));
      long c1 = cellint(cell(rows[i], 2)), c2 = cellint(cell(rows[i + 1], 2));
      // Strictly greater, so items at the same place keep their order and the passes come to an
      // end.
      if (r1 > r2 || (r1 == r2 && c1 > c2)) {
        std::swap(rows[i], rows[i + 1]);
        swapped = true;
      }
    }
  }
}

// ---- field lists and table files

void rowsmerge(const char* text, DEFROWS& rows) {
  // After step i the first i + 1 rows match the wanted fields. Rows A, B, C made to follow B, A, D
  // become B, A, C by a swap, then B, A, D, C by an insertion, and the final cut drops C.
  DEFROWS want = defrowsread(text);
  for (size_t i = 0; i < want.size(); i++) {
    std::string name = alltrim(cell(want[i], 0));
    size_t at = rows.size();
    for (size_t j = 0; j < rows.size(); j++)
      if (big5upper(alltrim(cell(rows[j], 0))) == big5upper(name)) {
        at = j;
        break;
      }
    if (at == rows.size()) {
      rows.insert(rows.begin() + long(std::min(i, rows.size())), DEFROW{name});
    } else if (at != i) {
      if (i >= rows.size()) rows.resize(i + 1);
      std::swap(rows[at], rows[i]);
    }
    DEFROW& r = rows[i];
    if (r.size() < FIELDCELLS) r.resize(FIELDCELLS);
    // Cell 0 is left alone, so a field that stays keeps its spelling, and its cells from 4 on keep
    // what the editor stored.
    for (size_t c = 1; c <= 3; c++) r[c] = alltrim(cell(want[i], c));
  }
  if (rows.size() > want.size()) rows.resize(want.size());
}

// If NAME with caption Customer is gone and CUSTNAME with the same caption is new, the result is
// "CUSTNAME\tNAME". Each gone field is given to one new name at most, and blank captions match
// nothing.
std::string fieldrenames(const DEFROWS& before, const DEFROWS& after) {
  std::set<std::string> oldnames, newnames, used;
  for (const DEFROW& r : before) oldnames.insert(big5upper(alltrim(cell(r, 0))));
  for (const DEFROW& r : after) newnames.insert(big5upper(alltrim(cell(r, 0))));
  auto name = [](const DEFROW& r) { return big5upper(alltrim(cell(r, 0))); };
  auto gone = [&](const std::string& n) { return !n.empty() && !newnames.count(n) && !used.count(n); };
  std::vector<std::string> from(after.size());
  // a new name whose caption a gone field had: that field renamed. A new field that only stands
  // at a gone field's place with its type is a new field (the gone field's data goes, and the
  // restructure question names it).
  for (size_t j = 0; j < after.size(); j++) {
    if (name(after[j]).empty() || oldnames.count(name(after[j]))) continue;
    std::string caption = alltrim(cell(after[j], 4));
    for (const DEFROW& r : before)
      if (!caption.empty() && alltrim(cell(r, 4)) == caption && gone(name(r))) {
        from[j] = name(r);
        used.insert(from[j]);
        break;
      }
  }
  std::string out;
  for (size_t j = 0; j < after.size(); j++)
    if (!from[j].empty()) out += (out.empty() ? "" : "\n") + name(after[j]) + "\t" + from[j];
  return out;
}

std::string fieldsdropped(const char* oldtext, const char* newtext, const char* renames) {
  std::set<std::string> kept;
  for (const SHAPE& s : shapes(newtext)) kept.insert(s.name);
  // The second cell of a rename line is the old name; its data lives on under the new one, so it
  // does not count as dropped.
  for (const DEFROW& r : defrowsread(renames)) kept.insert(big5upper(alltrim(cell(r, 1))));
  std::string out;
  for (const SHAPE& s : shapes(oldtext))
    if (!kept.count(s.name)) out += (out.empty() ? "" : ", ") + s.name;
  return out;
}

bool moditemsync(const DEFROWS& fields, int kind, const char* alias, const char* renames, const char* kinds) {
  bool screen = kind == 0, layout = kind != 1;   // screens and reports keep layout lines
  DEFROWS items = defrowsread(fieldbytes("SYSTEM->REMARK3").c_str());
  std::vector<std::string> lines;
  if (layout) {
    for (const DEFROW& r : defrowsread(fieldbytes("SYSTEM->REMARK1").c_str())) lines.push_back(cell(r, 0));
    if (lines.empty()) lines.emplace_back();
  }
  std::string prefix = big5upper(alltrim(alias ? alias : ""));
  if (!prefix.empty()) prefix += "->";
  std::string filter = kinds ? kinds : "";
  // outside a design: items marked fixed, and with a filter items of other kinds, stay
  auto fixed = [&](const DEFROW& item) {
    // In a design, the module's own items all follow the fields, whatever their marks.
    if (design.designmode != 0 && prefix.empty()) return false;
    const std::string& k = cell(item, 0);
    if (k.size() > 1 && (k[1] == 'X' || k[1] == 'x')) return true;
    return prefix.empty() && !filter.empty() && (k.empty() || filter.find(k[0]) == std::string::npos);
  };
  auto field = [&](const std::string& name) -> const DEFROW* {
    for (const DEFROW& f : fields)
      if (big5upper(alltrim(cell(f, 0))) == big5upper(name)) return &f;
    return nullptr;
  };
  size_t capcell = kind == 1 ? 2 : 6;
  bool changed = false;
  // Copies the field into the item without its name and makes the width again. An item stored with
  // fewer than 18 cells counts as changed too, because the copy widens it.
  auto follow = [&](DEFROW& item, const DEFROW& f) {
    DEFROW before = item;
    std::string oldcap = cell(item, capcell);
    itemmapcopy(item, kind, f, false);
    char num[16];
    std::snprintf(num, sizeof num, "%2d", picwidth(item[5].c_str(), item[capcell].c_str(), int(cellint(cell(f, 2)))));
    item[3] = num;
    if (layout && oldcap != item[capcell] && !oldcap.empty()) {   // the caption in its layout line
      std::string o = oldcap, n = item[capcell];
      if (o.size() > 1 && o[0] == '"') o = o.substr(1, o.size() - 2);
      if (n.size() > 1 && n[0] == '"') n = n.substr(1, n.size() - 2);
      size_t row = size_t(std::max(0L, cellint(item[1]) - 1));
      if (row < lines.size()) {
        size_t at = lines[row].find(o);
        if (at != std::string::npos) {
          lines[row].replace(at, o.size(), n);
          // The item moves with its caption: replacing "Name" by "Full name" shifts column 8 to
          // 13. Column 1 is the least.
          item[2] = std::to_string(std::max(1L, cellint(item[2]) + long(n.size()) - long(o.size())));
        }
      }
    }
    changed = changed || item != before;
  };
  // Must come before the matching below, which looks items up by the new names.
  for (const DEFROW& r : defrowsread(renames))   // a renamed field's items take its new name
    for (DEFROW& item : items) {
      std::string name = cell(item, 4);
      bool aliased = !prefix.empty() && big5upper(name).compare(0, prefix.size(), prefix) == 0;
      std::string bare = aliased ? name.substr(prefix.size()) : name;
      if ((prefix.empty() || aliased) && big5upper(alltrim(bare)) == big5upper(cell(r, 1)) &&
          !fixed(item)) {
        // The alias stays as it was written in the item; the field name after it changes.
        item[4] = (aliased ? name.substr(0, prefix.size()) : "") + cell(r, 0);
        changed = true;
      }
    }
  if (!prefix.empty()) {
    for (DEFROW& item : items) {
      std::string name = cell(item, 4);
      if (fixed(item) || big5upper(name).compare(0, prefix.size(), prefix) != 0) continue;
      if (const DEFROW* f = field(name.substr(prefix.size()))) follow(item, *f);
    }
  } else {
    for (const DEFROW& f : fields)
      for (DEFROW& item : items)
        if (big5upper(alltrim(cell(item, 4))) == big5upper(alltrim(cell(f, 0))) && !fixed(item)) {
          follow(item, f);
          // For the module's own table, the first item showing the field follows it; further items
          // of the same field stay as they are.
          break;
        }
  }
  // A module that already agrees is neither compiled nor written, so its stamp does not change.
  if (!changed) return false;
  ARRAY list;
  std::string text = defrowstext(items);
  rowssplit(text.c_str(), list);
  CTYPE obj;
  // OBJ1 is compiled from the same text that goes into REMARK3, and both are written under one
  // lock so that they match.
  listcompile(list, screen ? MASKSCR : kind == 1 ? MASKTAB : MASKREP, obj, nullptr);
  arrayfree(list);
  std::string linetext;
  for (size_t i = 0; i < lines.size(); i++) linetext += (i ? "\r\n" : "") + lines[i];
  catrecordwrite([&] {
    curreplace("REMARK3", text.c_str());
    curreplace("OBJ1", ctypetext(obj));
    if (layout) curreplace("REMARK1", linetext.c_str());
  });
  ctypefree(obj);
  return true;
}

void fieldsync(const DEFROWS& fields, const char* table, const char* renames) {
  std::string name = big5upper(alltrim(table ? table : ""));
  if (name.empty()) return;
  bell();
  bell();
  if (design.designmode == 0 && surebox(msgpiece(MSG_TABLEASKS, 1).c_str(), 1) != 1) return;
  MSGPOPUPSCOPE popup(sysvar.procnow);
  int area = areanum();
  areaselect(CATAREA);
  uint32_t recno = currecno();
  std::string top = curscopetop(), bottom = curscopebot();
  // The scope is emptied so that the walk reaches the whole catalogue; scope, record and area are
  // put back at the end.
  curscope("", "");
  for (curgotop(); !cureof(); curskip(1)) {
    std::string key = fieldbytes("MODULE");
    std::string kind = key.substr(0, 4);
    if (kind != "SCR." && kind != "TAB." && kind != "REP.") continue;
    std::string own = big5upper(alltrim(key.substr(4)));
    auto sync = [&](int mapkind, const char* alias, const char* kinds = nullptr) {
      popup.add((" " + alltrim(key)).c_str());
      moditemsync(fields, mapkind, alias, renames, kinds);
    };
    if (kind == "REP.") {
      if (design.designmode != 0) {   // the table's own report and labels
        if (own == name || own == name + "_LAB") sync(2, nullptr, "0");
        continue;
      }
      // the report's tables: the items of the kinds of each place the table takes
      std::string kinds;
      std::string source = fieldbytes("REMARK2");
      const struct {
        int piece;
        const char* kinds;
      } places[] = {{0, "1A"}, {3, "2B"}, {5, "3C"}, {7, "4"}};
      // The pieces count from 0. A table in the first and fourth piece collects "1A2B", so items
      // of those kinds follow it.
      for (const auto& p : places) {
        CTYPE t = splitpiece(source.c_str(), p.piece, ',');
        std::string piece = alltrim(ctypetext(t));
        ctypefree(t);
        if (!piece.empty() && (piece[0] == '"' || piece[0] == '\'')) {
          char type = 0;
          const void* v = evalquiet(piece.c_str(), 'C', true, &type);
          piece = type == 'C' && v ? alltrim(static_cast<const char*>(v)) : "";
        }
        if (!piece.empty() && big5upper(piece) == name) kinds += p.kinds;
      }
      // A report that names the table in none of these places can still show its fields through an
      // alias, so its "TABLE->" items are followed instead.
      sync(2, kinds.empty() ? name.c_str() : nullptr, kinds.empty() ? nullptr : kinds.c_str());
      continue;
    }
    if (design.designmode != 0 && own != name) continue;
    // SIGN2 naming the table means that the module's items carry bare field names; in other
    // modules the fields are looked for under the alias.
    bool mine = big5upper(alltrim(fieldbytes("SIGN2"))) == name;
    sync(kind == "TAB." ? 1 : 0, mine ? nullptr : name.c_str());
  }
  curscope(top.c_str(), bottom.c_str());
  curgoto(int32_t(recno));
  areaselect(area);
}

// With keepopen and an existing file, the table must already be open in the current area; it is
// worked on there and not closed. Otherwise it is opened here in another area and closed before
// returning.
int dbfsync(const char* name, const char* text, DEFROWS* rows, bool keepopen, const char* renames) {
  AREAKEEP keep;
  std::string given = alltrim(name ? name : "");
  CTYPE path = resolvefile(given, "DBF", true);
  if (!ctypetext(path)[0]) return 1;
  bool hastext = text && *text;
  bool exists = pfexists(ctypetext(path));
  if (hastext && !exists) {
    if (suremsg(MSG_MODCREATE, 1, given.c_str()) != 1) return 1;
    if (areaselect(0) != 0) return 1;
    if (dbfcreatetext(ctypetext(path), text) != 0) return 1;   // the table layer said why
    if (keepopen) {
      keep.area = areanum();   // a table created to stay open stays in its area
      curuse(ctypetext(path));
    }
    designraise(10);
    if (rows) rowsmerge(text, *rows);
    return 0;
  }
  if (!exists) return 0;
  // Declared after keep, so it is destroyed first: the table set aside is opened again, then the
  // caller's area is selected.
  TABLEASIDE aside(keepopen ? nullptr : ctypetext(path));
  if (!keepopen) {
    char alias[16];
    aliasname(alias, ctypetext(path), false);
    // Asked by file and by alias, since the same file or another table under that alias may be
    // open.
    if (areafind(ctypetext(path)) > 0 || arealookup(alias) > 0) {
      warnmsg(MSG_FILEINUSE, given.c_str());
      return 1;
    }
    if (areaselect(0) != 0) return 1;
    int excl = exclget();
    // The table is opened exclusively for a possible restructure. The former setting is put back
    // before the result is tested, so a failed open does not leave it changed.
    exclset(1);
    int r = curuse(ctypetext(path));
    exclset(excl);
    if (r != 0) return 1;
  }
  int result = 0;
  std::string now = structnow();
  // Compared as shapes, so differences of case or padding alone raise no question.
  if (hastext && shapes(now.c_str()) != shapes(text)) {
    std::string question = msgpiece(MSG_TABLEASKS, 0);
    question += " " + given;
    std::string dropped = fieldsdropped(now.c_str(), text, renames);
    if (!dropped.empty()) question += std::string(" ") + msgtext(MSG_DATAGOES) + dropped;
    if (surebox(question.c_str(), 0) == 1) {
      if (curmodstruct(text, renames ? renames : "") == 0) designraise(20);   // values only by name or listed rename
      else result = 1;   // the table layer said why
    } else {
      result = 1;
    }
  }
  // Done after a refusal as well, so the field rows go back to what the file really holds.
  if (rows) rowsmerge(structnow().c_str(), *rows);   // the structure that stands now
  if (!keepopen) curclose();
  return result;
}

int dbfmodsync(const char* name, const char* text, const char* renames) {
  if (!tablenamecheck(alltrim(name ? name : ""))) return 1;
  int area = areanum();
  areaselect(CATAREA);
  std::string stored = fieldbytes("REMARK1");
  DEFROWS rows = defrowsread(stored.c_str());
  areaselect(area);
  if (rows.empty() || alltrim(cell(rows[0], 0)).empty()) return 0;
  std::string own = fourcells(rows);
  bool given = text && *text;
  // A text given by the caller means the table is open in its current area, hence the same flag
  // serves as keepopen. The list's own text is applied to a file opened for the purpose.
  int r = dbfsync(name, given ? text : own.c_str(), &rows, given, renames);
  std::string out = defrowstext(rows, FIELDCELLS);
  // The comparison is with rows of 17 cells, so a list stored with shorter rows is written once in
  // full form.
  if (out != stored)   // a list that already follows its table stays as it is
    catrecordwrite([&] { curreplace("REMARK1", out.c_str()); }, false);
  return r;
}

int fieldlistsave(const DEFROWS& rows) {
  long total = 0;
  int count = 0;
  for (const DEFROW& r : rows) {
    if (alltrim(cell(r, 0)).empty()) continue;
    count++;
    total += cellint(cell(r, 2));
  }
  return catrecordwrite([&] {
    curreplace("REMARK1", defrowstext(rows, FIELDCELLS).c_str());
    curreplacenum("NO1", count);
    // A total width of 1234 is stored as 1 here and 234 in NO2; 999 is stored as 0 and 999.
    curreplacenum("NO8", total > 999 ? double(total / 1000) : 0);
    curreplacenum("NO2", total > 999 ? double(total % 1000) : double(total));
  });
}

bool dbfdelfiles(bool ask, bool* declined) {
  if (declined) *declined = false;
  std::string key = fieldbytes("SYSTEM->MODULE");
  // The module key starts with a four-character kind, and the rest is the table's name.
  std::string name = alltrim(key.size() > 4 ? key.substr(4) : "");
  if (!tablenamecheck(name)) return false;
  if (ask && suremsg(MSG_ASKDELETE, 0, (name + ".DBF").c_str()) != 1) {
    if (declined) *declined = true;
    return false;
  }
  char alias[16];
  std::snprintf(alias, sizeof alias, "%s", name.c_str());
  CTYPE table = resolvefile(name, "DBF", false);
  std::string file = ctypetext(table);
  ctypefree(table);
  // Tested before anything is removed, by alias and by file, so a table in use keeps all its
  // files.
  if (arealookup(alias) > 0 || (!file.empty() && areafind(file.c_str()) > 0)) {
    errorreport(MSG_FILEINUSE, name.c_str());
    return false;
  }
  std::vector<std::string> files;
  for (const char* ext : {"DBF", "DBX", "DBT", "MTX"}) {
    CTYPE path = resolvefile(name, ext, false);
    files.push_back(ctypetext(path));
    ctypefree(path);
  }
  if (!file.empty()) {   // the edition's own index file beside the table
    // The last four characters, the point and the extension, are taken off before the index name
    // is formed.
    CTYPE index = dbfindexname(file.substr(0, file.size() - 4).c_str(), 0);
    files.push_back(ctypetext(index));
    ctypefree(index);
  }
  // Files that do not exist are passed over. The first one that cannot be removed ends the work,
  // and those already removed stay removed.
  for (const std::string& f : files)
    if (!f.empty() && pfexists(f.c_str()) && pfremove(f.c_str()) != 0) {
      fileerror(f.c_str());
      return false;
    }
  return true;
}

// Commands reaching dbfsync this way have the table kept open and get no field rows back. Neither
// route passes renames, so a renamed field counts as dropped there.
void tabdefinstall() {
  wholegen.dbfsync = [](const char* file, const char* text) {
    return dbfsync(file, text, nullptr, true);
  };
  wholegen.dbfmodsync = [](const char* alias, const char* text) {
    return dbfmodsync(alias, text);
  };
}
