// What a power cut leaves: the disk keeps each file as its last sync made it, plus any part of
// the writes after it, and a new file only once its folder was synced. The file layer's
// observer snapshots the folder at every write and sync; a cut before any of those moments is
// rebuilt from the snapshots (each file as synced, or with all its writes so far) and opened
// once: the intent repair runs, every index is in step with its table, every memo text reads,
// and every change that reached a durable point (COMMIT, UNLOCK) is there. In each edition,
// exclusive and shared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/keyword.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/tableerr.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

using FOLDER = std::map<std::string, std::string>;   // file name -> bytes

FOLDER readfolder(const std::string& dir) {
  FOLDER f;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) f[e.path().filename().string()] = readbytes(e.path().string());
  return f;
}

// One moment the file layer showed: the operation, the file's name, the folder before it.
struct MOMENT {
  std::string op, file;
  FOLDER before;
};
std::vector<MOMENT> moments;
std::string watched;

std::string handlefile(int h) {
  char link[4096];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(h)).c_str(), link, sizeof link - 1);
  return n > 0 ? std::filesystem::path(std::string(link, size_t(n))).filename().string() : "";
}

void observe(const char* op, int h, const char* name) {
  MOMENT m;
  m.op = op;
  m.file = h >= 0 ? handlefile(h) : name ? std::filesystem::path(name).filename().string() : "";
  m.before = readfolder(watched);
  moments.push_back(std::move(m));
}

bool syncop(const std::string& op) { return op == "commit" || op == "datasync"; }

// The folder a cut just before moment k leaves: each file as its last sync left it (the start
// when none), or, for the names in `whole`, with every write made before k. A file made since
// the start is there only when its folder was synced after it appeared.
FOLDER cutfolder(const FOLDER& start, size_t k, const std::set<std::string>& whole) {
  const FOLDER& now = moments[k].before;
  FOLDER out;
  std::set<std::string> names;
  for (const auto& [n, b] : start) names.insert(n);
  for (const auto& [n, b] : now) names.insert(n);
  for (const std::string& n : names) {
    bool there = start.count(n) > 0;
    std::string synced = there ? start.at(n) : "";
    for (size_t j = 0; j < k; j++) {
      const MOMENT& m = moments[j];
      if (m.op == "syncdir" && m.before.count(n)) there = true;
      if (syncop(m.op) && m.file == n && m.before.count(n)) synced = m.before.at(n);
    }
    if (!there) continue;
    out[n] = whole.count(n) && now.count(n) ? now.at(n) : synced;
  }
  return out;
}

struct EDITION {
  const char* name;
  const char* index;   // production index extension
  uint8_t format;      // memo style: ".DBT" (0x83, 0x8B) or ".DBX" (0x93)
};
const EDITION EDITIONS[] = {{"CDX", ".CDX", 0x83}, {"MDX", ".MDX", 0x8B}, {"MTX", ".MTX", 0x93}};
void PrintTo(const EDITION& e, std::ostream* os) { *os << e.name; }

// The records as NAME and NOTE texts.
using MODEL = std::vector<std::pair<std::string, std::string>>;

class PowerCut : public ::testing::TestWithParam<EDITION> {
 protected:
  TempDir dir;
  TempDir cutdir;
  std::string table = dir.file("T.DBF");
  WORKAREA* w = nullptr;
  FOLDER start;
  MODEL startmodel;

  void SetUp() override {
    enginereset();
    arealistreset();
    resolveset.tmpdir = dir.path;
    if (editioninstall(GetParam().name) != 0) GTEST_SKIP() << GetParam().name << " not built in";
  }
  void TearDown() override {
    pffaultclear();
    arealistreset();
    resolvereset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    enginereset();
  }
  void use(const std::string& file, bool exclusive) {
    arealist.exclusive = exclusive ? 1 : 0;
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(file.c_str(), nullptr), 0) << lasterror;
    w = arealist.cur;
  }
  // Six records with a memo text each, indexed on NAME; closed: the start of every cut.
  void prepare() {
    std::vector<FIXROW> rows;
    for (int k = 1; k <= 6; k++) rows.push_back({{"N" + std::to_string(k), ""}});
    writememodbf(table, GetParam().format, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, rows, 64);
    use(table, true);
    ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0);
    for (int k = 1; k <= 6; k++) {
      dbfgoto(w, k);
      std::string note = "note " + std::to_string(k);
      ASSERT_EQ(dbfputfield(w, 1, note.c_str()), 0);
      startmodel.push_back({"N" + std::to_string(k), note});
    }
    curuse("");
    start = readfolder(dir.path);
  }

  // The folder as at the start.
  void restart() {
    for (const auto& [n, b] : readfolder(dir.path))
      if (!start.count(n)) std::filesystem::remove(dir.file(n));
    for (const auto& [n, b] : start) writebytes(dir.file(n), b);
  }
  // Runs the steps with the observer on: the moment each step ended (a durable point) into
  // *ends, the model after it into *models, both after the start's (0, the start).
  void record(bool exclusive, const std::vector<std::function<void(MODEL&)>>& steps,
              std::vector<size_t>* ends, std::vector<MODEL>* models) {
    use(table, exclusive);
    moments.clear();
    watched = dir.path;
    PFFAULT f;
    f.observer = observe;
    pffaultset(f);
    MODEL m = startmodel;
    ends->push_back(0);
    models->push_back(m);
    for (const auto& step : steps) {
      step(m);
      ends->push_back(moments.size());
      models->push_back(m);
    }
    pffaultclear();
    curuse("");
  }

  // Opens the cut folder once (exclusive: every repair runs; shared: the repairs a station
  // makes under the table lock, no rebuild) and checks it: "" or what is wrong. Each
  // record reads, its memo text too; every index entry is in step and SEEK finds each record by
  // its key; each field holds what one of the models from `from` on gives it (the earlier ones
  // reached a durable point), or blanks in a record appended since.
  enum OPENAS { OPENEXCLUSIVE, OPENSHARED };
  std::string check(const FOLDER& cut, const std::vector<MODEL>& models, size_t from, OPENAS as = OPENEXCLUSIVE) {
    for (const auto& e : std::filesystem::directory_iterator(cutdir.path)) std::filesystem::remove(e.path());
    for (const auto& [n, b] : cut) writebytes(cutdir.file(n), b);
    arealist.exclusive = as == OPENEXCLUSIVE ? 1 : 0;
    pfbootset("after the cut");   // the open after a restart
    struct BOOT {
      ~BOOT() { pfbootset(""); }
    } again;
    if (selectno(1) != 0 || curuse(cutdir.file("T.DBF").c_str(), nullptr) != 0)
      return "the table does not open: " + std::to_string(lasterror);
    WORKAREA* t = arealist.cur;
    std::string wrong;
    if (!dbfhasindex(t)) wrong += "no index; ";
    std::string ck = dbfhasindex(t) ? dbfindexcheck(t) : "";
    if (!ck.empty()) wrong += "index out of step: " + ck + "; ";
    int32_t count = dbfreccount(t);
    for (int32_t r = 1; r <= count; r++) {
      lasterror = 0;
      dbfgoto(t, r);
      std::string name = fixfieldtext(t, 0), note = fixfieldtext(t, 1);
      if (lasterror) wrong += "record " + std::to_string(r) + " error " + std::to_string(lasterror) + "; ";
      while (!name.empty() && name.back() == ' ') name.pop_back();
      bool fresh = size_t(r) > models[from].size(), namek = fresh && name.empty(), notek = fresh && note.empty();
      for (size_t m = from; m < models.size(); m++) {
        if (size_t(r) > models[m].size()) continue;
        namek = namek || models[m][size_t(r) - 1].first == name;
        notek = notek || models[m][size_t(r) - 1].second == note;
      }
      if (!namek || !notek) wrong += "record " + std::to_string(r) + " holds " + name + "/" + note + "; ";
      if (dbfhasindex(t) && !name.empty()) {
        SEEKKEY k;
        k.text = name.c_str();
        k.len = uint32_t(name.size());
        lasterror = 0;
        dbfseekkey(t, k, SEEKEXACT);
        if (t->recno == 0 || t->recno == RECPASTEND || t->recno > uint32_t(count))
          wrong += "SEEK " + name + " finds nothing; ";
      }
    }
    if (size_t(count) < models[from].size()) wrong += "records lost; ";
    curuse("");
    return wrong;
  }
  // The first moment at or after `from` where op happens on file (a name ending), or npos.
  size_t find(size_t from, const std::string& op, const std::string& ending) {
    for (size_t k = from; k < moments.size(); k++) {
      const std::string& f = moments[k].file;
      if (moments[k].op == op && f.size() >= ending.size() && f.compare(f.size() - ending.size(), ending.size(), ending) == 0)
        return k;
    }
    return std::string::npos;
  }
};

// Exclusive: records appended with memo texts and a key changed in the write-back cache, then
// COMMIT; a shared station: a key and a memo text changed under a record lock, a record
// appended and filled, each given back with UNLOCK.
void appendrecs(WORKAREA* w, MODEL& m, int n, const char* tag) {
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(dbfappend(w), 0);
    std::string name = std::string(tag) + std::to_string(i), note = "new text " + name;
    if (!w->exclusive) {
      ASSERT_TRUE(currlock(1));
    }
    ASSERT_EQ(dbfputfield(w, 0, name.c_str()), 0);
    ASSERT_EQ(dbfputfield(w, 1, note.c_str()), 0);
    if (!w->exclusive) {
      ASSERT_EQ(curunlock(), 0);
    }
    m.push_back({name, note});
  }
}
void change(WORKAREA* w, MODEL& m, int r, const char* name, const char* note) {
  dbfgoto(w, r);
  if (!w->exclusive) {
    ASSERT_TRUE(currlock(1));
  }
  ASSERT_EQ(dbfputfield(w, 0, name), 0);
  if (note) {
    ASSERT_EQ(dbfputfield(w, 1, note), 0);
  }
  if (!w->exclusive) {
    ASSERT_EQ(curunlock(), 0);
  }
  m[size_t(r) - 1] = {name, note ? note : m[size_t(r) - 1].second};
}

size_t commitbegins = 0;   // the moment the first COMMIT began
std::vector<std::function<void(MODEL&)>> exclusivesteps(WORKAREA*& w) {
  return {[&w](MODEL& m) {
            appendrecs(w, m, 3, "A");
            change(w, m, 2, "B2", "changed two");
            change(w, m, 5, "B5", nullptr);
            commitbegins = moments.size();
            ASSERT_EQ(dbfcommit(w), 0);
          },
          [&w](MODEL& m) {
            change(w, m, 1, "C1", "a longer text for record one, past one block of sixty-four bytes");
            appendrecs(w, m, 1, "D");
            ASSERT_EQ(dbfcommit(w), 0);
          }};
}
std::vector<std::function<void(MODEL&)>> sharedsteps(WORKAREA*& w) {
  return {[&w](MODEL& m) { change(w, m, 4, "Zulu", nullptr); },
          [&w](MODEL& m) { change(w, m, 2, "B2", "changed two"); },
          [&w](MODEL& m) { appendrecs(w, m, 1, "A"); },
          [&w](MODEL& m) { change(w, m, 6, "C6", "a longer text for record six, past one block of sixty-four bytes"); }};
}

// The cuts named in the report of the fault, each on its own.
TEST_P(PowerCut, CutsThatLeftTheFilesOutOfStep) {
  prepare();
  std::string idx = std::string("T") + GetParam().index;
  {
    SCOPED_TRACE("exclusive: a cut right after COMMIT's first sync");
    std::vector<size_t> ends;
    std::vector<MODEL> models;
    record(true, exclusivesteps(w), &ends, &models);
    size_t begin = 0;   // COMMIT's first sync of the table, memo or index file
    for (size_t k = commitbegins; k < ends[1] && begin == 0; k++)
      if (syncop(moments[k].op) && moments[k].file.find(".IXJ") == std::string::npos) begin = k;
    ASSERT_GT(begin, 0u);
    EXPECT_EQ(check(cutfolder(start, begin + 1, {}), models, 0), "");
  }
  {
    SCOPED_TRACE("shared: a key change cut between the index's removal and the record write");
    restart();
    std::vector<size_t> ends;
    std::vector<MODEL> models;
    record(false, sharedsteps(w), &ends, &models);
    size_t removal = find(0, "write", idx);
    ASSERT_NE(removal, std::string::npos);
    size_t recwrite = find(removal, "write", "T.DBF");
    ASSERT_NE(recwrite, std::string::npos);
    EXPECT_EQ(check(cutfolder(start, recwrite, {idx}), models, 0), "");
  }
}

// An exclusive run of key changes to many records syncs its intent once, before the index's
// first write; a cut that keeps every index write but only that sync of the intent is repaired.
TEST_P(PowerCut, AnExclusiveRunSyncsItsIntentOnce) {
  prepare();
  std::string idx = std::string("T") + GetParam().index;
  std::vector<size_t> ends;
  std::vector<MODEL> models;
  record(true,
         {[this](MODEL& m) {
           for (int r = 1; r <= 6; r++) change(w, m, r, ("K" + std::to_string(7 - r)).c_str(), nullptr);
           commitbegins = moments.size();
           ASSERT_EQ(dbfcommit(w), 0);
         }},
         &ends, &models);
  int syncs = 0;
  for (size_t k = 0; k < commitbegins; k++) syncs += syncop(moments[k].op) && moments[k].file == "T.IXJ";
  EXPECT_EQ(syncs, 1);
  size_t first = find(0, "write", idx);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(find(0, "datasync", "T.IXJ"), first);
  EXPECT_EQ(check(cutfolder(start, commitbegins, {idx}), models, 0), "");
}

// Every moment of each run, with each file as synced or with all its writes: nothing
// committed is lost, nothing is out of step, everything reads.
TEST_P(PowerCut, ACutAtAnyMomentLeavesTheFilesInStep) {
  prepare();
  std::string idx = std::string("T") + GetParam().index;
  std::string memo = GetParam().format == 0x93 ? "T.DBX" : "T.DBT";
  const std::vector<std::set<std::string>> choices = {
      {}, {idx}, {"T.DBF"}, {memo}, {"T.IXJ"}, {idx, "T.DBF", memo, "T.IXJ"}};
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    restart();
    std::vector<size_t> ends;
    std::vector<MODEL> models;
    record(exclusive, exclusive ? exclusivesteps(w) : sharedsteps(w), &ends, &models);
    int cuts = 0;
    for (size_t k = 0; k < moments.size(); k++) {
      size_t from = 0;   // the last durable point before the cut
      while (from + 1 < ends.size() && ends[from + 1] <= k) from++;
      for (const auto& whole : choices) {
        std::string got = check(cutfolder(start, k, whole), models, from);
        std::string files;
        for (const std::string& n : whole) files += n + " ";
        EXPECT_EQ(got, "") << "cut before moment " << k << " (" << moments[k].op << " " << moments[k].file
                           << "), with all writes of: " << files;
        cuts++;
      }
    }
    std::cout << cuts << " cuts\n";
  }
}

// A shared station's chain of record locks: 25 keyed changes with memo texts, each record
// locked in turn (RLOCK of the next, no UNLOCK), then COMMIT and UNLOCK. Each change is durable
// once its lock goes: a cut at any moment keeps every change whose lock was given back, each
// record old or new as a whole, and the index in step.
TEST_P(PowerCut, AChainOfRecordLocksIsDurableLockByLock) {
  prepare();
  std::string idx = std::string("T") + GetParam().index;
  std::string memo = GetParam().format == 0x93 ? "T.DBX" : "T.DBT";
  auto rec = [](int i) { return (i - 1) % 6 + 1; };
  // Step i changes the record it holds and locks the next: the change is durable when it ends.
  std::vector<std::function<void(MODEL&)>> steps;
  steps.push_back([&](MODEL&) {
    dbfgoto(w, 1);
    ASSERT_TRUE(currlock(1));
  });
  for (int i = 1; i <= 25; i++)
    steps.push_back([&, i](MODEL& m) {
      std::string name = "K" + std::to_string(i), note = "chain text " + std::to_string(i);
      if (i % 5 == 0) note += ", long enough to need a second block of sixty-four bytes";
      ASSERT_EQ(dbfputfield(w, 0, name.c_str()), 0);
      ASSERT_EQ(dbfputfield(w, 1, note.c_str()), 0);
      m[size_t(rec(i)) - 1] = {name, note};
      if (i == 25) {
        ASSERT_EQ(dbfcommit(w), 0);
        ASSERT_EQ(curunlock(), 0);
        return;
      }
      dbfgoto(w, uint32_t(rec(i + 1)));
      ASSERT_TRUE(currlock(1));
      EXPECT_EQ(w->lockedrec, rec(i + 1)) << "one lock per table";
    });
  std::vector<size_t> ends;
  std::vector<MODEL> models;
  record(false, steps, &ends, &models);
  const std::vector<std::set<std::string>> choices = {
      {}, {idx}, {"T.DBF"}, {memo}, {"T.IXJ"}, {idx, "T.DBF", memo, "T.IXJ"}};
  for (size_t k = 0; k < moments.size(); k++) {
    size_t from = 0;   // the last durable point before the cut
    while (from + 1 < ends.size() && ends[from + 1] <= k) from++;
    for (const auto& whole : choices) {
      std::string files;
      for (const std::string& n : whole) files += n + " ";
      EXPECT_EQ(check(cutfolder(start, k, whole), models, from), "")
          << "cut before moment " << k << " (" << moments[k].op << " " << moments[k].file
          << "), with all writes of: " << files;
    }
  }
}

// A shared batch under FLOCK: keyed changes with memo texts and an append, COMMIT after each
// round, then UNLOCK. Between COMMITs the batch syncs its intent once and, where every text fits
// in place, nothing else (every edition's index writes each key change through); a cut at any
// moment keeps every committed round, each record old or new as a whole, and the index in step;
// after a kill a shared open does the same.
TEST_P(PowerCut, ABatchUnderFlockIsDurableAtCommit) {
  prepare();
  std::string idx = std::string("T") + GetParam().index;
  std::string memo = GetParam().format == 0x93 ? "T.DBX" : "T.DBT";
  size_t from = 0, to = 0;   // the moments of the first round's changes
  std::vector<std::function<void(MODEL&)>> steps;
  steps.push_back([&](MODEL&) { ASSERT_TRUE(curflock(1)); });
  for (int round = 1; round <= 3; round++)
    steps.push_back([&, round](MODEL& m) {
      if (round == 1) from = moments.size();
      for (int r = 1; r <= 5; r++) {
        std::string name = "R" + std::to_string(round) + "_" + std::to_string(r);
        std::string note = "note " + std::to_string((r + round) % 6 + 1);   // as long as before
        dbfgoto(w, uint32_t(r));
        ASSERT_EQ(dbfputfield(w, 0, name.c_str()), 0);
        ASSERT_EQ(dbfputfield(w, 1, note.c_str()), 0);
        m[size_t(r) - 1] = {name, note};
      }
      if (round == 1) to = moments.size();
      if (round == 2) {
        ASSERT_EQ(dbfappend(w), 0);
        ASSERT_EQ(dbfputfield(w, 0, "APPENDED"), 0);
        ASSERT_EQ(dbfputfield(w, 1, "a longer text for the appended record, past one block of sixty-four bytes"), 0);
        m.push_back({"APPENDED", "a longer text for the appended record, past one block of sixty-four bytes"});
      }
      ASSERT_EQ(dbfcommit(w), 0);
    });
  steps.push_back([&](MODEL&) { ASSERT_EQ(curunlock(), 0); });
  std::vector<size_t> ends;
  std::vector<MODEL> models;
  record(false, steps, &ends, &models);
  std::vector<std::string> syncs;
  for (size_t k = from; k < to; k++)
    if (syncop(moments[k].op)) syncs.push_back(moments[k].file);
  EXPECT_EQ(syncs, std::vector<std::string>{"T.IXJ"});
  const std::vector<std::set<std::string>> choices = {
      {}, {idx}, {"T.DBF"}, {memo}, {"T.IXJ"}, {idx, "T.DBF", memo, "T.IXJ"}};
  for (size_t k = 0; k < moments.size(); k++) {
    size_t last = 0;   // the last durable point before the cut
    while (last + 1 < ends.size() && ends[last + 1] <= k) last++;
    for (const auto& whole : choices) {
      std::string files;
      for (const std::string& n : whole) files += n + " ";
      EXPECT_EQ(check(cutfolder(start, k, whole), models, last), "")
          << "cut before moment " << k << " (" << moments[k].op << " " << moments[k].file
          << "), with all writes of: " << files;
    }
    // The station killed there (every write kept): a shared open under the table lock re-keys
    // the batch's records, with no rebuild to fall back on.
    EXPECT_EQ(check(cutfolder(start, k, choices.back()), models, last, OPENSHARED), "")
        << "killed before moment " << k << " (" << moments[k].op << " " << moments[k].file << "), opened shared";
  }
}

INSTANTIATE_TEST_SUITE_P(All, PowerCut, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<EDITION>& i) { return std::string(i.param.name); });

}  // namespace
