// The report engine's reader of module text: item rows (band codes, lines, columns, widths,
// values, pictures, conditions, total flags) read as a report module holds them, then run over
// two data rows into the page buffer, whose pages go to a device that keeps nothing. The last
// byte chooses the page settings. Only pure built-ins run; the others answer "not available".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/report.h"
#include "fuzz/fuzzlang.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "print/prtjob.h"
#include "print/repengine.h"

namespace {

int nullopen(PRTDEST&, const char*) { return 0; }
int nullwrite(PRTDEST&, std::string_view) { return 0; }
int nullend(PRTDEST&) { return 0; }
int nullcopies(PRTDEST&, int n) { return n; }
const PRTDEVICE nulldevice = {"NULL", nullopen, nullwrite, nullend, nullend, nullcopies};

// Built-ins that touch no file, table, window or process keep their handlers.
void purebuiltins() {
  static const char* pure[] = {"SUBSTR", "STR",   "TRIM",  "RTRIM",   "LTRIM", "ALLTRIM", "SPACE",
                               "REPLICATE", "UPPER", "LOWER", "LEFT", "RIGHT", "LEN",     "VAL",
                               "CHR",   "ASC",   "IIF",   "AT",      "TRANSFORM", "INT", "ROUND",
                               "ABS",   "MAX",   "MIN",   "STRTRAN", "PADL",  "PADR",    "PADC"};
  KWHANDLER keep[KWROWS] = {};
  for (const char* name : pure)
    if (int row = keywordfind(name); row > 0) keep[row] = kwtable.rows[row].handler;
  for (int i = 0; i < KWEND; i++) {
    KWHANDLER& h = kwtable.rows[i].handler;
    if (i == KW_OPERATE || i == KW_ASSIGN || !h || h == kwnothing) continue;
    h = keep[i] ? keep[i] : kwmissing;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    fuzzlangstart();
    purebuiltins();
    errorstate.reporting = false;   // messages are logged, no box waits for a key
    return true;
  }();
  (void)started;
  unsigned k = size ? data[size - 1] : 0;
  sysvarreset();
  prtjobreset();
  REPDEF def;
  def.width = 20 + static_cast<int>(k % 100);
  def.length = 4 + static_cast<int>((k / 4) % 40);
  def.body = def.length - static_cast<int>(k % 3);
  def.type = (k & 1) ? 1 : 2;
  def.perrow = 1 + static_cast<int>(k % 3);
  def.across = 1 + static_cast<int>((k >> 6) % 3);
  def.fixed = (k & 8) ? def.length : 0;
  def.seps = std::string("0") + "0123456"[k % 7] + "0123456"[(k / 7) % 7] + "00";
  def.layout = "head \xA4\xA4\xA4\xE5\r\n";
  def.titles = "'Total','Group'";
  def.withdata = true;
  def.data = "a1\tb1\n\xA4\xA4\tc2\n";
  reportitems(fuzztext(data, size), def.items);
  if (prtopen(print.dest, nulldevice, "") != 0) return 0;
  outscreen.device = 4;
  std::string options = "0000000";
  if (k % 16 == 15) options[6] = '1';   // sample mode
  reportrun(def, options.c_str());
  prtjobreset();
  lang.modstep = lang.exprstep = 0;   // a message stopped the interpreter
  reportlogreset();
  return 0;
}
