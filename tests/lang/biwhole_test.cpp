// The scoped and whole-table built-ins through programs of the language: SUM/COUNT/AVERAGE,
// DELETE/RECALL, REPLACE with scopes, COPY TO (FOR joined with a filter that holds .OR.), the
// WHILE conditions turned into scope keys, TOTAL, APPEND FROM ... SDF, PACK, MODIFY's checks and
// the structure editor seam.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/bi/bi_move.h"
#include "lang/bi/bi_whole.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

std::string field(const char* ref) {
  char* v = nullptr;
  char t = 0;
  int n = fieldvalue(ref, &v, &t);
  return n > 0 ? std::string(v, size_t(n)) : std::string();
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class BiWhole : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    arealistreset();
    rulesreset();
    resolvereset();
    resolveset.tmpdir = dir.path + "/";
    resolveset.datadir = dir.path + "/";
    uigoeson();
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    wholecmdinstall();
    rulesinstall();
    // KEY C3, N N6.1, GRP C1; tag KEY on KEY
    make("T", "KEY\tC\t3\t0\nN\tN\t6\t1\nGRP\tC\t1\t0", "KEY\tKEY\n",
         {{"A01", "1", "X"}, {"A02", "2", "Y"}, {"B01", "3", "X"}, {"B02", "4", "Y"},
          {"B03", "5", "X"}, {"C01", "6", "Z"}});
  }
  void TearDown() override {
    loadcacheclear();
    wholegen = WHOLEGEN();
    movereset();
    rulesreset();
    scopemovedset(nullptr);
    wholehooks = WHOLEHOOKS();
    dbfcondhook(nullptr);
    modseam = MODSEAM();
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    compilereset();
    intpreset();
    errorreset();
    pfuiheadless();
    sysvarreset();
    enginereset();
  }
  std::string path(const char* name) { return dir.file(name); }
  void make(const char* name, const char* stru, const char* tags,
            std::vector<std::vector<const char*>> rows) {
    std::string p = path((std::string(name) + ".DBF").c_str());
    ASSERT_EQ(dbfcreatetext(p.c_str(), stru), 0);
    ASSERT_EQ(areaselect(1), 0);
    ASSERT_EQ(curuse(p.c_str()), 0);
    if (*tags) {
      ASSERT_EQ(curindexbuild(arealist.cur, tags, BUILDPROD), 0) << reportlog().num;
      ASSERT_EQ(curorderset(1), 0);
    }
    for (auto& r : rows) {
      curappend();
      for (size_t i = 0; i < r.size(); ++i) {
        if (arealist.cur->fields[i].type == 'N') curreplacenum(arealist.cur->fields[i].name, std::stod(r[i]));
        else curreplace(arealist.cur->fields[i].name, r[i]);
      }
    }
    curgotop();
  }
  // Runs program text as a module; the globals named in vars exist (0) before and are kept.
  int run(const std::string& source) {
    lang.modstep = lang.exprstep = 0;   // a run stopped by an error leaves them stopped
    CTYPE out;
    progcompile(source.c_str(), out);
    EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
    std::string obj = ctypetext(out);
    return runmodule(obj.c_str(), "INT.TEST", "", 0, "");
  }
  void global(const char* name) {
    double zero = 0;
    memvarset(memvarcount(), name, &zero, 'N');
  }
  double num(const char* name) {
    void* v = nullptr;
    double x = -1;
    if (varvalue(varresolve(name), &v) == 'N') std::memcpy(&x, v, sizeof x);
    return x;
  }
  // The keys of the records of the table in the current area, deleted ones marked "*".
  std::string keys() {
    int keepdel = deletedget();
    deletedset(0);
    std::string s;
    uint32_t keep = currecno();
    for (int32_t n = 1; n <= curreccount(); ++n) {
      curgoto(n);
      s += (curdeleted() ? "*" : "") + rtrim(field("KEY")) + (n < curreccount() ? "," : "");
    }
    curgoto(int32_t(keep));
    deletedset(keepdel);
    return s;
  }
  // The KEY fields of a table file in natural order.
  std::string filekeys(const char* name) {
    int home = areanum();
    areaselect(30);
    std::string s;
    if (curuse(path(name).c_str()) == 0) s = keys();
    else s = "(none)";
    curclose();
    areaselect(home);
    return s;
  }
};

TEST_F(BiWhole, SumCountAverageWithForWhileAndCounts) {
  global("S");
  global("C");
  global("A");
  global("W");
  global("F");
  ASSERT_EQ(run("EXTERNAL S,C,A,W,F\n"
                "SUM N TO S\n"
                "COUNT TO C FOR GRP = 'X'\n"
                "AVERAGE N TO A FOR GRP = 'X'\n"
                "SUM N FOR GRP='Y' TO F\n"),
            0);
  curgoto(3);
  ASSERT_EQ(run("EXTERNAL W\nSUM N TO W WHILE KEY = 'B'\n"), 0);
  EXPECT_EQ(num("W"), 12);
  EXPECT_EQ(num("S"), 21);
  EXPECT_EQ(num("C"), 3);
  EXPECT_EQ(num("A"), 3);   // (1 + 3 + 5) / 3
  EXPECT_EQ(num("F"), 6);
  // SUM(5) sums five records from the current one: B01 .. C01 from the second record
  curgoto(2);
  EXPECT_EQ(evalnumber("SUM(3,'N')", '&'), 2 + 3 + 4);
  curgoto(2);
  EXPECT_EQ(evalnumber("SUM(0,'N')", '&'), 0);
  // from A02 while the key is below B: A02 alone
  EXPECT_EQ(evalnumber("SUM(-1,'N','',\"KEY<'B'\")", '&'), 2);
}

// One row run again follows the texts it is given, though it compiles them once: the sum's
// expression and condition held in variables that change between the runs.
TEST_F(BiWhole, ARowRunAgainFollowsItsChangingTexts) {
  global("R");
  ASSERT_EQ(run("EXTERNAL R\n"
                "E = 'N'\nF = \"GRP = 'X'\"\nI = 0\n"
                "DO WHILE I < 4\n"
                "  R = R * 1000 + SUM(-1, E, F)\n"
                "  E = 'N * 2'\n"
                "  IF I = 1\n    F = \"GRP = 'Y'\"\n  ENDIF\n"
                "  I = I + 1\n"
                "ENDDO\n"),
            0);
  EXPECT_EQ(num("R"), 9018012012.0);   // 9 (X), 18 (X, doubled), 12 and 12 (Y, doubled)
}

// Conditions over text, date, logical and number fields give what the evaluator gives record
// by record, in SUM and as a filter, whether the records come from the read blocks (exclusive
// use) or one at a time, with deleted records counted or left out.
TEST_F(BiWhole, ConditionsOverEveryFieldTypeAgreeWithTheEvaluator) {
  make("V", "NAME\tC\t4\t0\nDAY\tD\t8\t0\nOK\tL\t1\t0\nN\tN\t4\t0", "",
       {{"ab", "20240101", "T", "1"},
        {"abcd", "20231231", "F", "2"},
        {"b", "", "Y", "3"},
        {"", "20240229", "N", "4"},
        {"ab c", "20240101", "", "5"}});
  curgoto(2);
  curdelete();
  const char* conds[] = {"NAME = 'ab'",          "NAME == 'ab'",
                         "NAME == 'b   '",       "NAME == 'abcd'",
                         "NAME # 'b'",           "NAME # 'ab'",
                         "NAME = 'abcde'",       "NAME = ''",
                         "NAME > 'abc'",         "NAME <= 'ab'",
                         "NAME $ 'xab  y'",      "'b' $ NAME",
                         "'ab' = NAME",          "DAY > STOD('20240101')",
                         "DAY = STOD('20240229')", "DAY == '20240101'",
                         "DAY = '        '",     "OK",
                         ".NOT. OK",             "OK .AND. N > 1",
                         "OK = .T.",             "N = 2 .OR. NAME = 'b'",
                         "DTOS(DAY) = '2024'",   "NAME + 'x' = 'ab  x'"};
  const std::string file = path("V.DBF");
  for (int pass = 0; pass < 3; pass++) {
    SCOPED_TRACE(pass);
    exclset(pass > 0);
    deletedset(pass == 2);
    curuse("");
    ASSERT_EQ(curuse(file.c_str()), 0);
    for (const char* c : conds) {
      double expected = 0, total = 0;
      for (int32_t n = 1; n <= curreccount(); n++) {
        curgoto(n);
        if ((pass < 2 || !curdeleted()) && evallogical(c, '&') == 'T') {
          expected++;
          total += evalnumber("N", '&');
        }
      }
      curgotop();
      EXPECT_EQ(evalnumber((std::string("SUM(-1,'1',\"") + c + "\")").c_str(), '&'), expected) << c;
      // a lone number field: whole runs of records where the condition is one comparison
      curgotop();
      EXPECT_EQ(evalnumber((std::string("SUM(-1,'N',\"") + c + "\")").c_str(), '&'), total) << c;
      EXPECT_TRUE(cureof()) << c;
      // the same condition as the table's filter, which COPY FOR and LOCATE lend it
      ASSERT_EQ(dbfsetfilter(arealist.cur, c), 0) << c;
      double seen = 0;
      for (curgotop(); !cureof(); curskip(1)) seen++;
      dbfsetfilter(arealist.cur, "");
      EXPECT_EQ(seen, expected) << c;
    }
    // values: a number field, one computed from it, and a text's leading number
    EXPECT_EQ(evalnumber("SUM(-1,'N * 2','OK')", '&'), 2 * (1 + 3));
    EXPECT_EQ(evalnumber("SUM(-1,'NAME')", '&'), 0);
    EXPECT_EQ(evalnumber("SUM(-1,'YEAR(DAY)','N < 3')", '&'), pass == 2 ? 2024 : 2024 + 2023);
  }
  deletedset(0);
  exclset(0);
}

// A condition the syntax row quotes keeps its own quoted texts whole: a "/" or "," inside them
// is no operator or argument break, whichever quote the text uses, both quotes too.
TEST_F(BiWhole, ConditionsHoldingQuotedTextsCompileInEveryRow) {
  struct CASE {
    const char* line;
    double c;
  };
  const CASE cases[] = {
      {"COUNT TO C FOR CTOD(\"03/01/24\") > CTOD(\"02/01/24\")", 6},
      {"COUNT TO C FOR KEY $ \"A01,B01\"", 2},
      {"COUNT TO C FOR KEY $ 'A01,B01'", 2},
      {"COUNT FOR GRP $ \"X,Z\" TO C", 4},
      {"SUM N TO C FOR GRP $ \"X,Y\"", 15},
      {"SUM N FOR GRP $ \"Y,Z\" TO C", 12},
      {"AVERAGE N TO C FOR GRP $ \"X,Z\"", 3.75},
      {"COUNT TO C FOR KEY $ \"A01'\" .OR. GRP $ 'Z\"'", 2},
      {"SUM 1 TO C NEXT 3 FOR KEY $ \"A01,A02\"", 2},
  };
  global("C");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    curgotop();
    EXPECT_EQ(run(std::string("EXTERNAL C\n") + c.line + "\n"), 0);
    EXPECT_EQ(num("C"), c.c);
  }
  ASSERT_EQ(run("REPLACE ALL N WITH 9 FOR KEY $ \"A01,C01\"\n"
                "DELETE FOR GRP $ \"Y,Z\"\n"),
            0);
  EXPECT_EQ(keys(), "A01,*A02,B01,*B02,B03,*C01");
  curgoto(1);
  EXPECT_EQ(rtrim(field("N")), "   9.0");
}

// AVERAGE sums and counts in one pass: with WHILE too, where a second pass would start at the end.
TEST_F(BiWhole, AverageIsOnePassUnderEveryScope) {
  struct CASE {
    int from;
    const char* line;
    double a;
  };
  const CASE cases[] = {
      {3, "AVERAGE N TO A WHILE KEY = 'B'", 4},
      {1, "AVERAGE N TO A WHILE KEY < 'B'", 1.5},
      {2, "AVERAGE N TO A", 3.5},
      {2, "AVERAGE N TO A FOR GRP = 'Y'", 3},
      {2, "AVERAGE N TO A FOR GRP = 'Q'", 0},
  };
  global("A");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    curgoto(c.from);
    reportlogreset();
    EXPECT_EQ(run(std::string("EXTERNAL A\n") + c.line + "\n"), 0);
    EXPECT_EQ(num("A"), c.a);
    EXPECT_EQ(reportlog().count, 0);
  }
}

// COUNT, SUM and AVERAGE make their TO variable as an assignment does.
TEST_F(BiWhole, ToVariablesAreCreated) {
  global("OUT");
  ASSERT_EQ(run("EXTERNAL OUT\n"
                "COUNT TO K FOR GRP = 'X'\n"
                "SUM N TO S\n"
                "AVERAGE N TO A FOR GRP = 'Y'\n"
                "STORE 2 TO T\n"
                "OUT = K * 1000 + S * 10 + A + T / 10\n"),
            0);
  EXPECT_EQ(num("OUT"), 3000 + 210 + 3 + 0.2);
}

// COPY TO with a field list takes FOR and WHILE after it; the conditions may hold quoted texts.
TEST_F(BiWhole, CopyFieldsWithForAndWhile) {
  curgoto(1);
  ASSERT_EQ(run("COPY TO F3 FIELDS KEY, N WHILE KEY = 'A'\n"), 0);
  ASSERT_EQ(run("COPY TO F1 FIELDS KEY, GRP FOR GRP = 'X'\n"
                "COPY TO F2 FIELDS KEY FOR KEY $ \"A02,C01\"\n"
                "TOTAL ON GRP TO F4 FIELDS N FOR KEY $ \"A01,B03\"\n"),
            0)
      << reportlog().num << " " << reportlog().text;
  EXPECT_EQ(filekeys("F1.DBF"), "A01,B01,B03");
  EXPECT_EQ(filekeys("F2.DBF"), "A02,C01");
  EXPECT_EQ(filekeys("F3.DBF"), "A01,A02");
  areaselect(30);
  ASSERT_EQ(curuse(path("F1.DBF").c_str()), 0);
  EXPECT_EQ(arealist.cur->fieldcount, 2);
  ASSERT_EQ(curuse(path("F4.DBF").c_str()), 0);
  EXPECT_EQ(curreccount(), 1);
  curgotop();
  EXPECT_EQ(rtrim(field("N")), "   6.0");
  curclose();
  areaselect(1);
}

// REINDEX is a statement: it rebuilds the indexes of a table held exclusively.
TEST_F(BiWhole, ReindexStatement) {
  ASSERT_EQ(run("REINDEX\n"), 0);
  EXPECT_EQ(reportlog().count, 0);
  ASSERT_EQ(run("SEEK 'B02'\n"), 0);
  EXPECT_EQ(rtrim(field("KEY")), "B02");
  arealist.exclusive = 0;
  ASSERT_EQ(curuse(path("T.DBF").c_str()), 0);
  reportlogreset();
  run("REINDEX\n");
  EXPECT_EQ(reportlog().num, 128);
  curclose();
  reportlogreset();
  run("REINDEX\n");
  EXPECT_EQ(reportlog().num, 135);
}

// A WHILE over a key that is no text names the words the program wrote.
TEST_F(BiWhole, WhileOverANumberNamesTheWords) {
  make("NUMS", "K\tN\t4\t0", "K\tK\n", {{"1"}, {"2"}, {"2"}, {"3"}});
  global("C");
  struct CASE {
    const char* line;
    const char* named;
  };
  const CASE cases[] = {
      {"COUNT TO C WHILE K = 2", "K"},
      {"COUNT TO C WHILE K + 1 = 2", "K + 1"},
      {"SUM K TO C WHILE 'A' < K * 2", "K * 2"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    curgoto(2);
    reportlogreset();
    run(std::string("EXTERNAL C\n") + c.line + "\n");
    EXPECT_EQ(reportlog().num, 88);
    EXPECT_EQ(reportlog().text, c.named);
  }
}

TEST_F(BiWhole, WhileConditionsBecomeScopeKeys) {
  struct CASE {
    const char* text;
    const char* top;
    const char* bottom;
    int stop;
  };
  // current record: B01
  const CASE cases[] = {
      {"KEY = 'B'", "B", "B", 0},      {"KEY == 'B01'", "B01", "B01", 0},
      {"KEY < 'B03'", "B01", "B02", 0}, {"KEY <= 'B02'", "B01", "B02", 0},
      {"KEY > 'B01'", "B01", "B02", 0}, {"KEY >= 'B'", "B01", "B", 0},
      {"KEY", "", "", 1},               {"KEY # 'B'", "", "", 1},
      {"'' = 'B'", "", "", 1},          {"KEY = ''", "", "", 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    curgoto(3);
    CMDSCOPE s;
    cmdscopeinit(s);
    reportlogreset();
    EXPECT_EQ(scopeloop(s, c.text), c.stop);
    if (c.stop) {
      EXPECT_EQ(reportlog().num, 121);
      continue;
    }
    EXPECT_STREQ(scopekeytext(arealist.cur->scopetop), c.top);
    EXPECT_STREQ(scopekeytext(arealist.cur->scopebot), c.bottom);
  }
  // the command gives the table's own scope back
  EXPECT_STREQ(scopekeytext(arealist.cur->scopetop), "");
  // no controlling order: 155
  curorderset(0);
  CMDSCOPE s;
  cmdscopeinit(s);
  reportlogreset();
  EXPECT_EQ(scopeloop(s, "KEY = 'B'"), 1);
  EXPECT_EQ(reportlog().num, 155);
  // at the end of the file: empty keys, the loop goes on and visits nothing
  curorderset(1);
  curgobottom();
  curskip(1);
  EXPECT_EQ(evalnumber("SUM(-1,'N','',\"KEY = 'B'\")", '&'), 0);
}

TEST_F(BiWhole, DeleteRecallAndReplaceUnderScopes) {
  global("C");
  ASSERT_EQ(run("DELETE FOR GRP = 'X'\n"), 0);
  EXPECT_EQ(keys(), "*A01,A02,*B01,B02,*B03,C01");
  // RECALL visits deleted records also with DELETED on, and DELETED is on again afterwards
  deletedset(1);
  curgoto(3);
  ASSERT_EQ(run("RECALL WHILE KEY = 'B'\n"), 0);
  EXPECT_EQ(keys(), "*A01,A02,B01,B02,B03,C01");
  EXPECT_EQ(deletedget(), 1);
  ASSERT_EQ(run("EXTERNAL C\nCOUNT TO C\n"), 0);
  EXPECT_EQ(num("C"), 5);   // the deleted record is passed over
  deletedset(0);
  ASSERT_EQ(run("RECALL ALL\n"), 0);
  curgoto(2);
  ASSERT_EQ(run("DELETE NEXT 2\n"), 0);
  curgoto(4);
  ASSERT_EQ(run("DELETE\n"), 0);
  EXPECT_EQ(keys(), "A01,*A02,*B01,*B02,B03,C01");
  ASSERT_EQ(run("RECALL ALL\n"), 0);

  ASSERT_EQ(run("REPLACE ALL N WITH N * 10 FOR GRP = 'Y'\n"), 0);
  curgoto(4);
  ASSERT_EQ(run("REPLACE NEXT 2 GRP WITH 'Q'\n"), 0);
  curgotop();
  ASSERT_EQ(run("REPLACE REST GRP WITH LOWER(GRP) FOR N > 30\n"), 0);
  std::string s;
  for (curgotop(); !cureof(); curskip(1)) s += field("N") + field("GRP") + " ";
  EXPECT_EQ(s, "   1.0X   20.0Y    3.0X   40.0q    5.0Q    6.0Z ");
  // a field that does not exist: 82 and nothing replaced
  reportlogreset();
  EXPECT_EQ(run("REPLACE ALL NOPE WITH 1\n"), 1);   // the error stops the module
  EXPECT_EQ(reportlog().num, 82);
}

TEST_F(BiWhole, CopyJoinsForWithAFilterHoldingOr) {
  // the table's filter holds .OR.: FOR must hold as well for every record copied
  ASSERT_EQ(dbfsetfilter(arealist.cur, "GRP = 'X' .OR. GRP = 'Z'"), 0);
  ASSERT_EQ(run("COPY TO OUT FOR N < 6\n"), 0);
  EXPECT_EQ(filekeys("OUT.DBF"), "A01,B01,B03");   // C01 passes the filter, not FOR
  EXPECT_STREQ(dbffiltertext(arealist.cur), "GRP = 'X' .OR. GRP = 'Z'");
  // a FOR that does not compile copies nothing and leaves the filter
  reportlogreset();
  EXPECT_EQ(run("COPY TO BAD FOR N >\n"), 1);
  EXPECT_EQ(filekeys("BAD.DBF"), "(none)");
  EXPECT_STREQ(dbffiltertext(arealist.cur), "GRP = 'X' .OR. GRP = 'Z'");
  dbfsetfilter(arealist.cur, "");

  curgoto(3);
  // FOR and WHILE together: the call itself (a statement takes one of them)
  ASSERT_EQ(run("COPY(0,-1,'W',\"GRP = 'X'\",\"KEY = 'B'\")\n"
                "COPY TO F FIELDS KEY\n"
                "COPY STRUCTURE TO E\n"
                "COPY TO TXT SDF FOR KEY = 'C'\n"),
            0);
  EXPECT_EQ(filekeys("W.DBF"), "B01,B03");
  curgoto(5);
  ASSERT_EQ(run("COPY TO NX NEXT 2\n"), 0);
  EXPECT_EQ(filekeys("NX.DBF"), "B03,C01");
  EXPECT_EQ(filekeys("F.DBF"), "A01,A02,B01,B02,B03,C01");
  areaselect(30);
  ASSERT_EQ(curuse(path("F.DBF").c_str()), 0);
  EXPECT_EQ(arealist.cur->fieldcount, 1);
  ASSERT_EQ(curuse(path("E.DBF").c_str()), 0);
  EXPECT_EQ(arealist.cur->fieldcount, 3);
  EXPECT_EQ(curreccount(), 0);
  curclose();
  areaselect(1);
  std::ifstream f(path("TXT.TXT"), std::ios::binary);
  std::stringstream sdf;
  sdf << f.rdbuf();
  EXPECT_EQ(sdf.str(), "C01   6.0Z\r\n\x1A");
  // the selection of fields is given back
  EXPECT_EQ(arealist.cur->fields[1].selected, arealist.cur->fields[0].selected);
}

TEST_F(BiWhole, TotalAppendSdfAndPack) {
  ASSERT_EQ(run("TOTAL ON SUBSTR(KEY,1,1) TO TOT FOR N > 1\n"), 0);
  areaselect(30);
  ASSERT_EQ(curuse(path("TOT.DBF").c_str()), 0);
  std::string s;
  for (curgotop(); !cureof(); curskip(1)) s += rtrim(field("KEY")) + ":" + rtrim(field("N")) + " ";
  EXPECT_EQ(s, "A02:   2.0 B01:  12.0 C01:   6.0 ");
  curclose();
  areaselect(1);

  {
    std::ofstream t(path("IN.SDF"), std::ios::binary);
    t << "D01  7.0X\r\nD02  8.0Y\r\n\x1A";
  }
  ASSERT_EQ(run("APPEND FROM IN.SDF SDF\n"), 0);
  EXPECT_EQ(curreccount(), 8);
  ASSERT_EQ(run("DELETE FOR N >= 7\nPACK\n"), 0);
  EXPECT_EQ(curreccount(), 6);
  EXPECT_EQ(keys(), "A01,A02,B01,B02,B03,C01");
  // the WHILE built-in sets and reads the scope
  ASSERT_EQ(run("WHILE('B')\n"), 0);
  EXPECT_STREQ(evaltext("WHILE()", '&'), "B");
  global("C");
  ASSERT_EQ(run("EXTERNAL C\nCOUNT TO C\n"), 0);
  EXPECT_EQ(num("C"), 3);
}

TEST_F(BiWhole, ModifyNeedsTheTableHeldExclusively) {
  CTYPE edited;
  static std::string rows;
  static int edits;
  edits = 0;
  wholegen.structedit = [](CTYPE& text) {
    ++edits;
    rows = ctypetext(text);
    ctypeset(text, "KEY\tC\t3\t0\nN\tN\t8\t2\nGRP\tC\t1\t0\nNOTE\tC\t5\t0");
    return true;
  };
  // shared open with the setting switched on afterwards: refused
  std::string t = path("T.DBF");
  curclose();
  exclset(0);
  ASSERT_EQ(curuse(t.c_str()), 0);
  exclset(1);
  reportlogreset();
  EXPECT_EQ(run("MODIFY()\n"), 1);
  EXPECT_EQ(reportlog().num, 128);
  EXPECT_EQ(edits, 0);
  // exclusive: the editor sees the structure, the table is rebuilt with the records
  curclose();
  ASSERT_EQ(curuse(t.c_str()), 0);
  ASSERT_EQ(run("MODIFY()\n"), 0);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(rows, "KEY\tC\t3\t0\nN\tN\t6\t1\nGRP\tC\t1\t0");
  ASSERT_EQ(arealist.cur->fieldcount, 4);
  EXPECT_EQ(curreccount(), 6);
  // CREATE of a new table through the editor; a system area refuses it
  ASSERT_EQ(run("CREATE('NEW')\n"), 0);
  areaselect(30);
  ASSERT_EQ(curuse(path("NEW.DBF").c_str()), 0);
  EXPECT_EQ(arealist.cur->fieldcount, 4);
  curclose();
  areamaxset(1);
  areaselect(52);
  reportlogreset();
  EXPECT_EQ(run("CREATE('NEW2')\n"), 1);
  EXPECT_EQ(reportlog().num, 93);
  EXPECT_FALSE(fileprobe(path("NEW2.DBF").c_str()));
  // PACKS "0" only empties the remembered counts
  static int commands;
  commands = 0;
  wholegen.gencmd = [](const char*, const char*) { ++commands; };
  areaselect(1);
  movestate.countcache = "OTHER,    12.     0.";
  ASSERT_EQ(run("PACKS('0')\n"), 0);
  EXPECT_EQ(movestate.countcache, "");
  EXPECT_EQ(commands, 0);
  ASSERT_EQ(run("PACKS('ORDERS')\n"), 0);
  EXPECT_EQ(commands, 1);
}

// Without the generator its commands answer "not available" (message 79 with the keyword)
// and change nothing; PACKS "0" only empties the remembered counts and needs none.
TEST_F(BiWhole, GeneratorCommandsWithoutTheGeneratorSaySo) {
  std::string t = path("T.DBF");
  curclose();
  exclset(1);
  ASSERT_EQ(curuse(t.c_str()), 0);
  const struct {
    const char* source;
    const char* name;
  } cases[] = {{"PACKS()\n", "PACKS"},   {"PACKS('T')\n", "PACKS"},   {"PACKS('ALLDBF')\n", "PACKS"},
               {"MODIFY()\n", "MODIFY"}, {"CREATE('NEW')\n", "CREATE"}, {"GEN('PACK', 'T')\n", "GEN"}};
  for (const auto& c : cases) {
    reportlogreset();
    EXPECT_EQ(run(c.source), 1) << c.source;
    EXPECT_EQ(reportlog().num, 79) << c.source;
    EXPECT_EQ(reportlog().text, c.name) << c.source;
  }
  EXPECT_FALSE(fileprobe(path("NEW.DBF").c_str()));
  EXPECT_EQ(arealist.cur->fieldcount, 3);
  EXPECT_EQ(curreccount(), 6);
  reportlogreset();
  EXPECT_EQ(run("PACKS('0')\n"), 0);
  EXPECT_EQ(reportlog().count, 0);
  exclset(0);
}

}  // namespace
