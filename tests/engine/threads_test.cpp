// Two contexts on two threads run built-in-heavy programs at once: text, array, number, date,
// file, scrambler and outside-library built-ins, each context with its own key, handles and
// tables. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"

namespace fs = std::filesystem;

namespace {

std::string program(const std::string& file) {
  return "N = 0\nL = LOAD('" KSTDLLT "')\n"
         "DO WHILE N < 60\n"
         "  N = N + 1\n"
         "  ARRAY('A',3)\n"
         "  AFILL(A,UPPER('x')+STR(N,3))\n"
         "  T = STRTRAN(ATOM(A),CHR(13)+CHR(10),'|')\n"
         "  S = REFORM(REPLICATE('word ',9),12)\n"
         "  K = TRANSFORM(TRANSFORM(N,'@LKEY'),'@LKEY')\n"
         "  H = FOPEN('" + file + "')\n"
         "  W = FWRITE(H,STR(N,4),0)\n"
         "  P = FSEEK(H,0,0)\n"
         "  R = FREAD(H,4)\n"
         "  FCLOSE(H)\n"
         "  D = DTOC(NTOD(DTON(STOD('20240229'))+N))\n"
         "  C = CALL(L,'kadd','1LLL',N,1)\n"
         "ENDDO\n"
         "? T\n? STR(MLQTY(S),2)\n? K\n? R\n? STR(AT('X',T,3),3)\n? STR(C,3)\n";
}

TEST(TvThreads, TwoContextsRunBuiltinsAtOnce) {
  tv::defsreset();
  fs::path dir = fs::temp_directory_path() / ("tvthreads." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::unique_ptr<FakeHost>> hosts;
  std::vector<std::string> sources;
  for (int i = 0; i < 2; i++) {
    hosts.push_back(std::make_unique<FakeHost>((std::string(TV_DATA) + "/app.def").c_str()));
    std::memcpy(hosts.back()->ctx.keypad, i ? "SECONDKEY2" : "FIRSTKEY01", 10);
    hosts.back()->start();   // the first start reads the definitions, before any thread runs
    std::string file = (dir / ("f" + std::to_string(i))).string();
    { std::ofstream(file) << "    "; }
    sources.push_back(program(file));
  }
  std::vector<std::thread> threads;
  std::vector<char> ran(2);   // not vector<bool>: its elements share words
  for (int i = 0; i < 2; i++)
    threads.emplace_back([&, i] { ran[size_t(i)] = hosts[size_t(i)]->runprogram(sources[size_t(i)]); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(ran[size_t(i)]);
    EXPECT_EQ(hosts[size_t(i)]->said, (std::vector<std::string>{"X 60|X 60|X 60|", " 5", "60", "  60", " 11", " 61"}))
        << i;
    EXPECT_TRUE(hosts[size_t(i)]->errors.empty()) << hosts[size_t(i)]->errors[0];
  }
  hosts.clear();
  tv::defsreset();
  fs::remove_all(dir);
}

}  // namespace
