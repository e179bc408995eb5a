// Serial ports over a recording RS232 library and without one, STATION over stubbed address
// lists, the station codes derived from it, and the built-ins that do nothing here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/report.h"
#include "lang/bi/bi_sys.h"
#include "platform/plib.h"
#include "tests/lang/langtest.h"

#ifndef KSTDLLTDIR
#define KSTDLLTDIR "."
#endif

namespace {

// Each test starts with the recording library opened but not yet handed to the built-ins. A test
// that wants it calls rs232set(lib) itself, so one that leaves the call out runs as if no library
// were there.
class Serial : public ::testing::Test {
 protected:
  void* lib = nullptr;
  const char* (*last)() = nullptr;
  void SetUp() override {
    enginereset();
    // The folder has to be set before plibopen, which is given only a bare name.
    plibsetdir(KSTDLLTDIR);
    lib = plibopen("KSTRS232T");
    ASSERT_NE(lib, nullptr);
    last = reinterpret_cast<const char* (*)()>(plibsym(lib, "rs232last"));
  }
  void TearDown() override {
    // The built-ins let go of the library before it is closed, so they keep no handle to an
    // unloaded one.
    rs232set(nullptr);
    if (lib) plibclose(lib);
    plibsetdir("");
    enginereset();
  }
};

// After each call the library's record shows which arguments reached it: COMOPEN() arrives as port
// 1, 2400, 0, 8, 1. In the second row 300 keeps its low byte (300 - 256 = 44), 7.9 is cut to 7 and
// -1 stays -1.
TEST_F(Serial, CallsTheLibraryWithItsDefaults) {
  rs232set(lib);
  struct Case {
    std::string call, value, recorded;
  } cases[] = {
      {"COMOPEN()", "N:0", "OPEN 1 2400 0 8 1"},
      {"COMOPEN(2,9600,300,7.9,-1)", "N:0", "OPEN 2 9600 44 7 -1"},   // 8-bit values widened
      {"COMOPEN(9)", "N:-1", "OPEN 9 2400 0 8 1"},
      {"COMRECS()", "C:\xA4\xA4 data", "RECS 1"},
      {"COMRECS(9)", "C:", "RECS 9"},   // no text answered
      {"COMCLOSE(3)", "N:0", "CLOSE 3"},
      {"COMCLOSE(9)", "N:-1", "CLOSE 9"},
  };
  for (const Case& c : cases) {
    std::string msgs;
    EXPECT_EQ(exprreported(c.call, &msgs), c.value) << c.call;
    EXPECT_EQ(msgs, "") << c.call;
    EXPECT_EQ(last(), c.recorded) << c.call;
  }
  std::string msgs;
  exprreported("COMSENDS(4,'AT')", &msgs);
  EXPECT_EQ(std::string(last()), "SENDS 4 AT");
  exprreported("COMSENDS()", &msgs);
  // The blank at the end belongs to the record: the port defaults to 1 and the text is empty.
  EXPECT_EQ(std::string(last()), "SENDS 1 ");
}

TEST_F(Serial, WithoutTheLibraryAndNotProvided) {
  struct Case {
    std::string call, value, msg;
  } cases[] = {
      {"COMOPEN()", "N:-1", "83 RS232.DLL"},  {"COMCLOSE()", "N:0", "83 RS232.DLL"},
      {"COMRECS()", "C:", "83 RS232.DLL"},    {"COMREC(1)", "N:0", "117 COMREC()"},
      {"FAXSEND('a','b','c')", "N:128", ""},
  };
  for (const Case& c : cases) {
    std::string msgs;
    EXPECT_EQ(exprreported(c.call, &msgs), c.value) << c.call;
    EXPECT_EQ(msgs, c.msg) << c.call;
  }
  std::string msgs;
  exprreported("COMSENDS(1,'x')", &msgs);
  EXPECT_EQ(msgs, "83 RS232.DLL");
  exprreported("COMSEND(1,'x')", &msgs);
  EXPECT_EQ(msgs, "117 COMSEND()");
  // msgs still holds "117 COMSEND()" here, so the empty result also shows that exprreported
  // replaces the text instead of adding to it.
  for (const char* call : {"FLAG('x')", "SOFTDSP('x')", "ENDCAP()", "SETLOCAL()"}) {
    exprreported(call, &msgs);
    EXPECT_EQ(msgs, "") << call;
  }
}

// The lambdas given to stationsourceset capture nothing, so they reach each case's lists through
// these globals.
std::vector<std::string> g_host, g_ifs;

TEST(Station, LastNonLoopbackAddressCounts) {
  struct Case {
    std::vector<std::string> host, ifs;
    std::string digits;
  } cases[] = {
      {{"192.168.1.7"}, {}, "007"},
      {{"10.0.0.123"}, {}, "123"},
      {{"10.0.0.5", "192.168.1.17"}, {}, "017"},
      // a host name resolving to the loopback address (as Debian sets it up) never counts while
      // the machine has another address
      {{"127.0.1.1"}, {"127.0.0.1", "192.168.3.44"}, "044"},
      {{"192.168.1.7", "127.0.1.1"}, {}, "007"},
      {{}, {"127.0.0.1", "10.1.2.200"}, "200"},
      {{"127.0.1.1"}, {"127.0.0.1"}, "001"},   // a machine without a network
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    g_host = c.host;
    g_ifs = c.ifs;
    stationsourceset({[] { return g_host; }, [] { return g_ifs; }});
    EXPECT_EQ(exprreported("STATION()"), "C:" + c.digits) << c.digits;
  }
  // An empty source puts the machine's own addresses back, which the next call reads.
  stationsourceset({});
  std::string own = exprreported("STATION()");   // the machine's own: three digits or nothing
  // Five characters are "C:" and three digits.
  EXPECT_TRUE(own == "C:" || own.size() == 5) << own;
}

TEST(Station, EveryAddressHasItsOwnCodeAndNumber) {
  std::set<std::string> codes;
  std::set<int> numbers;
  for (int n = 0; n <= 255; n++) {
    // Pads to three digits as STATION() answers them: 7 gives "007", 45 gives "045".
    std::string digits = std::string(n < 100 ? "0" : "") + (n < 10 ? "0" : "") + std::to_string(n);
    std::string code = stationcode(digits);
    ASSERT_EQ(code.size(), 2u) << digits;
    codes.insert(code);
    numbers.insert(stationnumber(code));
    EXPECT_EQ(stationnumber(code), n);
  }
  // A set drops duplicates, so 256 entries mean no two addresses share a code.
  EXPECT_EQ(codes.size(), 256u);
  EXPECT_EQ(numbers.size(), 256u);
  EXPECT_EQ(stationnumber("10"), 16);   // codes given on the command line read as before
  EXPECT_EQ(stationnumber("01"), 1);
  EXPECT_EQ(stationcode(""), "");
  // 300 is above the last address byte, 255, and gets no code.
  EXPECT_EQ(stationcode("300"), "");
}

TEST(Whoami, UpperCaseLoginName) {
  enginereset();
  std::string v = exprreported("WHOAMI()");
  // Stops the test on a shorter answer, for which substr(2) below would throw.
  ASSERT_EQ(v.substr(0, 2), "C:");
  for (char c : v.substr(2)) EXPECT_FALSE(c >= 'a' && c <= 'z') << v;
}

}  // namespace
