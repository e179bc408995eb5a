// Report engine throughput: a grouped report with group and report totals over 1,000,000
// records into a print file, beside SQLite running the same grouping query over the same rows
// and writing the same lines (page ends and all) into a file of its own. Both files are
// compared; the time ratio is printed (goal: at most 2x SQLite's time).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "bench/benchutil.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "print/prtjob.h"
#include "print/repengine.h"
#include "table/arealist.h"
#include "table/cur.h"

#include <sqlite3.h>

#ifndef KST_DATADIR
// A relative path: without a value from the build, the messages are looked for under the working
// directory.
#define KST_DATADIR "data"
#endif

namespace {

constexpr int RECORDS = 1000000;
// Gives 1,000 groups, G000 to G999, the most that GRP's four characters hold. A larger RECORDS /
// GROUPSIZE would cut G1000 to G100 and mix it with an earlier group.
constexpr int GROUPSIZE = 1000;
constexpr int PAGELINES = 60;
// The deletion byte, then the widths of GRP, ITEM, QTY and AMT: 31 bytes. It must agree with the
// fields and the format in writetable.
constexpr int RECLEN = 1 + 4 + 12 + 5 + 9;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Works out record i from i alone, so that the DBF table and the SQLite table get equal rows.
// Record 1234 is G001, "ITEM 0001234", quantity 8638 % 13 + 1 = 7 and amount (45658 % 1001) / 4 =
// 153.25. Amounts are whole quarters, which a double holds exactly, so neither the sums nor the
// two printed decimals depend on rounding. The buffers need 5 and 13 bytes.
void row(int i, char* grp, char* item, int& qty, double& amt) {
  std::snprintf(grp, 5, "G%03d", i / GROUPSIZE);
  std::snprintf(item, 13, "ITEM %07d", i);
  qty = (i * 7) % 13 + 1;
  amt = double((i * 37) % 1001) / 4;
}

// SALES.DBF: GRP C4, ITEM C12, QTY N5, AMT N9.2, in group order.
bool writetable(const std::string& file) {
  static const benchutil::BENCHFIELD fields[] = {
      {"GRP", 'C', 4, 0}, {"ITEM", 'C', 12, 0}, {"QTY", 'N', 5, 0}, {"AMT", 'N', 9, 2}};
  std::string out = benchutil::dbfheader(fields, 4, RECORDS);
  out.reserve(out.size() + size_t(RECORDS) * RECLEN + 1);
  char grp[5], item[13], rec[RECLEN + 1];
  for (int i = 0; i < RECORDS; i++) {
    int qty;
    double amt;
    row(i, grp, item, qty, amt);
    // The leading blank marks the record as not deleted. The widths add up to RECLEN, and the
    // append leaves out the closing null.
    std::snprintf(rec, sizeof rec, " %-4s%-12s%5d%9.2f", grp, item, qty, amt);
    out.append(rec, RECLEN);
  }
  // The DBF end-of-file byte, the one extra byte in the reserve above.
  out += '\x1A';
  std::ofstream f(file, std::ios::binary);
  f.write(out.data(), std::streamsize(out.size()));
  return bool(f);
}

// The lines the report writes, written from SQLite's ordered rows: a page end after every
// PAGELINES lines, the group totals after each group, the report total at the end.
struct PAGEWRITER {
  std::FILE* f;
  int lines = 0;
  void line(const char* text) {
    // The page end is written only when another line follows a full page, so the caller must end
    // the last page itself. The 1,001,001 lines here fill 16,683 pages and leave 21 lines on one
    // more.
    if (lines == PAGELINES) {
      std::fputc('\f', f);
      lines = 0;
    }
    std::fputs(text, f);
    std::fputs("\r\n", f);
    lines++;
  }
};

void totalline(PAGEWRITER& w, const char* title, long qty, double amt) {
  char buf[96];
  // The title is right-aligned in the 19 columns before the quantity, so both totals stand under
  // the detail line's figures.
  std::snprintf(buf, sizeof buf, "%*s%8ld  %13.2f", 19, title, qty, amt);
  w.line(buf);
}

// Seconds for the query and the writing of its lines, negative on a failure. Opening and closing
// the database stay outside the time, as opening the table does for the report.
double sqliterun(const std::string& dbfile, const std::string& out) {
  sqlite3* db = nullptr;
  if (sqlite3_open(dbfile.c_str(), &db) != SQLITE_OK) return -1;
  auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* st = nullptr;
  // The rowid keeps the rows of a group in the order they were loaded, which is the table's record
  // order.
  if (sqlite3_prepare_v2(db, "SELECT grp, item, qty, amt FROM sales ORDER BY grp, rowid", -1, &st,
                         nullptr) != SQLITE_OK)
    return -1;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return -1;
  PAGEWRITER w{f};
  std::string group;
  long gq = 0, tq = 0;
  double ga = 0, ta = 0;
  int gn = 0;
  char buf[96];
  // Ends a group: prints its subtotal if it had more than one row, adds its sums to the report's
  // and clears them. It runs at each change of group and once more after the last row.
  auto close = [&] {
    if (gn > 1) totalline(w, "Subtotal", gq, ga);
    tq += gq, ta += ga;
    gq = 0, ga = 0, gn = 0;
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    const char* g = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (group != g) {
      // The name is empty only before the first row, when there is no group to end.
      if (!group.empty()) close();
      group = g;
    }
    long q = sqlite3_column_int(st, 2);
    double a = sqlite3_column_double(st, 3);
    // Quantity starts at column 20 and amount at column 30, matching the item positions in
    // reportrunonce. Change both together or the files differ.
    std::snprintf(buf, sizeof buf, "%-4s %-12s  %8ld  %13.2f", g, sqlite3_column_text(st, 1), q, a);
    w.line(buf);
    gq += q, ga += a, gn++;
  }
  close();
  totalline(w, "Total", tq, ta);
  std::fputc('\f', f);
  std::fputc('\x1A', f);
  std::fclose(f);
  sqlite3_finalize(st);
  double t = seconds(start);
  sqlite3_close(db);
  return t;
}

bool sqliteload(const std::string& dbfile) {
  sqlite3* db = nullptr;
  if (sqlite3_open(dbfile.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_exec(db, "CREATE TABLE sales(grp TEXT, item TEXT, qty INTEGER, amt REAL)", nullptr,
                         nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO sales VALUES(?,?,?,?)", -1, &st, nullptr) == SQLITE_OK;
  char grp[5], item[13];
  for (int i = 0; ok && i < RECORDS; i++) {
    int qty;
    double amt;
    row(i, grp, item, qty, amt);
    // SQLite takes its own copy, as grp and item are overwritten for the next row.
    sqlite3_bind_text(st, 1, grp, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, item, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, qty);
    sqlite3_bind_double(st, 4, amt);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}


// Seconds for one report over the table open in the current area, negative on a failure. The
// layout, titles and picture widths mirror what sqliterun writes.
double reportrunonce(const std::string& dir) {
  REPDEF def;
  def.width = 80;
  def.length = PAGELINES;
  def.body = PAGELINES;
  def.source = "SALES '' .NOT.EOF() SALES GRP";
  def.seps = "00000";
  def.titles = "'Total','Subtotal'";
  def.items = {repitem('2', 1, 1, 4, "GRP"), repitem('2', 1, 6, 12, "ITEM"),
               repitem('2', 1, 20, 8, "QTY", "99999999", "1100"),
               repitem('2', 1, 30, 13, "AMT", "9999999999.99", "1100")};
  sysvar.repdvi = 3;
  print.taken = true;   // all of its 16,000 pages print, past the default PAGE_TO of 9999
  sysvar.pagefm = 1;
  sysvar.pageto = 1 << 30;
  std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", (dir + "/SALES.PRN").c_str());
  // Back to the first record before the clock starts, so that each run covers the whole table and
  // the move is not timed.
  curgotop();
  auto start = std::chrono::steady_clock::now();
  bool ok = reportrun(def, "0011100");
  double t = seconds(start);
  return ok ? t : -1;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kst_report_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  errorinit();
  benchutil::headless();
  msgtableload(benchutil::readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  resolveset.datadir = dir + "/";
  memvarinit();
  if (editioninstall("CDX") != 0 || !writetable(dir + "/SALES.DBF") || !sqliteload(dir + "/sales.sqlite")) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }
  areaselect(1);
  if (curuse((dir + "/SALES.DBF").c_str()) != 0) {
    std::fprintf(stderr, "the table did not open\n");
    return 1;
  }
  constexpr int RUNS = 3;
  double best = 1e9, bestsql = 1e9;
  for (int r = 0; r < RUNS; r++) {   // in turn, the least of each
    double t = reportrunonce(dir);
    double s = sqliterun(dir + "/sales.sqlite", dir + "/sqlite.prn");
    if (t < 0 || s < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    best = std::min(best, t);
    bestsql = std::min(bestsql, s);
  }
  // Compares what the last round left in the two files.
  std::string mine = benchutil::readfile(dir + "/SALES.PRN");
  std::string theirs = benchutil::readfile(dir + "/sqlite.prn");
  bool same = mine == theirs;
  std::printf("grouped report over %d records into a print file: %.3f s (%.0f records/s)\n", RECORDS,
              best, RECORDS / best);
  std::printf("SQLite, the same grouping query writing the same lines: %.3f s\n", bestsql);
  std::printf("ratio: %.2f x SQLite's time (goal: at most 2); files %s (%zu bytes)\n", best / bestsql,
              same ? "identical" : "DIFFER", mine.size());
  if (!same) {   // where the files part
    size_t at = 0;
    while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) at++;
    // Shows up to 80 bytes before the difference and 80 from it on: a difference at byte 100
    // prints bytes 20 to 179, one at byte 30 starts from 0. If one file is the beginning of the
    // other, the difference is at the shorter one's end.
    size_t from = at > 80 ? at - 80 : 0;
    std::printf("first difference at byte %zu:\n--- report\n%s\n--- SQLite\n%s\n", at,
                mine.substr(from, 160).c_str(), theirs.substr(from, 160).c_str());
  }
  std::filesystem::remove_all(dir);
  // Exit status 0 means equal files, 2 differing files, and 1 a failed set-up or run. The time
  // ratio is only printed and does not change it.
  return same ? 0 : 2;
}
