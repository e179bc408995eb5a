// The built-ins that hand their work to the host pass their arguments as listed and turn the
// host's answers into results; the system ones answer without the host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace {

using Lines = std::vector<std::string>;
using TvHostCalls = HostTest;

void writebytesto(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// One word of a host call as the test writes it: a text ("'abc'", "null") or a number.
std::string word(intptr_t w, bool istext) {
  if (!istext) return std::to_string(int32_t(w));   // the callbacks take 32-bit numbers
  return w ? "'" + std::string(reinterpret_cast<const char*>(w)) + "'" : "null";
}

TEST_F(TvHostCalls, ArgumentsReachTheHostAsListed) {
  struct Case {
    const char* program;
    const char* entry;
    const char* texts;   // which words are texts ("t") or numbers ("n")
    const char* want;
  } cases[] = {
      {"MESSAGE('hi')", "hostmessage", "nttnn", "-1,'hi',null,0,0"},
      {"MESSAGE('hi','cap',2.7)", "hostmessage", "nttnn", "-1,'hi','cap',2,0"},
      {"WARNING('w')", "hostmessage", "nttnn", "-1,'w',null,-1,-1"},
      {"WAIT()", "hostmessage", "nttnn", "67,null,null,0,0"},
      {"MESSAGE2(300,'a')", "hostmessage2", "nttnn", "44,'a',null,-1,-1"},
      {"X = INKEY()", "hostinkey", "n", "-1"},
      {"X = INKEY(0)", "hostinkey", "n", "0"},
      {"WCURSOR(2)", "hostwcursor", "n", "2"},
      {"PHRASE()", "hostphrase", "n", "0"},
      {"LOCKTIME()", "hostlocktime", "n", "5"},
      {"PACKSWIN('a')", "hostpackswin", "tt", "'a',''"},
      {"X = GETPRINT(3)", "hostgetprint", "n", "3"},
      {"X = QMSLIST('a','bc')", "hostqmslist", "tn", "'a',98"},
      {"X = NEWFORM('f','g')", "hostnewform", "ttnnnn", "'f','g',1,-1024,-1024,1"},
      {"X = NEWFORM('f','g','F')", "hostnewform", "ttnnnn", "'f','g',0,-1024,-1024,1"},
      {"X = NEWREP('r','g')", "hostnewform", "ttnnnn", "'r','g',1,-1024,-1024,0"},
      {"X = NEWREP('r','g','F')", "hostnewform", "ttnnnn", "'r','g',0,-1024,-1024,0"},
      {"X = NEWOBJ('a','b','c')", "hostnewobj", "ttttnn", "'a','b','c','',1,0"},
      {"X = GETOBJ('o')", "hostfind", "tt", "'o','NONE'"},
      {"X = GETDICT('a','b','c')", "hostgetdict", "tttt", "'a','b','c','CAPTION'"},
      {"X = ADDALIAS('a','p')", "hostaddalias", "tt", "'a','p'"},
      {"X = SAVESTRU('a','b')", "hostsavestru", "ttn", "'a','b',1"},
      {"X = RESTSTRU('a','b','F')", "hostreststru", "ttn", "'a','b',0"},
      {"X = COPYFILE('a','b',2)", "hostcopyfile", "ttnn", "'a','b',2,1"},
  };
  for (const Case& c : cases) {
    std::string got;
    host->answer[c.entry] = [&](const TvArgs& a) -> intptr_t {
      got.clear();
      for (size_t i = 0; c.texts[i]; i++) got += (i ? "," : "") + word(a[i], c.texts[i] == 't');
      return 0;
    };
    run(std::string(c.program) + "\n");
    EXPECT_EQ(got, c.want) << c.program;
    host->answer.erase(c.entry);
  }
}

TEST_F(TvHostCalls, AnswersBecomeResults) {
  static const char set[] = "{1,2}";
  intptr_t sure = 2;
  host->answer["hostsure"] = [&](const TvArgs&) -> intptr_t { return sure; };
  host->answer["hostinclude"] = [](const TvArgs&) -> intptr_t { return intptr_t(set); };
  host->answer["hostismember"] = [](const TvArgs&) -> intptr_t { return 1; };
  host->answer["hoststrtocolor"] = [](const TvArgs&) -> intptr_t { return 12; };
  EXPECT_EQ(run("? SURE('q')\n? INCLUDE('{1}',2)\n? IIF(ISMEMBER('{1}',1),'T','F')\n? STR(STRTOCOLOR('red'),3)\n"
                "? STR(OS(),2)\n? STR(MEMORY(5),5)\n? STATION()\n"),
            (Lines{"C", "{1,2}", "T", " 12", " 1", " 1024", "01"}));
  sure = 7;
  EXPECT_EQ(run("? SURE('q')\n"), Lines{"N"});
  EXPECT_EQ(run("? INCLUDE('{1}')\n"), Lines{});
  ASSERT_FALSE(host->errors.empty());
  EXPECT_EQ(host->errors[0].substr(0, 11), "121 INCLUDE");
}

TEST_F(TvHostCalls, FormsEventsAndTheCurrentAlias) {
  host->answer["hostfind"] = [](const TvArgs& a) -> intptr_t {
    return std::string(reinterpret_cast<const char*>(a[0])) == "KNOWN" ? 55 : 0;
  };
  EXPECT_EQ(run("? IIF(DELFORM('NOPE'),'T','F')\n"), Lines{});
  EXPECT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->count("hostdelform"), 0);
  // GETSTRU asks the host for the current alias's work area
  std::vector<std::string> areas;
  host->answer["hostarea"] = [&](const TvArgs& a) -> intptr_t {
    areas.push_back(reinterpret_cast<const char*>(a[0]));
    return 0;
  };
  EXPECT_EQ(run("ARRAY('S',0)\n? IIF(ACTIVE('NOPE'),'T','F')\nGETSTRU(S)\n? IIF(ACTIVE('KNOWN'),'T','F')\n"
                "GETSTRU(S)\n"),
            (Lines{"F", "T"}));
  ASSERT_FALSE(areas.empty());
  EXPECT_EQ(areas.front(), "MAIN");
  EXPECT_EQ(areas.back(), "KNOWN");

  static const double n = 2.5;
  static const char txt[] = "evt";
  char letter = 'N';
  host->answer["hostgetevent"] = [&](const TvArgs& a) -> intptr_t {
    *reinterpret_cast<char*>(a[1]) = letter;
    return letter == 'C' ? intptr_t(txt) : intptr_t(&n);
  };
  EXPECT_EQ(run("? STR(GETEVENT(1),4,1)\n"), Lines{" 2.5"});
  letter = 'C';
  EXPECT_EQ(run("? GETEVENT(1)\n"), Lines{"evt"});
  letter = 'X';
  run("? GETEVENT(1)\n");
  ASSERT_FALSE(host->errors.empty());
  EXPECT_EQ(host->errors[0].substr(0, 12), "121 GETEVENT");
}

// GETSTRU: one nested array per line of the host's structure text, its columns as texts.
TEST_F(TvHostCalls, GetstruFillsAnArrayFromTheHostsStructure) {
  static const char stru[] = "NAME,C,10,0\nAGE,N,3,0";
  host->answer["hoststructure"] = [](const TvArgs&) -> intptr_t { return intptr_t(stru); };
  EXPECT_EQ(run("ARRAY('S',5)\nGETSTRU(S)\n? STR(LEN(S),2)+S[1,1]+S[2,2]+S[2,3]\n"), Lines{" 2NAMEN3"});
  run("X = 1\nGETSTRU(X)\n");
  EXPECT_EQ(errors("75 GETSTRU"), 1);
}

TEST_F(TvHostCalls, QuitOnlyWhileErrorsAreReported) {
  host->ctx.errreport = 0;
  host->run("QUIT()", '&');
  EXPECT_EQ(host->count("hostquit"), 0);
  host->ctx.errreport = 1;
  host->run("QUIT()", '&');
  EXPECT_EQ(host->count("hostquit"), 1);
}

// RUN starts a command and returns without waiting for it.
TEST_F(TvHostCalls, RunStartsACommand) {
  namespace fs = std::filesystem;
  fs::path p = fs::temp_directory_path() / ("tvrun." + std::to_string(getpid()));
  fs::remove(p);
  run("RUN('touch " + p.string() + "')\n");
  run("WRUN('touch " + p.string() + ".2','T')\n");
  for (int i = 0; i < 200 && !(fs::exists(p) && fs::exists(p.string() + ".2")); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(p));
  EXPECT_TRUE(fs::exists(p.string() + ".2"));
  fs::remove(p);
  fs::remove(p.string() + ".2");
}

// A folder first on PATH with a script of that name writing its arguments, "[a][b]", to ARGS.
struct ArgDumper {
  std::filesystem::path dir;
  std::string path, out;
  ArgDumper(const std::string& tag, const std::string& name) {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / (tag + "." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    out = (dir / "ARGS").string();
    {
      std::ofstream f(dir / name);
      f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << out << ".new'\nmv '" << out
        << ".new' '" << out << "'\n";
    }
    chmod((dir / name).c_str(), 0755);
    path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  }
  ~ArgDumper() {
    setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  // What the script wrote after the call ran ("" when it did not run within three seconds).
  std::string after(const std::function<void()>& call) {
    std::filesystem::remove(out);
    call();
    for (int i = 0; i < 300 && !std::filesystem::exists(out); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(out);
    std::stringstream got;
    got << f.rdbuf();
    return got.str();
  }
};

// RUN's words reach the program as they were written, without a shell; Big5 arrives in the
// locale's encoding (UTF-8 here); a program name is found whatever its case on disk.
TEST_F(TvHostCalls, RunStartsTheProgramWithoutAShell) {
  ArgDumper dump("tvrunargs", "argdump");
  std::string pwned = (dump.dir / "PWNED").string();
  struct Case {
    std::string line, flag, want;
  } cases[] = {
      {"ARGDUMP \"two words\" a;touch " + pwned, "", "[two words][a;touch][" + pwned + "]"},
      {"argdump $(touch " + pwned + ") `x` >" + pwned, "T", "[$(touch][" + pwned + ")][`x`][>" + pwned + "]"},
      {"argdump \xA4\xA4\xA4\xE5 \"\xB3\x5C\"", "", "[\xE4\xB8\xAD\xE6\x96\x87][\xE8\xA8\xB1]"},
  };
  for (const Case& c : cases) {
    std::string call = c.flag.empty() ? "RUN('" + c.line + "')\n" : "RUN('" + c.line + "','" + c.flag + "')\n";
    EXPECT_EQ(dump.after([&] { run(call); }), c.want) << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

// A flag other than "T" opens the document in the desktop's application: the opener (xdg-open,
// a stand-in here) gets the file before the first blank as a path, nothing else, no shell.
TEST_F(TvHostCalls, WrunOpensTheDocumentWithTheDesktopsOpener) {
  ArgDumper opener("tvwrun", "xdg-open");
  std::string d = opener.dir.string();
  writebytesto(d + "/notes.txt", "x");
  writebytesto(d + "/\xE4\xB8\xAD.txt", "x");   // a name written in UTF-8 on the disk
  struct Case {
    std::string line, flag, want;
  } cases[] = {
      {d + "/NOTES.TXT", "F", "[" + d + "/notes.txt]"},                // found whatever its case
      {d + "/notes.txt -p $(touch x)", "F", "[" + d + "/notes.txt]"},   // parameters not passed
      {d + "/\xA4\xA4.txt", "N", "[" + d + "/\xE4\xB8\xAD.txt]"},        // a Big5 name
      {"-notes.txt", "F", "[./-notes.txt]"},                           // never an option
  };
  for (const Case& c : cases)
    EXPECT_EQ(opener.after([&] { run("WRUN('" + c.line + "','" + c.flag + "')\n"); }), c.want) << c.line;
  EXPECT_EQ(opener.after([&] { run("RUN('" + d + "/notes.txt','T')\n"); }), "") << "T starts, never opens";
}

}  // namespace
