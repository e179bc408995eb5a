// The help project writer over a catalogue of three help pages with hot spots and Big5 text:
// the project and topic files byte for byte, the escapes of "\", "{" and "}", hot spots two on a
// line and out of range, the catalogue left as it was, a file it cannot create, and an outside
// reader (unrtf) that takes the topic file and shows the characters.
#include "generator/helpwrite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/report.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/editioninstall.h"
#include "lang/memvar.h"
#include "platform/big5conv.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/workarea.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

std::string b5(const char* utf8) { return utf8tobig5(utf8); }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

class HelpWrite : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    uigoeson();
    arealistreset();
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    std::string cat = dir.file("SYSTEM.DBF");
    ASSERT_EQ(cataloguecreate(cat.c_str()), 0);
    ASSERT_EQ(catalogueopen(cat.c_str()), 0);
    modloadinstall();
    // hot spots as the help compiler writes them: line, column, length, target
    ASSERT_EQ(modulewrite("HLP.A", "REMARK1",
                          ("First page\r\nSee Help here\r\n" + b5("中文") + " C:\\DATA {x}\r\n").c_str(),
                          "\t  2\t  5\t  4\tPRINTING\n"), 0);
    ASSERT_EQ(modulewrite("INT.MAIN", "REMARK3", "RETURN", ""), 0);
    ASSERT_EQ(modulewrite("HLP.B", "REMARK1", "Go to A or C now\r\n",
                          "\t  1\t  7\t  1\tA\n\t  1\t 12\t  1\tC\n"), 0);
    ASSERT_EQ(modulewrite("HLP.C", "REMARK1", (b5("中") + "\r\nlast\r\n").c_str(),
                          "\t  2\t 99\t  3\tFAR\n\t  9\t  1\t  1\tNOLINE\n"), 0);
  }
  void TearDown() override {
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    moduleclose();
  }
};

TEST_F(HelpWrite, ProjectAndTopicFilesByteForByte) {
  selectno(3);
  int catrec = 0;
  {
    int area = areanum();
    selectno(CATAREA);
    curgoto(2);
    curfilter("MODULE<>'INT'");
    catrec = int(currecno());
    selectno(area);
  }
  ASSERT_EQ(helpprojwrite("HELPPRJ", dir.path + "/"), 0);
  EXPECT_EQ(areanum(), 3);
  selectno(CATAREA);
  EXPECT_EQ(int(currecno()), catrec);
  EXPECT_STREQ(curfiltertext(), "MODULE<>'INT'");
  std::string base = dir.file("HELPPRJ");
  EXPECT_EQ(readbytes(base + ".hpj"), replaced(repofile("tests/generator/golden/help.hpj"), "@BASE@", base));
  EXPECT_EQ(readbytes(base + ".RTF"), repofile("tests/generator/golden/help.RTF"));
}

TEST_F(HelpWrite, TheTextSurvivesAnOutsideReader) {
  if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed (scripts/setup.sh)";
  ASSERT_EQ(helpprojwrite((dir.path + "/HELP").c_str(), ""), 0);
  // the reader shows the hidden jump targets too; the text by the font's character set
  std::string html = runoutput("unrtf --html " + shellquote(dir.file("HELP.RTF")) + " 2>/dev/null");
  for (const char* shown : {"HELP LIST", "See <u>PRINTING</u>", "&#20013;&#25991; C:\\DATA {x}", "Go to <u>A</u>",
                            "&#20013;<br>", "last"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown << "\n" << html;
}

// Unescaped braces of a Rich Text file: the depth at the end (0 when balanced), or -1 when a group
// closes that was never opened.
int rtfdepth(const std::string& rtf) {
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); i++) {
    if (rtf[i] == '\\') {
      i++;   // the escaped byte
    } else if (rtf[i] == '{') {
      depth++;
    } else if (rtf[i] == '}' && --depth < 0) {
      return -1;
    }
  }
  return depth;
}

// Topic names go into the footnotes as escaped as the text: braces keep the groups balanced and
// Big5 goes out as escapes the reader decodes by the font's character set.
TEST_F(HelpWrite, TopicNamesAreEscapedInTheFootnotes) {
  const struct {
    std::string topic, shown;
  } cases[] = {
      {"X}Y", "X}Y"},
      {"{Z\\", "{Z\\"},
      {b5("說明") + "}", "&#35498;&#26126;}"},
  };
  for (const auto& c : cases) ASSERT_EQ(modulewrite(("HLP." + c.topic).c_str(), "REMARK1", "body\r\n", ""), 0) << c.topic;
  ASSERT_EQ(helpprojwrite((dir.path + "/HELP").c_str(), ""), 0);
  std::string rtf = readbytes(dir.file("HELP.RTF"));
  EXPECT_EQ(rtfdepth(rtf), 0);
  for (unsigned char ch : rtf) EXPECT_LT(ch, 0x80) << "a raw byte of 0x80 or more";
  if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed (scripts/setup.sh)";
  std::string html = runoutput("unrtf --html " + shellquote(dir.file("HELP.RTF")) + " 2>/dev/null");
  for (const auto& c : cases) {
    // the footnotes (in the footnote text's size) hold the name, then the topic's head line
    EXPECT_NE(html.find("<font size=\"2\"> " + c.shown + "</font>"), std::string::npos) << c.topic << "\n" << html;
    EXPECT_NE(html.find(c.shown + "<br>"), std::string::npos) << c.topic << "\n" << html;
  }
  EXPECT_NE(html.find("last"), std::string::npos);   // the pages after them are read too
}

TEST_F(HelpWrite, AFileThatCannotBeMadeIsReported) {
  reportlogreset();
  EXPECT_NE(helpprojwrite("/nonexistent-kst-dir/HELP", ""), 0);
  EXPECT_GT(reportlog().count, 0);
  EXPECT_EQ(helpprojwrite("", dir.path + "/"), 0);   // no name: nothing
}

}  // namespace
