// The viewer's command line, its settings file and its string table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewer/viewer.h"

namespace {

const std::string badopt(const std::string& a) { return "\xB0\xD1\xBC\xC6 " + a + " \xBF\xF9\xBB~!!"; }

TEST(ViewerCmdLine, OptionsFileAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string file;
  } cases[] = {
      {{}, VCMD_NONE, ""},
      {{"-TOL"}, VCMD_NONE, ""},                      // no file: not the program itself
      {{"r.prn"}, VCMD_OK, "r.prn"},
      {{"r.prn", "-TOL"}, VCMD_OK, "r.prn"},
      {{"-A", "r.prn", "-tolx"}, VCMD_OK, "r.prn"},    // "-TOL" in any case, more after it
      {{"-A3", "r.prn"}, VCMD_BADOPT, ""},
      {{"-Q", "r.prn", "-TOL"}, VCMD_BADOPT, ""},
      {{"A", "r.prn"}, VCMD_BADOPT, ""},               // neither "-" nor "/"
      {{"-P", "r.prn"}, VCMD_BADOPT, ""},
      {{"-X", "r.prn"}, VCMD_BADOPT, ""},
      {{"-Z1.2.3", "r.prn"}, VCMD_BADOPT, ""},
      {{"-MM", "r.prn"}, VCMD_BADOPT, ""},
      {{"-SXX", "r.prn"}, VCMD_OK, "r.prn"},
      {{"-W12", "r.prn"}, VCMD_OK, "r.prn"},
  };
  for (const auto& c : cases) {
    VOPTIONS o;
    std::string msg;
    int rc = vcmdline(c.args, o, msg);
    ASSERT_EQ(rc, c.rc) << (c.args.empty() ? "(none)" : c.args[0]);
    if (rc == VCMD_OK) {
      EXPECT_EQ(o.file, c.file);
    } else if (rc == VCMD_BADOPT) {
      EXPECT_EQ(msg, badopt(c.args[0]));
    }
  }
}

// A bad option is named in the language an S option before it chose.
TEST(ViewerCmdLine, BadOptionInTheLanguageChosenBeforeIt) {
  VOPTIONS o;
  std::string msg;
  ASSERT_EQ(vcmdline({"-SEN", "-Q", "r.prn"}, o, msg), VCMD_BADOPT);
  EXPECT_EQ(msg, "Bad parameter -Q !!");
  EXPECT_EQ(o.langoffset, 5000);
  ASSERT_EQ(vcmdline({"-Q", "-SEN", "r.prn"}, o, msg), VCMD_BADOPT);
  EXPECT_EQ(msg, badopt("-Q"));
}

TEST(ViewerCmdLine, ValuesLaterOverrideEarlier) {
  VOPTIONS o;
  std::string msg;
  ASSERT_EQ(vcmdline({"/c5", "-C0", "-H1.5", "-V0.5", "-L10", "-P3", "-SEN", "-X120.4", "-Z300",
                      "-M", "-A", "r.prn", "-TOL"}, o, msg), VCMD_OK);
  EXPECT_EQ(o.copies, 1);   // 0 kept within 1 to 1000
  EXPECT_DOUBLE_EQ(o.basewr, 1.5);
  EXPECT_DOUBLE_EQ(o.basehr, 0.5);
  EXPECT_EQ(o.linesperpage, 10);
  EXPECT_EQ(o.printerno, 2);
  EXPECT_EQ(o.langoffset, 5000);
  EXPECT_EQ(o.cellw, 120);
  EXPECT_EQ(o.cellh, 300);
  EXPECT_TRUE(o.startmin && o.printatonce);

  for (const char* p : {"-P0", "-P999"}) {
    ASSERT_EQ(vcmdline({"-P5", p, "r"}, o, msg), VCMD_OK);
    EXPECT_EQ(o.printerno, -1) << p;
  }
  ASSERT_EQ(vcmdline({"-C5000", "-SXX", "r"}, o, msg), VCMD_OK);
  EXPECT_EQ(o.copies, 1000);
  EXPECT_EQ(o.langoffset, 0);
  EXPECT_EQ(o.cellw, 150);   // not given: the start values
  EXPECT_EQ(o.cellh, 218);
}

TEST(ViewerNumbers, IsNumberAndParse) {
  struct Case {
    const char* s;
    double v;   // -1: not a number
  } cases[] = {{"12", 12}, {" 1.5 ", 1.5}, {".5", 0.5}, {"5.", 5}, {"", -1}, {".", -1},
               {"1.2.3", -1}, {"-1", -1}, {"1e3", -1}, {"1 2", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(visnumber(c.s), c.v >= 0) << c.s;
    EXPECT_DOUBLE_EQ(vparsenumber(c.s), c.v) << c.s;
  }
}

TEST(ViewerIni, FontMapAndDefaultFont) {
  VFONTS f = vinifonts(
      "[System]\r\nDefaultFont=Arial\r\n[FontMap]\r\nb=Courier\r\nAB=Arial\r\n1=Arial\r\nC=\r\n"
      "[Other]\r\nD=Times\r\n");
  EXPECT_EQ(f.deffont, "Arial");
  EXPECT_EQ(f.map[1], "Courier");
  EXPECT_EQ(f.map[2], VDEFFONT);   // an empty face
  EXPECT_EQ(f.map[0], VDEFFONT);   // letters without a line use 細明體, whatever DefaultFont says
  EXPECT_EQ(f.map[3], VDEFFONT);   // another section
  EXPECT_EQ(vinifonts("").deffont, VDEFFONT);
  // UTF-8 and Big5 files give the same Big5 face.
  EXPECT_EQ(vinifonts("[FontMap]\nA=\xe6\xa8\x99\xe6\xa5\xb7\xe9\xab\x94\n").map[0], "\xBC\xD0\xB7\xA2\xC5\xE9");
  EXPECT_EQ(vinifonts("[FontMap]\nA=\xBC\xD0\xB7\xA2\xC5\xE9\n").map[0], "\xBC\xD0\xB7\xA2\xC5\xE9");
}

TEST(ViewerStrings, LanguagesAndFormats) {
  EXPECT_EQ(vformat(32014, 5000, 3, 12), "Page: 3/12");
  EXPECT_EQ(vformat(32014, 0, 3, 12), "\xB2\xC4 3/12 \xAD\xB6");
  EXPECT_EQ(vformat(32009, 5000, 7), "Total Pages: 7");
  EXPECT_EQ(vformats(32013, 5000, "PDF"), "Output: PDF");
  EXPECT_STREQ(vstring(32017, 5000), "Ratio must between 5%~200% !!");
  EXPECT_STREQ(vstring(32004, 0), "");
}

// Every system text of the program has its words in both languages: Big5 Chinese under language
// 1, plain English under language 2 (the page range box's closing word has none in English).
TEST(ViewerStrings, EverySystemTextInBothLanguages) {
  for (int id = VS_PREVIEW; id <= VS_BADOPT; id++) {
    std::string zh = vstring(id, 0), en = vstring(id, 5000);
    EXPECT_TRUE(std::any_of(zh.begin(), zh.end(), [](char c) { return (unsigned char)c >= 0x80; })) << id;
    EXPECT_TRUE(std::all_of(en.begin(), en.end(), [](char c) { return (unsigned char)c < 0x80; })) << id << ": " << en;
    EXPECT_EQ(en.empty(), id == VS_PAGEEND) << id;
  }
  EXPECT_STREQ(vstring(VS_OK, 0), "\xBDT\xA9w");   // 確定
  EXPECT_STREQ(vstring(VS_OK, 5000), "OK");
}

}  // namespace
