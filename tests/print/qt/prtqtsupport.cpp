/*
 * Gives print tests a Qt application object, facts about PDF files read from pdfinfo's text
 * output, and BMP images built in memory. A test can find the PDF a print run left with pdfindir
 * and pass that path to pdfpages or pdfsize, which each run pdfinfo afresh.
 */
#include "tests/print/qt/prtqtsupport.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>

#include "platform/big5conv.h"
#include "platform/qt/pqt.h"
#include "tests/support/testsupport.h"

// The font configuration library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

void prtqtteststart() {
  // Static because a Qt application object keeps referring to argc and argv after this function
  // returns.
  static int argc = 1;
  static char name[] = "print_qt_test";
  static char* argv[] = {name, nullptr};
  pqtstart(argc, argv);
}

bool havepoppler() {
  bool started = false;
  // pdfinfo writes its version to stderr, so 2>&1 is needed to capture it.
  std::string out = runoutput("pdfinfo -v 2>&1", &started);
  return started && out.find("pdfinfo") != std::string::npos;
}

int pdfpages(const std::string& pdf) {
  std::string info = runoutput("pdfinfo " + shellquote(pdf));
  size_t p = info.find("Pages:");
  return p == std::string::npos ? -1 : std::atoi(info.c_str() + p + 6);
}

std::pair<double, double> pdfsize(const std::string& pdf) {
  std::string info = runoutput("pdfinfo " + shellquote(pdf));
  size_t p = info.find("Page size:");
  if (p == std::string::npos) return {0, 0};
  double w = 0, h = 0;
  // If the numbers do not parse, w and h keep their 0, the same answer as for a missing line.
  std::sscanf(info.c_str() + p + 10, " %lf x %lf", &w, &h);
  return {w, h};
}

std::string pdfindir(const std::string& dir) {
  std::string pdf;
  if (DIR* d = opendir(dir.c_str())) {
    // With several matches the last one readdir gives wins, in no defined order.
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".pdf") != std::string::npos) pdf = dir + "/" + e->d_name;
    closedir(d);
  }
  return pdf;
}

std::string b5(const char* utf8) { return utf8tobig5(utf8); }

std::string bmpfile(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  // BMP rows are padded to a multiple of 4 bytes: w = 2 gives 6 bytes, so row = 9 / 4 * 4 = 8.
  int row = (w * 3 + 3) / 4 * 4;
  std::string s(54 + size_t(row) * h, '\0');
  auto put32 = [&](size_t at, unsigned v) {
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put32(2, unsigned(s.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, unsigned(w));
  put32(22, unsigned(h));
  s[26] = 1;
  s[28] = 24;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      size_t at = 54 + size_t(y) * row + size_t(x) * 3;
      s[at] = char(b);
      s[at + 1] = char(g);
      s[at + 2] = char(r);
    }
  return s;
}
