// Writes seed files the fuzz targets start from, made by the project's own writers: MTX index
// files (one and several tags, text, number and date keys, enough keys for interior nodes),
// ".DBX" memo files of two block sizes, and tables of every field type with ".DBT" and ".DBX"
// memo files. Usage: mkseeds FOLDER (it must exist).
#include <cstdio>
#include <string>
#include <vector>

#include "core/mem.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/workarea.h"
#include "tests/mtxindex/mtxfixture.h"

namespace {

int mtxseed(const std::string& file, int n, const std::vector<TTAG>& tags, int capacity) {
  TTABLE t({{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"AMT", 'N', 8}, {"DAY", 'D', 8}});
  std::vector<MTXTAGLINE> lines;
  for (const TTAG& g : tags) lines.push_back({g.name, g.expr, g.descending, g.unique});
  // 37 and 101 share no factor, so names stay distinct up to 101 rows yet arrive out of order: N0,
  // N37, N74, N10. Cities repeat every five rows, amounts start at -40, and the day's last digit
  // stays within 1 to 9.
  for (int i = 0; i < n; ++i)
    t.add({"N" + std::to_string(i * 37 % 101), "C" + std::to_string(i % 5), std::to_string(i * 3 - 40),
           "2024010" + std::to_string(i % 9 + 1)});
  MTXINDEX ix;
  int err = mtxcreate(&ix, &t.kt, "CUST", file.c_str(), capacity, lines, uint32_t(n));
  mtxfree(&ix);
  return err;
}

int dbxseed(const std::string& table, int blocksize) {
  MEMOFILE* m = memoinit(nullptr, nullptr, 0x93, 0);
  int err = memocreate(m, table.c_str(), 0x93, 0, blocksize);
  // One blank ten-byte reference for each value; r1 is used again below to find the block to
  // release.
  std::string r1(10, ' '), r2(10, ' '), r3(10, ' ');
  if (!err) {
    memoput(m, r1.data(), "a short text");
    // Three block sizes of text, 96 or 192 bytes here, cannot fit in a single block.
    memoput(m, r2.data(), std::string(size_t(blocksize) * 3, 'b').c_str());
    memoput(m, r3.data(), "\xA4\xA4\xA4\xE5 Big5");
    memofreevalue(m, memorefblock(r1.c_str()));
  }
  memofree(m);
  return err;
}

int tableseed(const std::string& file, uint8_t memoformat) {
  const char* stru = "NAME\tC\t10\t0\nAMT\tN\t8\t2\nDAY\tD\t8\t0\nOK\tL\t1\t0\nNOTE\tM\t10\t0";
  if (int err = dbfcreatefromtext(file.c_str(), stru, memoformat)) return err;
  arealist.exclusive = 1;
  // The open's failure is read from lasterror, so an older error must be cleared first or it would
  // be taken for this one.
  lasterror = 0;
  WORKAREA* w = dbfinit(file.c_str(), nullptr, KIND_TABLE);
  int err = lasterror;
  const char* rows[][5] = {{"ALPHA", "12.50", "20240102", "T", "a memo text"},
                           {"\xA4\xA4\xA4\xE5", "-3", "19991231", "F", ""},
                           {"", "", "", "?", "third"}};
  for (const auto& row : rows) {
    // An error from the open or from a field of the previous row ends the loop before another
    // record is appended; the append's own error is kept in err for the return.
    if (err || (err = dbfappend(w)) != 0) break;
    for (int i = 0; i < 5 && !err; ++i) err = dbfputfield(w, i, row[i]);
  }
  // The current record is still the one appended last, so the third row ends up marked as deleted.
  if (!err) err = dbfdelete(w);
  dbffree(w);
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkseeds FOLDER\n");
    return 2;
  }
  pfuiheadless();
  std::string dir = argv[1];
  int bad = 0;
  // Codes are gathered with OR, so one failure makes the exit status 1 while the remaining seeds
  // are still attempted.
  auto step = [&](const char* what, int err) {
    if (err) std::fprintf(stderr, "mkseeds: %s: %d\n", what, err);
    bad |= err;
  };
  step("one.mtx", mtxseed(dir + "/one.mtx", 6, {{"NAME", "NAME"}}, 4));
  step("deep.mtx", mtxseed(dir + "/deep.mtx", 60, {{"NAME", "NAME"}, {"AMT", "AMT", true}, {"DAY", "DAY"}}, 4));
  step("two.mtx", mtxseed(dir + "/two.mtx", 20, {{"CITY", "CITY+NAME", false, true}, {"UP", "NAME+CITY"}}, 8));
  step("B32.DBF", dbxseed(dir + "/B32.DBF", 32));
  step("B64.DBF", dbxseed(dir + "/B64.DBF", 64));
  arealistreset();
  editionset(EDITION_CDX);
  step("DBT.DBF", tableseed(dir + "/DBT.DBF", 0x83));
  step("DBX.DBF", tableseed(dir + "/DBX.DBF", 0x93));
  memobuffree();
  return bad ? 1 : 0;
}
