// MTX files shared between processes (each one a station): the read and update locks of the
// tags, the retry question, and concurrent inserts checked by the independent verifier.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/killat.h"
#include "tests/support/testsupport.h"

namespace {

struct SHAREFIX {
  TempDir dir;
  std::string path = dir.file("CUST.MTX");
  TTABLE t{{{"NAME", 'C', 6}}};
  MSGLOG log;
  explicit SHAREFIX(int records) {
    for (int i = 0; i < records; i++) t.add({"K" + std::to_string((i * 7919) % 100000)});
    MTXINDEX ix;
    EXPECT_EQ(mtxcreate(&ix, &t.kt, "CUST", path.c_str(), 8,
                        {{"T1", "NAME", false, false}, {"T2", "NAME", true, false}, {"T3", "NAME", false, false}}, 0),
              0);
    mtxfree(&ix);
  }
  // Opens the file as station `station`, shared with byte-range locks.
  int open(MTXINDEX* ix, const char* station) {
    resolveset.station = station;
    int h = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
    if (h < 0) return -1;
    return mtxopen(ix, &t.kt, "CUST", h, true);
  }
};

// Runs `body` in a child process; its result is the exit code.
template <class F>
pid_t child(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int waitfor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

double secondssince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A child station "02" that takes the read (or update) lock of `tag`, waiting `seconds` before
// the retry question, which it answers with `answer`; its exit code is the lock's result (154
// when it waited and was told to give up).
pid_t lockerchild(SHAREFIX& f, int tag, bool update, int seconds, int answer) {
  return child([&] {
    MTXINDEX b;
    if (f.open(&b, "02")) return 2;
    mtxlockseconds = seconds;
    pfscriptanswers({answer});
    mtxtagselect(&b, tag);
    return update ? mtxwritelock(&b) : mtxreadlock(&b);
  });
}

TEST(MtxShare, ReadersOfATagDoNotWaitForEachOther) {
  SHAREFIX f(0);
  MTXINDEX a;
  ASSERT_EQ(f.open(&a, "01"), 0);
  mtxtagselect(&a, 1);
  ASSERT_EQ(mtxreadlock(&a), 0);
  EXPECT_EQ(waitfor(lockerchild(f, 1, false, 1, 0)), 0);
  mtxreadunlock(&a);
  mtxfree(&a);
  resolveset.station = "01";
}

TEST(MtxShare, AnUpdaterWaitsForAReaderOfItsTagOnly) {
  SHAREFIX f(0);
  MTXINDEX a;
  ASSERT_EQ(f.open(&a, "01"), 0);
  mtxtagselect(&a, 2);
  ASSERT_EQ(mtxreadlock(&a), 0);
  struct CASE {
    int tag;
    int answer;      // at the retry question
    int want;        // child's exit code
  } cases[] = {{3, 0, 0}, {2, 0, 154}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(waitfor(lockerchild(f, c.tag, true, 1, c.answer)), c.want);
  }
  // An updater of tag 2 that keeps waiting gets the range once the reader lets go.
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = lockerchild(f, 2, true, 5, 0);
  usleep(300000);
  mtxreadunlock(&a);
  EXPECT_EQ(waitfor(pid), 0);
  EXPECT_GT(secondssince(t0), 0.25);
  mtxfree(&a);
  resolveset.station = "01";
}

TEST(MtxShare, FourStationsInsertingIntoSharedTagsLoseNothing) {
  constexpr int PER = 5000, STATIONS = 4;
  SHAREFIX f(PER * STATIONS);
  std::vector<pid_t> pids;
  for (int s = 0; s < STATIONS; s++)
    pids.push_back(child([&, s] {
      MTXINDEX ix;
      std::string code = "0" + std::to_string(s + 1);
      if (f.open(&ix, code.c_str())) return 2;
      for (int i = 0; i < PER; i++) {
        uint32_t rec = uint32_t(s * PER + i + 1);
        if (mtxupdkeys(&ix, rec, -1, true)) return 3;
        if (i % 50 == 0) {   // readers in between
          mtxtagselect(&ix, 1 + i % 3);
          if (mtxreadlock(&ix)) return 4;
          if (mtxkeylocate(&ix, rec)) return 5;
          mtxreadunlock(&ix);
          mtxtagselect(&ix, 0);
        }
      }
      mtxfree(&ix);
      return 0;
    }));
  for (pid_t p : pids) EXPECT_EQ(waitfor(p), 0);
  VFILE v = mtxverifyfile(f.path);
  ASSERT_TRUE(v.ok()) << v.report();
  for (const VTAG& t : v.tags) {
    std::set<uint32_t> recs;
    for (const VENTRY& e : t.entries) recs.insert(e.rec);
    EXPECT_EQ(t.entries.size(), size_t(PER * STATIONS)) << t.name;
    EXPECT_EQ(recs.size(), size_t(PER * STATIONS)) << t.name;
  }
  resolveset.station = "01";
}

// Read system calls of this process so far.
long readcalls() {
  std::string io = readbytes("/proc/self/io");
  size_t at = io.find("syscr: ");
  return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
}

TEST(MtxShare, CachedNodesCostOneTagBlockReadPerOperation) {
  SHAREFIX f(3000);
  {
    MTXINDEX ix;
    ASSERT_EQ(mtxcreate(&ix, &f.t.kt, "CUST", f.path.c_str(), 8, {{"T1", "NAME", false, false}}, 3000), 0);
    mtxfree(&ix);
  }
  if (readcalls() < 0) GTEST_SKIP() << "no /proc/self/io";
  MTXINDEX a, b;
  ASSERT_EQ(f.open(&a, "01"), 0);
  ASSERT_EQ(f.open(&b, "02"), 0);
  mtxtagselect(&a, 1);
  mtxtagselect(&b, 1);
  auto locate = [&](uint32_t rec) {   // one reading operation under the read lock
    EXPECT_EQ(mtxreadlock(&a), 0);
    EXPECT_EQ(mtxkeylocate(&a, rec), 0);
    mtxreadunlock(&a);
  };
  for (uint32_t r = 1; r <= 3000; r++) locate(r);   // every node once
  long first = readcalls();
  long overhead = readcalls() - first;   // the counter's own reads
  long before = readcalls();
  for (uint32_t r = 1; r <= 3000; r += 97) locate(r);
  EXPECT_EQ(readcalls() - before - overhead, 31);   // the tag block, once per operation
  // Another station changes the tag: its change count moves and the nodes are read again.
  ASSERT_EQ(mtxupdkeys(&b, 5, 0, false), 0);
  ASSERT_EQ(mtxupdkeys(&b, 5, 0, true), 0);
  before = readcalls();
  locate(1500);
  EXPECT_GT(readcalls() - before - overhead, 1);
  // A position kept from an earlier lock period is checked against the changed tag.
  locate(7);
  ASSERT_EQ(mtxupdkeys(&b, 7, 0, false), 0);
  f.t.put(7, 0, "ZZZZZZ");
  ASSERT_EQ(mtxupdkeys(&b, 7, 0, true), 0);
  ASSERT_EQ(mtxreadlock(&a), 0);
  ASSERT_EQ(mtxkeylocate(&a, 7), 0);
  ASSERT_EQ(mtxnoderead(&a, 0, a.pos.node), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mtxentry(&a, a.buf.data(), a.pos.node < 0, a.pos.idx) + 4), 6), "ZZZZZZ");
  mtxreadunlock(&a);
  // Under the update lock nothing is read at all.
  ASSERT_EQ(mtxwritelock(&a), 0);
  for (uint32_t r = 1; r <= 3000; r++) locate(r);
  before = readcalls();
  for (uint32_t r = 1; r <= 3000; r += 97) ASSERT_EQ(mtxkeylocate(&a, r), 0);
  EXPECT_EQ(readcalls() - before - overhead, 0);
  mtxwriteunlock(&a);
  mtxfree(&a);
  mtxfree(&b);
  resolveset.station = "01";
}

// Inserting processes killed at their k-th write: every key acknowledged before the kill is in
// the file afterwards (the split writes the new node and the parent before the old node shrinks).
// A kill in the middle of a write that spans a page boundary can tear that one node; the table's
// intent record repairs that case (the editions' kill tests).
TEST(MtxShare, KilledInsertersLoseNoAcknowledgedKey) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  for (; std::chrono::steady_clock::now() < until; rounds++) {
    SHAREFIX f(3000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int k = 1 + (rounds * 7919) % 16000;   // about 5 writes an insert
    killedat(k, [&] {
      close(fds[0]);
      MTXINDEX ix;
      if (f.open(&ix, "03")) _exit(2);
      for (uint32_t rec = 1; rec <= 3000; rec++) {
        if (mtxupdkeys(&ix, rec, -1, true)) _exit(3);
        if (write(fds[1], &rec, 4) != 4) _exit(4);
      }
    });
    close(fds[1]);
    uint32_t acked = 0, rec;
    while (read(fds[0], &rec, 4) == 4) acked = rec;
    close(fds[0]);
    VFILE v = mtxverifyfile(f.path);
    for (const VTAG& t : v.tags) {
      std::set<uint32_t> recs;
      for (const VENTRY& e : t.entries) recs.insert(e.rec);
      for (uint32_t r = 1; r <= acked; r++) ASSERT_TRUE(recs.count(r)) << t.name << " lost " << r << " of " << acked;
    }
  }
  EXPECT_GT(rounds, 1);
  resolveset.station = "01";
}

}  // namespace
