// The desk of quick windows as the developer meets it in the generator (K in its main menu), run
// headless by keys: a table opened in a quick window and a desk file read leave the generator
// running, the desk's commands act on the quick windows under its menu, and a default browse
// and form print (in the generator and from an application) through the shipped modules.
// What was written is read back from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/big5conv.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char CUSTTBL[] = "FIELD\tCUSTNO\tC\t4\t0\nFIELD\tCNAME\tC\t10\t0\nTAG\tCUSTNO\tCUSTNO\t0\t1\n"
                       "ROW\tC001\tALPHA\nROW\tC002\tBRAVO\n";
const char CUSTDEF[] = "NAME\t\"Customers\"\nREMARK2\tCUSTNO\tCUSTNO\t\tBy number\n";
// The desk file: CUST's browse in area 1 and its form beside it.
const char DESK[] = "SELE  1\r\nGENOPEN(\"CUST\",\"CUSTNO\",1)\r\nGENOPEN(\"CUST\",\"CUSTNO\",2)\r\n\x1A";

// A catalogue whose application says that it ran and whose print files are copied by the viewer
// into the folder "out", where they are read.
class Desk : public ::testing::Test {
 protected:
  TempDir t;
  void SetUp() override {
    fs::create_directories(t.file("out"));
    makecatalogue(t, "CDX", "_REP_EDITOR = \"cp -t " + t.file("out") + "\"\nRETURN .F.\n",
                  "MEMOWRITE(\"APPRAN.TXT\", \"x\")\nRETURN .F.\n", {{"CUST.tbl", CUSTTBL}, {"DBF.CUST.fld", CUSTDEF}});
    writebytes(t.file("cat/DESK.ENV"), DESK);
  }
  RESULT generator(const std::string& keys) {
    fs::remove(t.file("cat/ERROR.LOG"));
    fs::remove(t.file("cat/APPRAN.TXT"));
    RESULT r = run(t, "CDX", {"G"}, {{"KST_KEYS", keys}});
    EXPECT_EQ(r.code, 3) << keys << r.err;   // the generator waits for the next key
    EXPECT_FALSE(fs::exists(t.file("cat/APPRAN.TXT"))) << keys << ": the generator ended";
    EXPECT_NE(r.screen.find("== KESTRA 應用程式產生器"), std::string::npos) << keys << "\n" << r.screen;
    EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << keys << "\n" << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
    return r;
  }
  // The print file the viewer was handed (Big5 as UTF-8), taken away.
  std::string printed() {
    std::string out = big5toutf8(readbytes(t.file("out/TEMP01.PRN")));
    fs::remove(t.file("out/TEMP01.PRN"));
    return out;
  }
};

// From the desk's menu: O opens CUST in a quick browse (Enter: the table, Enter: BROWSE) or
// form (2), E reads the desk file, J counts, W goes into a window picked, Q asks a key on the
// form, V saves the desk; the generator's menu goes on after each, and waits for the next key
// (its cursor line follows it) unless the user went into a quick window.
TEST_F(Desk, TablesAndDeskFilesOpenInTheGeneratorAndItsCommandsWork) {
  struct CASE {
    const char* keys;
    std::vector<const char*> shown;   // in this order
  } cases[] = {
      {"K O <ENTER> <ENTER>", {"== KESTRA 應用程式產生器", "== cursor", "== Customers", "CUSTNO CNAME", "C002   BRAVO"}},
      {"K E DESK <ENTER>", {"== cursor", "C002   BRAVO", "CUSTNO:C001"}},
      {"K O <ENTER> <ENTER> K J", {"Records         2"}},
      {"K O <ENTER> <ENTER> K W <ENTER> <DOWN>", {"== KESTRA 應用程式產生器", "== Customers", "C002   BRAVO", "== cursor 3,1"}},
      {"K O <ENTER> 2 <ENTER> K Q C002", {"== cursor", "CUSTNO:C002", "CNAME:BRAVO"}},
  };
  for (const CASE& c : cases) {
    RESULT r = generator(c.keys);
    size_t at = 0;
    for (const char* s : c.shown) {
      at = r.screen.find(s, at);
      EXPECT_NE(at, std::string::npos) << c.keys << ": " << s << "\n" << r.screen;
    }
  }
  generator("K E DESK <ENTER> K V SAVED <ENTER>");
  std::string saved = readbytes(t.file("cat/SAVED.ENV"));
  for (const char* s : {"GENOPEN(\"CUST\",\"CUSTNO\",1)\r\n", "GENOPEN(\"CUST\",\"CUSTNO\",2)\r\n"})
    EXPECT_NE(saved.find(s), std::string::npos) << s << "\n" << saved;
}

// A default browse prints its own columns under their heading, all or those chosen (Y, Right,
// Enter unmarks CNAME), the last one's heading and rule as wide as its values; a default form
// its lines with the record's values: from the desk in the generator (its print settings
// accepted by Ctrl+W) and by BOXPRINT in an application.
TEST_F(Desk, DefaultBrowsesAndFormsPrint) {
  struct CASE {
    const char* keys;
    std::vector<const char*> lines, notlines;
  } cases[] = {
      {"K O <ENTER> <ENTER> [桌面 K] [列印瀏覽] N <CTRL-W>",
       {"Customers\r\n", "CUSTNO ", " CNAME", "------ ----------\r\n", "C001   ALPHA     \r\n", "C002   BRAVO     \r\n"},
       {}},
      {"K O <ENTER> <ENTER> [桌面 K] [列印瀏覽] Y <RIGHT> <ENTER> <CTRL-W> <CTRL-W>", {"C001\r\n", "C002\r\n"}, {"ALPHA"}},
      {"K O <ENTER> 2 <ENTER> K F <CTRL-W>", {"    CUSTNO:C001\r\n", "     CNAME:ALPHA     \r\n"}, {"BRAVO"}},
  };
  for (const CASE& c : cases) {
    generator(c.keys);
    std::string out = printed();
    for (const char* s : c.lines) EXPECT_NE(out.find(s), std::string::npos) << c.keys << ": " << s << "\n" << out;
    for (const char* s : c.notlines) EXPECT_EQ(out.find(s), std::string::npos) << c.keys << ": " << s << "\n" << out;
  }
  // an application's BROWSE() and EDIT(), F2 bound to BOXPRINT
  struct APPCASE {
    const char* call;
    const char* keys;
    std::vector<const char*> lines;
  } appcases[] = {
      {"BROWSE()", "<F2> N <CTRL-W> <ESC>", {"CUSTNO ", "------ ----------\r\n", "C001   ALPHA     \r\n", "C002   BRAVO     \r\n"}},
      {"EDIT()", "<F2> <CTRL-W> <ESC>", {"    CUSTNO:C001\r\n", "     CNAME:ALPHA     \r\n"}},
  };
  for (const APPCASE& c : appcases) {
    TempDir a;
    fs::create_directories(a.file("out"));
    makecatalogue(a, "CDX", "_REP_EDITOR = \"cp -t " + a.file("out") + "\"\nRETURN .F.\n",
                  std::string("USE CUST ORDER CUSTNO\nSETKEY(-1, \"BOXPRINT\")\n") + c.call + "\nRETURN .F.\n",
                  {{"CUST.tbl", CUSTTBL}, {"DBF.CUST.fld", CUSTDEF}});
    RESULT r = run(a, "CDX", {"U"}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, 0) << c.call << r.err;
    EXPECT_FALSE(fs::exists(a.file("cat/ERROR.LOG"))) << c.call << "\n" << big5toutf8(readbytes(a.file("cat/ERROR.LOG")));
    std::string out = big5toutf8(readbytes(a.file("out/TEMP01.PRN")));
    for (const char* s : c.lines) EXPECT_NE(out.find(s), std::string::npos) << c.call << ": " << s << "\n" << out;
  }
}

}  // namespace
