// AUTOID counter files: the increment, a first use, files of another width or kind, a lock held
// elsewhere, and copies counting at once in one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "langcore/autoid.h"
#include "tests/support/testsupport.h"

namespace {

const AUTOIDPOLICY QUICK{0, 3, 10};

std::string take(const std::string& path, int width, bool letters, int* rc = nullptr) {
  std::string out;
  int err = 0;
  int r = autoidtake(path.c_str(), width, letters, QUICK, out, err);
  if (rc) *rc = r;
  return out;
}

TEST(Autoid, IncrementsWithCarryAndLetters) {
  TempDir t;
  struct Case {
    const char* held;
    bool letters;
    const char* next;
  } cases[] = {{"099", false, "100"}, {"009", true, "00A"}, {"00Z", true, "010"},
               {"00A", false, "00B"}, {"0A9", true, "0AA"}, {"0Z9", false, "100"}};
  for (const Case& c : cases) {
    writebytes(t.file("c.cfg"), c.held);
    EXPECT_EQ(take(t.file("c.cfg"), 3, c.letters), c.next) << c.held;
    EXPECT_EQ(readbytes(t.file("c.cfg")), c.next) << c.held;
  }
}

// A counter at its highest value hands out no number (never 001 again) and stays as it is.
TEST(Autoid, AtItsHighestValueGivesNoNumber) {
  TempDir t;
  struct Case {
    const char* held;
    bool letters;
  } cases[] = {{"999", false}, {"ZZZ", true}, {"Z99", false}, {"9", false}};
  for (const Case& c : cases) {
    writebytes(t.file("c.cfg"), c.held);
    int rc = -1;
    int width = int(std::strlen(c.held));
    EXPECT_EQ(take(t.file("c.cfg"), width, c.letters, &rc), "") << c.held;
    EXPECT_EQ(rc, AUTOIDFULL) << c.held;
    EXPECT_EQ(readbytes(t.file("c.cfg")), c.held) << c.held;
  }
}

TEST(Autoid, AFirstUseWritesTheFirstValueAlone) {
  TempDir t;
  int rc = -1;
  EXPECT_EQ(take(t.file("AUTOID.CFG"), 3, true, &rc), "001");
  EXPECT_EQ(rc, AUTOIDOK);
  EXPECT_EQ(readbytes(t.file("AUTOID.CFG")), "001");   // no line end, no end-of-file byte
  EXPECT_EQ(take(t.file("AUTOID.CFG"), 3, true), "002");
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(t.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file stays behind";
}

// A share that refuses hard links: the first use makes the counter in place, whole.
TEST(Autoid, AFirstUseWhereLinksAreRefusedMakesTheFileInPlace) {
  for (int refusal : {EPERM, EOPNOTSUPP, ENOSYS}) {
    TempDir t;
    static int code;
    code = refusal;
    AUTOIDPOLICY nolinks = QUICK;
    nolinks.link = [](const char*, const char*) {
      errno = code;
      return -1;
    };
    std::string out;
    int err = 0;
    EXPECT_EQ(autoidtake(t.file("AUTOID.CFG").c_str(), 4, false, nolinks, out, err), AUTOIDOK) << refusal;
    EXPECT_EQ(out, "0001");
    EXPECT_EQ(readbytes(t.file("AUTOID.CFG")), "0001");
    EXPECT_EQ(autoidtake(t.file("AUTOID.CFG").c_str(), 4, false, nolinks, out, err), AUTOIDOK);
    EXPECT_EQ(out, "0002");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(t.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file stays behind";
  }
}

TEST(Autoid, AFileOfAnotherWidthOrKindIsNeverCountedOn) {
  TempDir t;
  writebytes(t.file("w.cfg"), "0041");
  int rc = -1;
  EXPECT_EQ(take(t.file("w.cfg"), 3, false, &rc), "");
  EXPECT_EQ(rc, AUTOIDWIDTH);
  EXPECT_EQ(readbytes(t.file("w.cfg")), "0041");
  // a name that cannot be opened is an error, never a reset counter
  std::filesystem::create_directory(t.file("dir.cfg"));
  EXPECT_EQ(take(t.file("dir.cfg"), 3, false, &rc), "");
  EXPECT_EQ(rc, AUTOIDFILE);
  writebytes(t.file("plain"), "x");
  EXPECT_EQ(take(t.file("plain/x.cfg"), 3, false, &rc), "");
  EXPECT_EQ(rc, AUTOIDFILE);
  EXPECT_EQ(readbytes(t.file("plain")), "x");
  // a link planted at the counter's name is never counted through
  writebytes(t.file("victim"), "041");
  ASSERT_EQ(symlink(t.file("victim").c_str(), t.file("l.cfg").c_str()), 0);
  EXPECT_EQ(take(t.file("l.cfg"), 3, false, &rc), "");
  EXPECT_EQ(rc, AUTOIDFILE);
  EXPECT_EQ(readbytes(t.file("victim")), "041");
}

TEST(Autoid, ALockHeldElsewhereGivesBlanksAndLeavesTheFile) {
  TempDir t;
  writebytes(t.file("l.cfg"), "041");
  int fd = ::open(t.file("l.cfg").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_len = 1;   // byte 0 alone: every width's range begins there
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lk), 0);
  int rc = -1;
  EXPECT_EQ(take(t.file("l.cfg"), 3, false, &rc), "   ");
  EXPECT_EQ(rc, AUTOIDLOCKED);
  EXPECT_EQ(readbytes(t.file("l.cfg")), "041");
  ::close(fd);
  EXPECT_EQ(take(t.file("l.cfg"), 3, false), "042");
}

// Two processes each taking each values from the counter file in a tight loop: every answer
// in turn ("BLANK" for one that was not a value).
std::vector<std::string> takeintwoprocesses(const TempDir& t, const std::string& file, int width, int each) {
  pid_t kids[2];
  for (int k = 0; k < 2; k++) {
    kids[k] = fork();
    if (kids[k] == 0) {
      std::string got;
      for (int i = 0; i < each; i++) {
        std::string v;
        int err = 0;
        if (autoidtake(file.c_str(), width, false, AUTOIDPOLICY{}, v, err) != AUTOIDOK) v = "BLANK";
        got += v + "\n";
      }
      writebytes(t.file("out" + std::to_string(k)), got);
      _exit(0);
    }
  }
  for (pid_t p : kids) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> answers;
  for (int k = 0; k < 2; k++) {
    std::string all = readbytes(t.file("out" + std::to_string(k)));
    for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1)
      answers.push_back(all.substr(at, all.find('\n', at) - at));
  }
  return answers;
}

TEST(Autoid, TwoProcessesTakeDistinctValues) {
  TempDir t;
  const std::string file = t.file("n.cfg");
  std::vector<std::string> answers = takeintwoprocesses(t, file, 4, 500);
  std::set<std::string> seen(answers.begin(), answers.end());
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(*seen.begin(), "0001");
  EXPECT_EQ(*seen.rbegin(), "1000");
  EXPECT_EQ(readbytes(file), "1000");
}

// Two processes each taking numbers in a tight loop: the one waiting gets the lock when the
// other lets it go (a wait on the lock, not a poll a busy peer always wins); no blank answer.
TEST(Autoid, TwoBusyProcessesEachGetEveryNumberTheyAsk) {
  TempDir t;
  const std::string file = t.file("busy.cfg");
  writebytes(file, "00000");
  std::vector<std::string> answers = takeintwoprocesses(t, file, 5, 4000);
  EXPECT_EQ(answers.size(), 8000u);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "BLANK"), 0);
  std::set<std::string> seen(answers.begin(), answers.end());
  EXPECT_EQ(seen.size(), 8000u);
  EXPECT_EQ(*seen.rbegin(), "08000");
  EXPECT_EQ(readbytes(file), "08000");
}

TEST(Autoid, ThreadsMeetingAMissingFileStartOneCounter) {
  TempDir t;
  const std::string file = t.file("m.cfg");
  std::vector<std::string> got[8];
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&file, &g] {
      for (int i = 0; i < 20; i++) {
        std::string v;
        int err = 0;
        if (autoidtake(file.c_str(), 3, false, AUTOIDPOLICY{}, v, err) == AUTOIDOK) g.push_back(v);
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::string> seen;
  size_t n = 0;
  for (auto& g : got) {
    n += g.size();
    seen.insert(g.begin(), g.end());
  }
  EXPECT_EQ(n, 160u);
  EXPECT_EQ(seen.size(), 160u) << "the first value is handed out once";
  EXPECT_EQ(readbytes(file), "160");
}

}  // namespace
