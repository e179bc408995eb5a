// Report modules of the catalogue read into report definitions.
#include <string>
#include <vector>

#include "core/array.h"
#include "core/textlist.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "print/repengine.h"

namespace {

constexpr int MODNAMEBUF = 17;   // the loader's name buffer

std::string field(const char* name) {
  CTYPE t = fieldtext(name);
  std::string s = ctypetext(t);
  ctypefree(t);
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

int number(const char* name) {
  std::string t = rtrim(field(name));
  size_t i = t.find_first_not_of(' ');
  return i == std::string::npos ? 0 : static_cast<int>(readwhole(t.c_str() + i));
}

// A compiled cell as a step list: steps already split, or a lone operand token.
std::shared_ptr<ARRAY> cellcode(ARRAY& row, uint32_t c) {
  if (c >= row.count) return nullptr;
  auto a = std::make_shared<ARRAY>();
  if (arraytype(row, c) == 'A') {
    *a = std::move(arraynest(row, c));
    return a;
  }
  std::string t = rtrim(arraytext(row, c));
  if (t.empty()) return nullptr;
  arraysetstr(*a, t.c_str(), 0);
  return a;
}

std::string celltext(ARRAY& row, uint32_t c) {
  return c < row.count && arraytype(row, c) != 'A' ? rtrim(arraytext(row, c)) : "";
}

}  // namespace

bool reportload(const char* name, REPDEF& def) {
  char buf[MODNAMEBUF] = {};
  std::string n = name ? name : "";
  n.copy(buf, MODNAMEBUF - 1);
  MODPLACE place = modloadcall(buf, "REP", 0);
  if (place.missing) {
    modrestorecall(place);
    return false;
  }
  def.layout = field("REMARK1");
  def.source = rtrim(field("REMARK2"));
  def.titles = rtrim(field("SIGN2"));
  def.seps = rtrim(field("SIGN3"));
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
  std::string obj = field("OBJ1");
  modrestorecall(place);

  std::vector<std::string> pictures;
  ARRAY rows;
  rowssplit(obj.c_str(), rows);
  for (uint32_t r = 0; r < rows.count; r++) {
    if (arraytype(rows, r) != 'A') continue;
    ARRAY& row = arraynest(rows, r);
    REPITEM it;
    std::string band = celltext(row, 0);
    if (band.empty() || band[0] == '*' || band[0] == ' ') continue;
    it.band = band[0];
    it.line = static_cast<int>(readwhole(celltext(row, 1).c_str()));
    it.col = static_cast<int>(readwhole(celltext(row, 2).c_str()));
    it.width = static_cast<int>(readwhole(celltext(row, 3).c_str()));
    it.vcode = cellcode(row, 4);
    if (auto p = cellcode(row, 5)) {
      int32_t entry = memvar.slots.nextfree;
      const char* t = evaltext(*p);
      it.picture = rtrim(t ? t : "");
      memvar.slots.nextfree = entry;
    }
    it.ccode = cellcode(row, 8);
    it.tot = celltext(row, 9);
    it.tot.resize(4, '0');
    def.items.push_back(std::move(it));
  }
  // the printer definitions
  char tab[MODNAMEBUF] = "PRINTER";
  MODPLACE p = modloadcall(tab, "TAB", 2);
  if (!p.missing) def.printers = field("REMARK1");
  modrestorecall(p);
  return true;
}

void reportform(const char* name, const char* options) {
  REPDEF def;
  if (!reportload(name, def)) return;
  reportrun(def, options);
}
