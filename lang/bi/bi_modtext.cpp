// Module text built-ins: the lines of a screen module (GETSCR) and the columns of a browse table
// module (GETTAB) as text, and box modules (GETBOX), which only a running report draws.
#include <string>
#include <vector>

#include "core/ctype.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/listout.h"
#include "lang/memvar.h"

namespace {

constexpr int LINEWIDTH = 512;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t e = s.find(sep, at);
    out.push_back(s.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) return out;
    at = e + 1;
  }
}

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

// GETSCR(name, first line 1): the screen module's text lines from the first one asked for on,
// each followed by a line feed; "" for a blank name or a missing module (message 83).
void bigetscr() {
  const char* name;
  int32_t first;
  if (!argstr(1, name) || !argint(2, first, 1)) return;
  std::vector<std::string> f;
  if (blank(name) || !modread("SCR", name, {"REMARK1"}, f)) {
    resulttext("");
    return;
  }
  std::string out;
  int lines = countlines(f[0].c_str());
  for (int i = first < 1 ? 1 : first; i <= lines; i++) {
    CTYPE l = splitline(f[0].c_str(), i, LINEWIDTH);
    out += ctypetext(l);
    out += '\n';
    ctypefree(l);
  }
  resulttext(out.c_str());
}

// GETTAB(name, switches): the browse table module's used columns in one line, each its value
// evaluated as text, cut or padded to the larger of its width and the value's length, and a
// blank. The switches are argument 2, else the module's SIGN4; a column is used unless its
// switch is "0" (a missing switch is "0" when switches are given, "1" when none are).
void bigettab() {
  const char *name, *sw;
  if (!argstr(1, name) || !argstr(2, sw, nullptr)) return;
  std::vector<std::string> f;
  if (blank(name) || !modread("TAB", name, {"REMARK3", "SIGN4"}, f)) {
    resulttext("");
    return;
  }
  std::string switches = sw ? sw : f[1];
  while (!switches.empty() && switches.back() == ' ') switches.pop_back();
  bool given = !switches.empty();
  std::string out;
  size_t column = 0;
  for (const std::string& raw : split(f[0], '\n')) {
    std::string row = raw;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    size_t i = column++;
    char s = i < switches.size() ? switches[i] : (given ? '0' : '1');
    std::vector<std::string> c = split(row, '\t');
    c.resize(6);
    if (s == '0' || blank(c[0]) || c[0][0] == '*') continue;
    std::string value = quiettext(c[2]);
    int width = int(readwhole(c[3].c_str()));
    if (width < int(value.size())) width = int(value.size());
    value.resize(size_t(width < 0 ? 0 : width), ' ');
    out += value + ' ';
  }
  resulttext(out.c_str());
}

// GETBOX(name): a box module drawn into text rows for the running report; with no report in
// progress (the report layer is not part of this build) the empty text.
void bigetbox() {
  const char* name;
  if (!argstr(1, name)) return;
  resulttext("");
}
