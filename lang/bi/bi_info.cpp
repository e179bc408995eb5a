// Listings on the current output device (LISTSTRU, LISTMEM, LISTSTAT), lines and pieces of
// texts (GETLINE, GETPARA), what a running report or browse window totals (GETTOT, GETHEAD),
// the tables of the module catalogue (GETDBFS), the running module (MODULE) and an expression
// computed in another module window (SEND), and generator commands (GEN).
#include <string>
#include <vector>

#include "core/ctext.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/bi/bi_whole.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"

namespace {

constexpr int USERAREAS = 50;
constexpr int LINEWIDTH = 512;

// The line counter of a listing: on the screen it pauses with WAIT each time it reaches the
// current window's bottom row, starting over at 3.
struct LISTPAGE {
  int line = 3;
  void next() {
    if (outscreen.device != 0 || !biseam.listrows) return;
    int bottom = biseam.listrows();
    if (bottom <= 0 || ++line < bottom) return;
    line = 3;
    if (biseam.listwait) biseam.listwait();
  }
};

void say(int rowstep, int column, const std::string& text) { listsay(rowstep, column, 'C', text.c_str()); }

std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t tab = row.find('\t', at);
    out.push_back(row.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

}  // namespace

// LISTSTRU(): the structure of the current table; nothing without one.
void biliststru() {
  if (!arealist.cur) return;
  CTYPE stru = ctypeempty();
  curstructtext(stru);
  std::string text = ctypetext(stru);
  ctypefree(stru);
  LISTPAGE page;
  say(1, 0, "File Name: ");
  say(0, 1, curaliastext());
  page.next();
  say(1, 0, "Field Name  Type  Length  Decimal");
  double total = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    std::string row = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (row.empty()) continue;
    std::vector<std::string> c = cells(row);
    c.resize(4);
    page.next();
    say(1, 0, c[0]);
    say(0, -12, c[1]);
    say(0, -18, c[2]);
    say(0, -26, c[3]);
    total += readwhole(c[2].c_str());
  }
  page.next();
  say(1, 0, "Total Record Length: ");
  say(0, 1, numtostr(total, 4, 0));
}

// LISTMEM(): every memory variable after the reserved first one, then the count (reserved
// entry included).
void bilistmem() {
  LISTPAGE page;
  say(1, 0, "Varable Name  Type  Content");
  int32_t n = memvarcount();
  for (int32_t pos = 1; pos < n; pos++) {
    CTYPE name = memvarname(pos);
    std::string cell = ctypetext(name);
    ctypefree(name);
    cell.resize(10, ' ');
    void* value = nullptr;
    char type = varvalue(pos, &value);
    page.next();
    say(1, 0, cell);
    char letter[2] = {type, 0};
    say(0, -14, letter);
    if (type != 'A' && type != 'U') listsay(0, -20, type == 'P' ? 'C' : type, value);
  }
  page.next();
  say(1, 0, "Total Varable: ");
  say(0, 1, numtostr(double(n), 4, 0));
}

// LISTSTAT(): the work areas 1 to 50 that hold a table; the current area stays current.
void biliststat() {
  int home = areanum();
  LISTPAGE page;
  say(1, 0, "Area  Alias       Currenct    Records   Key Valid");
  for (int a = 1; a <= USERAREAS; a++) {
    selectno(a);
    if (!arealist.cur) continue;
    page.next();
    say(1, 0, numtostr(double(a), 2, 0));
    say(0, -6, curaliastext());
    say(0, -18, numtostr(double(currecno()), 6, 0));
    say(0, -30, numtostr(double(curreccount()), 6, 0));
    if (int order = curordernum(); order > 0) {
      CTYPE expr = dbftagexpr(arealist.cur, order);
      std::string e = ctypetext(expr);
      ctypefree(expr);
      char type = 'U';
      const void* v = e.empty() ? nullptr : evalquiet(e.c_str(), '&', true, &type);
      if (v && type != 'U' && type != 'A') listsay(0, -40, type == 'P' ? 'C' : type, v);
    }
  }
  selectno(home);
}

// GETLINE(text, first 1, count 1): the lines from first on, joined with CR LF.
void bigetline() {
  const char* text;
  int32_t first, count;
  if (!argstr(1, text) || !argint(2, first, 1) || !argint(3, count, 1)) return;
  CTYPE line = splitline(text, first, LINEWIDTH);
  std::string out = ctypetext(line);
  ctypefree(line);
  int lines = countlines(text);
  for (int64_t i = int64_t(first) + 1; i <= int64_t(first) + count - 1 && i <= lines; i++) {
    CTYPE l = splitline(text, int(i), LINEWIDTH);
    out += "\r\n";
    out += ctypetext(l);
    ctypefree(l);
  }
  resulttext(out.c_str());
}

// GETPARA(text, piece, separator ","): piece n (from 0) at the separator's first character.
void bigetpara() {
  const char *text, *sep;
  int32_t n;
  if (!argstr(1, text) || !argint(2, n) || !argstr(3, sep, ",")) return;
  CTYPE p = splitpiece(text, n, *sep ? *sep : ',', 2);
  resulttext(ctypetext(p));
  ctypefree(p);
}

void bigettot() {
  int32_t row, level;
  if (!argint(1, row, 1) || !argint(2, level, 1)) return;
  double total = 0;
  if (!biseam.reporttot || !biseam.reporttot(row, level, total))
    if (biseam.browsetot) biseam.browsetot(row, total);
  resultnum(total);
}

void bigethead() {
  const char *rule, *flag;
  if (!argstr(1, rule, "-") || !argstr(2, flag, "T")) return;
  std::string head = biseam.gethead ? biseam.gethead(*rule ? *rule : '-', *flag == 'T') : "";
  resulttext(head.c_str());
}

// GETDBFS(): "NAME    :0" and a line feed for each table the module catalogue defines.
void bigetdbfs() {
  std::string out;
  MODPLACE place = modloadcall(nullptr, "DBF", 2);
  if (!place.missing) {
    for (cursoftseek("DBF."); !cureof(); curskip(1)) {
      CTYPE key = fieldtext("MODULE");
      std::string k = ctypetext(key);
      ctypefree(key);
      if (k.compare(0, 3, "DBF") != 0) break;
      std::string name = k.size() > 4 ? k.substr(4, 8) : "";
      name.resize(8, ' ');
      out += name + ":0\n";
    }
  }
  modrestorecall(place);
  resulttext(out.c_str());
}

void bimodule() { resulttext(curmodname()); }

// SEND(window, expression, refresh 0): the expression's value computed in that module window;
// nothing for a blank expression. Without a window layer it is computed where the call is.
void bisend() {
  const char *window, *expr;
  int32_t refresh;
  if (!argstr(1, window, "") || !argstr(2, expr, "") || !argint(3, refresh, 0)) return;
  std::string e = expr;
  if (e.find_first_not_of(' ') == std::string::npos) return;
  uint32_t home = biseam.wincurrent ? biseam.wincurrent() : 0;
  bool there = true;
  if (*window && biseam.winselect) there = biseam.winselect(window);
  if (there) {
    int32_t slot = callframe.resultslot;
    int32_t pos = exprun(e.c_str(), '&');
    if (pos && pos != -slot) {
      void* v = nullptr;
      char t = varvalue(pos, &v);
      if (t == 'P') t = 'C';
      if (t == 'A' && !arrayvalue(v)) t = 'U';
      setresult(t == 'U' ? nullptr : v, t);
    }
  }
  if (biseam.winactivate && home) biseam.winactivate(home);
  if (refresh == 1 && biseam.winrefresh) biseam.winrefresh();
}

// GEN(command, argument, name): a generator command; "" unless the argument begins with "*".
// The memo-table editor (MEMOTAB) and the commands need the generator: without it message 79.
void bigen() {
  const char *command, *argument, *name;
  if (!argstr(1, command) || !argstr(2, argument, "") || !argstr(3, name, "")) return;
  std::string c = command;
  upperbig5(c.data());
  if (c == "MEMOTAB" && wholegen.memotab) {
    wholegen.memotab(argument, name);
    resulttext("");
    return;
  }
  if (c == "MEMOTAB" || !wholegen.gencmd) {
    gennotavailable("GEN");
    return;
  }
  wholegen.gencmd(command, argument);
  if (argument[0] != '*') resulttext("");
}
