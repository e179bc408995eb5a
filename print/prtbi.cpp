#include "print/prtbi.h"

#include <algorithm>
#include <string>

#include "core/msgno.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/keyword.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "print/prtjob.h"
#include "print/repengine.h"

int printrow() { return print.buf.line; }
int printcol() { return print.buf.col; }

void setprintpos(int row, int col) {
  print.buf.line = std::max(row, 0);
  print.buf.col = std::clamp(col, 0, PAGEBUF_MAXCOL);
}

namespace {

void birepbegin() { repbegin(); }

// REP(name, options): REPORT FORM of the catalogue's report module.
void birep() {
  const char *name = nullptr, *options = nullptr;
  if (!argstr(1, name) || !argstr(2, options, "")) return;
  reportform(name, options);
}

void birepend() {
  const char* options = nullptr;
  if (!argstr(1, options, "000011")) return;
  reportdeliver(options);
}

void birepbuff() {
  int32_t n = 0;
  if (!argint(1, n)) return;
  const auto& lines = print.buf.lines;
  resulttext(n >= 0 && static_cast<size_t>(n) < lines.size() ? lines[static_cast<size_t>(n)].c_str() : "");
}

void birepcnt() {
  int32_t row = 0;
  if (!argint(1, row, 0)) return;
  resultnum(reportcnt(row));
}

void biprow() { resultnum(printrow()); }
void bipcol() { resultnum(printcol()); }

void bisetprc() {
  int32_t row = 0, col = 0;
  if (!argint(1, row, printrow()) || !argint(2, col, printcol())) return;
  setprintpos(row, col);
  sysvar.setprc = 1;
}

// MSAY(line, column, value, picture): line and column from 1 inside the page.
void bimsay() {
  int32_t line = 0, col = 0;
  const char* picture = nullptr;
  if (!argint(1, line) || !argint(2, col) || !argstr(4, picture, "")) return;
  if (!runningreport) return;
  if (line < 1 || col < 1 || line >= sysvar.repff || col >= sysvar.repwid) {
    errorreport(MSG_OVERLIMIT, "MSAY()");
    return;
  }
  std::string text = saytext(argtype(3), callframe.argv[3], picture, 0);
  prtput(line - 1, col + reportacross() * sysvar.repwid - 1, text);
  sysvar.setprc = 2;
}

// PRTMEMO(text, column, first, last): lines of a text one under another at the column.
void biprtmemo() {
  const char* text = nullptr;
  int32_t col = 0, first = 1, last = 999;
  if (!argstr(1, text) || !argint(2, col, 0) || !argint(3, first, 1) || !argint(4, last, 999)) return;
  if (!runningreport) return;
  std::string t = text;
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < t.size()) {
    size_t e = t.find('\n', i);
    if (e == std::string::npos) e = t.size();
    std::string l = t.substr(i, std::min<size_t>(e - i, 512));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    i = e + 1;
  }
  last = std::min<int32_t>(last, static_cast<int32_t>(lines.size()));
  col = std::clamp(col, 0, PAGEBUF_MAXCOL);
  for (int32_t n = std::max(first, 1); n <= last; n++) {
    if (col < print.buf.col) print.buf.line++;
    if (print.buf.line >= sysvar.repff) reportnextpageop();
    prtput(print.buf.line, col, lines[static_cast<size_t>(n - 1)]);
  }
}

// PRTTITLE(title): the title centred in half the page width and a rule of "=" under it.
void biprttitle() {
  const char* title = nullptr;
  if (!argstr(1, title, "")) return;
  if (!runningreport) return;
  std::string t = title;
  int pad = std::max(0, (sysvar.repwid / 2 - static_cast<int>(t.size())) / 2);
  std::string blanks(static_cast<size_t>(pad), ' ');
  int line = print.buf.lines.empty() && print.buf.line == 0 ? 0 : print.buf.line + 1;
  prtput(line, 0, sysvar.lon + blanks + t + sysvar.loff);
  prtput(line + 1, 0, sysvar.lon + blanks + std::string(t.size(), '=') + sysvar.loff);
}

// PRTWHILE(alias, condition, alias2, key2, alias3, key3): the running report's record loop.
void biprtwhile() {
  const char *a = nullptr, *c = nullptr, *a2 = nullptr, *k2 = nullptr, *a3 = nullptr, *k3 = nullptr;
  if (!argstr(1, a, "") || !argstr(2, c, ".NOT.EOF()") || !argstr(3, a2, "") || !argstr(4, k2, "") ||
      !argstr(5, a3, "") || !argstr(6, k3, ""))
    return;
  std::string alias = a, cond = c, alias2 = a2, key2 = k2, alias3 = a3, key3 = k3;
  reportwhile(alias.c_str(), cond.c_str(), alias2.c_str(), key2.c_str(), alias3.c_str(), key3.c_str());
}

// The printer side of "?", "??" and the listings: at the page's current line plus rowstep; a
// positive column counts from the current column, a negative one is absolute.
void prtsay(int rowstep, int column, const char* text) {
  int line = print.buf.line + rowstep;
  int col = column == 0 ? 0 : column > 0 ? print.buf.col + column : -column;
  if (line >= sysvar.repff && runningreport) {
    reportnextpageop();
    line = print.buf.line;
  }
  prtput(std::max(line, 0), col, text);
}

}  // namespace

void prtbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"REP", birep},             {"REPBEGIN", birepbegin}, {"REPEND", birepend},   {"REPBUFF", birepbuff},
              {"REPCNT", birepcnt},     {"PROW", biprow},       {"MROW", biprow},
              {"PCOL", bipcol},         {"SETPRC", bisetprc},   {"MSAY", bimsay},
              {"PRTMEMO", biprtmemo},   {"PRTTITLE", biprttitle}, {"PRTWHILE", biprtwhile}, {"TRS", kwnothing}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
  outscreen.printer = prtsay;
  biseam.reporting = [] { return runningreport != nullptr; };
}
