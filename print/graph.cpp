// GRAPH's chart description and the start of the outside chart program.
#include "print/graph.h"

#include <unistd.h>

#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "core/derived.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textfile.h"
#include "core/textlist.h"
#include "lang/keyword.h"
#include "lang/process.h"
#include "platform/pfile.h"

namespace {

// Turns the arguments of one GRAPH call into a text description and hands it to the chart program.
// The handler copies the call's arguments into a vector, and graphrun checks kind and count before
// it indexes them. It then resolves the table to a full path, has graphtext build the settings,
// writes them to the temporary file and starts the program on it.
const char* const KINDS[] = {"PIE", "DPIE", "LINE", "BAR", "HBAR", "DIS"};

bool knownkind(const std::string& kind) {
  for (const char* k : KINDS)
    if (kind == k) return true;
  return false;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// n counts from 0: for "QTY,Amount" piece 0 is QTY and piece 1 is Amount.
std::string piece(const std::string& s, int n) { return ctypetext(splitpiece(s.c_str(), n, ',')); }

void line(std::string& out, const std::string& text) { out += text + "\r\n"; }

}  // namespace

std::string graphtext(const std::vector<std::string>& args, const std::string& datapath) {
  // Numbers arguments from 1 as GRAPH does, so arg(1) is args[0]; one past the end reads as empty
  // text.
  auto arg = [&](size_t i) { return i <= args.size() ? args[i - 1] : std::string(); };
  const std::string kind = big5upper(arg(1));
  std::string out;
  line(out, "DATA FILE = \"" + datapath);
  line(out, "TITLE     = " + quoted(arg(6)));
  line(out, "SUBTITLE  = " + quoted(arg(7)));
  // DIS takes a "field,title" pair for each axis and returns early, so argument 5 goes unused.
  if (kind == "DIS") {
    line(out, "X = GRID:ON,FIELD:" + piece(arg(3), 0) + ",TITLE:" + quoted(piece(arg(3), 1)));
    line(out, "");
    line(out, "Y = GRID:ON,FIELD:" + piece(arg(4), 0) + ",TITLE:" + quoted(piece(arg(4), 1)));
    line(out, "DIS CHART = SUM:OFF, FRAME:ON");
    return out;
  }
  line(out, "ITEM FIELD= " + arg(3));
  if (kind == "PIE" || kind == "DPIE") {
    // Only the pie kinds take their number picture from argument 8, hence the higher minimum in
    // graphrun.
    line(out, "AMOUNT PIC= " + quoted(arg(8)));
    line(out, "ITEM NAME = " + arg(4));
    line(out, "ENHANCE   = " + arg(5));
    line(out, "DEF PERCENT=ROW:23,UNDERLINE:0,REACH");
    line(out, std::string("PIE CHART  = SUM:ON, RATIO:27/38") + (kind == "DPIE" ? ",DIM:10" : ""));
    return out;
  }
  std::string names;
  // Each comma becomes "," with its quotes, and quoted() adds the outer pair: A,B ends up as
  // "A","B".
  for (char c : arg(4)) names += c == ',' ? std::string("\",\"") : std::string(1, c);
  line(out, "AMOUNT PIC= \"9,999,999,999\"");
  line(out, "ITEM NAME = " + quoted(names));
  line(out, "X = FIELD:" + arg(5));
  line(out, "Y = GRID:ON");
  if (kind == "LINE") line(out, "LINE CHART = SUM:ON, FRAME:ON");
  else if (kind == "BAR") line(out, "BAR  CHART = SUM:ON, FRAME:ON");
  else if (kind == "HBAR") line(out, "HBAR  CHART = SUM:ON, FRAME:ON");
  return out;
}

int graphrun(const std::vector<std::string>& args, std::string* file) {
  const std::string kind = big5upper(args.empty() ? std::string() : args[0]);
  // The kind is one of the list's words exactly (a part of one such as "AR" is refused).
  if (!knownkind(kind) || args.size() < 7 || ((kind == "PIE" || kind == "DPIE") && args.size() < 8)) {
    errorreport(MSG_BADARG, "GRAPH()");
    return MSG_BADARG;
  }
  std::string table = args[1];
  std::string datapath = ctypetext(resolvefile(table, "DBF", false));
  while (!datapath.empty() && datapath.back() == ' ') datapath.pop_back();
  datapath = pfpath(datapath.c_str());
  // With the current directory /data, sales.dbf becomes /data/sales.dbf; if getcwd fails the path
  // stays relative.
  if (!datapath.empty() && datapath[0] != '/') {   // the program may run elsewhere: a full path
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) datapath = std::string(cwd) + "/" + datapath;
  }
  std::string name = ctypetext(resolvefile("TEMP", "TXT", true));
  if (filewritederived(name.c_str(), graphtext(args, datapath).c_str()) != 0) return 0;
  if (file) *file = name;
  runargv({"PLOTVUE", pfpath(name.c_str())}, 0);
  return 0;
}

namespace {

void bigraph() {
  std::vector<std::string> args;
  // Call arguments count from 1, so argument 1 lands in args[0], where graphrun looks for the
  // kind.
  for (uint32_t i = 1; i <= callframe.argc; i++) args.emplace_back(argtext(i));
  graphrun(args);
}

}  // namespace

void graphinstall() { kwtable.rows[keywordfind("GRAPH")].handler = bigraph; }
