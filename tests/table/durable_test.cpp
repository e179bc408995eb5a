// What a killed station, a restart and another machine's station leave of a shared table, in
// every edition: a repair never takes back a committed record, whatever bytes its fields hold
// (other programs write NULs and binary values); a dead station's redo never undoes a change
// another station made and released; a write the intent file refuses leaves the index as the
// file is; a writer whose files may not grow, killed at random, leaves an index in step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "platform/pclock.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "table/tableerr.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "tests/table/editionfixture.h"

namespace {

constexpr int RECORDS = 60;
constexpr size_t NAMELEN = 10, PADLEN = 254;   // NAME, PAD and PAD2: records of 519 bytes

// What another program left in the PAD field of every record.
enum class PADBYTES { NULS, BINARY };

std::string recname(int r) { return "R" + std::to_string(1000 + r); }

class Durable : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table = dir.file("T.DBF");
  std::string original;   // the table's bytes as made
  WORKAREA* w = nullptr;

  void SetUp() override {
    if (!editionstart(GetParam(), dir.path)) GTEST_SKIP() << GetParam() << " not built in";
  }
  void TearDown() override { editionend(); }
  size_t hdrlen() const { return 32 * 4 + 1; }
  std::string indexext() const { return std::string(".") + GetParam(); }
  size_t reclen() const { return 1 + NAMELEN + 2 * PADLEN; }
  const std::vector<DBFCOL> cols = {{"NAME", 'C', int(NAMELEN)}, {"PAD", 'C', int(PADLEN)}, {"PAD2", 'C', int(PADLEN)}};
  // The table of RECORDS records, PAD written as another program writes it, indexed on NAME.
  void make(PADBYTES pad) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= RECORDS; r++) rows.push_back({recname(r), "x"});
    std::string bytes = dbfbytes(cols, rows);
    for (int r = 1; r <= RECORDS; r++)
      for (size_t i = 0; i < 2 * PADLEN; i++)
        bytes[hdrlen() + size_t(r - 1) * reclen() + 1 + NAMELEN + i] = pad == PADBYTES::NULS ? '\0' : char((r * 7 + i) & 0xFF);
    writebytes(table, bytes);
    open(true, nullptr);
    ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0) << reportlog().num;
    curuse("");
    original = readbytes(table);
  }
  void open(bool exclusive, const char* tag = "NAME") {
    arealist.exclusive = exclusive ? 1 : 0;
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(table.c_str(), tag), 0) << reportlog().num;
    w = arealist.cur;
  }
  std::string field(int i) { return editionfield(w, i); }
  bool seekfinds(const std::string& key, uint32_t rec) { return editionseekfinds(w, key, rec); }
  // The first record from `from` on whose field at `offset` (of len bytes) crosses a 512-byte
  // sector: a change of it goes through a redo.
  uint32_t acrosssector(size_t offset, size_t len, uint32_t from = 1) const {
    uint32_t r = from;
    while ((hdrlen() + (r - 1) * reclen() + offset) % 512 + len <= 512) r++;
    return r;
  }
  // A station of its own in a forked process: body runs there with the table open in area 2
  // (the parent's handles left alone), then the process ends; with boot, as on another machine.
  // Its exit status.
  template <class F>
  int station(bool exclusive, F body, const char* boot = "") {
    pid_t pid = fork();
    if (pid == 0) {
      pfbootset(boot);
      for (auto& s : arealist.slots) s = nullptr;   // this process's tables stay the parent's
      arealist.exclusive = exclusive ? 1 : 0;
      if (selectno(2) != 0 || curuse(table.c_str(), "NAME") != 0) _exit(3);
      body(arealist.cur);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

int killhandle = -1;
void killatwrite(const char* op, int h, const char*) {
  if (std::strcmp(op, "write") == 0 && h == killhandle) kill(getpid(), SIGKILL);
}
// The station dies at its next write to the table (its redo written and synced before it).
void diesatnextwrite(WORKAREA* s) {
  killhandle = s->handle;
  PFFAULT f;
  f.observer = killatwrite;
  pffaultset(f);
}

// A station changes record 5 and is killed (after releasing it in shared use; after a COMMIT
// and before the next in exclusive use): the next open keeps every record with the bytes
// another program wrote, NULs or binary values, and python3-dbf reads them all.
TEST_P(Durable, AKilledStationLeavesEveryRecordWhateverItsBytes) {
  for (PADBYTES pad : {PADBYTES::NULS, PADBYTES::BINARY}) {
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(pad == PADBYTES::NULS ? "NULs" : "binary") + (exclusive ? ", exclusive" : ", shared"));
      make(pad);
      int status = station(exclusive, [&](WORKAREA* s) {
        dbfgoto(s, 5);
        if (!exclusive && dbfrlock(s, LOCKWAIT) != 0) _exit(4);
        if (dbfputfield(s, 0, "CHANGED") != 0) _exit(4);
        if (exclusive ? dbfcommit(s) != 0 : dbfunlock(s) != 0) _exit(4);
        dbfgoto(s, 6);
        if (exclusive && dbfputfield(s, 0, "LATER") != 0) _exit(4);
        kill(getpid(), SIGKILL);
      });
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      pfbootset("after the kill");
      open(true);
      pfbootset("");
      EXPECT_EQ(dbfreccount(w), RECORDS);
      EXPECT_EQ(dbfindexcheck(w), "");
      dbfgoto(w, 5);
      EXPECT_EQ(field(0), "CHANGED");
      EXPECT_TRUE(seekfinds("CHANGED", 5));
      curuse("");
      const std::string now = readbytes(table);
      ASSERT_GE(now.size(), hdrlen() + RECORDS * reclen());
      for (int r = 1; r <= RECORDS; r++) {
        const size_t at = hdrlen() + size_t(r - 1) * reclen() + 1 + NAMELEN;
        EXPECT_EQ(now.substr(at, 2 * PADLEN), original.substr(at, 2 * PADLEN)) << "record " << r;
      }
      if (pydbfavailable()) {
        std::string n = runoutput("/usr/bin/python3 -c 'import dbf,sys; t=dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY); print(len(t))' " +
                                  shellquote(table));
        EXPECT_EQ(n, std::to_string(RECORDS) + "\n");
      }
    }
  }
}

// Station A dies after its redo of a record (a change of PAD across a sector); station C, open
// before, then changes the record and releases it. An open after a restart, and one from
// another machine while C is still open, find C's change: A's redo never replays over it.
TEST_P(Durable, ADeadStationsRedoNeverUndoesALaterReleasedChange) {
  static uint32_t rec;
  rec = acrosssector(1 + NAMELEN, PADLEN, 30);
  ASSERT_LE(rec, uint32_t(RECORDS));
  for (bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "after a restart" : "another machine while the station is open");
    make(PADBYTES::NULS);
    open(false);   // station C
    int status = station(false, [](WORKAREA* s) {
      dbfgoto(s, rec);
      if (dbfrlock(s, LOCKWAIT) != 0) _exit(4);
      diesatnextwrite(s);
      dbfputfield(s, 1, std::string(PADLEN, 'A').c_str());
      _exit(5);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    dbfgoto(w, rec);
    ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
    ASSERT_EQ(dbfputfield(w, 1, std::string(PADLEN, 'C').c_str()), 0);
    ASSERT_EQ(dbfunlock(w), 0);
    if (restart) {
      curuse("");
      pfbootset("a restart");
      open(true);
      pfbootset("");
      dbfgoto(w, rec);
      EXPECT_EQ(field(1), std::string(PADLEN, 'C'));
      EXPECT_EQ(dbfindexcheck(w), "");
    } else {
      status = station(false, [](WORKAREA* s) {
        dbfgoto(s, rec);
        s->bufrec = -1;
        char* v = nullptr;
        char t = 0;
        dbfgetfield(s, 1, &v, &t);
        _exit(v && v[0] == 'C' && v[PADLEN - 1] == 'C' ? 0 : 6);
      }, "another machine");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      dbfgoto(w, rec);
      EXPECT_EQ(field(1), std::string(PADLEN, 'C'));
    }
    curuse("");
  }
}

// A shared SEEK in an empty table is "not found", at the end, quietly.
TEST_P(Durable, ASharedSeekInAnEmptyTableFindsNothingQuietly) {
  writebytes(table, dbfbytes(cols, {}));
  open(true, nullptr);
  ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0);
  curuse("");
  open(false);
  reportlogreset();
  EXPECT_FALSE(seekfinds("X", 1));
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(reportlog().num, 0);
  EXPECT_TRUE(dbfeof(w));
}

// The intent file cannot grow for a redo (a disk full): a change across a sector is refused,
// a keyed one too, and the index stays as the file is, in this station and at the next open.
TEST_P(Durable, ARefusedRedoLeavesTheIndexAsTheFileIs) {
  make(PADBYTES::BINARY);
  const uint32_t across = acrosssector(1, NAMELEN);
  ASSERT_LE(across, uint32_t(RECORDS));
  open(false);
  dbfgoto(w, 2);
  ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
  ASSERT_EQ(dbfputfield(w, 0, "FIRST"), 0);   // the intent file is open
  ASSERT_EQ(dbfunlock(w), 0);
  ASSERT_GE(w->intenthandle, 0);
  PFFAULT f;
  f.handle = w->intenthandle;
  f.limit = 16384;   // the slots and the lists fit; no redo does
  pffaultset(f);
  dbfgoto(w, across);
  ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
  EXPECT_EQ(dbfputfield(w, 0, "REFUSED"), MSG_TABLEWRITE);
  dbfunlock(w);
  pffaultclear();
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_TRUE(seekfinds(recname(int(across)), across));
  EXPECT_FALSE(seekfinds("REFUSED", across));
  curuse("");
  open(true);
  EXPECT_EQ(dbfindexcheck(w), "");
  dbfgoto(w, across);
  EXPECT_EQ(field(0), recname(int(across)));
  EXPECT_TRUE(seekfinds(recname(int(across)), across));
}

// A writer of keyed changes whose files may not grow past their size (a file-size limit) is
// killed at random moments: whatever it was refused, the next open finds the index in step
// and every record under its own key.
TEST_P(Durable, AWriterWhoseFilesMayNotGrowKilledAtRandomLeavesTheIndexInStep) {
  make(PADBYTES::NULS);
  std::mt19937 random(20261217);
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The index has a little room to grow; the redo and the table's later records none.
    const int64_t limit = int64_t(readbytes(dir.file(std::string("T") + indexext())).size()) + 4096;
    pid_t pid = fork();
    if (pid == 0) {
      for (auto& s : arealist.slots) s = nullptr;
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {rlim_t(limit), rlim_t(limit)};
      setrlimit(RLIMIT_FSIZE, &rl);
      arealist.exclusive = 0;
      if (selectno(2) != 0 || curuse(table.c_str(), "NAME") != 0) _exit(3);
      WORKAREA* s = arealist.cur;
      std::mt19937 mine(unsigned(round + 1));
      for (int k = 0;; k++) {
        dbfgoto(s, 1 + mine() % RECORDS);
        if (dbfrlock(s, LOCKWAIT) != 0) continue;
        std::string name = "W" + std::to_string(round) + "-" + std::to_string(k);
        if (dbfholdbegin(s)) {
          dbfputfield(s, 0, name.c_str());
          dbfputfield(s, 1, std::string(1 + mine() % PADLEN, char('a' + k % 26)).c_str());
          dbfholdend(s);
        }
        dbfunlock(s);
      }
    }
    pfsleepms(int(20 + random() % 200));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pfbootset("after the kill");
    open(true);
    pfbootset("");
    EXPECT_EQ(dbfreccount(w), RECORDS);
    EXPECT_EQ(dbfindexcheck(w), "");
    for (int r = 1; r <= RECORDS; r++) {
      dbfgoto(w, uint32_t(r));
      const std::string name = field(0);
      EXPECT_TRUE(seekfinds(name, uint32_t(r))) << "record " << r << " " << name;
    }
    curuse("");
  }
}

// An intent file of the earlier layout that a crash left, asking for a record's keys: the next
// exclusive open rebuilds the index rather than read the slot as free.
TEST_P(Durable, AnIntentOfTheEarlierLayoutHasTheIndexRebuilt) {
  make(PADBYTES::NULS);
  std::string bytes = readbytes(table);
  bytes.replace(hdrlen() + reclen() + 1, 7, "CHANGED");   // record 2, its keys not changed
  writebytes(table, bytes);
  std::string old(16, '\0');
  old.replace(0, 4, "KIXJ");
  old[4] = 1;   // a record's keys
  old[8] = 2;
  writebytes(dir.file("T.IXJ"), old);
  open(true);
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_TRUE(seekfinds("CHANGED", 2));
}

INSTANTIATE_TEST_SUITE_P(All, Durable, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
