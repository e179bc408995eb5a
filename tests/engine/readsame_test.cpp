// Statement lines run through both runtimes' command-line hosts, kstrun (KESTRA) and tarvikrun
// (libtarvik32.so), give the same output: the two read a statement the same way.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs a program as a child process under each runtime's host and compares the exit code and
// printed text with one expected answer. runprogram writes the source to a scratch directory, has
// the shell run the host there and reads the output back; kestra and engine differ only in the
// command they pass. Both are held to the expected text and not just to each other, so a
// misreading they share fails too.
struct Output {
  int code;
  std::string out;
};

Output runprogram(const std::string& cmd, const std::string& program) {
  // Calls follow one another within a process, so each can reuse the name and remove the directory
  // at its end.
  fs::path dir = fs::temp_directory_path() / ("readsame" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path prg = dir / "prog.prg", out = dir / "out.txt";
  std::ofstream(prg, std::ios::binary) << program;
  // The cd affects only the child shell. cmd goes in unquoted because it may carry options, so
  // callers quote their own paths, and no path may hold a single quote. Error output is dropped
  // and never compared.
  std::string line = "cd '" + dir.string() + "' && " + cmd + " '" + prg.string() + "' >'" +
                     out.string() + "' 2>/dev/null";
  int rc = std::system(line.c_str());
  std::ifstream f(out, std::ios::binary);
  // A shell that did not exit normally gives -1, which fails the check for 0. The output is read
  // here, before the directory goes.
  Output r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(std::istreambuf_iterator<char>(f), {})};
  fs::remove_all(dir);
  return r;
}

Output kestra(const std::string& program) { return runprogram(std::string("'") + KSTRUN + "'", program); }

Output engine(const std::string& program) {
  return runprogram(std::string("'") + TARVIKRUN + "' -d '" + TV_DATA + "/app.def' -m '" + TV_DATA +
                        "/MESSAGE.txt'",
                    program);
}

}  // namespace

TEST(ReadSame, StatementsWithBlanksAroundOperators) {
  // Put before every case. With A = 2 the sign binds to A alone, so -A + 1 is -1 and not -3. S =
  // 'a' is true for 'ab' because = compares only as far as the right side reaches, while == needs
  // the whole text.
  const std::string vars = "N = 3\nI = 1\nA = 2\nB = 5\nS = 'ab'\n";
  struct Case {
    const char* lines;
    const char* out;
  } cases[] = {
      {"IF N = 3\n  ? 'yes'\nELSE\n  ? 'no'\nENDIF", "yes\n"},
      {"IF N # 3\n  ? 'yes'\nELSE\n  ? 'no'\nENDIF", "no\n"},
      {"DO CASE\nCASE I = 2\n  ? 'two'\nCASE I = 1\n  ? 'one'\nENDCASE", "one\n"},
      {"? 2 = 2", "T\n"},
      {"? A + B", "7\n"},
      {"? A * B - 1", "9\n"},
      {"? -A + 1", "-1\n"},
      {"? S = 'a'", "T\n"},
      {"? S + 'c' == 'abc'", "T\n"},
      {"IF -A + 3 > 0 .AND. N = 3\n  ? 'neg'\nENDIF", "neg\n"},
      {"DO WHILE N > 0 .AND. N # 1\n  N = N - 1\nENDDO\n? N", "1\n"},
      {"X = A + B\n? X", "7\n"},
      {"X = A - 1\n? X", "1\n"},
  };
  for (const Case& c : cases) {
    std::string program = vars + c.lines + "\n";
    Output k = kestra(program), t = engine(program);
    EXPECT_EQ(k.code, 0) << c.lines;
    EXPECT_EQ(t.code, 0) << c.lines;
    EXPECT_EQ(k.out, c.out) << c.lines;
    EXPECT_EQ(t.out, c.out) << c.lines;
  }
}

// Numbers printed in the default form: every digit of a large one, the decimals a number has.
TEST(ReadSame, NumbersPrintedWhole) {
  // A default form limited to fewer digits, or one that turns to an exponent, fails the long rows.
  // -12345678901234.5 needs 15 significant digits, and 20.5 must gain no extra zeros.
  struct Case {
    const char* lines;
    const char* out;
  } cases[] = {
      {"? 12345678901234", "12345678901234\n"},
      {"? 10000000000000", "10000000000000\n"},
      {"? 1000000000000000", "1000000000000000\n"},
      {"? -12345678901234.5", "-12345678901234.5\n"},
      {"? STR(20.5)", "20.5\n"},
      {"? STR(1000000000000000)", "1000000000000000\n"},
      {"? 20.5", "20.5\n"},
  };
  for (const Case& c : cases) {
    std::string program = std::string(c.lines) + "\n";
    Output k = kestra(program), t = engine(program);
    EXPECT_EQ(k.code, 0) << c.lines;
    EXPECT_EQ(t.code, 0) << c.lines;
    EXPECT_EQ(k.out, c.out) << c.lines;
    EXPECT_EQ(t.out, c.out) << c.lines;
  }
}
