// Two contexts on two threads run built-in-heavy programs at once: text, array, number, date,
// file, scrambler and outside-library built-ins, each context with its own key, handles and
// tables; and one compiled list, run by both at once. Also built under ThreadSanitizer.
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

// Every decoded form in a list, dropped: the next run makes them again.
void dropdecoded(tv::Array* a) {
  for (long i = 0; i < tv::arraycount(a); i++)
    if (tv::Array* n = tv::arraynest(a, i)) dropdecoded(n);
  tv::arraytouch(a);
}

// One compiled list run by two contexts on two threads at once, over and over: its decoded
// forms are made before it is shared (or, dropped, by whichever run comes first) and only read
// after, and no run writes into it.
TEST(TvThreads, OneCompiledListRunsInTwoContextsAtOnce) {
  tv::defsreset();
  std::vector<std::unique_ptr<FakeHost>> hosts;
  for (int i = 0; i < 2; i++) {
    hosts.push_back(std::make_unique<FakeHost>((std::string(TV_DATA) + "/app.def").c_str()));
    hosts.back()->start();
  }
  THREADCTX* first = &hosts[0]->ctx;
  void* prog = TV_CALL(first, compileprogram)(
      first,
      "S = 0\nI = 0\nT = ''\nDO WHILE I < 40\n  S = S + I * 2\n  I = I + 1\n  T = T + 'ab'\n"
      "  IF MOD(I, 2) = 0 .AND. 'b' $ T\n    S = S - 1\n  ENDIF\nENDDO\n? S\n? LEN(T)\n"
      "? UPPER('x') + STR(I, 3)\n",
      "MAIN");
  ASSERT_NE(prog, nullptr);
  const std::vector<std::string> want{"1540", "80", "X 40"};
  for (int round = 0; round < 8; round++) {
    if (round % 2) dropdecoded(static_cast<tv::Array*>(prog));
    std::vector<std::thread> threads;
    std::vector<int> good(2);
    std::vector<std::string> bad(2);   // the first wrong run's lines and errors
    for (int i = 0; i < 2; i++)
      threads.emplace_back([&, i] {
        FakeHost& h = *hosts[size_t(i)];
        for (int pass = 0; pass < 25; pass++) {
          h.said.clear();
          h.errors.clear();
          int next = tv::memvarof(&h.ctx)->slots.next;
          h.api.exprun(&h.ctx, prog, 'A');
          tv::memvarof(&h.ctx)->slots.next = next;   // the result slot given back, as services do
          if (h.said == want && h.errors.empty()) good[size_t(i)]++;
          else if (bad[size_t(i)].empty())
            for (const auto* lines : {&h.said, &h.errors})
              for (const std::string& l : *lines) bad[size_t(i)] += l + "|";
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good, (std::vector<int>{25, 25}))
        << "round " << round << ": " << bad[0] << " / " << bad[1];
  }
  TV_CALL(first, freeprogram)(prog);
  hosts.clear();
  tv::defsreset();
}

}  // namespace
