// The default browse table and edit screen: layout of the item rows, the screen text and the
// header from a table's fields and dictionary labels.
#include "lang/defbrowse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/array.h"
#include "langcore/big5cut.h"
#include "core/mem.h"
#include "core/textlist.h"
#include "lang/compile.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"

namespace {

constexpr int DEFFIELDSMAX = 255;
constexpr int TITLEMAX = 60;

// A number wider than w is kept whole, so the text can grow past its place: rightnum(7, 2) gives "
// 7" and rightnum(123, 2) gives "123".
std::string rightnum(int v, int w) {
  std::string s = std::to_string(v);
  return s.size() < size_t(w) ? std::string(size_t(w) - s.size(), ' ') + s : s;
}

std::string padded(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

}  // namespace

// The point takes the place of one nine, so the picture stays n characters long: nines(8, 2) gives
// "99999.99". It is left out when no place remains for it, as in nines(2, 2), which gives "99".
std::string nines(int n, int d) {
  std::string s(size_t(std::max(n, 0)), '9');
  if (d > 0 && n - d >= 1) s[size_t(n - d - 1)] = '.';
  return s;
}

namespace {

// Width and picture of a field in the kind's layout.
void fieldlook(bool edit, const DEFFIELD& f, int labellen, int* width, std::string* pic) {
  switch (f.type) {
    case 'C':
      *width = edit ? f.len : std::max(f.len, labellen);
      // The limit is tested after the label has widened a browse column, so a long label alone can
      // bring in the scrolling picture. A field that fits keeps an empty picture.
      if (*width > (edit ? 40 : 30)) {
        *width = edit ? 40 : 30;
        *pic = edit ? "@S40" : "@S30";
      }
      return;
    case 'M':
      *width = edit ? 40 : 30;
      *pic = edit ? "@M,3,40,512" : "@M,A,30,512";
      return;
    case 'N':
      *pic = nines(f.len, f.dec);
      break;
    case 'L':
      *pic = "L";
      break;
    default:
      break;
  }
  *width = edit ? f.len : std::max(f.len, labellen);
}

// Puts text into line at column col, the line padded with blanks up to it.
void layin(std::string& line, int col, const std::string& text) {
  // The padding also guarantees that the subtraction in the next line cannot wrap below zero.
  if (line.size() < size_t(col)) line.append(size_t(col) - line.size(), ' ');
  line.replace(size_t(col), std::min(text.size(), line.size() - size_t(col)), text);
}

std::string celltext(const char* ref) {
  char* value = nullptr;
  char type = 0;
  int n = fieldvalue(ref, &value, &type);
  std::string s = value && n > 0 ? std::string(value, size_t(n)) : std::string();
  // Only a memo's value is released here, and only after its text has been copied into s.
  if (type == 'M') memfree(value);
  return s;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A quiet evaluation's text: a text value itself, else the code.
std::string quiettext(const std::string& code) {
  char type = 0;
  const void* v = evalquiet(code.c_str(), '&', false, &type);
  if (type == 'C' && v) return static_cast<const char*>(v);
  return code;
}

}  // namespace

// Browse kinds produce one column per field and add up the widths; the other kinds place fields on
// screen lines and build the prompt text alongside. Whatever out held before is discarded.
void defbuild(int kind, const std::vector<DEFFIELD>& fields, const char* alias,
              const char* title, int maxsize, DEFMODULE& out) {
  bool edit = kind != DEFBROWSE && kind != DEFBROWSERUN;
  out = DEFMODULE();
  std::vector<std::string> prompt;   // prompt[0] is line 1
  int line = 1, onthisline = 0, prevend = 0;
  bool prevmemo = false, placed = false;
  int done = 0;
  for (const DEFFIELD& f : fields) {
    if (done == DEFFIELDSMAX) break;
    // Fields of type B are skipped before counting, so they don't use up the limit of 255, though
    // fields.size() below still includes them.
    if (f.type == 'B') continue;
    ++done;
    std::string label = f.label.empty() ? f.name : f.label;
    std::string labelexpr = f.labelexpr.empty() ? "\"" + f.name + "\"" : f.labelexpr;
    int labellen = int(label.size());
    int width = 0;
    std::string pic;
    fieldlook(edit, f, labellen, &width, &pic);
    if (!edit) {
      // The label, name and picture cells fall under "*" columns of MASKTAB and are compiled as
      // expressions, which is why the picture and the default label carry quotes.
      out.rows += "0\t0\t" + labelexpr + "\t" + rightnum(width, 2) + "\t" + f.name + "\t\"" +
                  pic + "\"\t\t\t1\n";
      out.width += width + 1;
      continue;
    }
    int lw = std::max(labellen, 10);
    // A second field joins the line only if it ends by column 68: a 4-letter label has its field
    // at column 46 and allows a width of 22. Memos never share, since they take three lines.
    bool share = fields.size() > 11 && f.type != 'M' && onthisline == 1 && !prevmemo &&
                 width <= 32 - lw && prevend < 46 - lw;
    int labelcol, coloncol, fieldcol;
    if (share) {
      labelcol = labellen < 10 ? 44 - labellen : 34;
      coloncol = labellen < 10 ? 44 : 34 + labellen;
      fieldcol = labellen < 10 ? 46 : labellen + 36;
    } else {
      if (placed) line += prevmemo ? 3 : 1;
      onthisline = 0;
      labelcol = labellen < 10 ? 10 - labellen : 0;
      coloncol = labellen < 10 ? 10 : labellen;
      fieldcol = labellen < 10 ? 12 : labellen + 2;
    }
    if (prompt.size() < size_t(line)) prompt.resize(size_t(line));
    layin(prompt[size_t(line - 1)], labelcol, label);
    layin(prompt[size_t(line - 1)], coloncol, ":");
    out.rows += "0\t" + rightnum(line, 2) + "\t" + rightnum(fieldcol, 3) + "\t" +
                rightnum(width, 2) + "\t" + f.name + "\t\"" + pic + "\"\t\t\t1\n";
    placed = true;
    ++onthisline;
    prevend = fieldcol + width;
    prevmemo = f.type == 'M';
  }
  if (edit) {
    out.lines = placed ? line + (prevmemo ? 2 : 0) : 0;
    prompt.resize(size_t(out.lines));
    for (size_t i = 0; i < prompt.size(); ++i) {
      if (i) out.prompt += '\n';
      out.prompt += prompt[i];
    }
  }
  std::string t = title ? title : "";
  t.resize(big5cut(t.c_str(), TITLEMAX));
  int size = edit ? out.lines : out.width;
  if (maxsize > 0) size = std::min(size, maxsize);
  // With an alias of at most 8 characters the size starts at offset 75: 7 for the tag, 8 for the
  // alias and 60 for the title.
  out.header = std::string(edit ? "SCREDT," : "TABBRW,") + padded(alias ? alias : "", 8) +
               padded(t, TITLEMAX) + rightnum(size, 2) + ".";
}

bool deffields(std::vector<DEFFIELD>& fields, std::string& title) {
  fields.clear();
  const char* alias = curaliastext();
  if (!*alias) return false;
  // The name is copied before the dictionary lookup below, which can change the current area.
  std::string aliastext = alias;
  title = aliastext;
  CTYPE structure;
  curstructtext(structure);
  ARRAY rows;
  rowssplit(ctypetext(structure), rows);
  for (uint32_t r = 0; r < rows.count; ++r) {
    DEFFIELD f;
    f.name = arraysubtext(rows, r, 0);
    if (f.name.empty()) continue;
    f.type = arraysubtext(rows, r, 1)[0];
    f.len = std::atoi(arraysubtext(rows, r, 2));
    f.dec = std::atoi(arraysubtext(rows, r, 3));
    fields.push_back(f);
  }
  // the dictionary record: labels (REMARK1 column 5 by field name) and the title (NAME)
  std::string key = aliastext;
  MODPLACE place = modloadcall(key.data(), "DBF", 2);
  if (!place.missing) {
    // Both cells must be read before modrestorecall, while the dictionary record is still current.
    std::string name = trimmed(celltext("NAME"));
    std::string dict = celltext("REMARK1");
    ARRAY drows;
    rowssplit(dict.c_str(), drows);
    for (uint32_t r = 0; r < drows.count; ++r) {
      std::string fname = trimmed(arraysubtext(drows, r, 0));
      std::string expr = trimmed(arraysubtext(drows, r, 4));
      if (expr.empty()) continue;
      for (DEFFIELD& f : fields)
        if (f.name == fname) f.labelexpr = expr;
    }
    if (!name.empty()) title = name;
    modrestorecall(place);
    // A quoted title is evaluated only after the restore, so the expression runs in the table's
    // own area, as the label expressions do further down.
    if (!name.empty() && (name[0] == '\'' || name[0] == '"')) title = quiettext(name);
  } else {
    modrestorecall(place);   // the table's area again
  }
  title.resize(big5cut(title.c_str(), TITLEMAX));
  for (DEFFIELD& f : fields)
    if (!f.labelexpr.empty()) f.label = quiettext(f.labelexpr);
  return true;
}

// Returns false with out and compiled untouched when there is no current alias.
bool defbrowsetext(int kind, int maxsize, DEFMODULE& out, CTYPE& compiled) {
  std::vector<DEFFIELD> fields;
  std::string title;
  if (!deffields(fields, title)) return false;
  defbuild(kind, fields, curaliastext(), title.c_str(), maxsize, out);
  ARRAY rows;
  std::string text = out.rows;
  // The last LF is removed so that it cannot stand for an extra empty row in the split.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  rowssplit(text.c_str(), rows);
  bool edit = kind != DEFBROWSE && kind != DEFBROWSERUN;
  ctypefree(compiled);
  listcompile(rows, edit ? MASKSCR : MASKTAB, compiled, nullptr);
  return true;
}
