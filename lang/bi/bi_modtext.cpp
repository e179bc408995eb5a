// Module text built-ins: the lines of a screen module (GETSCR) and the columns of a browse table
// module (GETTAB) as text, and box modules (GETBOX), which only a running report draws.
#include <algorithm>
#include <string>
#include <vector>

#include "langcore/big5cut.h"
#include "core/ctype.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "core/uitext.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "table/arealist.h"

namespace {

constexpr int LINEWIDTH = 512;
constexpr int ITEMROWMAX = 999;   // the last row a screen item may stand on

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The value of an expression text, evaluated quietly, as SAY writes it.
std::string quiettext(const std::string& expr) {
  if (blank(expr)) return "";
  char type = 'U';
  int32_t entry = memvar.slots.nextfree;
  const void* v = evalquiet(expr.c_str(), '&', true, &type);
  std::string s = v ? saytext(type == 'P' ? 'C' : type, v, "", 0) : "";
  memvar.slots.nextfree = entry;
  return s;
}

}  // namespace

namespace {

// A screen's item rows (kind, row, column, width, value, picture, colour, display condition)
// written into its text lines as the form shows them: the value under its picture, cut to the
// item's width, at its row and column (from 1), with the screen's table selected. Items whose
// condition is false, text items ("*") and pictures ("@P") are left out.
void fillscreenitems(std::vector<std::string>& lines, const std::string& rows, const std::string& alias) {
  int area = areanum();
  if (!blank(alias)) areaselectalias(rtrim(alias).c_str());
  int32_t entry = memvar.slots.nextfree;
  for (const std::string& raw : textsplitat(rows, '\n')) {
    std::string row = raw;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    std::vector<std::string> c = textsplitat(row, '\t');
    c.resize(8);
    if (blank(c[0]) || c[0][0] == '*' || blank(c[4])) continue;
    int line = int(readwhole(c[1].c_str())) - 1, col = int(readwhole(c[2].c_str())) - 1;
    int width = int(readwhole(c[3].c_str()));
    if (line < 0 || col < 0 || width <= 0 || line > ITEMROWMAX || col >= LINEWIDTH) continue;
    width = std::min(width, LINEWIDTH);
    char type = 'L';
    if (!blank(c[7])) {
      const void* v = evalquiet(c[7].c_str(), '&', true, &type);
      if (type != 'L' || !v || *static_cast<const char*>(v) != 'T') continue;
    }
    std::string picture = quiettext(c[5]);
    if (picture.compare(0, 2, "@P") == 0) continue;
    type = 'U';
    const void* v = evalquiet(c[4].c_str(), '&', true, &type);
    std::string text = v ? saytext(type == 'P' || type == 'M' ? 'C' : type, v, picture.c_str(), width) : "";
    if (type == 'N' && picture.empty() && text.size() < size_t(width))   // as the form shows it
      text.insert(0, size_t(width) - text.size(), ' ');
    text.resize(big5cut(text.c_str(), std::min(text.size(), size_t(width))));
    text.resize(size_t(width), ' ');
    if (lines.size() <= size_t(line)) lines.resize(size_t(line) + 1);
    std::string& l = lines[size_t(line)];
    if (l.size() < size_t(col) + text.size()) l.resize(size_t(col) + text.size(), ' ');
    l.replace(size_t(col), text.size(), text);
    memvar.slots.nextfree = entry;
  }
  memvar.slots.nextfree = entry;
  selectno(area);
}

}  // namespace

// GETSCR(name, first line 1): the screen module's text lines from the first one asked for on,
// each followed by a line feed; while a report runs its items are filled in. What the record
// leaves empty (lines, items, table) is the current form's own. "" for a blank name or a
// missing module (message 83).
void bigetscr() {
  const char* name;
  int32_t first;
  if (!argstr(1, name) || !argint(2, first, 1)) return;
  std::vector<std::string> f;
  bool reporting = biseam.reporting && biseam.reporting();
  std::vector<const char*> fields = {"REMARK1"};
  if (reporting) fields.insert(fields.end(), {"REMARK3", "SIGN2"});   // the items and their table
  if (blank(name) || !modread("SCR", name, fields, f)) {
    resulttext("");
    return;
  }
  std::string own[3];
  if (std::any_of(f.begin(), f.end(), blank) && biseam.winform && biseam.winform(own[0], own[1], own[2]))
    for (size_t i = 0; i < f.size(); i++)
      if (blank(f[i])) f[i] = own[i];
  std::vector<std::string> lines;
  int count = countlines(f[0].c_str());
  for (int i = 1; i <= count; i++) {
    CTYPE l = splitline(f[0].c_str(), i, LINEWIDTH);
    lines.push_back(ctypetext(l));
    ctypefree(l);
  }
  if (reporting) fillscreenitems(lines, f[1], f[2]);
  std::string out;
  for (size_t i = size_t(first < 1 ? 1 : first); i <= lines.size(); i++) out += lines[i - 1] + '\n';
  resulttext(out.c_str());
}

uint8_t gettabswitch = 1;

// GETTAB(name, switches): the browse table module's used columns in one line, each its value
// evaluated as text (while the running report asks for titles, its title expression's text),
// a column row as the browse reads it: kind, total kind, title, width, value, picture;
// cut or padded to the larger of its width and the value's length, and a blank. A module that
// stores no columns takes the current browse window's own. While a report builds its items the
// columns become items instead and the answer is "". The switches are argument 2, else the
// module's SIGN4 (unless gettabswitch is off); a column is used unless its switch is "0" (a
// missing switch is "0" when switches are given, "1" when none are).
void bigettab() {
  const char *name, *sw;
  if (!argstr(1, name) || !argstr(2, sw, nullptr)) return;
  std::vector<std::string> f;
  if (blank(name) || !modread("TAB", name, {"REMARK3", "SIGN4"}, f)) {
    resulttext("");
    return;
  }
  if (std::string own; blank(f[0]) && biseam.wincolumns && biseam.wincolumns(own)) f[0] = own;
  std::string switches = sw ? sw : gettabswitch ? f[1] : "";
  while (!switches.empty() && switches.back() == ' ') switches.pop_back();
  bool given = !switches.empty();
  int pos = biseam.itempos ? biseam.itempos() : -2;
  std::vector<TABCOLUMN> items;
  std::string out;
  size_t column = 0;
  for (const std::string& raw : textsplitat(f[0], '\n')) {
    std::string row = raw;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    size_t i = column++;
    char s = i < switches.size() ? switches[i] : (given ? '0' : '1');
    std::vector<std::string> c = textsplitat(row, '\t');
    c.resize(6);
    if (s == '0' || blank(c[0]) || c[0][0] == '*') continue;
    std::string value = pos == -1 ? c[2] : quiettext(c[4]);
    int width = int(readwhole(c[3].c_str()));
    if (width < int(value.size())) width = int(value.size());
    if (pos >= 0) {
      items.push_back({c[4], c[2], quiettext(c[5]), width, c[1].compare(0, 1, "1") == 0});
      continue;
    }
    value.resize(size_t(width < 0 ? 0 : width), ' ');
    out += value + ' ';
  }
  if (pos >= 0 && biseam.itemcolumns) biseam.itemcolumns(items);
  resulttext(out.c_str());
}

// GETBOX(name): while a report runs, the box module (kind in characters 1 to 3 of the name,
// its name in characters 5 to 20) drawn into text rows; "" otherwise and for a blank name.
void bigetbox() {
  const char* name;
  if (!argstr(1, name)) return;
  std::string n = name;
  if (blank(n) || !biseam.reporting || !biseam.reporting()) {
    resulttext("");
    return;
  }
  std::vector<std::string> f;
  if (!modread(n.substr(0, 3).c_str(), n.size() > 4 ? n.substr(4, 16).c_str() : "",
               {"NO1", "NO2", "NO3", "NO4", "NO5", "NO7", "NO9", "NO10", "NO13", "SWT2", "NAME", "REMARK1",
                "REMARK2", "REMARK3"},
               f)) {
    resulttext("");
    return;
  }
  BOXMODULE b;
  int* nums[] = {&b.top, &b.left, &b.bottom, &b.right, &b.style, &b.keep, &b.gap, &b.menugap, &b.menudir, &b.titlepos};
  for (size_t i = 0; i < 10; i++) *nums[i] = int(readwhole(f[i].c_str()));
  b.screen = n.compare(0, 3, "SCR") == 0;
  b.title = quiettext(f[10]);
  b.text = f[11];
  auto rows = [](const std::string& t) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& raw : textsplitat(t, '\n')) {
      std::string r = raw;
      if (!r.empty() && r.back() == '\r') r.pop_back();
      if (r.empty()) continue;
      std::vector<std::string> c = textsplitat(r, '\t');
      c.resize(6);
      out.push_back(c);
    }
    return out;
  };
  b.menu = rows(f[12]);
  b.items = rows(f[13]);
  int32_t entry = memvar.slots.nextfree;
  std::string out = boxdraw(b, quiettext);
  memvar.slots.nextfree = entry;
  resulttext(out.c_str());
}

namespace {

// A box being drawn: its character grid, and where its frame put the title, items and menu.
struct BOXGRID {
  std::vector<std::string> grid;
  bool framed = false;
  int titlelast = 0;   // the title's last row
  int first = 0;       // the first row of the items
  int ileft = 0, iright = 0;   // the inner columns
  int itemend = 0;     // the row past the items
  int s = 0;           // the row before the menu rows (the kept rows' separator)

  void put(int row, int col, const std::string& t) {
    if (row < 0 || col < 0 || t.empty()) return;
    if (grid.size() <= size_t(row)) grid.resize(size_t(row) + 1);
    std::string& r = grid[size_t(row)];
    if (r.size() < size_t(col) + t.size()) r.resize(size_t(col) + t.size(), ' ');
    r.replace(size_t(col), t.size(), t);
  }
  // a piece's width, cut at the inner right column
  int cut(int col, int width) const { return ileft + col + width >= iright ? iright - ileft - col + 2 : width; }
};

// a value cut (whole characters) and padded to a width
std::string boxfit(std::string v, int width) {
  v.resize(big5cut(v.c_str(), size_t(std::max(0, width))));
  v.resize(size_t(std::max(0, width)), ' ');
  return v;
}

// The frame of styles 0 to 4 (its line characters by the style and font), the title's separator
// (styles 3 and 4) and the kept rows' separator; the inner area within it.
void boxframe(BOXGRID& g, const BOXMODULE& b) {
  const int top = b.top, left = b.left, bottom = b.bottom, right = b.right;
  static const char FIXED[] = "\xA2\x7A\xA2\x77\xA2\x7B\xA2\x78\xA2\x7D\xA2\x77\xA2\x7C\xA2\x78\xA2\x75\xA2\x77\xA2\x74";
  std::string set = sysvar.setfont >= 3 ? FIXED : msgtext(b.style == 1 || b.style == 3 ? 2 : b.style == 0 ? 3 : 4);
  set.resize(22, ' ');
  auto ch = [&](int k) { return set.substr(size_t(k) * 2, 2); };
  g.put(top, left, ch(0));
  for (int c = left + 2; c <= right - 2; c += 2) g.put(top, c, ch(1));
  g.put(top, right, ch(2));
  for (int r = top + 1; r < bottom; r++) g.put(r, right, ch(3));
  g.put(bottom, right, ch(4));
  for (int c = right - 2; c >= left + 2; c -= 2) g.put(bottom, c, ch(5));
  g.put(bottom, left, ch(6));
  for (int r = bottom - 1; r >= top + 1; r--) g.put(r, left, ch(7));
  auto separator = [&](int row) {
    g.put(row, left, ch(8));
    for (int c = left + 2; c <= right - 2; c += 2) g.put(row, c, ch(9));
    g.put(row, right, ch(10));
  };
  if (b.style == 3 || b.style == 4) {
    separator(top + 2);
    g.titlelast = top + 2;
  }
  g.s = b.keep >= 1 && bottom - b.keep >= top ? bottom - b.keep - 1 : 0;
  if (g.s > 0 && g.s > g.titlelast && g.s < bottom - 1) {
    separator(g.s);
    g.itemend = g.s;
  }
  g.first = g.titlelast + 1;
  g.ileft = left + b.gap / 2 + 2;
  g.iright = right - 2;
}

// A screen's text lines, then its items' values at their places.
void boxscreen(BOXGRID& g, const BOXMODULE& b, std::string (*value)(const std::string& expr)) {
  int h = g.itemend - g.first, w = g.iright - g.ileft + 2;
  for (int i = 0; i < h; i++) {
    CTYPE l = splitline(b.text.c_str(), i + 1, w);
    g.put(g.first + i, g.ileft, ctypetext(l));
    ctypefree(l);
  }
  for (const auto& c : b.items) {
    int line = int(readwhole(c[1].c_str())) - 1, col = int(readwhole(c[2].c_str())) - 1;
    int width = g.cut(col, int(readwhole(c[3].c_str())));
    if (width <= 0 || g.first + line >= g.itemend) continue;
    g.put(g.first + line, g.ileft + col, boxfit(value(c[5]), width));
  }
}

// A table's columns: each heading, its value down the rows, and a total column's value on the
// totals row (with the totals' head before the first).
void boxtable(BOXGRID& g, const BOXMODULE& b, std::string (*value)(const std::string& expr)) {
  int o = 0;
  bool totals = false;
  for (const auto& c : b.items) {
    int width = g.cut(o, int(readwhole(c[3].c_str())));
    if (width <= 0 || g.first + 1 >= g.itemend) continue;
    g.put(g.first, g.ileft + o, boxfit(value(c[2]), width));
    std::string v = boxfit(value(c[5]), width);
    for (int r = g.first + 1; r < g.itemend; r++) g.put(r, g.ileft + o, v);
    if (c[1] == "1") {
      const std::string head = uitext(UI_TOTAL);   // ends just before the column
      if (!totals && o > int(head.size())) g.put(g.itemend, g.ileft + o - int(head.size()), head);
      totals = true;
      g.put(g.itemend, g.ileft + o, v);
    }
    o += width + 1;
  }
}

// The menu rows shown, down in columns (direction 2) or across in rows.
void boxmenu(BOXGRID& g, const BOXMODULE& b) {
  if (g.s == 0) g.s = b.style == 3 || b.style == 4 ? 3 : 1;
  int row = g.s + 1, col = g.ileft, widest = 0;
  for (const auto& m : b.menu) {
    if (m[0] != "1") continue;
    const std::string& t = m[1];
    int n = int(t.size());
    if (b.menudir == 2) {
      if (row >= b.bottom) {
        col += widest + b.gap;
        row = g.s + 1;
        widest = 0;
      }
      if (g.iright < col + n + 1) break;
      g.put(row, col, t);
      widest = std::max(widest, n);
      row += b.menugap + 1;
    } else {
      if (g.iright < col + n) {
        row += b.menugap + 1;
        col = g.ileft;
        if (row >= b.bottom) break;
      }
      g.put(row, col, t);
      col += n + b.gap;
    }
  }
}

}  // namespace

std::string boxdraw(const BOXMODULE& b, std::string (*value)(const std::string& expr)) {
  BOXGRID g;
  const int top = b.top, left = b.left, bottom = b.bottom, right = b.right;
  if (bottom >= 0) g.grid.resize(size_t(bottom) + 1);
  g.framed = b.style < 5;
  g.titlelast = top;
  g.itemend = bottom;
  if (g.framed) {
    boxframe(g, b);
  } else {
    g.first = top;
    g.ileft = left;
    g.iright = right;
    g.s = b.keep;
  }
  // the title, centred
  int tlen = int(b.title.size());
  int tcol = left + (right - left - tlen + 1) / 2;
  if (tcol % 2 != 0) tcol++;
  if (!b.title.empty() && b.titlepos != 0 && tcol >= g.ileft + (g.framed ? 2 : 0))
    g.put(g.framed && b.titlepos >= 3 ? top + 1 : top, tcol, b.title);
  if (b.screen) boxscreen(g, b, value);
  else boxtable(g, b, value);
  if (b.screen || g.s > 0) boxmenu(g, b);
  std::string out;
  for (const std::string& r : g.grid) out += r + "\n";
  return out;
}
