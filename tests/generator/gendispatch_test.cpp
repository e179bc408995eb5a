// The generator's command table: which row runs for a command with the generator running or
// not, a design mode on or not and in each edition (an application runs its own maintenance;
// only SYSZAP, SYSCLEAR and the generator's screens and lists wait for the generator); GEN's answers; the step counters and the work area put
// back on every way out of a command, an error included; the key check of CHECKTAG; the table
// directories of CHECKDBF; module calls parsed without running them; return points; DBRUN's and
// RORUZ's refusals.
#include "generator/gendispatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "console/hotkeys.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "generator/genentry.h"
#include "generator/debugger.h"
#include "generator/genstate.h"
#include "generator/tabdef.h"
#include "catalog/modload.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbflog.h"
#include "table/indexbind.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

class Gen : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    modulereset();
    uigoeson();
    genstatereset();
    debuggerreset();
    design = DESIGNSTATE();
    geninstall();
    std::memset(win.keytext, 0, sizeof win.keytext);
    ASSERT_EQ(cataloguecreate(dir.file("SYSTEM.DBF").c_str()), 0);
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
  }
  void TearDown() override {
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    genstatereset();
    debuggerreset();
    design = DESIGNSTATE();
    sysvar.genswt = 0;
    std::memset(win.keytext, 0, sizeof win.keytext);
    moduleclose();
  }

  // Runs a command as GEN does (its boxes go on); the text of the last box opened meanwhile
  // ("" when none).
  static std::string command(const char* name, const char* argument = "") {
    int boxes = errorstate.boxes;
    gencmd(name, argument);
    return errorstate.boxes > boxes ? errorstate.box.text : "";
  }
};

TEST_F(Gen, RowByCommandGeneratorDesignModeAndEdition) {
  struct CASE {
    const char* command;
    const char* argument;
    bool generator, design;
    const char* edition;
    const char* row;   // null: none (warning 121)
  };
  const CASE cases[] = {
      // generator screens only inside the generator
      {"SCR", "CUST", false, false, "CDX", nullptr},
      {"SCR", "CUST", true, false, "CDX", "SCR"},
      {"tab", "CUST", true, false, "MTX", "TAB"},
      // an application's own maintenance runs anywhere; emptying the catalogue only inside
      {"SYSPACK", "", false, false, "CDX", "SYSPACK"},
      {"SYSPACK", "", true, false, "CDX", "SYSPACK"},
      {"SYSZAP", "", false, false, "CDX", nullptr},
      {"SYSZAP", "", true, false, "CDX", "SYSZAP"},
      {"SYSCLEAR", "", false, false, "MDX", nullptr},
      {"PACKONE", "CUST", false, false, "MDX", "PACK"},
      {"PACKS", "CUST", false, false, "CDX", "PACK"},
      {"PACK", "CUST", false, false, "CDX", "PACK"},
      {"MTX", "", false, false, "MTX", "MTX"},
      {"RESTORE", "", false, false, "CDX", "RESTORE"},
      {"CLEARALL", "", false, false, "CDX", "CLEARALL"},
      {"USER", "", false, false, "CDX", "USER"},
      {"USERFUN", "", false, false, "CDX", nullptr},
      // editions
      {"UNIQUECUST", "", false, false, "CDX", "UNIQUE"},
      {"UNIQUECUST", "", false, false, "MDX", "UNIQUE"},
      {"UNIQUECUST", "", true, false, "MTX", nullptr},
      // exact names are case-sensitive, others not; prefixes
      {"CHECKLEN", "", false, false, "CDX", "CHECKLEN"},
      {"checklen", "", false, false, "CDX", nullptr},
      {"browse", "CUST", false, false, "CDX", "BROWSE"},
      {"MODSEARCH", "", true, false, "CDX", "MODSEARCH"},
      {"modsearch", "", true, false, "CDX", nullptr},
      {"WATCHSET", "", false, false, "CDX", "WATCHSET"},
      {"WatchSet", "", false, false, "CDX", nullptr},
      {"GENANYTHING", "", false, false, "CDX", "GEN"},
      {"CTRLW1", "", false, false, "CDX", "CTRLW"},
      {"ctrlw", "", false, false, "CDX", nullptr},
      // the generator or a design mode
      {"DBFFED", "", false, true, "CDX", "DBFFED"},
      {"DBFFED", "", false, false, "CDX", nullptr},
      // LOG wants an argument
      {"LOG", "", true, false, "CDX", nullptr},
      {"LOG", "*", false, false, "CDX", "LOG"},
      {"NOSUCH", "", true, true, "CDX", nullptr},
  };
  for (const CASE& c : cases) {
    const GENROW* r = genrowfind(c.command, c.argument, c.generator, c.design, c.edition);
    std::string got = r ? r->name : "(none)";
    EXPECT_EQ(got, c.row ? c.row : "(none)")
        << c.command << " generator " << c.generator << " design " << c.design << " " << c.edition;
  }
}

TEST_F(Gen, EveryRowHasAHandler) {
  int rows = 0;
  for (const GENROW* r = genrows; r->name; r++, rows++) EXPECT_NE(r->handler, nullptr) << r->name;
  EXPECT_GT(rows, 90);
}

TEST_F(Gen, CommandsWithoutARowWarn121) {
  for (const char* c : {"SCR", "SYSZAP", "SYSCLEAR", "NOSUCH"}) EXPECT_EQ(command(c, "CUST"), "Bad argument:  " + std::string(c));
}

TEST_F(Gen, StepCountersAndWorkAreaComeBackOnEveryPath) {
  struct CASE {
    const char* command;
    const char* argument;
    bool generator;
  };
  const CASE cases[] = {
      {"LOG", "*", false},      // selects the catalogue's area
      {"NOSUCH", "", false},    // the warning
      {"SYSPACK", "", true},    // a handler that reports an error (stops the steps)
      {"CHECKTAG", "LEFT(A+B,2)", false},
  };
  for (const CASE& c : cases) {
    selectno(7);
    lang.modstep = 12;
    lang.exprstep = 3;
    gen.running = c.generator;
    command(c.command, c.argument);
    EXPECT_EQ(areanum(), 7) << c.command;
    EXPECT_EQ(lang.modstep, 12) << c.command;
    EXPECT_EQ(lang.exprstep, 3) << c.command;
  }
  gen.running = false;
}

TEST_F(Gen, GenAnswersEmptyUnlessTheArgumentAsksWithAStar) {
  EXPECT_EQ(exprvalue("GEN(\"LOG\",\"*\")"), "C:F");
  ASSERT_EQ(editioninstall("CDX"), 0);   // a change log wants a unique key
  ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
  selectno(CATAREA);
  ASSERT_EQ(curindexbuild(arealist.cur, "MODULE\tMODULE\t0\t1\n", BUILDPROD), 0);
  ASSERT_EQ(curlog(true), 0);
  selectno(1);
  EXPECT_EQ(exprvalue("GEN(\"LOG\",\"*\")"), "C:T");
  EXPECT_EQ(exprvalue("GEN(\"CTRLW\")"), "C:");
  EXPECT_EQ(win.keytext[0], 23);
  std::memset(win.keytext, 0, sizeof win.keytext);
  EXPECT_EQ(exprvalue("GEN(\"INSKEY\",\"x\")"), "C:");
  EXPECT_EQ(win.keytext[0], 22);
}

// LOG 1 stores the switch in SYS.COLOR first: with its record locked by another station the
// refusal is reported, and neither the log nor the catalogue changes.
TEST_F(Gen, LogSwitchWithSysColorLockedElsewhereChangesNothing) {
  ASSERT_EQ(editioninstall("CDX"), 0);   // a change log wants a unique key
  std::string cat = dir.file("SYSTEM.DBF");
  int exclusive = exclget();
  exclset(0);   // shared, as stations hold it
  ASSERT_EQ(catalogueopen(cat.c_str()), 0);
  selectno(CATAREA);
  ASSERT_EQ(curindexbuild(arealist.cur, "MODULE\tMODULE\t0\t1\n", BUILDPROD), 0);
  ASSERT_EQ(modulewrite("SYS.COLOR", nullptr, nullptr, nullptr), 0);
  selectno(CATAREA);
  curcommit();
  curunlock();
  // another station (a process of its own) holds SYS.COLOR's record
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t station = fork();
  ASSERT_GE(station, 0);
  if (station == 0) {   // its own open of the file, not the handle it shares with this process
    selectno(CATAREA);
    curuse("");
    char c = catalogueopen(cat.c_str()) == 0 ? 'F' : 'O';
    selectno(CATAREA);
    for (curgotop(); c == 'F' && !cureof(); curskip(1))
      if (fieldbytes("MODULE").compare(0, 9, "SYS.COLOR") == 0) break;
    if (c == 'F' && cureof()) c = 'E';
    if (c == 'F' && currlock(0)) c = 'L';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  struct STATION {
    pid_t pid;
    ~STATION() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } holder{station};
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(c, 'L') << "the other station has no lock";
  std::string before = readbytes(cat);
  pfclockfakemonotonic(true);
  pfuiheadless();
  pfscriptanswers({0});   // no more waiting for the lock
  pfscriptkeys({13});     // the refusal's box
  selectno(1);
  std::string box = command("LOG", "1");
  pfclockfakemonotonic(false);
  pfuiheadless();
  EXPECT_NE(box.find("SYS.COLOR"), std::string::npos) << box;   // the refused lock, reported
  EXPECT_EQ(exprvalue("GEN(\"LOG\",\"*\")"), "C:F");
  EXPECT_EQ(readbytes(cat), before);
  exclset(exclusive);
}

TEST_F(Gen, CheckTagAcceptsANumberAfterAnUnbalancedPiece) {
  struct CASE {
    const char* key;
    bool ok;
  };
  const CASE cases[] = {
      {"DTOS(D)+STR(N+1,5)", true},
      {"SUBSTR(A+B,1,3)", false},
      {"CODE+NAME", true},
      {"\"(+\"+CODE", true},      // a "+" and a parenthesis inside quotes
      {"LEFT(A+B,2)+C", false},
      {"STR(N+ 1)+CODE", true},
      {"", true},
  };
  for (const CASE& c : cases) EXPECT_EQ(checktagok(c.key), c.ok) << c.key;
  EXPECT_EQ(command("CHECKTAG", "SUBSTR(A+B,1,3)"), "No value  SUBSTR(A+B,1,3)");
  EXPECT_EQ(command("CHECKTAG", "DTOS(D)+STR(N+1,5)"), "");
}

TEST_F(Gen, CheckDbfKeepsTheTableDirectoryList) {
  auto dirof = [](const char* name) -> std::string {
    uint32_t n = arraylen(resolveset.pathnames, ARRAYSELF);
    for (uint32_t i = 0; i < n; i++)
      if (std::strcmp(arraytext(resolveset.pathnames, i), name) == 0) return arraytext(resolveset.pathdirs, i);
    return "(none)";
  };
  auto define = [](const char* name, const char* dir) {
    std::string key = std::string("DBF.") + name;
    ASSERT_EQ(modulewrite(key.c_str(), nullptr, nullptr, nullptr), 0);
    char n[17] = {};
    std::strncpy(n, name, 16);
    MODSTATE st = modload(n, "DBF", MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    curreplace("SIGN4", dir);
    gencmd("CHECKDBF", "");
    modrestore(st);
  };
  define("CUST", " D:\\DATA ");
  EXPECT_EQ(dirof("CUST"), "D:\\DATA\\");
  define("ITEM", "E:");
  EXPECT_EQ(dirof("ITEM"), "E:");
  define("CUST", "F:\\X\\");   // replaced in its place
  EXPECT_EQ(dirof("CUST"), "F:\\X\\");
  EXPECT_EQ(arraylen(resolveset.pathnames, ARRAYSELF), 2u);
  define("CUST", "");          // blank: out of the list
  EXPECT_EQ(dirof("CUST"), "(none)");
  EXPECT_EQ(dirof("ITEM"), "E:");
}

TEST_F(Gen, ModuleCallsParsedWithoutRunningThem) {
  struct CASE {
    const char* text;
    bool prefix;
    int kind;
    const char* name;
    const char* second;
  };
  const CASE cases[] = {
      {"tab('cust') && more", false, 3, "CUST", ""},
      {"tab('cust') && more", true, 3, "TAB.CUST            ", ""},
      {"VOID(TABSELE(\"CUST\"))", false, 0, "", ""},
      {"X = TABSELE(\"CUST\",\"A\")", false, 3, "CUST", "A"},
      {"HLP(\"Intro\")", false, 6, "Intro", ""},
      {"INTP(\"MAIN\",\"PROC1\")", false, 1, "MAIN", "PROC1"},
      {"REPINIT(\"R1\")", true, 4, "REP.R1              ", ""},
      {"CHT(\"SALES\")", true, 7, "SALES               ", ""},
      {"SCR(\"\")", true, 0, "", ""},
      {"SCR(NAMEVAR)", false, 0, "", ""},
      {"DELETE()", false, 0, "", ""},
  };
  for (const CASE& c : cases) {
    CTYPE name, second;
    EXPECT_EQ(modcallparse(c.text, name, c.prefix, &second), c.kind) << c.text;
    EXPECT_STREQ(ctypetext(name), c.name) << c.text;
    EXPECT_STREQ(ctypetext(second), c.second) << c.text;
    ctypefree(name);
    ctypefree(second);
  }
  // an argument that would do something is never run to find the name
  std::string victim = dir.file("KEEP.TXT");
  writebytes(victim, "x");
  CTYPE name;
  std::string call = "SCR(ERASE(\"" + victim + "\"))";
  EXPECT_EQ(modcallparse(call.c_str(), name, false), 0);
  ctypefree(name);
  EXPECT_TRUE(std::filesystem::exists(victim));
}

TEST_F(Gen, TitleCutTo58AndQuoted) {
  EXPECT_EQ(gentitle("CUSTOMERS"), "\"CUSTOMERS\"" + std::string(49, ' '));
  std::string longer(70, 'A');
  std::string t = gentitle(longer.c_str());
  EXPECT_EQ(t.size(), 60u);
  EXPECT_EQ(t, "\"" + std::string(58, 'A') + "\"");
  EXPECT_EQ(gentitle("\"QUOTED\""), "\"QUOTED\"" + std::string(52, ' '));
}

TEST_F(Gen, ReturnPointsNewestFirstWithEnterForTheNextWindow) {
  genmarkset(3);
  genmarkset(0, nullptr, "SCR.CUST");
  genmarkset(2);   // the outermost window ends last
  int item = -1;
  EXPECT_EQ(genmarktake(&item, nullptr), "");
  EXPECT_EQ(item, 2);
  EXPECT_EQ(win.keytext[0], '\r');   // rows remain: the next window goes on
  std::memset(win.keytext, 0, sizeof win.keytext);
  EXPECT_EQ(genmarktake(&item, nullptr), "SCR.CUST");
  std::memset(win.keytext, 0, sizeof win.keytext);
  EXPECT_EQ(genmarktake(&item, nullptr), "");
  EXPECT_EQ(item, 3);
  EXPECT_EQ(win.keytext[0], 0);   // the last one: nothing queued
  EXPECT_TRUE(gen.marks.empty());
}

TEST_F(Gen, DbrunAndRoruzRefusals) {
  // DBRUN: only while the generator runs, no stop is open and hot keys nest less than two deep
  sysvar.genswt = 0;
  dbrun();
  EXPECT_EQ(sysvar.genswt, 0);
  sysvar.genswt = 1;
  debugstate.open = true;
  dbrun();
  EXPECT_EQ(sysvar.genswt, 1);
  debugstate.open = false;
  HOTKEYTABLE* t = hotkeyinit();
  t->nesting = 2;
  dbrun();
  EXPECT_EQ(sysvar.genswt, 1);
  t->nesting = 1;
  dbrun();
  EXPECT_EQ(sysvar.genswt, 2);

  // RORUZ does nothing and answers false in each of these states
  struct CASE {
    uint8_t genswt;
    int nesting;
    bool stop;
    uint8_t design;
  };
  const CASE cases[] = {{1, 0, false, 0}, {2, 0, false, 0}, {0, 2, false, 0}, {0, 0, true, 0}, {0, 0, false, 1}};
  for (const CASE& c : cases) {
    sysvar.genswt = c.genswt;
    t->nesting = uint8_t(c.nesting);
    debugstate.open = c.stop;
    design.designmode = c.design;
    EXPECT_FALSE(roruz());
    EXPECT_EQ(sysvar.genswt, c.genswt);
    EXPECT_FALSE(gen.running);
  }
  t->nesting = 0;
  hotkeyfree(t);
  sysvar.genswt = 0;
}


TEST_F(Gen, BmpReadStoresTheNamedFileOrWarns) {
  std::string table = dir.file("SYSBMP.DBF");
  ASSERT_EQ(dbfcreatetext(table.c_str(), "FILE_NAME\tC\t60\t0\nBMP\tB\t10\t0"), 0);
  selectno(5);
  ASSERT_EQ(curuse(table.c_str()), 0);
  curappend();
  std::string picture = dir.file("P.BMP");
  writebytes(picture, std::string("BM\x06\x00\x00\x00", 6));
  struct CASE {
    std::string name;
    const char* warning;   // null: stored
  };
  const CASE cases[] = {{dir.file("NONE.BMP"), "Not found:  "}, {"  ", nullptr}, {picture, nullptr}};
  for (const CASE& c : cases) {
    curreplace("FILE_NAME", c.name.c_str());
    std::string box = command("BMPREAD");
    EXPECT_EQ(box, c.warning ? c.warning + c.name : "") << c.name;
  }
  int handle = -1;
  int64_t offset = 0, length = 0;
  ASSERT_EQ(fieldgetbin("BMP", &handle, &offset, &length), 0);
  EXPECT_EQ(length, 6);
  curclose();
}


// A module list runs over the catalogue with a filter and scope of its own; the modules it opens
// are found all the same, and the list's filter and scope stand again afterwards.
TEST_F(Gen, ModulesAreFoundPastAModuleListsFilterAndScope) {
  ASSERT_EQ(editioninstall("CDX"), 0);   // the filter's compiler
  for (const char* key : {"INT.MAIN", "TAB.MODLIST", "SCR.INTPGEN"})
    ASSERT_EQ(modulewrite(key, nullptr, nullptr, nullptr), 0);
  selectno(CATAREA);
  ASSERT_EQ(curfilter("SWT5=\"9\""), 0);   // hides every module
  ASSERT_EQ(curscope("INT.", "INT."), 0);
  selectno(1);
  for (const char* name : {"MODLIST", "INTPGEN"}) {
    char n[17] = {};
    std::strncpy(n, name, 16);
    MODSTATE st = modload(n, name[0] == 'M' ? "TAB" : "SCR", MODMISS_QUIET);
    EXPECT_EQ(st.status, 0) << name;
    modrestore(st);
  }
  selectno(CATAREA);
  EXPECT_STREQ(curfiltertext(), "SWT5=\"9\"");
  EXPECT_STREQ(curscopetop(), "INT.");
  // a module the generator writes carries MOD_SWT in SWT5, as one it makes from a template
  curfilter("");
  curscope("", "");
  char n[17] = "MAIN";
  MODSTATE st = modload(n, "INT", MODMISS_QUIET);
  ASSERT_EQ(st.status, 0);
  char* v = nullptr;
  char type = 'U';
  ASSERT_EQ(fieldvalue("SWT5", &v, &type), 1);
  EXPECT_EQ(v[0], '0');
  modrestore(st);
}

}  // namespace
