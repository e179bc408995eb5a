// Text files in the system's form: line reader, whole-file read, write and append.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/derived.h"
#include "core/fileopen.h"
#include "core/report.h"
#include "core/textfile.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "tests/support/testsupport.h"

namespace {

// Each test works on NOTE.TXT in its own temporary directory and starts with an empty report log,
// so a message number found there comes from that test. The functions under test share one file
// form: lines end in CR LF and the byte 0x1A marks the end of the text. Readers stop at the mark,
// writers put one at the end, and an append replaces it. Failures return -1 and leave a report.
struct TextFile : ::testing::Test {
  TempDir dir;
  std::string name = dir.file("NOTE.TXT");
  void SetUp() override { reportlogreset(); }
};

}  // namespace

TEST_F(TextFile, ReadLineCases) {
  CORESET hash;
  hash.ffcode = '#';
  // The result counts the bytes consumed, line end included, while the text leaves the line end
  // out: AB with CR LF gives 4. The mark is not consumed, so every later read gives 0 again. A
  // form feed code comes back as a line of its own. With length 4, three bytes fit beside the
  // closing zero, so ABCDEFG comes in three pieces.
  const struct {
    std::string bytes;
    int length;
    const CORESET* set;
    std::vector<std::pair<int, std::string>> lines;   // result, text; the last is the end
  } cases[] = {
      {"AB\r\nCD\nEF\x1A", 80, &coreset, {{4, "AB"}, {3, "CD"}, {2, "EF"}, {0, ""}}},
      {"\fXY\r\n\x1A", 80, &coreset, {{1, "\f"}, {4, "XY"}, {0, ""}}},
      {"#A\n\fB\n", 80, &hash, {{1, "#"}, {2, "A"}, {3, "\fB"}, {0, ""}}},
      {"ABC", 80, &coreset, {{3, "ABC"}, {0, ""}}},
      {"\x1A\r\nAFTER\r\n", 80, &coreset, {{0, ""}, {0, ""}}},
      {"", 80, &coreset, {{0, ""}}},
      {"\r\n\r\nX", 80, &coreset, {{2, ""}, {2, ""}, {1, "X"}, {0, ""}}},
      {"ABCDEFG\n", 4, &coreset, {{3, "ABC"}, {3, "DEF"}, {2, "G"}, {0, ""}}},
  };
  for (const auto& c : cases) {
    writebytes(name, c.bytes);
    int h = pfopen(name.c_str(), PF_RDONLY, PF_DENYNONE);
    ASSERT_GE(h, 0);
    int64_t pos = 0;
    for (const auto& [result, text] : c.lines) {
      // The old content shows that the reader also writes an empty text when it returns 0.
      char buf[80] = "junk";
      EXPECT_EQ(filereadline(buf, c.length, h, *c.set), result) << c.bytes;
      EXPECT_EQ(std::string(buf), text) << c.bytes;
      pos += result;
      // Seeking by 0 from the current place returns the position. It must equal the sum of the
      // results, so no bytes read ahead may stay consumed.
      EXPECT_EQ(pfseek(h, 0, 1), pos) << c.bytes;
    }
    pfclose(h);
  }
}

TEST_F(TextFile, ReadTextStopsAtTheMarkAndHonoursTheLimit) {
  CTYPE out;
  writebytes(name, "A\r\nB\x1AJUNK");
  EXPECT_EQ(filereadtext(name.c_str(), out), 4);
  EXPECT_STREQ(ctypetext(out), "A\r\nB");

  // A file of exactly the limit is accepted, even with no mark at its end; one byte more is
  // refused below.
  writebytes(name, std::string(TEXTFILEMAX, 'x'));
  EXPECT_EQ(filereadtext(name.c_str(), out), TEXTFILEMAX);
  EXPECT_EQ(reportlog().count, 0);

  writebytes(name, std::string(TEXTFILEMAX + 1, 'x'));
  EXPECT_EQ(filereadtext(name.c_str(), out), -1);
  // The value still held the text of the previous read, so a failed read has to clear it.
  EXPECT_EQ(out.text, nullptr);
  EXPECT_EQ(reportlog().num, 106);
  EXPECT_EQ(reportlog().text, name);

  std::string missing = dir.file("NONE.TXT");
  EXPECT_EQ(filereadtext(missing.c_str(), out), -1);
  EXPECT_EQ(reportlog().num, 71);
}

TEST_F(TextFile, WriteTextEndsWithOneMark) {
  // The old text is longer than the new one, so a writer that did not truncate would leave its
  // tail behind the mark.
  writebytes(name, "AN OLDER AND LONGER TEXT\x1A");
  ASSERT_EQ(filewritetext(name.c_str(), "HELLO\r\nWORLD"), 0);
  EXPECT_EQ(readbytes(name), "HELLO\r\nWORLD\x1A");
  ASSERT_EQ(filewritetext(name.c_str(), ""), 0);
  EXPECT_EQ(readbytes(name), "\x1A");
  std::string nodir = dir.file("NODIR/X.TXT");
  EXPECT_EQ(filewritetext(nodir.c_str(), "X"), -1);
  EXPECT_EQ(reportlog().num, 71);
}

TEST_F(TextFile, AppendAddsARecord) {
  // The old mark is overwritten by CR LF, then the record and a new mark follow. A missing or
  // empty file gets no leading line end, so its first line is not blank.
  const struct {
    std::optional<std::string> before;   // none: the file does not exist
    std::string after;
  } cases[] = {
      {std::nullopt, "REC2\x1A"},
      {"", "REC2\x1A"},
      {"REC1\x1A", "REC1\r\nREC2\x1A"},
      {"REC1", "REC1\r\nREC2\x1A"},   // no mark: the last byte stays
  };
  for (const auto& c : cases) {
    // The previous row left the file behind, and the row without earlier content needs it gone.
    std::remove(name.c_str());
    if (c.before) writebytes(name, *c.before);
    ASSERT_EQ(fileappendtext(name.c_str(), "REC2"), 0);
    EXPECT_EQ(readbytes(name), c.after) << c.before.value_or("(none)");
  }
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(TextFile, AppendWaitsForAnotherAppender) {
  writebytes(name, "REC1\x1A");
  int other = pfopen(name.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(other, 0);
  // Appenders exclude each other through this one byte, so holding it on a second handle plays the
  // part of another station in the middle of an append.
  ASSERT_EQ(pflock(other, TEXTAPPENDLOCK, 1), 0);
  // With the simulated clock the lock wait runs out without the test really waiting.
  pfclockfakemonotonic(true);
  EXPECT_EQ(fileappendtext(name.c_str(), "REC2"), -1);
  pfclockreal();
  EXPECT_EQ(reportlog().num, 74);
  // The lock is taken before anything is written, so a timeout leaves even the old mark in place.
  EXPECT_EQ(readbytes(name), "REC1\x1A");
  pfunlock(other, TEXTAPPENDLOCK, 1);
  pfclose(other);
  EXPECT_EQ(fileappendtext(name.c_str(), "REC2"), 0);
  EXPECT_EQ(readbytes(name), "REC1\r\nREC2\x1A");
}

// Stations appending at once to a file none of them finds: one makes it, the others open it,
// and no record is lost to a second creation.
TEST_F(TextFile, StationsAppendingToANewFileAtOnceKeepEveryRecord) {
  for (int round = 0; round < 20; round++) {
    // Only a missing file sets off the race to create it, so it is removed before each round.
    std::remove(name.c_str());
    int go[2];
    // The pipe is a starting gate: each child blocks in read until the parent has forked all four
    // and writes one byte for each.
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int s = 0; s < 4; s++) {
      pid_t p = fork();
      if (p == 0) {
        char c;
        // _exit ends the child at once, without exit handlers or a second flush of output copied
        // from the parent. Status 0 means that the append succeeded.
        _exit(read(go[0], &c, 1) == 1 && fileappendtext(name.c_str(), ("S" + std::to_string(s)).c_str()) == 0 ? 0 : 1);
      }
      pids.push_back(p);
    }
    ASSERT_EQ(write(go[1], "gggg", 4), 4);
    close(go[0]);
    close(go[1]);
    for (pid_t p : pids) {
      int status = 0;
      waitpid(p, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
    const std::string all = readbytes(name);
    // The order of the records depends on scheduling, so only their presence is checked.
    for (int s = 0; s < 4; s++) EXPECT_NE(all.find("S" + std::to_string(s)), std::string::npos) << round << ": " << all;
  }
}

TEST_F(TextFile, AppendNeverTruncatesAFileItCannotOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "the read-only attribute does not hold for root";
  writebytes(name, "KEEP\x1A");
  // Opening for writing now fails although the file exists. The append must not answer that by
  // creating it, because filecreate clears the read-only attribute and truncates, and KEEP would
  // be lost.
  chmod(name.c_str(), 0444);
  EXPECT_EQ(fileappendtext(name.c_str(), "REC2"), -1);
  EXPECT_EQ(reportlog().num, 74);
  EXPECT_EQ(readbytes(name), "KEEP\x1A");
}

TEST_F(TextFile, AppendThatCannotCreateReportsTheName) {
  std::string nodir = dir.file("NODIR/X.TXT");
  EXPECT_EQ(fileappendtext(nodir.c_str(), "X"), -1);
  EXPECT_EQ(reportlog().num, 71);
  EXPECT_EQ(reportlog().text, nodir);
}

TEST_F(TextFile, ErrorLogThatCannotBeCreatedEndsTheProgram) {
  std::string log = dir.file("NODIR/ERROR.LOG");
  // The statement runs in a child process, so neither the exit nor the installed alert touches the
  // other tests. The alert prints to stderr because that is where the expected text is looked for.
  // The same missing directory with X.TXT only returns -1; the name ERROR.LOG makes it fatal.
  EXPECT_EXIT(
      {
        PFUI ui;
        ui.alert = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
        pfuiinstall(ui);
        fileappendtext(log.c_str(), "X");
      },
      ::testing::ExitedWithCode(1), "Can't Create ERROR.LOG !");
}

TEST_F(TextFile, CreateClearsReadOnlyAndTruncates) {
  writebytes(name, "OLD");
  chmod(name.c_str(), 0444);
  int h = filecreate(name.c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(pfwrite(h, "N", 1), 1);
  pfclose(h);
  EXPECT_EQ(readbytes(name), "N");
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // Root could write to the file in spite of mode 0444, so the mode itself is checked as well.
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// Files the system names itself (ERROR.LOG, GRAPH's work file, a save's NAME.$$$) lie where
// another station may plant a link: each writer refuses it with a message naming the file, and
// the link's target keeps its bytes; a name the user gave is written as given.
TEST_F(TextFile, DerivedNamesRefuseALinkPlantedThere) {
  std::string victim = dir.file("VICTIM");
  // In the first two rows the link has the very name being written. In the third it has the name
  // of the staging file, while the save is asked for NOTE.TXT.
  struct CASE {
    const char* what;
    std::string link;   // where the link is planted
    std::function<int()> write;
  } cases[] = {
      {"log append", dir.file("ERROR.LOG"), [&] { return fileappendderived(dir.file("ERROR.LOG").c_str(), "REC"); }},
      {"work file", dir.file("TEMP01.TXT"), [&] { return filewritederived(dir.file("TEMP01.TXT").c_str(), "X"); }},
      {"staging file", dir.file("NOTE.TXT.$$$"), [&] { return filereplacebytes(name.c_str(), "NEW"); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(victim, "victim bytes");
    writebytes(name, "OLD");
    ASSERT_EQ(symlink(victim.c_str(), c.link.c_str()), 0);
    reportlogreset();
    EXPECT_EQ(c.write(), -1);
    // The report names the link, so a refused save points to NOTE.TXT.$$$ and not to the file the
    // user was saving.
    EXPECT_EQ(reportlog().text, c.link);
    EXPECT_EQ(readbytes(victim), "victim bytes");
    EXPECT_EQ(readbytes(name), "OLD");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to the victim and miss a replaced
    // link.
    EXPECT_EQ(lstat(c.link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left as it was";
    unlink(c.link.c_str());
  }
  // a name the user gave goes where it points
  ASSERT_EQ(symlink(victim.c_str(), dir.file("MINE.TXT").c_str()), 0);
  EXPECT_EQ(filewritetext(dir.file("MINE.TXT").c_str(), "MINE"), 0);
  EXPECT_EQ(readbytes(victim), "MINE\x1A");
  // a save cut short left its staging file: the next save makes it afresh
  writebytes(dir.file("NOTE.TXT.$$$"), "stale");
  // A leftover regular file is replaced, while a link of that name was refused above. The new
  // bytes go through the staging file, which no longer exists after a successful save.
  EXPECT_EQ(filereplacebytes(name.c_str(), "NEW"), 0);
  EXPECT_EQ(readbytes(name), "NEW");
  EXPECT_FALSE(pfexists(dir.file("NOTE.TXT.$$$").c_str()));
}

TEST_F(TextFile, ALinkAtTheErrorLogIsReportedNotFatal) {
  std::string log = dir.file("ERROR.LOG");
  ASSERT_EQ(symlink(dir.file("NONE").c_str(), log.c_str()), 0);   // dangling: O_EXCL sees it too
  // Unlike a missing directory, which ends the program for this name, a link gives -1 and an
  // ordinary report.
  EXPECT_EQ(fileappendderived(log.c_str(), "X"), -1);
  EXPECT_EQ(reportlog().text, log);
  // Opening through the dangling link with creation allowed would have made this target file.
  EXPECT_FALSE(pfexists(dir.file("NONE").c_str()));
}
