// The command-line host: programs run through libtarvik32.so loaded with dlopen, output through
// the say callback, one error line for an uncaught error, compile errors stop the run, and
// field reads and writes reach a DBF through our table layer; WHLP reaches the desktop's opener
// and TONE the terminal's bell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sys/wait.h>
#include <pty.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "table/arealist.h"
#include "table/cur.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int code;
  std::string out, err;
};

const std::string REPO = std::string(TV_DATA) + "/../../..";

const std::string TESTFILES = std::string("-d ") + TV_DATA + "/app.def -m " + TV_DATA + "/MESSAGE.txt";

// Runs the program through tarvikrun (env: assignments put before the command).
Result tarvikrun(const std::string& program, const std::string& extra = "", const std::string& files = TESTFILES,
                 const std::string& env = "") {
  fs::path dir = fs::temp_directory_path() / ("tvcli" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path prg = dir / "prog.prg", out = dir / "out.txt", err = dir / "err.txt";
  std::ofstream(prg, std::ios::binary) << program;
  std::string cmd = env + " " + std::string(TARVIKRUN) + " " + files + " " + extra + " " + prg.string() + " >" +
                    out.string() + " 2>" + err.string();
  int rc = std::system(cmd.c_str());
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
  fs::remove_all(dir);
  return r;
}

TEST(TvCli, RunsLoopsProceduresCaseTryAndReturn) {
  Result r = tarvikrun(
      "S = 0\nI = 1\nDO WHILE I <= 100\n  S = S + I\n  I = I + 1\nENDDO\n? S\n"
      "? SQUARE(12)\nDO CASE\nCASE S > 5000\n  ? 'large'\nOTHERWISE\n  ? 'small'\nENDCASE\n"
      "TRY\n  X = S + 'A'\nERROR\n  ? 'caught'\nENDTRY\nRETURN\n"
      ":SQUARE\nPARAMETERS N\nRETURN N * N\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "5050\n144\nlarge\ncaught\n");
  EXPECT_EQ(r.err, "");
}

TEST(TvCli, AnUncaughtErrorPrintsOneLineWithItsLocation) {
  Result r = tarvikrun("? 'one'\nSTEP()\n? 'never'\n:STEP\nX = 1\nY = X * 'A'\nRETURN\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "one\n");
  // message 92's text comes from the Big5 message file
  EXPECT_EQ(r.err, "ERROR 92 \xAD\xBC\xB0\xA3\xB9\x42\xBA\xE2\xBB\xDD\xAD\x6E\xBC\xC6\xAD\xC8: 1,A at MAIN.STEP(#   6)\n");
}

// The engine's own definition and message files, as the README runs tarvikrun: the day and
// month names, and a text for every message number the engine reports.
TEST(TvCli, TheShippedFilesServeTheEngine) {
  Result r = tarvikrun("? CDOW(CTOD('03/15/99'))\n? CMONTH(CTOD('03/15/99'))\nX = 1 + .T.\n", "",
                       "-d " + REPO + "/data/TARVIK.DEF -m " + REPO + "/data/TARVIK.MSG");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "\xAC\x50\xB4\xC1\xA4\x40\n\xA4\x54\xA4\xEB\n");   // 星期一, 三月
  EXPECT_EQ(r.err.substr(0, 27), "ERROR 90 \xA5\x5B\xB4\xEE\xB9\x42\xBA\xE2\xAB\xAC\xBA\x41\xA4\xA3\xB2\xC5: ") << r.err;
  std::ifstream h(REPO + "/engine/tvmsgno.h"), m(REPO + "/data/TARVIK.MSG", std::ios::binary);
  std::string line, header((std::istreambuf_iterator<char>(h)), {});
  std::set<int> texts;
  while (std::getline(m, line))
    if (size_t tab = line.find('\t'); tab != std::string::npos && tab + 1 < line.size())
      texts.insert(std::atoi(line.c_str()));
  std::vector<int> numbers = {60, 63, 65, 66, 67, 68, 87, 89, 90};   // the host texts and operators'
  for (size_t at = 0; (at = header.find(" = ", at)) != std::string::npos; at += 3)
    numbers.push_back(std::atoi(header.c_str() + at + 3));
  EXPECT_GT(numbers.size(), 30u);
  for (int n : numbers) EXPECT_TRUE(texts.count(n)) << "no text for message " << n;
}

TEST(TvCli, ACompileErrorRunsNothing) {
  Result r = tarvikrun("? 'one'\nFROBNICATE\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("line 2: 103"), std::string::npos) << r.err;
}

TEST(TvCli, FieldsGoToTheTableLayer) {
  fs::path dir = fs::temp_directory_path() / ("tvclidbf" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path dbf = dir / "PEOPLE.DBF";
  {
    // a two-field table with one record, written byte by byte
    std::string h(32, '\0');
    h[0] = 0x03;
    h[1] = 124, h[2] = 1, h[3] = 1;
    uint32_t count = 1;
    uint16_t hlen = 32 + 2 * 32 + 1, rlen = 1 + 10 + 5;
    std::memcpy(&h[4], &count, 4);
    std::memcpy(&h[8], &hlen, 2);
    std::memcpy(&h[10], &rlen, 2);
    auto field = [](const char* name, char type, int len, int dec) {
      std::string f(32, '\0');
      std::memcpy(&f[0], name, std::strlen(name));
      f[11] = type;
      f[16] = char(len);
      f[17] = char(dec);
      return f;
    };
    std::string data = h + field("NAME", 'C', 10, 0) + field("AGE", 'N', 5, 0) + "\r" +
                       " Chen        41" + "\x1A";
    std::ofstream(dbf, std::ios::binary) << data;
  }
  Result r = tarvikrun("EXTERNAL NAME, AGE\n? NAME\n? AGE+1\nAGE = AGE * 2\nNAME = 'Wu'\n",
                       "-t " + dbf.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Chen      \n42\n");
  std::ifstream f(dbf, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(f), {});
  ASSERT_GE(bytes.size(), size_t(97 + 16));
  EXPECT_EQ(bytes.substr(97, 16), " Wu           82");
  fs::remove_all(dir);
}

// WHLP hands the help file to the desktop's opener (xdg-open, a stand-in first on PATH here),
// started without a shell: ".HLP" added to a file name without an extension, found whatever
// its case; the key goes nowhere. A missing file is message 71 with its name, and nothing opens.
TEST(TvCli, WhlpOpensTheHelpFileWithTheDesktopsOpener) {
  fs::path dir = fs::temp_directory_path() / ("tvcliwhlp" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string d = dir.string(), got = d + "/GOT";
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >'" << got
                                  << ".new'\nmv '" << got << ".new' '" << got << "'\n";
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  fs::create_directories(dir / "v1.2");
  for (const char* f : {"manual.hlp", "GUIDE.TXT", "v1.2/app.hlp"}) std::ofstream(dir / f) << "help";
  struct Case {
    std::string call, opened, err;
  } cases[] = {
      {"WHLP('" + d + "/MANUAL','CONTENTS')", "[" + d + "/manual.hlp]", ""},
      {"WHLP('" + d + "/GUIDE.TXT','')", "[" + d + "/GUIDE.TXT]", ""},
      {"WHLP('" + d + "/v1.2/APP','')", "[" + d + "/v1.2/app.hlp]", ""},   // a point in the folder
      {"WHLP('" + d + "/NOSUCH','x')", "", "ERROR 71"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    fs::remove(got);
    Result r = tarvikrun(c.call + "\n? 'after'\n", "", TESTFILES, "PATH='" + d + "':\"$PATH\"");
    if (c.err.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, "after\n");
      for (int i = 0; i < 300 && !fs::exists(got); i++) usleep(10000);   // the opener is not waited for
      std::ifstream f(got);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.opened);
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("NOSUCH.HLP"), std::string::npos) << r.err;
      usleep(200000);
      EXPECT_FALSE(fs::exists(got));
    }
  }
  fs::remove_all(dir);
}

// TONE rings the bell of the terminal tarvikrun runs in (its output going elsewhere): the BEL
// reaches the terminal, once per call.
TEST(TvCli, ToneRingsTheTerminalsBell) {
  fs::path dir = fs::temp_directory_path() / ("tvclitone" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path prg = dir / "tone.prg";
  std::ofstream(prg, std::ios::binary) << "TONE(440, 2)\nTONE()\n? 'rang'\n";
  std::string cmd = std::string(TARVIKRUN) + " " + TESTFILES + " " + prg.string() + " >" + (dir / "out").string() +
                    " 2>" + (dir / "err").string();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string terminal;
  char buf[256];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, size_t(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(terminal, "\a\a");
  std::ifstream out(dir / "out");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "rang\n");
  fs::remove_all(dir);
}

}  // namespace
