// What a program reaches outside the engine: files through the context's own handle table,
// whole text files, directories, the bytes of its own values, the AUTOID counter file, outside
// libraries through CALL, and compiled program files. Bad input answers its message and never
// reaches the host's descriptors, memory or working directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Runs small programs on files in a scratch directory and checks three results: the lines said,
// the errors the host recorded and the bytes left on disk. SetUp starts the host first and then
// makes the directory; TearDown goes the other way round. A test writes its input with put, runs a
// source through runin, and reads files back itself, since MEMOREAD would hide end marks. Every
// run clears the said and error logs, so errors() must be asked before the next run.
class TvOutside : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the name, so each must start from an empty directory.
    dir = fs::temp_directory_path() / ("tvoutside." + std::to_string(getpid()));
    // Leftovers of a killed run with the same process id would upset the checks that count or
    // match files. A missing directory is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    HostTest::TearDown();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The program with every "@" replaced by the test directory.
  Lines runin(std::string source) {
    // The slash is part of the replacement, so '@a.txt' becomes the directory, "/" and a.txt. The
    // search starts again from the front each time, so the directory's own path must hold no "@".
    for (size_t at; (at = source.find('@')) != std::string::npos;) source.replace(at, 1, dir.string() + "/");
    return run(source);
  }
  static void put(const std::string& p, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // program opens the file. An existing file is replaced whole.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path dir;
};

TEST_F(TvOutside, FileHandlesComeFromTheContextsOwnTable) {
  put(path("a.txt"), "0123456789");
  // On ten bytes, 4 back from the end is offset 6. FREAD finds 4 bytes there and fills up to the
  // 10 asked for with blanks. A FWRITE count of 0 writes the whole text, and a count of 2 writes
  // only "xy" of 'xyz', which leaves the position at 4.
  EXPECT_EQ(runin("H = FOPEN('@a.txt')\n? STR(H,3)\n? STR(FSEEK(H,-4,2),3)\n? '['+FREAD(H,10)+']'\n"
                  "? STR(FSEEK(H,0,0),3)\n? STR(FWRITE(H,'ab',0),3)\n? STR(FWRITE(H,'xyz',2),3)\n"
                  "? STR(FTELL(H),3)\nFCLOSE(H)\n"),
            (Lines{"  1", "  6", "[6789      ]", "  0", "  2", "  2", "  4"}));
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
  std::ifstream in(path("a.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abxy456789");

  // a descriptor the host has open is no handle of the program's
  int hostfd = ::open(path("a.txt").c_str(), O_RDONLY);
  // Also stops the test when the open failed, as -1 would make the cases below pass for the wrong
  // reason.
  ASSERT_GE(hostfd, 3);
  std::string h = std::to_string(hostfd);
  struct Case {
    std::string program;
    const char* error;
    Lines said;
  } cases[] = {
      {"? '['+FREAD(" + h + ",4)+']'\n", "80 FREAD()", {}},
      {"? STR(FWRITE(" + h + ",'abc',0),2)\n", "80 FWRITE()", {}},
      {"? STR(FSEEK(" + h + ",0,0),2)\n", "80 FSEEK()", {}},
      {"? STR(FTELL(255),2)\n", "80 FTELL()", {}},
      {"FCLOSE(" + h + ")\n", "80 FLOSE()", {}},
      {"FCLOSE()\n", "121 FCLOSE", {}},
      {"H = FOPEN('@a.txt')\n? STR(FSEEK(H,0,3),2)\n", "80 FSEEK()", {}},
      {"H = FOPEN('@a.txt')\n? STR(FWRITE(H,'abc',5),2)\n", "80 FWRITE()", {}},
      {"H = FOPEN('@a.txt')\n? STR(LEN(FREAD(H,65531)),2)\n", "80 FREAD()", {}},
      {"? STR(FOPEN('@missing'),2)\n", "71 ", {}},
  };
  // The refused call ends the program before its "?" prints, so said stays empty. Error texts are
  // matched by prefix, which lets "71 " stand without the file's path.
  for (const Case& c : cases) {
    EXPECT_EQ(runin(c.program), c.said) << c.program;
    EXPECT_EQ(errors(c.error), 1) << c.program;
  }
  char b[4];
  EXPECT_EQ(::pread(hostfd, b, 4, 0), 4);   // the host's descriptor is still open
  ::close(hostfd);
  // the handle of a closed file is gone
  runin("H = FOPEN('@a.txt')\nFCLOSE(H)\n? FREAD(H,1)\n");
  EXPECT_EQ(errors("80 FREAD()"), 1);
}

TEST_F(TvOutside, WholeTextFiles) {
  // The literal is split because "\x1Acd" would read c and d as further hex digits. The length is
  // given as 5, and MEMOREAD stops at the \x1A, so "cd" is not said.
  put(path("mid.txt"), std::string("ab\x1A" "cd", 5));
  // The length 8 is "one", CR LF and "two": 3 + 2 + 3, without the end mark. MEMOAPPE puts CR LF
  // before the new text only when the file already existed.
  EXPECT_EQ(runin("? MEMOREAD('@mid.txt')\nMEMOWRITE('@m.txt','one')\nMEMOAPPE('@m.txt','two')\n"
                  "MEMOAPPE('@new.txt','first')\n? STR(LEN(MEMOREAD('@m.txt')),2)\n"),
            (Lines{"ab", " 8"}));
  // Reads the raw bytes, so the line ends and the end mark can be compared too.
  auto bytes = [&](const char* n) {
    std::ifstream in(path(n), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes("m.txt"), "one\r\ntwo\x1A");
  EXPECT_EQ(bytes("new.txt"), "first\x1A");
  // a file without an end mark keeps its last byte; a rewrite keeps the file's permissions
  put(path("plain.txt"), "abc");
  // Owner-only access differs from what a newly created file usually gets, so a rewrite that swaps
  // in a new file without copying the permissions shows up.
  fs::permissions(path("plain.txt"), fs::perms::owner_read | fs::perms::owner_write);
  runin("MEMOAPPE('@plain.txt','d')\nMEMOWRITE('@plain.txt','e')\nMEMOWRITE('@plain.txt','f')\n");
  EXPECT_EQ(bytes("plain.txt"), "f\x1A");
  runin("MEMOAPPE('@plain.txt','g')\n");
  EXPECT_EQ(bytes("plain.txt"), "f\r\ng\x1A");
  put(path("plain2.txt"), "abc");
  runin("MEMOAPPE('@plain2.txt','d')\n");
  EXPECT_EQ(bytes("plain2.txt"), "abc\r\nd\x1A");
  EXPECT_EQ(fs::status(path("plain.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The five are mid, m, new, plain and plain2; a working copy left by a rewrite would be a sixth.
  // A file added above changes this count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);   // no copy left behind
  // 65531 bytes is already too long for MEMOREAD, the same length that FREAD refuses above.
  put(path("big.txt"), std::string(65531, 'x'));
  EXPECT_EQ(runin("? '['+MEMOREAD('@big.txt')+']'\n"), Lines{});   // the message ends the program
  EXPECT_EQ(errors("106 "), 1);
  EXPECT_EQ(runin("? '['+MEMOREAD('@none.txt')+']'\n"), Lines{});
  EXPECT_EQ(errors("71 "), 1);
}

// Names follow the system's rule, as KESTRA's do: a name in any case finds the file, "\\"
// separates directories, and a Big5 name is the UTF-8 name on disk.
TEST_F(TvOutside, FileNamesFollowTheSystemsRule) {
  fs::create_directories(dir / "d1" / "d2");
  put(path("d1/d2/f.txt"), "deep");
  // The files are written in one case and asked for in another, for directories and for a wildcard
  // as well. The last append must reach CaseTest.txt and not create CASETEST.txt beside it.
  EXPECT_EQ(runin("MEMOWRITE('@CaseTest.txt','k')\n? MEMOREAD('@CASETEST.TXT')\n"
                  "? MEMOREAD('@d1\\d2\\f.txt')\n"
                  "? IIF(FILE('@casetest.TXT'),'T','F')\n? IIF(FILE('@D1\\D2\\F.*'),'T','F')\n"
                  "H = FOPEN('@D1\\d2\\F.TXT')\n? FREAD(H,4)\nFCLOSE(H)\nMEMOAPPE('@CASETEST.txt','x')\n"
                  "MEMOWRITE('@\xA4\xA4\xA4\xE5.txt','big5')\n"),
            (Lines{"k", "deep", "T", "T", "deep"}));
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
  std::ifstream in(path("CaseTest.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "k\r\nx\x1A");
  EXPECT_FALSE(fs::exists(path("CASETEST.txt")));
  EXPECT_TRUE(fs::exists(path("\xE4\xB8\xAD\xE6\x96\x87.txt")));
}

TEST_F(TvOutside, DirectoriesWithoutMovingTheHost) {
  // The working directory belongs to the whole process, so a directory function that changed it
  // would move the host and its other threads.
  fs::path cwd = fs::current_path();
  put(path("a1.dat"), "12345");
  put(path("a2.dat"), "1");
  put(path(".hidden.dat"), "1");
  // MAKEDIR makes the missing parents too, and FILE answers F for a directory. GETDIR grows the
  // three empty arrays in step: full name, date and size of the same file share an index.
  Lines said = runin("MAKEDIR('@x/y/z/')\n? IIF(FILE('@x/y/z'),'T','F')\n? IIF(FILE('@a?.dat'),'T','F')\n"
                     "ARRAY('N',0)\nARRAY('D',0)\nARRAY('S',0)\nGETDIR('@a1.dat',N,D,S)\n"
                     "? STR(LEN(N),2)\n? N[1]\n? D[1]\n? '['+S[1]+']'\n"
                     "DELFILE('@*.dat')\n? IIF(FILE('@a1.dat'),'T','F')\n");
  ASSERT_EQ(said.size(), 7u);
  EXPECT_EQ(Lines(said.begin(), said.begin() + 4), (Lines{"F", "T", " 1", path("a1.dat")}));
  // The date is that of the run, so only its shape is checked: month, day and four-digit year,
  // with a blank in place of a leading zero.
  EXPECT_TRUE(std::regex_match(said[4], std::regex("[ 1][0-9]/[ 123][0-9]/[0-9]{4}"))) << said[4];
  EXPECT_EQ(said[5], "[           5]");
  EXPECT_EQ(said[6], "F");
  EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
  EXPECT_EQ(fs::current_path(), cwd);
  // The pattern *.dat does not take in a name that begins with a dot.
  EXPECT_TRUE(fs::exists(dir / ".hidden.dat"));
}

TEST_F(TvOutside, PeekPokeAndMemcpyStayInsideTheirValues) {
  // Offsets count from 0 and bytes are signed, so CHR(200) reads as 200 - 256 = -56. The number 1
  // is an eight-byte double whose last byte in memory is hex 3F, which is 63.
  EXPECT_EQ(run("T = 'abc'\n? STR(PEEK(T,0),4)\nPOKE(T,1,66)\n? T\nU = 'xyz'\nMEMCPY(T,U,2)\n? T\n"
                "X = 1\n? STR(PEEK(X,7),4)\n? STR(PEEK(CHR(200),0),4)\n"),
            (Lines{"  97", "aBc", "xyc", "  63", " -56"}));
  // Valid offsets are 0 to 2 in 'abc' and 0 to 7 in a number. MEMCPY's count must fit both sides,
  // so the 6 fails once against a short target and once against a short source.
  for (const char* p : {"T = 'abc'\n? PEEK(T,3)\n", "T = 'abc'\n? PEEK(T,-1)\n", "X = 1\n? PEEK(X,8)\n",
                        "T = 'abc'\nPOKE(T,99999,1)\n", "T = 'ab'\nMEMCPY(T,'abcdef',6)\n",
                        "T = 'abcdef'\nMEMCPY(T,'ab',6)\n", "T = 'abc'\n? PEEK(T,'x')\n"}) {
    run(p);
    EXPECT_EQ(host->errors.size(), 1u) << p;
    EXPECT_EQ(errors("92 "), 1) << p;
  }
}

TEST_F(TvOutside, AutoidCountsInItsFile) {
  // A missing file starts the count at 001, three places wide by default. A width of 21 is
  // refused, so the third line says nothing.
  EXPECT_EQ(runin("? AUTOID('@n.cfg')\n? AUTOID('@n.cfg')\n? '['+AUTOID('@n.cfg',21)+']'\n"), (Lines{"001", "002"}));
  EXPECT_EQ(errors("122 NUM<1 OR NUM>20"), 1);
  // With 'T' a place runs 0 to 9 and then A to Z, so 009 gives 00A and 00Z carries to 010. With
  // 'F' it carries at 9, so 099 gives 100, yet a letter already held still moves on: 00A gives
  // 00B.
  struct Case {
    const char* held;
    const char* letters;
    const char* next;
  } cases[] = {{"009", "T", "00A"}, {"00Z", "T", "010"}, {"ZZZ", "T", nullptr}, {"099", "F", "100"},
               {"999", "F", nullptr}, {"00A", "F", "00B"}};
  for (const Case& c : cases) {   // nullptr: at its highest value, no number and the file kept
    put(path("c.cfg"), c.held);
    host->errors.clear();
    Lines said = runin(std::string("? AUTOID('@c.cfg',3,'") + c.letters + "')\n");
    EXPECT_EQ(said, c.next ? Lines{c.next} : Lines{}) << c.held;
    EXPECT_EQ(errors("80 "), c.next ? 0 : 1) << c.held;
    std::ifstream in(path("c.cfg"), std::ios::binary);
    // The file holds the bare number, with no line end or end mark.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.next ? c.next : c.held);
  }
}

// CALL into the test library with every declaration letter, its checks and its faults.
TEST_F(TvOutside, CallsIntoALibraryWithEveryDeclarationLetter) {
  std::string lib = KSTDLLT;
  std::string load = "L = LOAD('" + lib + "')\n";
  // Passes 25 arguments, 1 to 25. The answer 210 is 20 * 21 / 2, so the last five add nothing to
  // the sum.
  std::string twenty = "CALL(L,'ksum20','1L" + std::string(25, 'L') + "'";
  for (int i = 1; i <= 25; i++) twenty += "," + std::to_string(i);
  twenty += ")";
  EXPECT_EQ(run(load + "? STR(L,3)\n? STR(CALL(L,'kecho','1CL',300),5)\n? STR(CALL(L,'kecho','1IL',65535),5)\n"
                "? STR(CALL(L,'kecho','1LL',-7),5)\n? STR(CALL(L,'kecho','1LC',300),5)\n"
                "? STR(CALL(L,'kecho','1LI',70000),5)\n? CALL(L,'kgreet','1**','bob')\n"
                "? STR(CALL(L,'klen','1L*','abcd'),5)\n? STR(CALL(L,'kadd','3LLL',2,3),5)\n"
                "? STR(CALL(L,'kadd','2LLL',2,3),5)\n? STR(CALL(L,'kcount','4L'),5)\n"
                "? STR(" + twenty + ",5)\n? STR(RELEASE(L),2)\n"),
            (Lines{" 32", "   44", "   -1", "   -7", "   44", " 4464", "hi bob", "    4", "    5", "    0",
                   "    6", "  210", " 1"}));
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
  // A fault inside the library must come back as a message, because the later cases run in the
  // same process.
  struct Case {
    std::string program;
    const char* error;
  } cases[] = {
      {"? CALL(31,'kecho','1LL',1)\n", "96 Handle Not Found"},
      {"? CALL(-5,'kecho','1LL',1)\n", "96 Handle Not Found"},
      {load + "? CALL(L,'','1LL',1)\n", "96 Module Not Define"},
      {load + "? CALL(L,'kecho','',1)\n", "96 Argment Not Define"},
      {load + "? CALL(L,'kecho','1LX',1)\n", "96 Parameters Mismatch"},
      {load + "? CALL(L,'kfault','1LL',1)\n", "96 Except Error"},
      {load + "? CALL(L,'kbadtext','1*')\n", "96 Except Error"},
      {load + "? CALL(L,'kfill','1L*L','abc',262146)\n", "96 Buffer Overrun"},   // past the room
      {load + "? CALL(L,'nosuch','1LL',1)\n", "97 nosuch"},
      {"? LOAD(REPLICATE('x',600))\n", "94 "},
      {load + "X = RELEASE(L)\n? RELEASE(L)\n", "95 "},
  };
  for (const Case& c : cases) {
    run(c.program);
    EXPECT_EQ(errors(c.error), 1) << c.program;
  }
}

// A scrambled .OBJ prints what its source prints; its module is read once per scope.
TEST_F(TvOutside, CompiledProgramFilesRunAsTheirSource) {
  const char* source = "X = 2\nDO WHILE X < 5\n  ? 'line ' + STR(X,1)\n  X = X + 1\nENDDO\n? UPPER('done')\n";
  Lines direct = run(source);
  // Fixes the expected lines first, so the comparisons below cannot pass on two empty outputs.
  ASSERT_EQ(direct, (Lines{"line 2", "line 3", "line 4", "DONE"}));
  // Set before the scrambling and left alone until the last read, so both sides work with the same
  // ten bytes.
  std::memcpy(host->ctx.keypad, "TVKEY12345", 10);
  std::string obj = host->compile(source, "MAIN");
  // fieldcode works in place on text ended by a zero byte, hence the writable copy and the zero
  // added to it.
  std::vector<char> t(obj.begin(), obj.end());
  t.push_back(0);
  tv::fieldcode(&host->ctx, t.data(), "", true);
  put(path("prog.obj"), std::string(t.data()) + "\x1A");
  // objfile is called directly and not through run, so the logs must be cleared here.
  auto runobj = [&](const std::string& name) {
    host->said.clear();
    host->errors.clear();
    TV_CALL(&host->ctx, objfile)(&host->ctx, name.c_str(), "APP");
    return host->said;
  };
  EXPECT_EQ(runobj(path("prog.obj")), direct);
  fs::remove(dir / "prog.obj");
  EXPECT_EQ(runobj(path("prog.obj")), direct);   // cached: not read again
  host->ctx.compilemode = 1;
  EXPECT_EQ(runobj(path("prog.obj")), Lines{});   // compile mode reads every time
  EXPECT_EQ(errors("71 "), 1);
  host->ctx.compilemode = 0;
  // With compile mode off again, a name one letter shorter must still miss: the cached module
  // answers only to its own path.
  runobj(path("prog.ob"));
  EXPECT_EQ(errors("71 "), 1);
  TV_CALL(&host->ctx, objfile)(&host->ctx, nullptr, "APP");
  EXPECT_EQ(errors("121 OBJ file Name"), 1);
}

}  // namespace
