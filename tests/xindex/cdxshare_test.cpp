// A second process changing a shared index file (".CDX", ".MDX"): its change is seen through
// the change counter before the next seek or skip, and its lock keeps this process out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/xindex.h"

namespace {

std::string word(int i) { return "W" + std::to_string(10000 + i); }

int feed(void*, XTAG*, const XISINK& sink) {
  for (int i = 0; i < 3000; i += 2) {   // even words only
    std::string k = word(i);
    if (int rc = sink.add(sink.self, uint32_t(i + 1), xikeytext(k.data(), uint32_t(k.size()))))
      return rc;
  }
  return 0;
}

// A new index file with one tag, WORD, over the even words.
XINDEX* wordsindex(const XIENGINE& eng, const std::string& file) {
  XTAGDEF d;
  d.name = d.expr = "WORD";
  d.keylen = 8;
  return xiindexcreate(eng, file.c_str(), &d, 1, feed, nullptr);
}

// A child ends by becoming true or false: it inherits this process's heap, which a leak
// check at its exit would report.
[[noreturn]] void childexit(bool ok) {
  execl(ok ? "/bin/true" : "/bin/false", ok ? "true" : "false", static_cast<char*>(nullptr));
  _exit(ok ? 0 : 1);
}

// Runs body in a child process with its own handle on the file; answers its exit status.
template <class F>
int inchild(const XIENGINE& eng, const std::string& file, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    XINDEX* x = xiindexopen(eng, file.c_str());
    int rc = x ? body(x, xitag(x, "WORD")) : 90;
    xiindexclose(x);
    childexit(rc == 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class XIShare : public ::testing::TestWithParam<const XIENGINE*> {
 protected:
  const XIENGINE& eng = *GetParam();
  TempDir dir;
  std::string file = dir.file(std::string("WORDS.") + GetParam()->name);
};

TEST_P(XIShare, AnotherProcesssChangesAreSeenBeforeSeekAndSkip) {
  XINDEX* x = wordsindex(eng, file);
  ASSERT_NE(x, nullptr);
  XTAG* t = xitag(x, "WORD");
  std::string w100 = word(100), w101 = word(101), w102 = word(102);
  ASSERT_EQ(xiseek(t, xikeytext(w100.data(), 6)), 0);   // the nodes are in this handle's cache
  ASSERT_EQ(xirecno(t), 101);

  ASSERT_EQ(inchild(eng, file, [&](XINDEX*, XTAG* ct) {
              return xikeyinsert(ct, 102, xikeytext(w101.data(), 6)) +
                     xikeyremove(ct, 103, xikeytext(w102.data(), 6));
            }), 0);
  EXPECT_EQ(xiskip(t, 1), 1);                           // the inserted key, next to ours
  EXPECT_EQ(xirecno(t), 102);
  EXPECT_EQ(xiseek(t, xikeytext(w102.data(), 6)), XI_AFTER);   // the removed one is gone
  EXPECT_EQ(xirecno(t), 105);

  // many changes elsewhere: the tree grows under this handle's position
  ASSERT_EQ(inchild(eng, file, [&](XINDEX*, XTAG* ct) {
              for (int i = 1; i < 3000; i += 2) {
                std::string k = word(i);
                if (i != 101 && xikeyinsert(ct, uint32_t(i + 1), xikeytext(k.data(), 6))) return 1;
              }
              return 0;
            }), 0);
  EXPECT_EQ(xiskip(t, 1), 1);
  EXPECT_EQ(xirecno(t), 106);                           // W10105, next to W10104
  std::vector<XIENTRY> all = xiwalk(t);
  EXPECT_EQ(all.size(), 2999u);
  xiindexclose(x);
}

TEST_P(XIShare, AnotherProcesssLockKeepsThisOneOut) {
  XINDEX* x = wordsindex(eng, file);
  ASSERT_NE(x, nullptr);
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {   // holds the lock until told
    XINDEX* cx = xiindexopen(eng, file.c_str());
    char c = cx && xilock(cx) == 0 ? 'L' : 'F';
    if (write(done[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) childexit(false);
    xiunlock(cx);
    xiindexclose(cx);
    childexit(true);
  }
  char c = 0;
  ASSERT_EQ(read(done[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  EXPECT_NE(xilock(x), 0);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(xilock(x), 0);
  xiunlock(x);
  xiindexclose(x);
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Engines, XIShare, ::testing::Values(&cdxengine(), &mdxengine()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
