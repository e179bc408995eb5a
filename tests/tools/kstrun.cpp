// kstrun: runs a program of the command language headless, for tests.
//
//   kstrun [-c] [-i] [-e EDITION] [-s SYNTAX] [-m MESSAGES] PROGRAM [MODULE ...]
//
// A scratch module catalogue (SYSTEM.DBF in a temporary directory) receives the command syntax
// table (TAB.INTSYX), the message texts (SYS.MESSAGE) and PROGRAM as INT.MAIN; each MODULE file
// becomes INT.<its base name> and is bound as a user function of that name. Every module is
// compiled; a compile error prints the compile log on stderr and nothing runs (exit code 2).
// Otherwise INT.MAIN runs; what "?", "??" and SAY wrote is printed on stdout as it goes (a row
// once a later row is written, the rest at any end, a fatal one too; a row written again after
// it was printed is printed again), error messages and warnings go to stderr, and the exit code
// is ERRORLEVEL, or 1 when the program ended because of an error. A file too long for a module
// record is refused (exit code 2).
//   -c  compile only and print INT.MAIN's object text (OBJ1) as stored
//   -i  compile only and print INT.MAIN's procedure index (REMARK4) as stored
//   -e  the edition whose index files the tables use: CDX, MDX or MTX (exit code 64 for one not
//       built in); with it the whole-table commands and the relation and dictionary rules are
//       installed too. Without it no edition is installed.
// The application's text built-ins (REFORM, STRCOUNT, MLQTY, LASTDAY, VOID) are installed.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appbi/appbi.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/appexit.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/wholecmd.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"

#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace fs = std::filesystem;

namespace {

std::string modulename(const std::string& path) {
  std::string n = fs::path(path).stem().string();
  for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
  return n.substr(0, MODNAMEW);
}

// A field of a catalogue record as stored.
std::string recordfield(const char* name, const char* field) {
  std::string n = name;
  MODSTATE s = modload(n.data(), "INT", MODMISS_QUIET);
  std::string value;
  if (!s.status) {
    CTYPE t = fieldtext(field);
    value = ctypetext(t);
  }
  modrestore(s);
  return value;
}

int usage() {
  std::fputs("usage: kstrun [-c] [-i] [-e CDX|MDX|MTX] [-s SYNTAX] [-m MESSAGES] PROGRAM [MODULE ...]\n",
             stderr);
  return 64;
}

// The output screen's rows as they are done: rows below printed are not printed yet.
size_t printed = 0;

void printrow(size_t i) {
  std::string line = outscreen.rows[i];
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Prints the rows above upto not printed yet; an empty first row is left out, as outtext does.
void printupto(size_t upto) {
  upto = std::min(upto, outscreen.rows.size());
  for (; printed < upto; printed++)
    if (printed > 0 || !outscreen.rows[0].empty()) printrow(printed);
  std::fflush(stdout);
}

void onwrite(int row, int, const char*) {
  if (size_t(row) < printed) {   // written again after it was printed
    printrow(size_t(row));
    std::fflush(stdout);
  }
  printupto(size_t(row));
}

void printrest() { printupto(outscreen.rows.size()); }

// The scratch directory goes at any exit, also when a fatal error ends the program.
struct SCRATCH {
  fs::path dir;
  ~SCRATCH() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
} scratch;

}  // namespace

int main(int argc, char** argv) {
  std::string syntaxfile = std::string(KST_DATADIR) + "/INTSYX.txt";
  std::string messagefile = std::string(KST_DATADIR) + "/MESSAGE.txt";
  char show = 0;
  std::string edition;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-c" || a == "-i") show = a[1];
    else if (a == "-e" && i + 1 < argc) edition = argv[++i];
    else if (a == "-s" && i + 1 < argc) syntaxfile = argv[++i];
    else if (a == "-m" && i + 1 < argc) messagefile = argv[++i];
    else if (!a.empty() && a[0] == '-') return usage();
    else files.push_back(a);
  }
  if (files.empty()) return usage();

  std::string syntax, messages;
  std::vector<std::string> sources(files.size());
  if (!pfreadwhole(syntaxfile, syntax) || !pfreadwhole(messagefile, messages)) {
    std::fprintf(stderr, "kstrun: cannot read %s or %s\n", syntaxfile.c_str(), messagefile.c_str());
    return 64;
  }
  for (size_t i = 0; i < files.size(); i++)
    if (!pfreadwhole(files[i], sources[i])) {
      std::fprintf(stderr, "kstrun: cannot read %s\n", files[i].c_str());
      return 64;
    }

  // Headless: the ERROR box goes on (YES), other boxes take any key, questions answer no.
  PFUI ui;
  ui.getkey = [] { return int('Y'); };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
  errorinit();
  errorstate.boxshow = [](const BOXREC& box) {   // a warning goes on, told on stderr
    if (box.title == "WARNING") std::fprintf(stderr, "WARNING: %s\n", box.text.c_str());
  };
  if (!edition.empty()) {
    for (char& c : edition) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (editioninstall(edition.c_str()) != 0) {
      std::fprintf(stderr, "kstrun: edition %s is not built in\n", edition.c_str());
      return 64;
    }
    wholecmdinstall();
    rulesinstall();
  }
  modloadinstall();
  textbiinstall();

  char tmpl[] = "/tmp/kstrunXXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("kstrun");
    return 70;
  }
  scratch.dir = tmpl;
  resolveset.tmpdir = scratch.dir.string() + "/";
  std::string catalogue = (scratch.dir / "SYSTEM.DBF").string();
  if (cataloguecreate(catalogue.c_str()) || catalogueopen(catalogue.c_str())) return 70;

  msgtableload(messages.c_str());
  modulewrite("SYS.MESSAGE", "REMARK1", messages.c_str(), nullptr);
  modulewrite("TAB.INTSYX", "REMARK1", syntax.c_str(), nullptr);
  if (modulewrite("INT.MAIN", "REMARK3", sources[0].c_str(), nullptr)) return 2;   // reported
  std::string userfuns;
  for (size_t i = 1; i < files.size(); i++) {
    std::string name = modulename(files[i]);
    if (modulewrite(("INT." + name).c_str(), "REMARK3", sources[i].c_str(), nullptr)) return 2;
    userfuns += "INT." + name + "\t32\tV\n";   // a row of its own, any result type
  }
  userfunsbind(userfuns.c_str());

  // Compile every module; errors end here.
  ctypefree(compilestate.log);
  int boxes = errorstate.boxes;
  modcompile(3, 1);
  if (compilestate.log.length || errorstate.boxes != boxes || stepstopped()) {
    if (compilestate.log.length) std::fputs(ctypetext(compilestate.log), stderr);
    else if (echotext().empty()) std::fprintf(stderr, "%s\n", errorstate.box.text.c_str());
    return 2;
  }
  if (show) {
    std::string text = recordfield("MAIN", show == 'c' ? "OBJ1" : "REMARK4");
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }

  lang.modstep = lang.exprstep = 0;
  compilestate.quiet = 0;   // the run of a module, not of a one-line command
  callframe.argc = 0;
  outscreen.writer = onwrite;
  std::atexit(printrest);   // also after a fatal error
  int result = intpcall("MAIN", "", "", 0);
  printrest();
  arealistfree();   // as the program's shut-down: tables written back and closed
  if (lang.errorlevel) return lang.errorlevel;
  return result;
}
