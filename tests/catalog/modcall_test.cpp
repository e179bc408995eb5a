// Module calls through the catalogue: a module's loaded form is kept while its record stays as
// it was, and any change to the record is seen at the next call, whether this process made it
// (in shared or exclusive use) or another station did (the memo blocks of the old text taken
// again by the new one included). Help modules: the look-up by key prefix and the link table a
// help text compiles to.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>
#include <thread>

#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/editioninstall.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "tests/catalog/gentest.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

std::string datafile(const char* name) { return repodata(name); }

class ModuleCalls : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.file("SYSTEM.DBF");
  int exclusive = 0;

  void SetUp() override {
    languagereset();
    loadcacheclear();
    ASSERT_GT(msgtableload(datafile("MESSAGE.txt").c_str()), 0u);
    ASSERT_GT(syntaxload(datafile("INTSYX.txt").c_str()), 0u);
    userfuncadd("F", 1, 'N');
    exclusive = exclget();
  }
  void TearDown() override {
    modseam = MODSEAM();
    arealistreset();
    exclset(exclusive);
    loadcacheclear();
  }

  static std::string compiled(const std::string& source) {
    CTYPE obj;
    progcompile(source.c_str(), obj);
    EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
    return ctypetext(obj);
  }

  // The function F as "RETURN A + add", committed (the old text's blocks free again).
  static void writef(int add) {
    std::string obj = compiled("PARAMETERS A\nRETURN A + " + std::to_string(add) + "\n");
    ASSERT_EQ(modulewrite("INT.F", nullptr, nullptr, obj.c_str()), 0);
    int caller = areanum();
    areamaxset(1);
    selectno(CATAREA);
    curcommit();
    selectno(caller);
  }

  // What "? F(1)" prints, run from a program module.
  static std::string callf() {
    static const std::string caller = compiled("? F(1)\n");
    outreset();
    EXPECT_EQ(runmodule(caller.c_str(), "INT.CALLER", "", 0, ""), 0);
    return outtext();
  }

  static void addhelp(const char* key, const char* text = "") {
    ASSERT_EQ(modulewrite(key, "REMARK1", text, nullptr), 0);
  }

  void open(bool excl) {
    exclset(excl ? 1 : 0);
    ASSERT_EQ(cataloguecreate(file.c_str()), 0);
    ASSERT_EQ(catalogueopen(file.c_str()), 0);
    modloadinstall();
  }
};

// A file change stamped in the same clock tick as the text was read cannot promise anything:
// waiting lets the kept form be taken without a read.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST_F(ModuleCalls, ChangesOfThisProcessAreSeenInSharedAndExclusiveUse) {
  for (bool excl : {false, true}) {
    SCOPED_TRACE(excl ? "exclusive" : "shared");
    arealistreset();
    loadcacheclear();
    open(excl);
    writef(1);
    EXPECT_EQ(callf(), "2\n");
    settle();
    EXPECT_EQ(callf(), "2\n");
    EXPECT_EQ(callf(), "2\n");
    // rewritten twice: the second text may take the blocks the first one had
    writef(10);
    EXPECT_EQ(callf(), "11\n");
    writef(1);
    writef(7);
    EXPECT_EQ(callf(), "8\n");
    settle();
    EXPECT_EQ(callf(), "8\n");
    writef(100);
    EXPECT_EQ(callf(), "101\n");
  }
}

TEST_F(ModuleCalls, AChangeByAnotherStationIsSeenAtTheNextCall) {
  open(false);
  writef(1);
  settle();
  EXPECT_EQ(callf(), "2\n");
  EXPECT_EQ(callf(), "2\n");
  for (int round : {1, 2}) {
    SCOPED_TRACE(round);
    settle();
    EXPECT_EQ(callf(), round == 1 ? "2\n" : "1001\n");
    // the other station rewrites the module twice: its last text may stand in the first
    // one's blocks, with the same memo reference in the record
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      arealistreset();
      exclset(0);
      bool ok = catalogueopen(file.c_str()) == 0 &&
                modulewrite("INT.F", nullptr, nullptr, compiled("PARAMETERS A\nRETURN A + 100\n").c_str()) == 0 &&
                modulewrite("INT.F", nullptr, nullptr,
                            compiled(round == 1 ? "PARAMETERS A\nRETURN A + 1000\n" : "PARAMETERS A\nRETURN A - 1\n").c_str()) == 0;
      arealistreset();
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(callf(), round == 1 ? "1001\n" : "0\n");
  }
}

// The two-station test's loader: the look-up numbered handat (counted from 1) hands over to
// station B once it has read the module's record, waits until B has rewritten the module, and
// lets the clock move on before the call goes on.
MODPLACE (*realload)(char*, const char*, int) = nullptr;
int lookups = 0, handat = 0;
int tob = -1, fromb = -1;

void handover() {
  char go = 'w', done = 0;
  ASSERT_EQ(write(tob, &go, 1), 1);
  ASSERT_EQ(read(fromb, &done, 1), 1);
}

MODPLACE handingload(char* name, const char* kind, int mode) {
  MODPLACE place = realload(name, kind, mode);
  if (++lookups == handat) {
    handover();
    settle();
  }
  return place;
}

// Station A calls F again and again while station B rewrites it with a text of the same size:
// once or twice within one clock tick, between two calls or while a call of A stands between
// its look-up and its run. Whatever the call that meets the rewrite runs, A's next call runs the
// new text.
TEST_F(ModuleCalls, AnotherStationsSameSizeRewriteRunsFromTheNextCall) {
  struct ROUND {
    const char* what;
    bool inlookup;   // B rewrites while A's call stands after its look-up
    bool twice;      // B writes another text of the size first
  } rounds[] = {
      {"after a look-up", true, false},
      {"after a look-up, twice within a tick", true, true},
      {"between two calls", false, false},
      {"between two calls, twice within a tick", false, true},
  };
  auto text = [](int add) { return "PARAMETERS A\nRETURN A + " + std::to_string(add) + "\n"; };
  open(false);
  writef(100);
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {   // station B: round i writes 900 + i, then 200 + i
    close(up[0]);
    close(down[1]);
    arealistreset();
    exclset(0);
    bool ok = catalogueopen(file.c_str()) == 0;
    for (int i = 0; ok && i < int(std::size(rounds)); i++) {
      char go = 0;
      ok = read(down[0], &go, 1) == 1;
      if (ok && rounds[i].twice)
        ok = modulewrite("INT.F", nullptr, nullptr, compiled(text(900 + i)).c_str()) == 0;
      ok = ok && modulewrite("INT.F", nullptr, nullptr, compiled(text(200 + i)).c_str()) == 0 &&
           write(up[1], "d", 1) == 1;
    }
    arealistreset();
    _exit(ok ? 0 : 1);
  }
  close(up[1]);
  close(down[0]);
  tob = down[1];
  fromb = up[0];
  realload = modseam.load;
  modseam.load = handingload;
  lookups = handat = 0;
  static const std::string caller = compiled("X = F(1)\n? X\n");   // X = F(1): a call site
  auto call = [](const std::string& key) {
    outreset();
    EXPECT_EQ(runmodule(caller.c_str(), key.c_str(), "", 0, ""), 0);
    return outtext();
  };
  int value = 100;
  for (int i = 0; i < int(std::size(rounds)); i++) {
    const ROUND& r = rounds[i];
    SCOPED_TRACE(r.what);
    std::string key = "INT.CALLER" + std::to_string(i);   // a call site of its own
    std::string before = std::to_string(value + 1) + "\n";
    std::string after = std::to_string(200 + i + 1) + "\n";
    settle();
    // from another site first: the catalogue's key map knows F when the round's site looks up
    EXPECT_EQ(call("INT.WARM" + std::to_string(i)), before);
    EXPECT_EQ(call("INT.WARM" + std::to_string(i)), before);
    if (r.inlookup) {
      handat = lookups + 1;   // the site's first call looks up
      std::string met = call(key);
      EXPECT_TRUE(met == before || met == after || met == std::to_string(900 + i + 1) + "\n") << met;
      EXPECT_EQ(lookups, handat);
    } else {
      EXPECT_EQ(call(key), before);
      EXPECT_EQ(call(key), before);
      handover();
    }
    EXPECT_EQ(call(key), after) << "the next call";
    EXPECT_EQ(call(key), after);
    settle();
    EXPECT_EQ(call(key), after);
    EXPECT_EQ(call(key), after);
    value = 200 + i;
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(tob);
  close(fromb);
}

// Calls give their results, messages and counters, and leave the pool, the slot store, the
// release mark and both step counters as they found them: values of each type, no value, an
// error in the returned expression, a call inside the called function, and many calls in a row.
TEST_F(ModuleCalls, CallsGiveTheirResultsAndMessages) {
  userfuncadd("G", 1, 'N');
  struct CASE {
    const char* f;        // F's body
    const char* caller;
    const char* out;
    int rc;
    int message;
  } cases[] = {
      {"PARAMETERS A\nRETURN A + 1\n", "? F(1)\n? F(F(2))\n", "2\n4\n", 0, 0},
      {"PARAMETERS A\nRETURN A > 1\n", "? F(1)\n? F(3)\n", "F\nT\n", 0, 0},
      {"PARAMETERS A\nRETURN 'ab'\n", "X = F(1)\n? X\n", "ab\n", 0, 0},
      // without a value the caller sees what the body left in its result slot
      {"PARAMETERS A\nB = A * 2\nRETURN\n", "? F(1)\n? 'after'\n", "2\nafter\n", 0, 0},
      {"PARAMETERS A\nB = A * 2 + 1\nC = B > 2\nRETURN\n", "? F(1)\n", "T\n", 0, 0},
      {"PARAMETERS A\nI = 0\nDO WHILE I < A\n  I = I + 1\nENDDO\n", "? F(3)\n? F(0)\n", "\n\n", 0, 0},
      {"PARAMETERS A\nRETURN A + 'x'\n", "? F(1)\n? 'after'\n", "\nafter\n", 0, 90},
      {"PARAMETERS A\nRETURN G(A) * 2\n", "? F(3)\n", "8\n", 0, 0},
      {"PARAMETERS A\nIF A > 0\n  RETURN A - 1\nENDIF\nRETURN -1\n",
       "S = 0\nI = 0\nDO WHILE I < 50\n  S = S + F(I)\n  I = I + 1\nENDDO\n? S\n", "1175\n", 0, 0},
      // calls inside assignments, conditions and RETURN values: recursion, a text result, an
      // error inside the called function and one in the caller's expression after the call
      {"PARAMETERS A\nIF A > 0\n  RETURN A + F(A - 1)\nENDIF\nRETURN 0\n", "X = F(10)\n? X\n",
       "55\n", 0, 0},
      {"PARAMETERS A\nRETURN 'ab'\n", "X = F(1) + 'c'\n? X\nY = F(2) > 'aa'\n? Y\n", "abc\nT\n", 0, 0},
      {"PARAMETERS A\nRETURN A + 'x'\n", "X = F(1) * 2\n? 'not reached'\n", "", 1, 92},
      {"PARAMETERS A\nRETURN A\n", "X = 1 + F(1) + 'x'\n? 'not reached'\n", "", 1, 90},
      {"PARAMETERS A\nRETURN A * 2\n",
       "I = 0\nDO WHILE F(I) < 7\n  I = I + 1\nENDDO\n? I\nIF F(I) = 8\n  ? 'eight'\nENDIF\n",
       "4\neight\n", 0, 0},
      {"PARAMETERS A\nB = A * 2\nRETURN\n", "X = F(1) + 0\n? X\n? F(2) + F(3)\n", "2\n10\n", 0, 0},
      {"PARAMETERS A\nRETURN G(A) + G(A + 1)\n", "X = F(1)\n? X\n", "5\n", 0, 0},
  };
  resolveset.tmpdir = dir.path + "/";   // the error log of the failing case
  open(true);
  ASSERT_EQ(modulewrite("INT.G", nullptr, nullptr, compiled("PARAMETERS A\nRETURN A + 1\n").c_str()), 0);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.f);
    ASSERT_EQ(modulewrite("INT.F", nullptr, nullptr, compiled(c.f).c_str()), 0);
    std::string caller = compiled(c.caller);
    loadcacheclear();
    reportlogreset();
    outreset();
    int32_t vars = memvarcount(), slots = memvar.slots.nextfree, release = memvar.releasemark;
    lang.modstep = 4;
    lang.exprstep = 2;
    pfscriptkeys({'Y', 'Y', 'Y'});   // the answers an error report asks for
    EXPECT_EQ(runmodule(caller.c_str(), "INT.CALLER", "", 0, ""), c.rc);
    EXPECT_EQ(outtext(), c.out);
    EXPECT_EQ(reportlog().num, c.message);
    EXPECT_EQ(memvarcount(), vars);
    EXPECT_EQ(memvar.slots.nextfree, slots);
    EXPECT_EQ(memvar.releasemark, release);
    EXPECT_EQ(lang.modstep, 4);
    EXPECT_EQ(lang.exprstep, 2);
    intpreset();
    errorreset();
    errorinit();
    ASSERT_GT(msgtableload(datafile("MESSAGE.txt").c_str()), 0u);
  }
}

// REWRITE(): the running program writes F anew (RETURN A + 10, + 20 ...); SETTLE(): lets the
// clock move on, so that a shared catalogue's stamp can be trusted.
int rewrites = 0;
void rewritehandler() {
  rewrites++;
  CTYPE obj;
  progcompile(("PARAMETERS A\nRETURN A + " + std::to_string(10 * rewrites) + "\n").c_str(), obj);
  int caller = areanum();
  modulewrite("INT.F", nullptr, nullptr, ctypetext(obj));
  areamaxset(1);
  selectno(CATAREA);
  curcommit();
  selectno(caller);
}
void settlehandler() { settle(); }

// One call site, called again and again while the program rewrites the function between the
// calls: every call runs the text the catalogue holds at that moment.
TEST_F(ModuleCalls, ACallSiteSeesTheModuleReplacedBetweenTwoCalls) {
  for (bool excl : {true, false}) {
    SCOPED_TRACE(excl ? "exclusive" : "shared");
    arealistreset();
    loadcacheclear();
    open(excl);
    writef(1);
    rewrites = 0;
    userfuncadd("REWRITE", 0, 'V');
    kwtable.rows[keywordfind("REWRITE")].handler = rewritehandler;
    userfuncadd("SETTLE", 0, 'V');
    kwtable.rows[keywordfind("SETTLE")].handler = settlehandler;
    std::string caller = compiled(
        "K = 0\nDO WHILE K < 3\n  SETTLE()\n  J = 0\n  DO WHILE J < 3\n    X = F(K)\n    ? X\n"
        "    J = J + 1\n  ENDDO\n  K = K + 1\n  REWRITE()\nENDDO\n");
    for (int run = 0; run < 2; run++) {   // the second run meets the sites the first one kept
      SCOPED_TRACE(run);
      outreset();
      EXPECT_EQ(runmodule(caller.c_str(), "INT.CALLER", "", 0, ""), 0);
      EXPECT_EQ(outtext(), run == 0 ? "1\n1\n1\n11\n11\n11\n22\n22\n22\n"
                                     : "30\n30\n30\n41\n41\n41\n52\n52\n52\n");
    }
    userfuncreset();
    userfuncadd("F", 1, 'N');
  }
}

TEST_F(ModuleCalls, FindMatchesKeyPrefixesAndLeavesAreaAndRecord) {
  open(false);
  addhelp("HLP.PRINT");
  addhelp("HLP.PRINTER");
  addhelp("INT.MAIN");
  selectno(3);
  struct CASE {
    const char* key;
    bool found;
  } cases[] = {
      {"HLP.PRINT ", true},   {"HLP.PRINTE", true},  {"HLP.PRINTER ", true},
      {"HLP.PRINTS ", false}, {"HLP.print ", false}, {"INT.", true},
      {"HLP.PRINTER         X", false},   // longer than MODULE
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(modfindcall(c.key, int(std::string(c.key).size())), c.found);
    EXPECT_EQ(areanum(), 3);
  }
  selectno(CATAREA);
  curgoto(2);
  selectno(3);
  EXPECT_TRUE(modfindcall("INT.MAIN", 8));
  selectno(CATAREA);
  EXPECT_EQ(currecno(), 2u);
}

// The same look-ups through the catalogue's MODULE tag in each edition: the loader seeks the
// index instead of scanning, and answers as the scan does.
class CatalogueIndex : public ModuleCalls, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ModuleCalls::SetUp();
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
  }
  void TearDown() override {
    ModuleCalls::TearDown();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
  }
};

TEST_P(CatalogueIndex, LookUpsSeekTheModuleTag) {
  open(true);
  for (const char* key : {"INT.MAIN", "HLP.PRINTER", "HLP.PRINT", "INT.F"}) addhelp(key);
  writef(5);
  selectno(CATAREA);
  ASSERT_EQ(curindexbuild(arealist.cur, "MODULE\tMODULE\n", BUILDPROD), 0);
  ASSERT_TRUE(dbfhasindex(arealist.cur));
  curgoto(3);
  selectno(2);
  struct CASE {
    const char* key;
    bool found;
  } cases[] = {
      {"HLP.PRINT ", true}, {"HLP.PRINTE", true}, {"HLP.PRINTS ", false},
      {"HLP.print ", false}, {"INT.", true}, {"XYZ.", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(modfindcall(c.key, int(std::string(c.key).size())), c.found);
    EXPECT_EQ(areanum(), 2);
  }
  selectno(CATAREA);
  EXPECT_EQ(currecno(), 3u);
  selectno(2);
  EXPECT_EQ(callf(), "6\n") << "the module found through the tag runs";
  writef(7);
  settle();
  EXPECT_EQ(callf(), "8\n") << "a rewritten module is seen through the tag";
}

INSTANTIATE_TEST_SUITE_P(Editions, CatalogueIndex, ::testing::Values("CDX", "MDX", "MTX"));

TEST_F(ModuleCalls, AHelpTextCompilesToItsLinkTable) {
  open(true);
  addhelp("HLP.PRINT");
  addhelp("HLP.PRINTER");
  addhelp("HLP.\xA6\x4C");
  addhelp("HLP.INDEX",
      "See PRINT and Index,\r\nALLHLP or INDEX\r\n  print PRINTER; PRINT2\r\n"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0 \xA6\x4C:PRINT");
  addhelp("INT.MAIN");
  char name[] = "INDEX";
  MODSTATE state = modload(name, "HLP", MODMISS_QUIET);
  ASSERT_EQ(state.status, 0);
  uint32_t record = currecno();
  modcompile(2, 1);
  selectno(CATAREA);
  EXPECT_EQ(currecno(), record);
  EXPECT_EQ(ctypetext(fieldtext("OBJ1")), std::string("\t  1\t  5\t  5\tPRINT\n"
                                                       "\t  2\t  1\t  6\tALLHLP\n"
                                                       "\t  3\t  9\t  7\tPRINTER\n"
                                                       "\t  4\t 29\t  2\t\xA6\x4C\n"
                                                       "\t  4\t 32\t  5\tPRINT\n"));
  modrestore(state);

  // the text alone, from another record: its own name is INT.MAIN's, so INDEX links as well
  selectno(CATAREA);
  curgoto(5);
  CTYPE out;
  helpcompile("INDEX PRINT", out);
  EXPECT_EQ(ctypetext(out), std::string("\t  1\t  1\t  5\tINDEX\n\t  1\t  7\t  5\tPRINT\n"));
  EXPECT_EQ(currecno(), 5u);
}

}  // namespace
