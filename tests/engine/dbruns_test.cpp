// SUM through libtarvik32.so over tarvikrun's data back end, once with the back end handing the
// records in runs (hostrecruns) and once record by record (the entry taken away): the same
// totals and the same place after, with deleted records, FOR conditions, a filter and ranges.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/tarvik32.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/tools/tvhostdb.h"

namespace {

constexpr int RECORDS = 3000;
const char* const GROUPS[] = {"A", "AB", "ABC", "B", "", "BA"};

std::vector<std::string> g_said;
int g_passes = 0;   // passes the back end made
TVF_hostrecruns g_runs = nullptr;

void say(THREADCTX*, const char* line) { g_said.push_back(line ? line : ""); }
void error(THREADCTX*, int32_t code, const char* text, const char*, TVHANDLE, intptr_t, intptr_t) {
  g_said.push_back("error " + std::to_string(code) + " " + (text ? text : ""));
}
int32_t countedruns(THREADCTX* ctx, TVHANDLE a, TVF_recrun each, void* cookie) {
  int32_t served = g_runs(ctx, a, each, cookie);
  g_passes += served;
  return served;
}

double qty(int i) { return (i % 97) * 0.25 - 5; }

class DbRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvdbrunsXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    so = dlopen(TV_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(so) << dlerror();
    auto nt = reinterpret_cast<TVF_newthread>(dlsym(so, "newthread"));
    run = reinterpret_cast<TVF_exprun>(dlsym(so, "exprun"));
    defs = std::string(TV_DATA) + "/app.def";
    tvhostctx(&ctx, defs.data(), say, error);
    nt(&ctx);
    ASSERT_TRUE(tvdbinstall(&ctx, ""));
    g_runs = TV_CALL(&ctx, hostrecruns);
    ASSERT_TRUE(g_runs);
    ctx.defaultdir = strdup((dir + "/").c_str());   // the library frees it
    ctx.curalias = const_cast<char*>("TEST");
    // every seventh record deleted; the groups' texts begin with one another
    std::string file = dir + "/ITEMS.DBF";
    ASSERT_EQ(dbfcreatetext(file.c_str(), "CODE\tC\t5\t0\nGRP\tC\t3\t0\nQTY\tN\t8\t2"), 0);
    ASSERT_TRUE(tvdbopen(file));
    for (int i = 0; i < RECORDS; i++) {
      curappend();
      curreplace("CODE", ("K" + std::to_string(10000 + i).substr(1)).c_str());
      curreplace("GRP", GROUPS[i % 6]);
      curreplacenum("QTY", qty(i));
      if (i % 7 == 3) curdelete();
    }
    curcommit();
  }
  void TearDown() override {
    if (so) {
      tvdbend();
      reinterpret_cast<TVF_delthread>(dlsym(so, "delthread"))(&ctx);
      dlclose(so);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // What a program says, with the back end's runs (fast) or record by record.
  std::string said(const std::string& program, bool fast) {
    ctx.entry[TV_hostrecruns] = fast ? reinterpret_cast<TVENTRY>(countedruns) : nullptr;
    g_said.clear();
    void* code = TV_CALL(&ctx, compileprogram)(&ctx, program.c_str(), "TEST");
    run(&ctx, code, 'A');
    TV_CALL(&ctx, freeprogram)(code);
    std::string out;
    for (const std::string& s : g_said) out += s + "\n";
    return out;
  }
  // SUM with the given arguments, then the place it leaves: by both ways, compared; the
  // back end's passes counted for the fast one.
  std::string both(const std::string& setup, const std::string& args) {
    std::string program = setup + "S = SUM(" + args + ")\n? S\n? RECNO()\n? EOF()\n";
    std::string slow = said(program, false);
    g_passes = 0;
    std::string fast = said(program, true);
    EXPECT_EQ(fast, slow) << args;
    return fast;
  }
  std::string dir, defs;
  void* so = nullptr;
  TVF_exprun run = nullptr;
  THREADCTX ctx{};
};

// The expected total: QTY of the records whose group passes.
template <class P>
std::string total(bool skipdeleted, P pass) {
  double s = 0;
  for (int i = 0; i < RECORDS; i++)
    if (!(skipdeleted && i % 7 == 3) && pass(std::string(GROUPS[i % 6]))) s += qty(i);
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", s);
  return b;
}

TEST_F(DbRuns, ComparisonsOfATextFieldRunOverTheRecordsBytesWithEitherDeletedSetting) {
  // a group as the field holds it: blank-filled to its width
  auto held = [](const std::string& g) { return g + std::string(3 - g.size(), ' '); };
  auto begins = [held](const std::string& lit) {
    return [held, lit](const std::string& g) { return held(g).compare(0, lit.size(), lit) == 0; };
  };
  struct CASE {
    const char* cond;
    std::function<bool(const std::string&)> pass;
  };
  const std::vector<CASE> cases = {
      {"", [](const std::string&) { return true; }},
      {"GRP = 'A'", begins("A")},
      {"GRP = \"AB\"", begins("AB")},
      {"GRP = ''", begins("")},
      {"GRP = 'ABCD'", begins("ABCD")},   // longer than the field: none
      {"GRP # 'A'", [&](const std::string& g) { return !begins("A")(g); }},
      {"grp == 'A  '", [held](const std::string& g) { return held(g) == "A  "; }},
      {"GRP == 'A'", [](const std::string&) { return false; }},   // the blanks count
      {"GRP == 'ABC'", [held](const std::string& g) { return held(g) == "ABC"; }},
  };
  for (int deleted : {1, 0}) {
    for (const CASE& c : cases) {
      std::string args = std::string("-1, 'QTY'") + (*c.cond ? ", \"" + std::string(c.cond) + "\"" : "");
      std::string out = both("SETDELE(" + std::to_string(deleted) + ")\n", args);
      EXPECT_EQ(g_passes, 1) << args;
      char want[64];
      std::snprintf(want, sizeof want, "%d\nT\n", RECORDS + 1);
      std::string sum = out.substr(0, out.find('\n'));
      EXPECT_NEAR(std::strtod(sum.c_str(), nullptr), std::strtod(total(deleted, c.pass).c_str(), nullptr), 0.001)
          << args << " deleted " << deleted;
      EXPECT_EQ(out.substr(out.find('\n') + 1), want) << args;
    }
  }
}

TEST_F(DbRuns, AFilterAnOrderARangeACountOrAnotherFormGoRecordByRecord) {
  // the back end declines (a filter, an order): asked, no pass made
  both("FILTER('QTY > 3')\n", "-1, 'QTY', \"GRP = 'A'\"");
  EXPECT_EQ(g_passes, 0);
  both("FILTER('')\nINDEXON('CODE', 'CODE')\nSETORDER(1)\nGOTOP()\n", "-1, 'QTY', \"GRP = 'B'\"");
  EXPECT_EQ(g_passes, 0);
  // the engine does not ask: a WHILE range, a count, a value or condition of another form
  for (const char* args : {"-1, 'QTY', '', \"CODE < 'K1000'\"", "100, 'QTY', \"GRP = 'A'\"",
                           "-1, 'QTY * 2', \"GRP = 'A'\"", "-1, 'QTY', 'QTY > 3'",
                           "-1, 'QTY', \"CODE = GRP\"", "-1, 'CODE', \"GRP = 'A'\""}) {
    both("SETORDER(1)\nGOTO(5)\n", args);
    EXPECT_EQ(g_passes, 0) << args;
  }
  both("SETORDER(0)\n", "-1, 'QTY', \"GRP = 'A'\"");
  EXPECT_EQ(g_passes, 1);
}

}  // namespace
