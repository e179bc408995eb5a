#include "print/prtbi.h"

#include <algorithm>
#include <string>

#include "langcore/msgno.h"
#include "core/report.h"
#include "langcore/big5cut.h"
#include "core/textfile.h"
#include "core/textlist.h"
#include "core/uitext.h"
#include "lang/bi/bi_log.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/langstate.h"
#include "lang/intp.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "print/prtjob.h"
#include "print/prtlist.h"
#include "print/repengine.h"
#include "table/cur.h"
#include "table/rules.h"

std::string gettitle(int n) {
  int size = runningreport ? reportprintsize() : uilanguage;   // without a report: the language number
  std::vector<std::string> f;
  if (n < 1 || !modread("TAB", "TITLE", {"REMARK1"}, f, 2)) return "";
  std::vector<std::string> lines = splitlines(f[0]);
  if (static_cast<size_t>(n) > lines.size()) return "";
  std::string line = lines[static_cast<size_t>(n - 1)];
  line.resize(big5cut(line.c_str(), std::min<size_t>(line.size(), 512)));
  // the pieces are parted by tabs (stored) or BELs
  size_t at = 0;
  for (int piece = 0;; piece++) {
    size_t e = line.find_first_of("\t\a", at);
    if (piece == size - 1) return line.substr(at, e == std::string::npos ? std::string::npos : e - at);
    if (e == std::string::npos) return "";
    at = e + 1;
  }
}

bool setprint(const char* name, const char* paper, int orientation, int copies, int length, int width) {
  int n = printerfind(name);
  if (n == 0) return false;
  printerdevmodesfree();
  const PRINTERENTRY* e = printerentry(n - 1);
  if (!printerdevmode(e->name.c_str(), print.job.page)) return false;
  PRINTSETUP& s = *printers.entries[static_cast<size_t>(n - 1)].setup;
  s.paper = length > 0 && width > 0 ? PAPER_USER : papercode(paper);
  s.landscape = orientation != 1;
  s.copies = copies > 0 ? copies : 1;
  if (length > 0) s.length = length;
  if (width > 0) s.width = width;
  sysvar.repno = static_cast<uint8_t>(n);
  return true;
}

int printrow() { return print.buf.line; }
int printcol() { return print.buf.col; }

void setprintpos(int row, int col) {
  print.buf.line = std::max(row, 0);
  print.buf.col = std::clamp(col, 0, PAGEBUF_MAXCOL);
}

namespace {

const char NOPRINTERS[] = "\xA7\xE4\xA4\xA3\xA8\xEC\xA6\x4C\xAA\xED\xBE\xF7!";   // 找不到印表機!

void birepbegin() { repbegin(); }

// REP(name, options, layout file, data text): REPORT FORM of the catalogue's report module.
void birep() {
  const char *name = nullptr, *options = nullptr, *layout = nullptr, *data = nullptr;
  if (!argstr(1, name) || !argstr(2, options, "") || !argstr(3, layout, nullptr) || !argstr(4, data, nullptr)) return;
  std::string n = name, o = options;
  std::string l = layout ? layout : "", d = data ? data : "";
  reportform(n.c_str(), o.c_str(), layout ? l.c_str() : nullptr, data ? d.c_str() : nullptr);
}

// REPINIT(name, flag): the report's data environment and key range, then its printer
// settings (the PRINTER screen when the flag is "T"); "T" unless either screen was left with Esc.
void birepinit() {
  const char *name = nullptr, *flag = nullptr;
  if (!argstr(1, name) || !argstr(2, flag, "T")) return;
  std::string n = name;
  resultlog(reportsetup(n.c_str(), *flag == 'T' || *flag == 't'));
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
  std::vector<std::string> lines = splitlines(text);
  for (std::string& l : lines) l.resize(big5cut(l.c_str(), std::min<size_t>(l.size(), 512)));
  last = std::min<int32_t>(last, static_cast<int32_t>(lines.size()));
  col = std::clamp(col, 0, PAGEBUF_MAXCOL);
  for (int32_t n = std::max(first, 1); n <= last; n++) {
    if (col < print.buf.col) print.buf.line++;
    if (print.buf.line >= sysvar.repff) reportnextpageop();
    prtput(print.buf.line, col, lines[static_cast<size_t>(n - 1)]);
  }
}

// The line after the last one used (line 0 on an empty page).
int nextline() { return print.buf.lines.empty() && print.buf.line == 0 ? 0 : print.buf.line + 1; }

// A title line: the text centred in half the page width between LON and LOFF.
std::string titleline(const std::string& text) {
  int pad = std::max(0, (sysvar.repwid / 2 - static_cast<int>(text.size())) / 2);
  return sysvar.lon + std::string(static_cast<size_t>(pad), ' ') + text + sysvar.loff;
}

// The running program module's display name (GETNAME of its key); "" when none runs.
std::string runningmodulename() {
  std::string key = curmodname();
  if (key.empty() || key.find_first_of("'\r\n") != std::string::npos) return "";
  char type = 'U';
  const void* v = evalquiet(("GETNAME('" + key + "')").c_str(), '&', true, &type);
  return type == 'C' && v ? static_cast<const char*>(v) : "";
}

// PRTTITLE(title): the title (without one the running module's name) centred in half the page
// width and a rule of "=" under it.
void biprttitle() {
  const char* title = nullptr;
  if (!argstr(1, title, "")) return;
  if (!runningreport) return;
  std::string t = *title ? std::string(title) : runningmodulename();
  int line = nextline();
  prtput(line, 0, titleline(t));
  prtput(line + 1, 0, titleline(std::string(t.size(), '=')));
}

// PRTCO(n): the company title n centred on the next line.
void biprtco() {
  int32_t n = 1;
  if (!argint(1, n, 1)) return;
  if (!runningreport) return;
  prtput(nextline(), 0, titleline(gettitle(n)));
}

// PRTFHED(rule): the heading lines of the report's items and their rules on the next lines.
void biprtfhed() {
  const char* rule = nullptr;
  if (!argstr(1, rule, "-")) return;
  if (!runningreport) return;
  std::string head = reportheadline(*rule ? *rule : ' ', true);
  int line = nextline();
  size_t at = 0;
  for (;;) {
    size_t e = head.find('\n', at);
    prtput(line++, 0, head.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) break;
    at = e + 1;
  }
}

// MCREATE(file): the file's text becomes the running report's page layout.
void bimcreate() {
  const char* name = nullptr;
  if (!argstr(1, name)) return;
  if (!runningreport) return;
  CTYPE text = ctypeempty();
  if (filereadtext(name, text) >= 0) reportlayoutset(ctypetext(text));
  ctypefree(text);
}

// GETTITLE(n): the company title n.
void bigettitle() {
  int32_t n = 1;
  if (!argint(1, n, 1)) return;
  resulttext(gettitle(n).c_str());
}

// GETPRINT(n): a printer's name; 0, a negative number or one past the list names the default
// printer.
void bigetprint() {
  int32_t n = 0;
  if (!argint(1, n, 0)) return;
  if (printercount() == 0) {
    warnbox(NOPRINTERS);
    resulttext("");
    return;
  }
  if (n <= 0 || n > printercount()) n = prtdevices.defaultprinter ? prtdevices.defaultprinter() : 1;
  const PRINTERENTRY* e = printerentry(n - 1);
  resulttext(e ? e->name.c_str() : "");
}

// SETPRINT(name, paper, orientation, copies, length, width): the printer of that name becomes
// REP_NO with these settings.
void bisetprint() {
  const char *name = nullptr, *paper = nullptr;
  int32_t orient = 1, copies = 1, length = 0, width = 0;
  if (!argstr(1, name) || !argstr(2, paper, "") || !argint(3, orient, 1) || !argint(4, copies, 1) ||
      !argint(5, length, 0) || !argint(6, width, 0))
    return;
  resultlog(setprint(name, paper, orient, copies, length, width));
}


// BOXPRINT: boxprint, nothing in the generator (its quick windows print through boxprint).
void biboxprint() {
  if (sysvar.genswt == 0) boxprint();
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

// GETHEAD's heading line of the running report.
std::string gethead(char rule, bool centre) { return reportheadline(rule, centre); }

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
              {"PRTMEMO", biprtmemo},   {"PRTTITLE", biprttitle}, {"PRTWHILE", biprtwhile}, {"TRS", kwnothing},
              {"REPINIT", birepinit},   {"PRTCO", biprtco},     {"PRTFHED", biprtfhed},
              {"MCREATE", bimcreate},   {"GETTITLE", bigettitle}, {"GETPRINT", bigetprint},
              {"SETPRINT", bisetprint}, {"BOXPRINT", biboxprint}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
  outscreen.printer = prtsay;
  biseam.gethead = gethead;
  biseam.reporting = [] { return runningreport != nullptr; };
  logviewers.report = [](const char* name, const char* options) { reportform(name, options); };
  reportseaminstall();
}

void boxprint() {
  int kind = biseam.winkind ? biseam.winkind() : 0;
  if (kind == 0) return;
  uint32_t recno = currecno();
  if (kind == 1) {
    reportform("PRTSCR", "");
  } else {
    std::string ask = msgtext(MSG_PRINTCOLUMNS);
    ask.resize(ask.find(',') == std::string::npos ? ask.size() : ask.find(','));
    if (surebox(ask.c_str(), 1) == 1) {
      int row = keywordfind("TABFIELD");   // the column choice on the browse
      if (row > 0 && kwtable.rows[row].handler != kwmissing) kwtable.rows[row].handler();
      gettabswitch = 1;
    } else {
      gettabswitch = 0;
    }
    reportform("PRTTAB", "");
    gettabswitch = 1;
  }
  curgoto(static_cast<int32_t>(recno));
  relationsync(false, 0, true);
}
