// The file built-ins: handles that round-trip Big5 names and texts, handles FOPEN never gave out,
// the bounds of FREAD and FWRITE, whole text files, DELFILE and FILE.
#include <gtest/gtest.h>

#include <string>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "platform/big5conv.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

#ifndef KST_DATADIR
// Used only when the build passes no path of its own. It is relative, so SetUp then finds
// MESSAGE.txt only if the tests start in the directory that holds data.
#define KST_DATADIR "data"
#endif

namespace {

// Handles, areas and path settings are global, so they are reset both before and after each test.
// Both search directories point at the test's own TempDir, which is why USE('CUST') can name a
// table without a path.
class FileBi : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    enginereset();
    msgtableload(readbytes(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
    arealistreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    filehandlesreset();
  }
  void TearDown() override {
    filehandlesreset();
    arealistreset();
    resolvereset();
    enginereset();
  }
  // Wraps the text in quotes without escaping anything, so a path or text holding an apostrophe
  // would end the literal early.
  std::string q(const std::string& s) { return "'" + s + "'"; }
};

const std::string NAME = "\xB8\xEA\xAE\xC6";   // a Big5 file name (two characters)
// 8 bytes: two Big5 characters of two bytes each, then a blank and three letters. The offsets in
// the round trip count bytes, not characters. The blank also ends the \xE5 escape, which would
// otherwise take in the a, b and c as hex digits.
const std::string TEXT = "\xA4\xA4\xA4\xE5 abc";

TEST_F(FileBi, HandlesRoundTripBig5NamesAndTexts) {
  // The expression carries the Big5 bytes and an upper-case extension, while the file on disk has
  // a UTF-8 name and a lower-case one. FOPEN must therefore convert the name and ignore case to
  // find it.
  std::string path = dir.path + "/" + NAME + ".TXT";
  writebytes(dir.file(big5toutf8(NAME) + ".txt"), "");   // found whatever the case
  std::string h = exprreported("FOPEN(" + q(path) + ")");
  ASSERT_EQ(h.substr(0, 2), "N:");
  ASSERT_NE(h, "N:-1");
  // Answers come as a type letter, a colon and the value, so dropping two characters leaves the
  // handle number to paste into the next calls.
  std::string hn = h.substr(2);
  EXPECT_EQ(exprreported("FWRITE(" + hn + "," + q(TEXT) + ")"), "N:" + std::to_string(TEXT.size()));
  EXPECT_EQ(exprreported("FSEEK(" + hn + ",0)"), "N:0");
  EXPECT_EQ(exprreported("FREAD(" + hn + ",4)"), "C:" + TEXT.substr(0, 4));
  // Origin 2 counts from the end: 8 - 4 = 4, where the last four bytes, a blank and abc, begin.
  EXPECT_EQ(exprreported("FSEEK(" + hn + ",-4,2)"), "N:" + std::to_string(TEXT.size() - 4));
  // 10 asked 4 bytes before the end: those 4 and 6 blanks
  EXPECT_EQ(exprreported("FREAD(" + hn + ",10)"), "C:" + TEXT.substr(TEXT.size() - 4) + "      ");
  // Blanks fill up a read only when it got at least one byte. At the end the answer is empty,
  // which lets a program tell the end from a short read.
  EXPECT_EQ(exprreported("FREAD(" + hn + ",10)"), "C:");   // at the end
  // Origin 1 counts from the current position: 8 + 2 = 10, past the end and still accepted. The
  // seek back to 8 that follows matters, since the next writes would otherwise not join on to the
  // text.
  EXPECT_EQ(exprreported("FSEEK(" + hn + ",2,1)"), "N:" + std::to_string(TEXT.size() + 2));
  // a count longer than the text writes only the text; count 2 writes two bytes
  EXPECT_EQ(exprreported("FSEEK(" + hn + ",0,2)"), "N:" + std::to_string(TEXT.size()));
  EXPECT_EQ(exprreported("FWRITE(" + hn + ",'XY',100)"), "N:2");
  EXPECT_EQ(exprreported("FWRITE(" + hn + ",'PQR',2)"), "N:2");
  std::string msgs;
  exprreported("FCLOSE(" + hn + ")", &msgs);
  EXPECT_EQ(msgs, "");
  // 8 + 2 + 2 = 12 bytes: neither the count of 100 nor the seek past the end left any filling in
  // the file.
  EXPECT_EQ(readbytes(dir.file(big5toutf8(NAME) + ".txt")), TEXT + "XYPQ");
  // closed: the handle is no longer the language's
  EXPECT_EQ(exprreported("FREAD(" + hn + ",4)", &msgs), "C:");
  EXPECT_EQ(msgs, "80 FREAD()");
}

TEST_F(FileBi, RefusedHandlesAndBounds) {
  writebytes(dir.file("A.TXT"), "0123456789");
  // The number is kept after FCLOSE on purpose, as the stale handle the cases below try to use.
  std::string hn = exprreported("FOPEN(" + q(dir.path + "/A.TXT") + ")").substr(2);
  // a handle FOPEN gave out and closed again now belongs to the table opened after it
  exprreported("FCLOSE(" + hn + ")");
  writebytes(dir.file("CUST.DBF"), dbfbytes({{"CODE", 'C', 4}}, {{"C001"}}));
  exprreported("USE('CUST')");
  ASSERT_EQ(exprreported("USED()"), "L:T");
  // Taken before the refused calls. If one of them reached the table through the reused handle,
  // the comparison after the loop would show it.
  std::string before = readbytes(dir.file("CUST.DBF"));
  // In the first loop an empty value means the answer is not compared, only the message. The
  // second loop compares each value, so its rows must give one.
  struct Case {
    std::string call, value, msg;
  } cases[] = {
      {"FWRITE(" + hn + ",'JUNK')", "N:0", "80 FWRITE()"},
      {"FREAD(" + hn + ",4)", "C:", "80 FREAD()"},
      {"FSEEK(" + hn + ",0)", "N:-1", "80 FSEEK()"},
      {"FCLOSE(" + hn + ")", "", "80 FLOSE()"},
      {"FWRITE(1,'out')", "N:0", "80 FWRITE()"},
      {"FWRITE(2,'err')", "N:0", "80 FWRITE()"},
      {"FCLOSE(0)", "", "80 FLOSE()"},
      {"FCLOSE(255)", "", "80 FLOSE()"},
      {"FCLOSE(1e300)", "", "80 FLOSE()"},
  };
  for (const Case& c : cases) {
    std::string msgs, v = exprreported(c.call, &msgs);
    if (!c.value.empty()) {   // FCLOSE answers nothing
      EXPECT_EQ(v, c.value) << c.call;
    }
    EXPECT_EQ(msgs, c.msg) << c.call;
  }
  EXPECT_EQ(readbytes(dir.file("CUST.DBF")), before);
  EXPECT_EQ(exprreported("RECCOUNT()"), "N:1");   // the table still reads

  // the bounds of a handle that is the language's
  hn = exprreported("FOPEN(" + q(dir.path + "/A.TXT") + ")").substr(2);
  // Counts of 65531 are refused, for FWRITE even though the text is a single byte, and so is an
  // origin of 3. A count of 0 is valid and reads nothing. The last row gets 012 from the start of
  // the file, so the refused calls before it did not move the position.
  Case bounds[] = {
      {"FREAD(" + hn + ",65531)", "C:", "80 FREAD()"},
      {"FWRITE(" + hn + ",'x',65531)", "N:0", "80 FWRITE()"},
      {"FSEEK(" + hn + ",0,3)", "N:-1", "80 FSEEK()"},
      {"FREAD(" + hn + ",0)", "C:", ""},
      {"FREAD(" + hn + ",3)", "C:012", ""},
  };
  for (const Case& c : bounds) {
    std::string msgs;
    EXPECT_EQ(exprreported(c.call, &msgs), c.value) << c.call;
    EXPECT_EQ(msgs, c.msg) << c.call;
  }
  EXPECT_EQ(readbytes(dir.file("A.TXT")), "0123456789");
}

TEST_F(FileBi, OpenFailures) {
  std::string msgs;
  // Only the message number is compared in these two cases, because the rest of the text is not
  // fixed here. A missing file gives 71, and a name of 600 characters has its own number, 78.
  EXPECT_EQ(exprreported("FOPEN(" + q(dir.path + "/MISSING.TXT") + ")", &msgs), "N:-1");
  EXPECT_EQ(msgs.substr(0, 3), "71 ");
  EXPECT_EQ(exprreported("FOPEN(" + q(dir.path + "/" + std::string(600, 'A')) + ")", &msgs), "N:-1");
  EXPECT_EQ(msgs.substr(0, 3), "78 ");
  // a read zero byte ends the text
  writebytes(dir.file("Z.BIN"), std::string("ab\0cd", 5));
  std::string hn = exprreported("FOPEN(" + q(dir.path + "/Z.BIN") + ")").substr(2);
  // All five bytes are there to be read, so no blanks are added, and the answer stops at the zero
  // byte instead of being filled up to the count.
  EXPECT_EQ(exprreported("FREAD(" + hn + ",5)"), "C:ab");
}

TEST_F(FileBi, TextFilesFileAndDelfile) {
  std::string f = q(dir.path + "/" + NAME + ".MEM");
  exprreported("MEMOWRITE(" + f + "," + q(TEXT) + ")");
  exprreported("MEMOAPPE(" + f + ",'two')");
  // The appended text goes on a new line of its own, and the file has a single end mark, 0x1A, as
  // its last byte. MEMOREAD leaves that mark out of its answer.
  EXPECT_EQ(readbytes(dir.file(big5toutf8(NAME) + ".MEM")), TEXT + "\r\ntwo\x1A");
  EXPECT_EQ(exprreported("MEMOREAD(" + f + ")"), "C:" + TEXT + "\r\ntwo");
  EXPECT_EQ(exprreported("FILE(" + f + ")"), "L:T");
  EXPECT_EQ(exprreported("FILE(" + q(dir.path) + ")"), "L:T");   // a directory counts
  EXPECT_EQ(exprreported("FILE('Q:\\X.TXT')"), "L:F");            // an unmapped drive

  // One name is lower case and one upper case, so the pattern t*.* has to match both, while
  // keep.txt must survive it.
  writebytes(dir.file("t1.tmp"), "1");
  writebytes(dir.file("T2.TMP"), "2");
  writebytes(dir.file("keep.txt"), "3");
  std::string msgs;
  exprreported("DELFILE(" + q(dir.path + "/t*.*") + ")", &msgs);
  EXPECT_EQ(msgs, "");
  // Each deleted file is asked for in the other case. As KEEP.TXT is found that way too, an F here
  // means the file is gone, not that its case differed.
  EXPECT_EQ(exprreported("FILE(" + q(dir.path + "/T1.TMP") + ")"), "L:F");
  EXPECT_EQ(exprreported("FILE(" + q(dir.path + "/t2.tmp") + ")"), "L:F");
  EXPECT_EQ(exprreported("FILE(" + q(dir.path + "/KEEP.TXT") + ")"), "L:T");
  // A pattern that matches no file is not an error and reports nothing.
  exprreported("DELFILE(" + q(dir.path + "/none*.*") + ")", &msgs);
  EXPECT_EQ(msgs, "");
}

TEST_F(FileBi, BinaryFieldsToAndFromFiles) {
  std::string table = dir.file("PICS.DBF");
  ASSERT_EQ(dbfcreatetext(table.c_str(), "NAME\tC\t4\t0\nIMG\tB\t10\t0"), 0);
  ASSERT_EQ(areaselect(0), 0);
  ASSERT_EQ(curuse(table.c_str()), 0);
  // The new table is empty, so a record is added to hold the IMG value that BINREAD stores.
  curappend();
  std::string bytes;
  // 7 and 251 have no common factor, so the values run through 0 to 250 and repeat every 251
  // bytes. The first byte is already zero, so a copy that treated the data as text would lose it
  // all.
  for (int i = 0; i < 12000; i++) bytes += char(i * 7 % 251);   // compressed when stored
  writebytes(dir.file("in.bin"), bytes);
  std::string msgs;
  exprreported("BINREAD('img'," + q(dir.path + "/IN.BIN") + ")", &msgs);   // field and file in any case
  EXPECT_EQ(msgs, "");
  exprreported("BINWRITE('Img'," + q(dir.path + "/out.bin") + ")", &msgs);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(readbytes(dir.file("out.bin")), bytes);
}

}  // namespace
