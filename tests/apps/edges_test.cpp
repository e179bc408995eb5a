// Edges a user reaches in KESTRA, run headless on catalogues made by kstmkcat and checked from
// outside: a counter at its highest value, binary fields from and to files that cannot be used,
// a browse asked for a table outside the folder, a desk file of windows without rectangles, a
// change log refused for want of a unique tag, the login's password on an application's own
// login screen, a date cut by a browse's edge, and a query by form on a browse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "langcore/textrules.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// The keys that answer an ERROR box (go on) and then the exit question.
const char BOXTHENEXIT[] = "Y Y";

std::string errorlog(const TempDir& t) {
  return fs::exists(t.file("cat/ERROR.LOG")) ? readbytes(t.file("cat/ERROR.LOG")) : "";
}

// A counter at its highest value hands out no number: message 80 names the file, which keeps
// its bytes (starting again at 001 would give numbers already used).
TEST(Edges, AutoidAtItsHighestValueGivesNoNumberAndKeepsTheFile) {
  TempDir t;
  makecatalogue(t, "CDX", "",
                "X = AUTOID(\"NEXT.CFG\", 3, \"F\")\nMEMOWRITE(\"FIRST.TXT\", \"[\" + X + \"]\")\n"
                "Y = AUTOID(\"FULL.CFG\", 3, \"F\")\nMEMOWRITE(\"SECOND.TXT\", \"[\" + Y + \"]\")\n"
                "RETURN .F.\n");
  writebytes(t.file("cat/NEXT.CFG"), "099");
  writebytes(t.file("cat/FULL.CFG"), "999");
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", BOXTHENEXIT}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readbytes(t.file("cat/NEXT.CFG")), "100");
  EXPECT_EQ(readbytes(t.file("cat/FIRST.TXT")), "[100]\x1A");
  EXPECT_EQ(readbytes(t.file("cat/FULL.CFG")), "999");
  EXPECT_NE(errorlog(t).find("FULL.CFG #80"), std::string::npos) << errorlog(t);
  EXPECT_FALSE(fs::exists(t.file("cat/SECOND.TXT"))) << "the program stops at the message";
}

// BINREAD of a file that is not there and BINWRITE into a folder that is not there are told
// (message 71 with the file's name); neither leaves anything behind.
TEST(Edges, BinaryFieldsFromAndToFilesThatCannotBeUsedAreTold) {
  const char PICS[] = "FIELD\tNAME\tC\t8\t0\nFIELD\tIMG\tB\t10\t0\nROW\tONE\n";
  struct CASE {
    const char* what;
    const char* call;
    const char* named;
  } cases[] = {
      {"BINREAD of a missing file", "BINREAD(\"IMG\", \"NOSUCH.BIN\")", "NOSUCH.BIN #71"},
      {"BINWRITE into a missing folder", "BINWRITE(\"IMG\", \"NODIR\\OUT.BIN\")", "NODIR\\OUT.BIN #71"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    makecatalogue(t, "CDX", "",
                  "USE PICS\nGOTO 1\nBINREAD(\"IMG\", \"IN.BIN\")\n" + std::string(c.call) +
                      "\nMEMOWRITE(\"AFTER.TXT\", \"x\")\nRETURN .F.\n",
                  {{"PICS.tbl", PICS}});
    writebytes(t.file("cat/IN.BIN"), "picture bytes");
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", BOXTHENEXIT}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(errorlog(t).find(c.named), std::string::npos) << errorlog(t);
    EXPECT_FALSE(fs::exists(t.file("cat/AFTER.TXT")));
    EXPECT_FALSE(fs::exists(t.file("cat/NODIR")));
  }
}

// GEN("BROWSE", name) takes a table name: a path to a table outside the folder is refused
// (message 332) and that table is not opened.
TEST(Edges, ABrowseOfATableOutsideTheFolderIsRefused) {
  TempDir t;
  makecatalogue(t, "CDX", "", "GEN(\"BROWSE\", \"../OUTSIDE\")\nRETURN .F.\n",
                {{"OUTSIDE.tbl", "FIELD\tSECRET\tC\t10\t0\nROW\tHIDDEN\n"}});
  fs::rename(t.file("cat/OUTSIDE.DBF"), t.file("OUTSIDE.DBF"));
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", BOXTHENEXIT}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(errorlog(t).find("../OUTSIDE #332"), std::string::npos) << errorlog(t);
  EXPECT_EQ(r.screen.find("HIDDEN"), std::string::npos) << r.screen;
}

// A desk file written by hand, without SETBOXPOS lines: each window is known by the name its
// area and mode give it (TAB.BROWSE and the area's number), so the relation between them
// opens with the windows, with no message; saved again, the desk holds both windows and the
// relation.
TEST(Edges, ADeskFileWithoutWindowRectanglesOpensWithItsRelation) {
  TempDir t;
  makecatalogue(t, "CDX", "", "GEN(\"ENVOPEN\", \"DESK\")\nGEN(\"ENVSAVE\", \"SAVED\")\nRETURN .F.\n",
                {{"CUST.tbl", "FIELD\tCUSTNO\tC\t4\t0\nFIELD\tCNAME\tC\t10\t0\nTAG\tCUSTNO\tCUSTNO\n"
                              "ROW\tC001\tALPHA\nROW\tC002\tBRAVO\n"},
                 {"DBF.CUST.fld", "NAME\t\"Customers\"\nREMARK2\tCUSTNO\tCUSTNO\t\tBy number\n"},
                 {"ORDERS.tbl", "FIELD\tORDNO\tN\t4\t0\nFIELD\tCUSTNO\tC\t4\t0\nROW\t1\tC002\nROW\t2\tC001\n"}});
  const std::string relation = "GENRELA(\"TAB.BROWSE 2\",\"TAB.BROWSE 1\",\"CUSTNO\",\"MANY2ONE\")\r\n";
  writebytes(t.file("cat/DESK.ENV"), "SELE  1\r\nGENOPEN(\"CUST\",\"CUSTNO\",1)\r\nSELE  2\r\n"
                                     "GENOPEN(\"ORDERS\",\"\",1)\r\nSELE  2\r\n" + relation + "\x1A");
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<ESC> Y"}});   // leaves the desk, then the program
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(errorlog(t), "");
  std::string saved = readbytes(t.file("cat/SAVED.ENV"));
  EXPECT_NE(saved.find("SETBOXPOS(\"TAB.BROWSE 1\","), std::string::npos) << saved;
  EXPECT_NE(saved.find("GENOPEN(\"CUST\",\"CUSTNO\",1)\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("GENOPEN(\"ORDERS\",\"\",1)\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find(relation), std::string::npos) << saved;
}

// A change log asked for a table without a unique tag is refused (message 160) before its file
// is made: whether the box is answered go on (Y) or end the program there (N), no log file is
// left.
TEST(Edges, AChangeLogRefusedForWantOfAUniqueTagLeavesNoFile) {
  for (const char* keys : {"Y Y", "N"}) {
    SCOPED_TRACE(keys);
    TempDir t;
    makecatalogue(t, "CDX", "", "USE CUST\nSETLOG(1)\nRETURN .F.\n",
                  {{"CUST.tbl", "FIELD\tCODE\tC\t4\t0\nTAG\tCODE\tCODE\nROW\tA1\nROW\tA1\n"}});
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", keys}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(errorlog(t).find("#160"), std::string::npos) << errorlog(t);
    for (const char* f : {"cat/CUST.LBF", "cat/CUST.LBT", "cat/CUST.LBX", "cat/CUST.LDX"})
      EXPECT_FALSE(fs::exists(t.file(f))) << f;
  }
}

// A stock move's code has a post rule into its item's stock: a code no item has asks to add
// the item; N refuses the code (the item edited again), and the new move then dropped with Esc
// posts nothing back and adds no item.
TEST(Edges, ARefusedParentLeavesNoPhantomItem) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir t;
  const char* form =
      "SET\tNAME\t\"Moves\"\nSET\tSIGN2\tMOVES\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t10\nSET\tNO4\t50\n"
      "SET\tNO5\t1\nSET\tREMARK1\t Qty:\nSET\tREMARK1\t Item:\nSET\tREMARK2\t1\tAdd\tAdd\tA\tADD()\n"
      "ITEM\t0\t1\t10\t5\tQTY\t\"\"\nITEM\t0\t2\t10\t4\tICODE\t\"\"\n";
  makecatalogue(t, "CDX", "_SYS_RELATION = .T.\nUSE ITEMS ORDER ICODE\nSELECT 2\nUSE MOVES\nDBFRELA()\nRETURN .T.\n",
                "MSR(\"MOVES\")\nRETURN .F.\n",
                {{"ITEMS.tbl", "FIELD\tICODE\tC\t4\t0\nFIELD\tSTOCK\tN\t6\t0\nTAG\tICODE\tICODE\nROW\tA001\t10\n"},
                 {"MOVES.tbl", "FIELD\tQTY\tN\t5\t0\nFIELD\tICODE\tC\t4\t0\n"},
                 {"DBF.MOVES.fld", "NAME\tmoves\nREMARK1\tQTY\tN\t5\t0\nREMARK1\tICODE\tC\t4\t0\n"
                                   "REMARK3\t3\tITEMS\tICODE\tSTOCK\tQTY\n"},
                 {"SCR.MOVES.tab", form}});
  auto live = [&](const char* table) {
    return runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                     "t = dbf.Table(sys.argv[1]); t.open()\n"
                     "print(' '.join('|'.join(str(v).strip() for v in r) for r in t if not dbf.is_deleted(r)))\" " +
                     shellquote(t.file(std::string("cat/") + table + ".DBF")) + " 2>&1");
  };
  // 5, X999, N to the question; Esc leaves the new move; a Y typed after answers no question
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "A 5<ENTER> X999 N <ESC> Y"}});
  EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
  EXPECT_EQ(live("ITEMS"), "A001|10\n") << r.screen;
  EXPECT_EQ(live("MOVES"), "\n") << r.screen;
  // a known code is posted
  r = run(t, "CDX", {"U"}, {{"KST_KEYS", "A 5<ENTER> A001"}});
  EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
  EXPECT_EQ(live("ITEMS"), "A001|15\n") << r.screen;
}

// The application's login screen gives the password a plain item: what is typed there shows
// as "*", as on a password item.
TEST(Edges, TheLoginPasswordIsMaskedOnAnyLoginScreen) {
  TempDir t;
  std::string init = "\t\"\"\t\t\t\t\t\t\t\tSPACE(10)\n";
  makecatalogue(t, "CDX", "",
                "USE USER ORDER USER1\nAPPEND BLANK\nREPLACE USER_CODE WITH \"U001\"\n"
                "REPLACE USER_NAME WITH DLOCK(\"ALICE     \")\nREPLACE USER_PASS WITH DLOCK(\"apple     \")\n"
                "CLOSE\nGETUSER(\"T\")\n? \"LOGGED IN\"\nRETURN .F.\n",
                {{"USER.tbl", "FIELD\tUSER_CODE\tC\t4\t0\nFIELD\tUSER_NAME\tC\t10\t0\nFIELD\tUSER_PASS\tC\t10\t0\n"
                              "FIELD\tUSER_ACS\tC\t40\t0\nTAG\tUSER1\tUSER_CODE\nTAG\tUSER2\tUSER_NAME\n"},
                 {"GROUP.tbl", "FIELD\tGROUP\tC\t4\t0\nFIELD\tUSER_CODE\tC\t4\t0\nFIELD\tPRIORITY\tC\t1\t0\n"
                               "TAG\tGROUP\tGROUP\n"},
                 {"SCR.GETUSER.fld", "NAME\t\"Login\"\nNO1\t5\nNO2\t10\nNO3\t9\nNO4\t40\nNO5\t1\n"
                                     "REMARK1\tName:\nREMARK1\tPassword:\n"
                                     "REMARK3\t3\t1\t10\t10\t_USER_NAME" + init +
                                     "REMARK3\t3\t2\t10\t10\t_USER_PASS" + init}});
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "ALICE<ENTER>apple"}});
  EXPECT_EQ(r.code, 3) << r.err;   // waiting in the password item
  EXPECT_NE(r.screen.find("ALICE"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("*****"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("apple"), std::string::npos) << r.screen;
}

// A date cut by the browse's right edge shows the overflow mark as a cut number does (its first
// characters would read as another date); a whole date shows as it is.
TEST(Edges, ADateCutByABrowsesEdgeShowsTheOverflowMark) {
  const char main[] = "USE ORDERS\nX = TABSELE(\"ORDERS\", \"\", \"\", \"1111\")\nRETURN .F.\n";
  for (const auto& [right, rows] : std::vector<std::pair<const char*, std::vector<const char*>>>{
           {"27", {"P1       12.50 ******\n", "P2     1234.50 ******\n"}},
           {"40", {"P1       12.50 02/29/24", "P2     1234.50 12/31/24"}}}) {
    TempDir t;
    makecatalogue(t, "CDX", "RETURN .T.\n", main,
                  {{"INT.UGENMAIN.prg", main},
                   {"ORDERS.tbl", "FIELD\tNAME\tC\t6\t0\nFIELD\tQTY\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\nTAG\tNAME\tNAME\n"
                                  "ROW\tP1\t12.5\t20240229\nROW\tP2\t1234.5\t20241231\n"},
                   {"TAB.ORDERS.tab", std::string("SET\tNAME\t\"Orders\"\nSET\tSIGN2\tORDERS\nSET\tNO1\t3\nSET\tNO2\t4\n"
                                                  "SET\tNO3\t12\nSET\tNO4\t") + right +
                                          "\nITEM\t0\t0\t\"Name\"\t6\tNAME\t\"\"\nITEM\t0\t0\t\"Qty\"\t7\tQTY\t\"\"\n"
                                          "ITEM\t0\t0\t\"Day\"\t8\tDAY\t\"\"\n"}});
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", ""}});
    EXPECT_EQ(r.code, 3) << r.err;
    for (const char* row : rows) EXPECT_NE(r.screen.find(row), std::string::npos) << right << ": " << row << "\n" << r.screen;
  }
}

// Query by form on a browse (its menu's INQUIRY(0) and INQUIRY()): the cells typed in a blank
// first row filter the browse (a number equal, a text the names it begins; Ctrl+W ends the
// row) or find the record of the order's key (the page starts there); no match and an unknown
// key are told and the row is asked again; Esc leaves the browse as it was.
TEST(Edges, AQueryByFormOnABrowseFiltersOrFindsByItsCells) {
  TempDir t;
  makecatalogue(
      t, "CDX", "USE CUST ORDER CODE\nRETURN .F.\n", "TABSELE(\"CLIST\",\"\",\"\",\"0100\")\nRETURN .F.\n",
      {{"CUST.tbl",
        "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nFIELD\tAMT\tN\t7\t2\nTAG\tCODE\tCODE\n"
        "ROW\tA001\tWang\t1.25\nROW\tB002\tChen\t22.50\nROW\tC003\tLin\t3.00\nROW\tD004\tChang\t22.50\n"},
       {"TAB.CLIST.tab",
        "SET\tNAME\t\"Customers\"\nSET\tSIGN2\tCUST\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t50\n"
        "SET\tNO5\t1\nSET\tREMARK2\t1\tQuery Q\tQuery\tQ\tINQUIRY(0)\nSET\tREMARK2\t1\tFind F\tFind\tF\tINQUIRY()\n"
        "ITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\nITEM\t0\t0\t\"Name\"\t10\tNAME\t\"\"\n"
        "ITEM\t0\t0\t\"Amount\"\t7\tAMT\t\"\"\n"}});
  const std::vector<std::string> all = {"A001 Wang          1.25", "B002 Chen         22.50",
                                        "C003 Lin           3.00", "D004 Chang        22.50"};
  struct CASE {
    const char* keys;
    std::vector<std::string> rows;   // the browse's rows afterwards
    const char* told;                // a message shown, or nullptr
  } cases[] = {
      {"Q <ENTER> <ENTER> 22.5 <ENTER>", {all[1], all[3]}, nullptr},
      {"Q <ENTER> Ch <CTRL-W>", {all[1], all[3]}, nullptr},
      {"F C003 <ENTER>", {all[2], all[3]}, nullptr},
      {"Q <ENTER> Ch <ESC>", all, nullptr},
      {"Q <ENTER> Zed <ENTER> <ENTER>", {}, "No record matches the query"},
      {"F C9 <ENTER>", {}, "Not found:  C9"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.keys);
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(errorlog(t), "");
    if (c.told) {
      EXPECT_NE(r.screen.find(c.told), std::string::npos) << r.screen;
      continue;
    }
    std::vector<std::string> rows;
    size_t at = r.screen.find("Code Name       Amount\n");
    ASSERT_NE(at, std::string::npos) << r.screen;
    for (std::string line : textsplitat(r.screen.substr(at), '\n')) {
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.rfind("==", 0) == 0) break;
      if (!line.empty() && line.rfind("Code", 0) != 0) rows.push_back(line);
    }
    EXPECT_EQ(rows, c.rows) << r.screen;
  }
}

}  // namespace
