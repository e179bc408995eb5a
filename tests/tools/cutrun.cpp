// cutrun: the small program of the power-cut simulation (tests/tools/powercut.py).
//
//   cutrun EDITION prepare DIR      T.DBF (NAME C 40, NOTE M, ".DBT") with 6 records, indexed
//                                   on NAME, ascending and descending
//   cutrun EDITION prepare-plain DIR  the same table without an index
//   cutrun EDITION exclusive DIR N  N rounds of APPEND BLANK + REPLACE and a key change, COMMIT
//   cutrun EDITION shared DIR N     N rounds of a key change and an append, each under RLOCK
//                                   and given back with UNLOCK
//   cutrun EDITION batch DIR N      shared, under one FLOCK: N rounds of two key changes and an
//                                   append, each round ended by COMMIT; then UNLOCK
//   cutrun EDITION stations DIR N   three shared stations at once, each N rounds of a change of
//                                   one of the table's records or of one it appends, under RLOCK;
//                                   station 1 is killed at one of its table writes
//   cutrun EDITION check DIR ...    opens each folder's table once (exclusive) and prints one
//                                   line per folder: the folder, then "ok" or what is wrong,
//                                   then each record's NAME and NOTE, tab-separated; as after
//                                   a restart (another boot id)
//   cutrun EDITION check-plain DIR ...  the same for tables without an index
// After each durable point (COMMIT, UNLOCK) the runs write the records they expect, one
// "NAME\tNOTE" line each, at offset 0 of DIR/MARK: the log the preload library keeps shows
// where each durable point fell. The stations write one event a line instead: "I s r NAME NOTE"
// under the lock before station s changes record r, "D s r NAME NOTE" once it gave the lock
// back (tab-separated).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/mem.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

namespace {

using MODEL = std::vector<std::pair<std::string, std::string>>;

std::string field(WORKAREA* w, int i) {
  char* v = nullptr;
  char t = 0;
  lasterror = 0;
  int n = dbfgetfield(w, i, &v, &t);
  std::string s = v ? std::string(v, size_t(n)) : "";
  if (t == 'M') memfree(v);   // a memo text comes in a block of its own
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void mark(const std::string& dir, const MODEL& m) {
  std::string text;
  for (const auto& [name, note] : m) text += name + "\t" + note + "\n";
  int h = open((dir + "/MARK").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (h < 0 || pwrite(h, text.data(), text.size(), 0) != ssize_t(text.size())) std::exit(5);
  close(h);
}

bool put(WORKAREA* w, MODEL& m, const std::string& name, const std::string& note) {
  if (dbfputfield(w, 0, name.c_str()) != 0 || dbfputfield(w, 1, note.c_str()) != 0) return false;
  if (m.size() < w->recno) m.resize(w->recno);
  m[w->recno - 1] = {name, note};
  return true;
}

// A name long enough to cross a sector, its tail of a letter of its round: a name torn
// between two writes matches neither.
std::string longname(const char* kind, int round, int k = -1) {
  std::string s = kind + std::to_string(round) + (k >= 0 ? "_" + std::to_string(k) : "") + "-";
  return s.append(size_t(24 + round % 7), char('a' + round % 26));
}

// A memo text of a length that moves between one and several blocks.
std::string text(int round, int k) {
  std::string s = "r" + std::to_string(round) + "k" + std::to_string(k) + "-";
  s.append(size_t((round * 37 + k * 101) % 700), char('a' + (round + k) % 26));
  return s;
}

MODEL current(WORKAREA* w) {
  MODEL m;
  for (int32_t r = 1; r <= dbfreccount(w); r++) {
    dbfgoto(w, r);
    m.push_back({field(w, 0), field(w, 1)});
  }
  return m;
}

// A shared batch under FLOCK: each round changes two keys (one of a record appended in it) and
// ends with COMMIT.
int batch(const std::string& dir, int rounds) {
  arealist.exclusive = 0;
  if (selectno(1) != 0 || curuse((dir + "/T.DBF").c_str()) != 0) return 3;
  WORKAREA* w = arealist.cur;
  MODEL m = current(w);
  if (!curflock(1)) return 4;
  for (int round = 1; round <= rounds; round++) {
    const int32_t before = int32_t(m.size()), first = 1 + (round * 5) % before;
    dbfgoto(w, first);
    if (!put(w, m, longname("B", round), text(round, 9))) return 4;
    if (dbfappend(w) != 0 || !put(w, m, longname("C", round), text(round, 1))) return 4;
    int32_t again = 1 + (round * 3) % before;
    if (again == first) again = again % before + 1;
    dbfgoto(w, again);   // another record, not the one appended: each one's changes within a round are one change
    if (!put(w, m, longname("D", round), text(round, 2))) return 4;
    if (dbfcommit(w) != 0) return 4;
    mark(dir, m);
  }
  if (curunlock() != 0) return 4;
  curuse("");
  return 0;
}

int run(const std::string& dir, bool exclusive, int rounds) {
  arealist.exclusive = exclusive ? 1 : 0;
  if (selectno(1) != 0 || curuse((dir + "/T.DBF").c_str()) != 0) return 3;
  WORKAREA* w = arealist.cur;
  MODEL m = current(w);
  for (int round = 1; round <= rounds; round++) {
    int32_t r = 1 + (round * 5) % int32_t(m.size());
    if (exclusive) {
      for (int k = 0; k < 2; k++) {
        if (dbfappend(w) != 0 || !put(w, m, longname("A", round, k), text(round, k)))
          return 4;
      }
      dbfgoto(w, r);
      if (!put(w, m, longname("K", round), text(round, 9))) return 4;
      if (dbfcommit(w) != 0) return 4;
      mark(dir, m);
      continue;
    }
    dbfgoto(w, r);
    if (!currlock(1) || !put(w, m, longname("K", round), text(round, 9)) || curunlock() != 0) return 4;
    mark(dir, m);
    if (dbfappend(w) != 0 || !currlock(1) || !put(w, m, longname("A", round), text(round, 1)) ||
        curunlock() != 0)
      return 4;
    mark(dir, m);
  }
  curuse("");
  return 0;
}

void event(const std::string& dir, char what, int s, uint32_t r, const std::string& name, const std::string& note) {
  mark(dir, {{std::string(1, what) + "\t" + std::to_string(s) + "\t" + std::to_string(r) + "\t" + name, note}});
}

int diesat = 0, tablewrites = 0, tablehandle = -1;
void dieobserver(const char* op, int h, const char*) {
  if (std::string(op) == "write" && h == tablehandle && ++tablewrites == diesat) kill(getpid(), SIGKILL);
}

// Station s: rounds of a change of a record (one the table holds, or one it appends) under
// RLOCK; station 1 dies at its table write number `diesat`.
int station(const std::string& dir, int s, int rounds) {
  arealist.exclusive = 0;
  if (selectno(1) != 0 || curuse((dir + "/T.DBF").c_str()) != 0) return 3;
  WORKAREA* w = arealist.cur;
  std::srand(unsigned(7 + s));
  if (s == 1) {
    tablehandle = w->handle;
    diesat = 8 + std::rand() % (4 * rounds);
    PFFAULT f;
    f.observer = dieobserver;
    pffaultset(f);
  }
  for (int round = 1; round <= rounds * 3; round++) {
    const int32_t count = dbfreccount(w);
    uint32_t r = uint32_t(1 + std::rand() % count);
    if (std::rand() % 4 == 0) {
      if (dbfappend(w) != 0) return std::fprintf(stderr, "station %d: append\n", s), 4;
      r = w->recno;
    }
    dbfgoto(w, r);
    if (!currlock(1)) return std::fprintf(stderr, "station %d: rlock %u\n", s, r), 4;
    const std::string name = longname(s == 0 ? "S" : s == 1 ? "T" : "U", round, int(r)), note = text(round, s);
    event(dir, 'I', s, r, name, note);
    MODEL m;
    if (!put(w, m, name, note)) return std::fprintf(stderr, "station %d: put %u\n", s, r), 4;
    if (curunlock() != 0) return std::fprintf(stderr, "station %d: unlock %u\n", s, r), 4;
    event(dir, 'D', s, r, name, note);
  }
  curuse("");
  return 0;
}

// Three stations at once; the run ends when all have ended (one of them killed).
int stations(const std::string& dir, int rounds) {
  std::vector<pid_t> pids;
  for (int s = 0; s < 3; s++) {
    pid_t p = fork();
    if (p == 0) _exit(station(dir, s, rounds));
    pids.push_back(p);
  }
  int bad = 0;
  for (size_t s = 0; s < pids.size(); s++) {
    int status = 0;
    waitpid(pids[s], &status, 0);
    if (s != 1 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) bad = 4;
  }
  return bad;
}

int prepare(const std::string& dir, bool indexed) {
  std::string table = dir + "/T.DBF";
  if (dbfcreatefromtext(table.c_str(), "NAME\tC\t40\t0\nNOTE\tM\t10\t0", 0x83) != 0) return 3;
  arealist.exclusive = 1;
  if (selectno(1) != 0 || curuse(table.c_str()) != 0) return 3;
  WORKAREA* w = arealist.cur;
  MODEL m;
  for (int k = 1; k <= 6; k++)
    if (dbfappend(w) != 0 || !put(w, m, "N" + std::to_string(k), text(0, k))) return 3;
  if (indexed && curindexbuild(w, "NAME\tNAME\nDESC\tNAME\t1\n", BUILDPROD) != 0) return 3;
  curuse("");
  return 0;
}

int check(const std::string& dir, bool indexed) {
  std::string out = dir;
  pfbootset("after the cut");
  arealist.exclusive = 1;
  lasterror = 0;
  if (selectno(1) != 0 || curuse((dir + "/T.DBF").c_str()) != 0) {
    std::printf("%s\topen error %d\n", dir.c_str(), int(lasterror));
    return 0;
  }
  WORKAREA* w = arealist.cur;
  std::string wrong;
  if (indexed != dbfhasindex(w)) wrong += indexed ? "no index; " : "an index; ";
  else if (std::string c = dbfindexcheck(w); !c.empty()) wrong += "index out of step: " + c + "; ";
  std::string rows;
  for (int32_t r = 1; r <= dbfreccount(w); r++) {
    dbfgoto(w, r);
    std::string name = field(w, 0), note = field(w, 1);
    if (lasterror) wrong += "record " + std::to_string(r) + " error " + std::to_string(lasterror) + "; ";
    rows += "\t" + name + "\t" + note;
    if (!name.empty() && dbfhasindex(w)) {
      dbfordertag(w, "NAME");
      SEEKKEY k;
      k.text = name.c_str();
      k.len = uint32_t(name.size());
      lasterror = 0;
      dbfseekkey(w, k, SEEKEXACT);
      if (w->recno == 0 || w->recno > uint32_t(dbfreccount(w))) wrong += "SEEK " + name + " finds nothing; ";
      dbforderset(w, 0);
    }
  }
  curuse("");
  std::printf("%s\t%s%s\n", out.c_str(), wrong.empty() ? "ok" : wrong.c_str(), rows.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: cutrun EDITION prepare[-plain]|exclusive|shared|batch|stations|check[-plain] DIR [N | DIR ...]\n");
    return 64;
  }
  PFUI ui;
  ui.getkey = [] { return 27; };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char* t) { std::fprintf(stderr, "%s\n", t); };
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
  errorinit();
  if (editioninstall(argv[1]) != 0) return 64;
  std::string mode = argv[2];
  if (mode == "prepare" || mode == "prepare-plain") return prepare(argv[3], mode == "prepare");
  if (mode == "batch") return batch(argv[3], argc > 4 ? std::atoi(argv[4]) : 4);
  if (mode == "stations") return stations(argv[3], argc > 4 ? std::atoi(argv[4]) : 4);
  if (mode == "exclusive" || mode == "shared")
    return run(argv[3], mode == "exclusive", argc > 4 ? std::atoi(argv[4]) : 4);
  if (mode == "check" || mode == "check-plain") {
    for (int i = 3; i < argc; i++) check(argv[i], mode == "check");
    return 0;
  }
  return 64;
}
