// One table of value cases run through both runtimes: kstrun (KESTRA) and tarvikrun (a host of
// libtarvik32.so) print the same texts for STR(), PICTURE and TRANSFORM, the date layouts and
// Big5 places, but for the rows that name why the engine differs on purpose.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif
#ifndef TARVIKRUN
#define TARVIKRUN "tarvikrun"
#endif

namespace fs = std::filesystem;

namespace {

struct Row {
  const char* expr;
  const char* kestra;              // what "? '[' + expr + ']'" shows between the brackets
  const char* engine = nullptr;    // the engine's text where it differs on purpose
  const char* why = nullptr;
};

// \xA4\xA4, \xA4\xE5 and \xA4\x61 (a second byte that reads as "a") are Big5 characters.
const Row ROWS[] = {
    {"STR(1234567.125,12,2)", "  1234567.13"},
    {"STR(-0.001,6,2)", " -0.00"},
    {"STR(2.675,5,2)", " 2.68"},
    {"STR(-2.5,2)", "-3"},
    {"STR(99.995,6,2)", "100.00"},
    {"STR(123456,3)", "******"},
    {"STR(-1.5,4)", "  -2"},
    {"STR(0.1+0.2,20,17)", " 0.30000000000000004"},
    {"STR(3.14159,8,2)", "    3.14"},
    {"STR(1234.5,8,3)", "1234.500"},
    {"TRANSFORM(1234.5,'@N10.2')", "    1,234.50"},
    {"TRANSFORM(1234567.891,'@N10.2')", "1,234,567.89"},
    {"TRANSFORM(-1234.5,'@N10.2')", "   -1,234.50"},
    {"TRANSFORM(12345678901,'999')", "***"},
    {"TRANSFORM(1234.5,'$$$,$$9.99')", "$$1,234.50"},
    {"TRANSFORM(12.5,'***,**9.99')", "*****12.50"},
    {"TRANSFORM(-0.001,'99.99')", "-0.00"},
    {"TRANSFORM(1234567.125,'9999999.99')", "1234567.13"},
    {"TRANSFORM('abcd','@!')", "ABCD"},
    {"TRANSFORM('abcd','!XXX')", "Abcd"},
    {"TRANSFORM('123-45','999-99')", "123-45"},
    {"TRANSFORM('12345','@R 999-99')", "123-45"},
    {"TRANSFORM('12345','999-99')", "123-5 "},
    {"TRANSFORM('123','999-99')", "123-  "},
    {"TRANSFORM('T','L')", "T"},
    {"TRANSFORM('N','Y')", "N"},
    {"TRANSFORM(0,'@Z 999')", "   "},
    {"TRANSFORM(12,'@C 999')", " 12 CR"},
    {"TRANSFORM(-12,'@C 999')", "-12   ", " 12   ",
     "\"@C\" shows the engine's negative number without its minus"},
    {"TRANSFORM(-12,'@Y 999')", " 12 DB"},
    {"TRANSFORM(-12,'@( 999')", "( 12)"},
    {"TRANSFORM(5,'@B 999')", "5  "},
    {"TRANSFORM(12.5,'@N5.0')", "    13", "   13.",
     "the engine's \"@Nw.0\" keeps its point"},
    {"TRANSFORM('a','!!!')", "A", "A  ", "the engine's \"!\" keeps the picture's width"},
    {"TRANSFORM(-5,'@B')", "-5"},
    {"TRANSFORM('20031225','@D1')", "12/25/03"},
    {"TRANSFORM('20031225','@D2')", "12/25/2003"},
    {"TRANSFORM('20031225','@D3')", "25/12/03"},
    {"TRANSFORM('20031225','@D4')", "25/12/2003"},
    {"TRANSFORM('20031225','@D5')", "03.12.25"},
    {"TRANSFORM('20031225','@D6')", "2003.12.25"},
    {"TRANSFORM('20031225','@D7')", "92.12.25"},
    {"TRANSFORM('20031225','@D8')", " 92.12.25"},
    {"TRANSFORM('19110101','@D7')", "-1.01.01"},
    {"TRANSFORM('','@D1')", "  /  /  "},
    {"TRANSFORM('291225','@D2')", "20291225"},
    {"TRANSFORM('301225','@D2')", "20301225", "19301225",
     "two-digit year 30 with CENTURY 30: KESTRA 20yy above it only, the engine 19yy from it up"},
    {"TRANSFORM('311225','@D2')", "19311225"},
    {"TRANSFORM('a\xA4\xA4','!!')", "A "},
    {"TRANSFORM('a\xA4\xA4','@!')", "A\xA4\xA4"},
    {"TRANSFORM('\xA4""az','@!')", "\xA4""aZ"},
    {"TRANSFORM('\xA4\xA4\xA4\xE5','XXX')", "\xA4\xA4 "},
    {"TRANSFORM('\xA4\xA4\xA4\xA4','X-XX')", " -\xA4\xA4"},
    {"TRANSFORM('\xA4\xA4','@R X-X')", " - "},
    {"TRANSFORM('\xA4\xA4""b','@R XX-X')", "\xA4\xA4-b"},
    {"TRANSFORM(TRANSFORM(12.5,'@LKSTKEY'),'@LKSTKEY')", "", "12.5",
     "\"@L\" is the engine's scrambler (encode a number, decode a text); KESTRA's a width"},
    {"TRANSFORM('x','@EM,Low,High')", " ", "x",
     "\"@EM\" is KESTRA's list item; the engine has no editing functions"},
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The lines the program printed through one of the tools (a command line without the program).
std::vector<std::string> run(const std::string& tool, const fs::path& prg, const fs::path& dir) {
  fs::path out = dir / "out", err = dir / "err";
  std::string cmd = tool + " '" + prg.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd << ": " << slurp(err);
  std::vector<std::string> lines;
  std::string all = slurp(out);
  for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(all.substr(at, nl - at));
  return lines;
}

TEST(ValueTable, BothRuntimesShowTheSameValuesButTheNamedRows) {
  fs::path dir = fs::temp_directory_path() / ("valuetable." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path prg = dir / "values.prg";
  {
    std::ofstream f(prg, std::ios::binary);
    for (const Row& r : ROWS) f << "? '['+" << r.expr << "+']'\n";
  }
  std::string data = TV_DATA;
  std::vector<std::string> k = run(std::string("'") + KSTRUN + "'", prg, dir);
  std::vector<std::string> t = run(std::string("'") + TARVIKRUN + "' -d '" + data + "/app.def' -m '" +
                                       data + "/MESSAGE.txt'", prg, dir);
  size_t n = std::size(ROWS);
  ASSERT_EQ(k.size(), n);
  ASSERT_EQ(t.size(), n);
  for (size_t i = 0; i < n; i++) {
    const Row& r = ROWS[i];
    EXPECT_EQ(k[i], "[" + std::string(r.kestra) + "]") << "kstrun: " << r.expr;
    EXPECT_EQ(t[i], "[" + std::string(r.engine ? r.engine : r.kestra) + "]")
        << "tarvikrun: " << r.expr << (r.why ? " (differs: " : "") << (r.why ? r.why : "");
  }
  fs::remove_all(dir);
}

// A number literal whose exponent does not read whole, or that no number holds, is refused by
// the compiler of both runtimes (message 103, "syntax error", with the literal): the program runs
// nothing rather than print another number.
TEST(ValueTable, ANumberThatDoesNotReadWholeIsRefusedByBothRuntimes) {
  fs::path dir = fs::temp_directory_path() / ("valuerefused." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string data = TV_DATA;
  const std::string tools[] = {std::string("'") + KSTRUN + "'",
                               std::string("'") + TARVIKRUN + "' -d '" + data + "/app.def' -m '" + data +
                                   "/MESSAGE.txt'"};
  struct Case {
    const char *literal, *shown;   // the message's short text
  } cases[] = {{"1e", "1e"}, {"5e9x", "5e9x"}, {"1E+x", "1E"}, {"1e400", "1e400"}, {"2 + 1e - 5", "1e"}};
  for (const auto& [literal, shown] : cases) {
    fs::path prg = dir / "refused.prg";
    std::ofstream(prg, std::ios::binary) << "? 'before'\n? " << literal << "\n? 'after'\n";
    for (const std::string& tool : tools) {
      std::string cmd = tool + " '" + prg.string() + "' >'" + (dir / "out").string() + "' 2>'" +
                        (dir / "err").string() + "'";
      int status = std::system(cmd.c_str());
      std::string err = slurp(dir / "err");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << tool << ": " << literal;
      EXPECT_EQ(slurp(dir / "out"), "") << tool << ": " << literal;
      EXPECT_NE(err.find(std::string(shown) + "\n"), std::string::npos) << tool << ": " << literal << "\n" << err;
    }
  }
  fs::remove_all(dir);
}

// A negated name is the name's value negated in both runtimes, a Big5 name too (one or two
// characters, one whose second byte reads as "\\"), in an expression and in a loop's tight run.
TEST(ValueTable, NegatedNamesGiveTheSameValueInBothRuntimes) {
  fs::path dir = fs::temp_directory_path() / ("valueneg." + std::to_string(getpid()));
  fs::create_directories(dir);
  // X, \xC5\xDC\xBC\xC6 (two characters), \xC5\xDC (one) and \xA5\x5C (its second byte "\\")
  const char* setup =
      "X = 5\n\xC5\xDC\xBC\xC6 = 7\n\xC5\xDC = 3\n\xA5\x5C = 2\n"
      "N = 0\nI = 0\nDO WHILE I < 3\n  N = N + -\xC5\xDC\xBC\xC6\n  I = I + 1\nENDDO\n";
  const struct {
    const char* expr;
    const char* shown;
  } rows[] = {
      {"-X", "  -5"},
      {"-\xC5\xDC\xBC\xC6", "  -7"},
      {"-\xC5\xDC", "  -3"},
      {"-\xA5\x5C", "  -2"},
      {"2*-\xC5\xDC\xBC\xC6", " -14"},
      {"-\xC5\xDC\xBC\xC6+1", "  -6"},
      {"1 - -\xC5\xDC", "   4"},
      {"ABS(-\xC5\xDC\xBC\xC6)", "   7"},
      {"-(-\xC5\xDC)", "   3"},
      {"N", " -21"},
  };
  fs::path prg = dir / "neg.prg";
  std::vector<std::string> want;
  {
    std::ofstream f(prg, std::ios::binary);
    f << setup;
    for (const auto& r : rows) {
      f << "? '['+STR(" << r.expr << ",4)+']'\n";
      want.push_back("[" + std::string(r.shown) + "]");
    }
  }
  std::string data = TV_DATA;
  EXPECT_EQ(run(std::string("'") + KSTRUN + "'", prg, dir), want) << "kstrun";
  EXPECT_EQ(run(std::string("'") + TARVIKRUN + "' -d '" + data + "/app.def' -m '" + data + "/MESSAGE.txt'", prg, dir),
            want)
      << "tarvikrun";
  fs::remove_all(dir);
}

// The built-in tables (data/*.tbl, also run by the C99 host): every row KESTRA has prints
// its KESTRA text through kstrun; through tarvikrun every row prints its engine text.
TEST(ValueTable, BuiltinTablesThroughBothRuntimes) {
  fs::path dir = fs::temp_directory_path() / ("valuetables." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string data = TV_DATA;
  int tables = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(data)) {
    if (e.path().extension() != ".tbl") continue;
    tables++;
    std::vector<std::vector<std::string>> rows;
    std::string all = slurp(e.path());
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = all.substr(at, nl - at);
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cols;
      for (size_t a = 0, t;; a = t + 1) {
        t = line.find('\t', a);
        cols.push_back(line.substr(a, t == std::string::npos ? t : t - a));
        if (t == std::string::npos) break;
      }
      ASSERT_GE(cols.size(), 2u) << e.path() << ": " << line;
      rows.push_back(cols);
    }
    fs::path kprg = dir / "kestra.prg", tprg = dir / "engine.prg";
    std::vector<std::string> kwant, twant;
    {
      std::ofstream k(kprg, std::ios::binary), t(tprg, std::ios::binary);
      for (const auto& r : rows) {
        if (r[1] != "-") {
          k << "? '['+" << r[0] << "+']'\n";
          kwant.push_back("[" + r[1] + "]");
        }
        t << "? '['+" << r[0] << "+']'\n";
        twant.push_back("[" + (r.size() >= 3 ? r[2] : r[1]) + "]");
      }
    }
    std::vector<std::string> k = run(std::string("'") + KSTRUN + "'", kprg, dir);
    std::vector<std::string> t = run(std::string("'") + TARVIKRUN + "' -d '" + data + "/app.def' -m '" +
                                         data + "/MESSAGE.txt'", tprg, dir);
    EXPECT_EQ(k, kwant) << "kstrun: " << e.path();
    EXPECT_EQ(t, twant) << "tarvikrun: " << e.path();
  }
  EXPECT_GT(tables, 0);
  fs::remove_all(dir);
}

}  // namespace
