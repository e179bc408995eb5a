// The listing built-ins against golden texts (LISTSTRU, LISTMEM, LISTSTAT) with their pause on
// the screen, and GETLINE, GETPARA, GETDBFS without a catalogue, MODULE and SEND.
#include <gtest/gtest.h>

#include <string>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/bi/bi_sys.h"
#include "lang/bi/bi_whole.h"
#include "lang/editioninstall.h"
#include "lang/listout.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Global because the listwait hook is a lambda without captures, which cannot reach a test's local
// variables.
int g_waits = 0;

class Info : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    arealistreset();
    rulesreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    outreset();
    g_waits = 0;
  }
  void TearDown() override {
    // Puts the default hooks back, so that a window height or a pause set by one test does not act
    // in the next.
    biseam = BISEAM();
    arealistreset();
    rulesreset();
    resolvereset();
    outreset();
    enginereset();
  }
  // What the built-in wrote on the screen.
  static std::string listing(const char* call) {
    // Clears the output first, so the answer holds only what this one call wrote.
    outreset();
    exprvalue(call);
    return outtext();
  }
  // Answers false when CDX is not built in, and the caller must then skip. Otherwise it leaves two
  // open tables, with CUSTOMER selected in area 1 on its second record, C002. The golden texts
  // depend on this state, so a change here means changing them too.
  bool tables() {
    if (editioninstall("CDX") != 0) return false;
    maketable(dir.file("CUSTOMER.DBF"), "CODE\tC\t4\t0\nNAME\tC\t10\t0\nAMOUNT\tN\t8\t2\nPAID\tL\t1\t0",
              "CODE\tCODE\t0\t0\n", {{"C001", "Alpha", "12.5", "T"}, {"C002", "Beta", "3", "F"}});
    maketable(dir.file("ORDERS.DBF"), "ONO\tC\t4\t0", "ONO\tONO\t0\t0\n", {{"O1"}});
    curorderset(0);   // no controlling order here
    selectno(1);
    curgotop();
    curskip(1);
    return true;
  }
};

TEST_F(Info, ListingsMatchTheirGoldenTexts) {
  if (!tables()) GTEST_SKIP() << "CDX not built in";
  EXPECT_EQ(listing("LISTSTRU()"), repofile("tests/lang/golden/liststru.txt"));
  EXPECT_EQ(listing("LISTSTAT()"), repofile("tests/lang/golden/liststat.txt"));
  // The listings must leave the selected area as they found it.
  EXPECT_EQ(areanum(), 1);
  double n = 12.5;
  // The type letter goes with the kind of pointer: N takes the address of a double, C and L take
  // text.
  newvar("COUNT", &n, 'N');
  newvar("TITLE", "\xA4\xA4\xA4\xE5", 'C');
  newvar("DONE", "T", 'L');
  EXPECT_EQ(listing("LISTMEM()"), repofile("tests/lang/golden/listmem.txt"));
  selectno(3);
  EXPECT_EQ(listing("LISTSTRU()"), "");   // no table: nothing
}

TEST_F(Info, ListingsPauseAtTheWindowsBottom) {
  biseam.listrows = [] { return 6; };
  biseam.listwait = [] { g_waits++; };
  // The total expected below is 11, one more than the ten variables made here.
  for (int i = 0; i < 10; i++) {
    double v = i;
    newvar(("V" + std::to_string(i)).c_str(), &v, 'N');
  }
  std::string text = listing("LISTMEM()");
  EXPECT_NE(text.find("Total Varable:    11"), std::string::npos) << text;
  // Three lines go to each pause, so 11 lines give three pauses, and the two lines left over do
  // not fill another round.
  EXPECT_EQ(g_waits, 3);   // 11 lines, the counter going from 3 to 6
  outscreen.device = 1;    // to the printer: no pause
  g_waits = 0;
  // Called directly and not through listing(), so that no outreset() comes between choosing the
  // device and the listing.
  exprvalue("LISTMEM()");
  EXPECT_EQ(g_waits, 0);
}

TEST_F(Info, LinesPiecesAndTheModule) {
  // GETLINE counts lines from 1, takes the first when no number is given, and answers empty past
  // the last. Asking beyond the end, as with 2,5, gives the lines there are with their inner line
  // break kept. GETPARA counts pieces from 0, so 2 is the third, z.
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"GETLINE('a'+CHR(13)+CHR(10)+'b'+CHR(13)+CHR(10)+'c',2,5)", "C:b\r\nc"},
      {"GETLINE('a'+CHR(13)+CHR(10)+'b')", "C:a"},
      {"GETLINE('a'+CHR(13)+CHR(10)+'b',9)", "C:"},
      {"GETPARA('x,y,z',0)", "C:x"},
      {"GETPARA('x,y,z',2)", "C:z"},
      {"GETDBFS()", "C:"},                                 // no catalogue
      {"GETTOT()", "N:0"},
      {"GETHEAD()", "C:"},
      {"MODULE()", "C:"},
      {"SEND('','1+2')", "N:3"},
  };
  for (const Case& c : cases) EXPECT_EQ(exprvalue(c.expr), c.value) << c.expr;
}

TEST_F(Info, SendSelectsTheWindowAndPassesItsRefresh) {
  // Static, so that the hooks below can use them without capturing anything.
  static std::string selected;
  static int refreshes = 0, activated = 0;
  biseam.wincurrent = [] { return uint32_t(7); };
  biseam.winselect = [](const char* name) {
    selected = name;
    return std::string(name) != "NONE";
  };
  biseam.winactivate = [](uint32_t id) { activated = int(id); };
  biseam.winrefresh = [] { refreshes++; };
  // SEND selects SCR.A, answers 2*4 as 8 and activates window 7, the one wincurrent gave. The
  // third argument asks for the refresh: without it, the next call leaves the count at 1.
  EXPECT_EQ(exprvalue("SEND('SCR.A','2*4',1)"), "N:8");
  EXPECT_EQ(selected, "SCR.A");
  EXPECT_EQ(activated, 7);
  EXPECT_EQ(refreshes, 1);
  exprvalue("SEND('SCR.A','2*4')");
  EXPECT_EQ(refreshes, 1);
  // Cleared so that the name left by the earlier calls cannot hide whether the blank expression
  // selected a window.
  selected.clear();
  exprvalue("SEND('SCR.A','  ',1)");   // a blank expression does nothing
  EXPECT_EQ(selected, "");
  EXPECT_EQ(refreshes, 1);
}

TEST_F(Info, GeneratorCommands) {
  static std::string seen;
  enginereset();   // messages to the report log, not the ERROR box
  std::string msgs;
  exprreported("GEN('PACK','X')", &msgs);   // no generator in this build
  EXPECT_EQ(msgs, "79 GEN");
  // With the hook in place GEN hands over its command and argument and answers an empty text. The
  // memotab form still reports 79, so this hook alone does not serve it.
  wholegen.gencmd = [](const char* c, const char* a) { seen = std::string(c) + " " + a; };
  EXPECT_EQ(exprreported("GEN('PACK','CUSTOMER')"), "C:");
  EXPECT_EQ(seen, "PACK CUSTOMER");
  exprreported("GEN('memotab','a','b')", &msgs);   // the memo-table editor is the generator's
  EXPECT_EQ(msgs, "79 GEN");
  // TearDown does not restore wholegen, so the test must do it. An ASSERT added above would return
  // early and leave the hook installed for later tests.
  wholegen = WHOLEGEN();
}

}  // namespace
