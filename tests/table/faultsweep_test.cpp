// Every write and sync of a command failing in turn, in every edition (the I/O-error and crash
// loops of a storage engine): each workload's writes and syncs are counted, then for every N the
// N-th write fails once; the N-th write and every later one fail (the close too); the N-th sync
// fails; the process is killed at the N-th write (past a few hundred operations, a spread of
// them). After each run the next open, on another boot id, opens the table; the change is wholly
// made or wholly not, and made when the program said so (at the statement or at the close that
// wrote it back); every index is in step with its table and finds every record under its key.
// KST_SWEEP=name,... runs only the workloads named; KST_SWEEPTRACE=1 lists each operation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/mem.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "tests/table/editionfixture.h"

namespace {

constexpr int RECORDS = 30;
std::string recname(int r) { return "R" + std::to_string(1000 + r); }

// A workload: what one program does to the table (open in area 1), 0 when every step said done.
struct WORKLOAD {
  const char* name;
  bool exclusive;
  int (*run)(WORKAREA* w);
};

std::string tabledir;   // the folder of the table, for the workloads that name other files

int put(WORKAREA* w, int i, const std::string& v) { return dbfputfield(w, i, v.c_str()); }

int locked(WORKAREA* w, uint32_t rec, const std::function<int()>& change) {
  dbfgoto(w, int32_t(rec));
  if (dbfrlock(w, LOCKWAIT) != 0) return lasterror;
  int r = change();
  int u = dbfunlock(w);
  return r ? r : u;
}

int appends(WORKAREA* w, int n, bool lock) {
  for (int k = 1; k <= n; k++) {
    if (dbfappend(w) != 0 || (lock && dbfrlock(w, LOCKWAIT) != 0)) return lasterror;
    if (put(w, 0, "A" + std::to_string(100 + k)) != 0 || put(w, 1, std::to_string(k)) != 0) return lasterror;
  }
  return 0;
}

const WORKLOAD WORKLOADS[] = {
    {"replace_keyed_shared", false, [](WORKAREA* w) { return locked(w, 7, [w] { return put(w, 0, "NEWV"); }); }},
    {"replace_plain_shared", false, [](WORKAREA* w) { return locked(w, 7, [w] { return put(w, 1, "77.5"); }); }},
    {"replace_keyed_flock", false, [](WORKAREA* w) {
       if (dbfflock(w, LOCKWAIT) != 0) return int(lasterror);
       dbfgoto(w, 7);
       int r = put(w, 0, "NEWV");
       dbfgoto(w, 20);
       if (r == 0) r = put(w, 0, "NEWW");
       int u = dbfunlock(w);
       return r ? r : u;
     }},
    {"append_rlock", false, [](WORKAREA* w) {
       int r = appends(w, 1, true);
       int u = dbfunlock(w);
       return r ? r : u;
     }},
    {"delete_recall", false, [](WORKAREA* w) {
       int r = locked(w, 5, [w] { return dbfdelete(w); });
       return r ? r : locked(w, 3, [w] { return dbfrecall(w); });
     }},
    {"memo_in_place", false, [](WORKAREA* w) { return locked(w, 4, [w] { return put(w, 2, "SHORT"); }); }},
    {"memo_moved", false, [](WORKAREA* w) { return locked(w, 4, [w] { return put(w, 2, std::string(3000, 'M')); }); }},
    {"pack_by_copy", true, [](WORKAREA*) {
       safetyset(1);
       return dbfpack(false);
     }},
    {"pack_in_place", true, [](WORKAREA*) {
       safetyset(0);
       int r = dbfpack(false);
       safetyset(1);
       return r;
     }},
    {"flock_batch_1", false, [](WORKAREA* w) {
       if (dbfflock(w, LOCKWAIT) != 0) return int(lasterror);
       int r = appends(w, 1, false);
       int u = dbfunlock(w);
       return r ? r : u;
     }},
    {"flock_batch_20", false, [](WORKAREA* w) {
       if (dbfflock(w, LOCKWAIT) != 0) return int(lasterror);
       int r = appends(w, 20, false);
       int u = dbfunlock(w);
       return r ? r : u;
     }},
    {"replace_keyed_excl", true, [](WORKAREA* w) {
       dbfgoto(w, 7);
       return put(w, 0, "NEWV");
     }},
    {"excl_run_200_commit", true, [](WORKAREA* w) {
       int r = appends(w, 200, false);
       return r ? r : dbfcommit(w);
     }},
    {"append_from", true, [](WORKAREA* w) {
       dbfappendfrom(w, (tabledir + "/SRC.DBF").c_str(), "", 5);
       return int(lasterror);
     }},
    {"zap", true, [](WORKAREA* w) { return dbfzap(w); }},
    {"reindex", true, [](WORKAREA* w) { return dbfreindexall(w); }},
    {"index_on", true, [](WORKAREA* w) { return curindexbuild(w, "NAME\tNAME\nAMT\tAMT\n", BUILDPROD); }},
};

// What a reader sees of the table: each record's deletion mark, NAME, AMT and memo text.
std::vector<std::string> snapshot(WORKAREA* w) {
  std::vector<std::string> out;
  const int32_t n = dbfreccount(w);
  for (int32_t r = 1; r <= n; r++) {
    if (dbfreadrec(w, r) != 0) {
      out.push_back("unreadable " + std::to_string(r));
      continue;
    }
    std::string row(1, char(w->recbuf[0]));
    for (int i = 0; i < 3; i++) {
      char* v = nullptr;
      char t = 0;
      int len = dbfgetfield(w, i, &v, &t);
      row += "|" + (v && len > 0 ? std::string(v, size_t(len)) : std::string());
      if (t == 'M') memfree(v);
    }
    out.push_back(row);
  }
  return out;
}

bool picked(const char* name) {
  const char* only = std::getenv("KST_SWEEP");
  if (!only || !*only) return true;
  return ("," + std::string(only) + ",").find("," + std::string(name) + ",") != std::string::npos;
}

// Each field of a record as one side or the other holds it, or blank (an APPEND BLANK whose
// REPLACEs did not come).
bool fieldsbetween(const std::string& now, const std::string& a, const std::string& b) {
  auto split = [](const std::string& r) {
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t bar; (bar = r.find('|', at)) != std::string::npos; at = bar + 1) f.push_back(r.substr(at, bar - at));
    f.push_back(r.substr(at));
    return f;
  };
  const std::vector<std::string> n = split(now), x = split(a), y = split(b);
  if (n.size() != y.size()) return false;
  for (size_t i = 0; i < n.size(); i++) {
    const bool blank = n[i].find_first_not_of(' ') == std::string::npos;
    if (n[i] != y[i] && (i >= x.size() || n[i] != x[i]) && !(blank && i > 0)) return false;
  }
  return true;
}

// A workload of several statements may stop between them: every record the old table or the
// changed one holds (appended ones part-way), the count between the two.
bool between(const std::vector<std::string>& now, const std::vector<std::string>& before,
             const std::vector<std::string>& after) {
  if (now == before || now == after) return true;
  const size_t lo = std::min(before.size(), after.size()), hi = std::max(before.size(), after.size());
  if (now.size() < lo || now.size() > hi) return false;
  for (size_t r = 0; r < now.size(); r++) {
    const std::string none;
    const std::string& b = r < before.size() ? before[r] : none;
    const std::string& a = r < after.size() ? after[r] : b;
    if (now[r] != b && now[r] != a && !fieldsbetween(now[r], b, a)) return false;
  }
  return true;
}

// The failure a run plays.
enum class FAULT { COUNT, ONCE, FORGOOD, SYNC, KILL };

// The operations failed in turn: every one up to SWEEPALL; past that the first SWEEPALL / 2
// and as many more spread evenly up to the last (a workload of a thousand index writes stays
// within the test command's time limit).
constexpr int64_t SWEEPALL = 240;
std::vector<int64_t> sweeppoints(int64_t last) {
  std::vector<int64_t> out;
  const int64_t head = last <= SWEEPALL ? last : SWEEPALL / 2;
  for (int64_t n = 1; n <= head; n++) out.push_back(n);
  for (int64_t k = 1; head < last && k <= SWEEPALL / 2; k++) out.push_back(head + (last - head) * k / (SWEEPALL / 2));
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const char* faultname(FAULT f) {
  return f == FAULT::ONCE ? "fails once" : f == FAULT::FORGOOD ? "fails for good" : f == FAULT::KILL ? "killed at" : "sync fails";
}

class FaultSweep : public ::testing::TestWithParam<std::tuple<const char*, int, FAULT>> {
 protected:
  TempDir dir;
  std::string table = dir.file("T.DBF");
  std::vector<std::pair<std::string, std::string>> made;   // the prepared folder: name, bytes
  std::vector<std::string> before, after;

  const char* edition() const { return std::get<0>(GetParam()); }
  const WORKLOAD& work() const { return WORKLOADS[std::get<1>(GetParam())]; }
  FAULT fault() const { return std::get<2>(GetParam()); }

  void SetUp() override {
    tabledir = dir.path;
    if (!editionstart(edition(), dir.path)) GTEST_SKIP() << edition() << " not built in";
    if (!picked(work().name)) GTEST_SKIP() << "not in KST_SWEEP";
  }
  void TearDown() override { editionend(); }
  // A table of RECORDS records with a memo and a tag, every third deleted, and SRC for APPEND FROM.
  void prepare() {
    for (const char* name : {"T", "SRC"}) {
      const std::string path = dir.file(name);
      ASSERT_EQ(dbfcreatetext(path.c_str(), "NAME\tC\t10\t0\nAMT\tN\t8\t2\nNOTE\tM\t10\t0"), 0) << reportlog().num;
      arealist.exclusive = 1;
      ASSERT_EQ(selectno(1), 0);
      ASSERT_EQ(curuse((path + ".DBF").c_str()), 0) << reportlog().num;
      WORKAREA* w = arealist.cur;
      for (int r = 1; r <= RECORDS; r++) {
        ASSERT_EQ(dbfappend(w), 0);
        ASSERT_EQ(put(w, 0, recname(r) + (name[0] == 'S' ? "S" : "")), 0);
        ASSERT_EQ(put(w, 1, std::to_string(r)), 0);
        ASSERT_EQ(put(w, 2, "note of " + std::to_string(r)), 0);
        if (r % 3 == 0) {
          ASSERT_EQ(dbfdelete(w), 0);
        }
      }
      ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0) << reportlog().num;
      curuse("");
    }
    made.clear();
    for (const std::string& f : listfiles()) made.push_back({f, readbytes(dir.file(f))});
  }
  std::vector<std::string> listfiles() const {
    std::vector<std::string> out;
    for (const char* ext : {".DBF", ".DBX", ".DBT", ".CDX", ".MDX", ".MTX"})
      for (const char* name : {"T", "SRC"})
        if (pfexists(dir.file(std::string(name) + ext).c_str())) out.push_back(std::string(name) + ext);
    return out;
  }
  // The folder as prepared, nothing else in it.
  void restore() {
    for (const char* extra : {"T.DBF.IXJ", "T.IXJ", "C.DBF", "C.DBX", "T.BAK", "T.DBX.BAK"}) pfremove(dir.file(extra).c_str());
    for (const auto& [name, bytes] : made) writebytes(dir.file(name), bytes);
  }
  // The table opened exclusive as after a restart: its snapshot, its index checked (message in
  // *problem), or false when it cannot be opened.
  bool inspect(std::vector<std::string>& snap, std::string* problem) {
    pfbootset("the next boot");
    arealist.exclusive = 1;
    selectno(1);
    const bool opened = curuse(table.c_str(), "NAME") == 0;
    pfbootset("");
    if (!opened) return false;
    WORKAREA* w = arealist.cur;
    snap = snapshot(w);
    *problem = dbfindexcheck(w);
    for (int32_t r = 1; problem->empty() && r <= dbfreccount(w); r++) {
      if (dbfreadrec(w, r) != 0) continue;
      std::string name(reinterpret_cast<const char*>(w->recbuf) + 1, 10);
      SEEKKEY k;
      k.text = name.c_str();
      k.len = 10;
      lasterror = 0;
      dbfseekkey(w, k, SEEKEXACT);
      if (dbfeof(w)) *problem = "record " + std::to_string(r) + " not found under its key";
    }
    curuse("");
    return true;
  }
  // One run of the workload in its own process under the fault: 0 (said done), 1 (said failed),
  // 2 (killed), 3 (could not open); with COUNT, *writes and *syncs its counts.
  int run(FAULT fault, int64_t n, int64_t* writes = nullptr, int64_t* syncs = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return 3;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      for (auto& s : arealist.slots) s = nullptr;
      arealist.exclusive = work().exclusive ? 1 : 0;
      if (selectno(1) != 0 || curuse(table.c_str(), "NAME") != 0) _exit(3);
      PFFAULT f;
      f.count = true;
      if (fault == FAULT::ONCE || fault == FAULT::FORGOOD) f.nth = n;
      f.sticky = fault == FAULT::FORGOOD;
      if (fault == FAULT::SYNC) f.syncnth = n;
      if (fault == FAULT::KILL) f.killat = n;
      if (std::getenv("KST_SWEEPTRACE")) f.observer = [](const char* op, int h, const char* name) {
        static int k = 0;
        char link[256] = {0};
        if (h >= 0 && readlink(("/proc/self/fd/" + std::to_string(h)).c_str(), link, sizeof link - 1) < 0) link[0] = 0;
        std::fprintf(stderr, "OP %s %d %s %s\n", op, std::strcmp(op, "write") == 0 ? ++k : 0, link, name ? name : "");
      };
      pffaultset(f);
      lasterror = 0;
      int r = work().run(arealist.cur);
      curuse("");   // the close under the same fault: a write-back it fails is told there
      if (r == 0) r = lasterror;
      int64_t counts[2] = {pffaultwrites(), pffaultsyncs()};
      if (write(fds[1], counts, sizeof counts) != sizeof counts) _exit(4);
      _exit(r == 0 ? 0 : 1);
    }
    close(fds[1]);
    int64_t counts[2] = {0, 0};
    const bool got = read(fds[0], counts, sizeof counts) == sizeof counts;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (writes && got) *writes = counts[0];
    if (syncs && got) *syncs = counts[1];
    if (WIFSIGNALED(status)) return 2;
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : 3;
  }
};

TEST_P(FaultSweep, EveryWriteAndSyncFailsAndTheProgramDiesAtEachOperation) {
  prepare();
  std::string problem;
  ASSERT_TRUE(inspect(before, &problem));
  int64_t writes = 0, syncs = 0;
  ASSERT_EQ(run(FAULT::COUNT, 0, &writes, &syncs), 0) << "the workload itself fails";
  ASSERT_TRUE(inspect(after, &problem));
  ASSERT_EQ(problem, "");
  ASSERT_GT(writes, 0);
  const int64_t last = fault() == FAULT::SYNC ? syncs : writes;
  const std::vector<int64_t> points = sweeppoints(last);
  for (int64_t n : points) {
    SCOPED_TRACE(std::string(work().name) + ": " + faultname(fault()) + " " + std::to_string(n));
    restore();
    const int said = run(fault(), n);
    ASSERT_NE(said, 3) << "the station could not open the table";
    std::vector<std::string> now;
    ASSERT_TRUE(inspect(now, &problem)) << "the next open refuses the table: " << reportlog().num;
    EXPECT_EQ(problem, "");
    if (said == 0) {
      EXPECT_TRUE(now == after) << "said done, but the change is not all there";
    } else {
      EXPECT_TRUE(between(now, before, after)) << "neither the old table nor the changed one";
    }
    if (HasFailure()) return;
  }
  std::printf("%s %s, %s: %lld writes, %lld syncs, %zu runs\n", edition(), work().name, faultname(fault()),
              (long long)writes, (long long)syncs, points.size());
}

std::string sweepname(const ::testing::TestParamInfo<std::tuple<const char*, int, FAULT>>& i) {
  std::string kind = faultname(std::get<2>(i.param));
  for (char& c : kind) c = c == ' ' ? '_' : c;
  return std::string(std::get<0>(i.param)) + "_" + WORKLOADS[std::get<1>(i.param)].name + "_" + kind;
}

// One entry per edition, workload and kind of failure (each within the test command's time limit).
INSTANTIATE_TEST_SUITE_P(All, FaultSweep,
                         ::testing::Combine(::testing::Values("CDX", "MDX", "MTX"),
                                            ::testing::Range(0, int(sizeof WORKLOADS / sizeof WORKLOADS[0])),
                                            ::testing::Values(FAULT::ONCE, FAULT::FORGOOD, FAULT::KILL, FAULT::SYNC)),
                         sweepname);

}  // namespace
