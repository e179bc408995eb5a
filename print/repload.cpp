// Report modules of the catalogue read into report definitions.
#include <algorithm>
#include <string>
#include <vector>

#include "core/array.h"
#include "langcore/big5cut.h"
#include "core/resolve.h"
#include "core/textfile.h"
#include "core/textlist.h"
#include "lang/bi/bi_area.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/msgno.h"
#include "langcore/textrules.h"
#include "print/prtjob.h"
#include "print/repengine.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

constexpr int MODNAMEBUF = 17;   // the loader's name buffer

constexpr double CELLMAX = 32767;   // a line, column, width or setting past this fits no page

// A whole number of the module text, kept to +-CELLMAX.
int wholeof(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  double x = i == std::string::npos ? 0 : readwhole(text.c_str() + i);
  return static_cast<int>(std::clamp(x, -CELLMAX, CELLMAX));
}

int number(const char* name) { return wholeof(rtrim(fieldbytes(name), " \r")); }

std::string celltext(ARRAY& row, uint32_t c) {
  return c < row.count && arraytype(row, c) != 'A' ? rtrim(arraytext(row, c), " \r") : "";
}

}  // namespace

void reportitems(const std::string& obj, std::vector<REPITEM>& items) {
  ARRAY rows;
  rowssplit(obj.c_str(), rows);
  int step = -1;   // the row's number as the debugger counts the rows
  for (uint32_t r = 0; r < rows.count; r++) {
    if (arraytype(rows, r) != 'A') continue;
    ARRAY& row = arraynest(rows, r);
    REPITEM it;
    std::string band = celltext(row, 0);
    if (band.empty() || (band[0] != '*' && band[0] != ' ')) step++;
    if (band.empty() || band[0] == '*' || band[0] == ' ') continue;
    it.band = band[0];
    it.row = step;
    it.line = wholeof(celltext(row, 1));
    it.col = wholeof(celltext(row, 2));
    it.width = wholeof(celltext(row, 3));
    it.vcode = cellcode(row, 4);
    if (auto p = cellcode(row, 5)) {
      int32_t entry = memvar.slots.nextfree;
      const char* t = evaltext(*p);
      it.picture = rtrim(t ? t : "", " \r");
      memvar.slots.nextfree = entry;
    }
    it.tcode = cellcode(row, 6);
    it.ccode = cellcode(row, 8);
    it.tot = celltext(row, 9);
    it.tot.resize(4, '0');
    items.push_back(std::move(it));
  }
}

void reportsettingstake() {
  sysvar.repno = static_cast<uint8_t>(std::clamp(number("NO10"), 0, 255));
  sysvar.repdvi = static_cast<uint8_t>(std::clamp(number("NO11"), 0, 255));
  sysvar.repcopy = static_cast<uint8_t>(std::clamp(number("NO12"), 0, 255));
}

bool reportload(const char* name, REPDEF& def) {
  char buf[MODNAMEBUF] = {};
  std::string n = name ? name : "";
  n.copy(buf, MODNAMEBUF - 1);
  MODPLACE place = modloadcall(buf, "REP", 0);
  if (place.missing) {
    modrestorecall(place);
    return false;
  }
  def.layout = fieldbytes("REMARK1");
  def.source = rtrim(fieldbytes("REMARK2"), " \r");
  def.titles = rtrim(fieldbytes("SIGN2"), " \r");
  def.seps = rtrim(fieldbytes("SIGN3"), " \r");
  def.size = number("NO1");
  def.style = number("NO2");
  def.width = number("NO3");
  def.across = number("NO4");
  def.length = number("NO5");
  def.body = number("NO6");
  def.fixed = number("NO7");
  def.type = number("NO8");
  def.perrow = number("NO9");
  def.settings = true;
  def.printer = number("NO10");
  def.dest = number("NO11");
  def.copies = number("NO12");
  def.order = number("SWT1");
  def.landscape = number("NO14") == 2;
  def.paper = rtrim(fieldbytes("SIGN5"), " \r");
  def.font = rtrim(fieldbytes("REMARK4"), " \r");
  def.name = rtrim(n, " \r");
  std::string obj = fieldbytes("OBJ1");
  modrestorecall(place);
  reportitems(obj, def.items);
  // the printer definitions
  char tab[MODNAMEBUF] = "PRINTER";
  MODPLACE p = modloadcall(tab, "TAB", 2);
  if (!p.missing) def.printers = fieldbytes("REMARK1");
  modrestorecall(p);
  return true;
}

namespace {

constexpr int RANGEWIDTH = 20;   // REP_FM and REP_TO take this much of a key

// The text value of an expression ("" when it is no text or does not compile).
std::string exprtext(const std::string& expr) {
  std::string t = expr;
  ARRAY code;
  if (t.find_first_not_of(' ') == std::string::npos || !exprcompile(t.data(), code)) return "";
  int32_t entry = memvar.slots.nextfree;
  const char* v = evaltext(code);
  std::string out = v ? v : "";
  memvar.slots.nextfree = entry;
  return out;
}

// The current order's key of the current record, cut to the range width.
std::string rangekey() {
  CTYPE expr = curtagexpr(0);
  std::string key = exprtext(ctypetext(expr));
  ctypefree(expr);
  key.resize(big5cut(key.c_str(), std::min<size_t>(key.size(), RANGEWIDTH)));
  return key;
}

void settext(char* var, size_t size, const std::string& text) { std::snprintf(var, size, "%s", text.c_str()); }

}  // namespace

bool reportenv(const char* name) {
  std::vector<std::string> f;
  if (!modread("REP", name, {"REMARK2", "NAME1"}, f)) return false;
  std::string source = rtrim(f[0], " \r"), screen = rtrim(f[1], " \r");
  while (!screen.empty() && screen.front() == ' ') screen.erase(0, 1);
  if (source.find("INTP(") != std::string::npos) {
    // the tables the driving module reads: "area;file;alias" parts parted by "#", each opened in
    // its area by the table layer itself (no command text is built from them)
    std::vector<std::string> args = callargs(source.substr(source.find("INTP(")));
    int caller = areanum();
    std::string list = args.size() > 1 ? exprtext(args[1]) : "";
    size_t at = 0;
    while (at < list.size()) {
      size_t e = list.find('#', at);
      std::string part = list.substr(at, e == std::string::npos ? std::string::npos : e - at);
      at = e == std::string::npos ? list.size() : e + 1;
      std::vector<std::string> w(3);
      for (size_t i = 0, p = 0; i < 3; i++) {
        size_t q = part.find(';', p);
        w[i] = rtrim(part.substr(p, q == std::string::npos ? std::string::npos : q - p), " \r");
        if (q == std::string::npos) break;
        p = q + 1;
      }
      if (w[1].empty() || selectno(wholeof(w[0])) != 0) continue;
      CTYPE path = resolvefile(w[1], "DBF", false);
      if (curuse(ctypetext(path)) == 0 && !w[2].empty()) usealias(w[2]);
      ctypefree(path);
    }
    selectno(caller);
  }
  if (screen.empty()) return true;
  settext(sysvar.repfm, sizeof sysvar.repfm, "");
  settext(sysvar.repto, sizeof sysvar.repto, "\xFE");
  if (curordernum() > 0) {
    settext(sysvar.repfm, sizeof sysvar.repfm, rangekey());
    uint32_t recno = currecno();
    curgobottom();
    settext(sysvar.repto, sizeof sysvar.repto, rangekey());
    curgoto(static_cast<int32_t>(recno));
  }
  // without a screen layer the range stays as set
  return !biseam.screenedit || biseam.screenedit(screen.c_str(), 1) != 27;
}

bool reportsetup(const char* name, bool show) {
  REPDEF def;
  if (!reportload(name, def)) return false;
  if (!reportenv(name)) {
    print.cancel = true;
    print.taken = false;
    return false;
  }
  reportprinter(def, show);
  return sysvar.repcopy > 0;
}

void reportform(const char* name, const char* options, const char* layoutfile, const char* datatext) {
  std::string opt = "1111110";
  for (size_t i = 0; options && options[i] && i < opt.size(); i++)
    if (options[i] >= '0' && options[i] <= '9') opt[i] = options[i];
  REPDEF def;
  if (!reportload(name, def)) return;
  if (def.items.empty()) {   // a design never saved: said so before any question
    warnmsg(MSG_REPNOITEMS, name);
    return;
  }
  if (datatext) {
    def.withdata = true;
    def.data = datatext;
  }
  if (layoutfile && !(datatext && !*layoutfile)) {
    def.layout.clear();
    CTYPE text = ctypeempty();
    if (*layoutfile && filereadtext(layoutfile, text) >= 0) def.layout = ctypetext(text);
    ctypefree(text);
  }
  if (opt[0] == '1' && !reportenv(name)) {   // Esc on the range screen: nothing printed
    print.taken = false;
    return;
  }
  if (!reportprinter(def, opt[1] == '1')) {   // Esc on the PRINTER screen: nothing printed
    print.taken = false;
    return;
  }
  reportrun(def, opt.c_str());
}
