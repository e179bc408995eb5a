// The report viewer on a large report (10,000 pages, 48 MB), in thread CPU time, medians:
//   BM_ViewerFirstPage: opening the report and drawing its first page, beside a plain program's
//     reading the whole file and splitting it into lines and pages (vs_plain, ours over it);
//     mem_mb_above_empty: the resident memory the report, its first and last pages shown, takes
//     above an empty report's; whole_vs_plain: the same when the whole report is read and
//     paginated first.
//   BM_ViewerPrintAll: every page of a 500-page part of the report printed to the PDF printer,
//     beside a plain program drawing the same lines with QPainter into a PDF (vs_plain).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "platform/big5conv.h"
#include "print/prtlist.h"
#include "viewer/qt/vqt.h"

namespace fs = std::filesystem;

namespace {

using benchutil::cpunow;

fs::path workdir() {
  fs::path d = fs::temp_directory_path() / ("tolven-bench-" + std::to_string(getpid()));
  fs::create_directories(d);
  return d;
}

// Pages of 60 lines of about 80 bytes (Big5 text and a control sequence), each page after the
// first opening with the page-end byte: 4.8 KB a page.
std::string report(int pages) {
  std::string s;
  s.reserve(size_t(pages) * 4900);
  for (int p = 0; p < pages; p++) {
    for (int l = 0; l < 60; l++) {
      if (l == 0 && p > 0) s += '\x0c';
      char head[64];
      std::snprintf(head, sizeof head, "%6d %3d ", p + 1, l + 1);
      s += head;
      s += l == 0 ? "~B1;\xB3\xF8\xAA\xED\xBC\xD0\xC3\x44~B0; " : "\xA4\xA4\xA4\xE5\xA6r ";
      s += "ABCDEFGHIJ 1234567890 abcdefghij 0123456789 KLMNOPQRSTU";
      s += "\r\n";
    }
  }
  return s;
}

void writefile(const fs::path& p, const std::string& bytes) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

long rsskb() {
  long pages = 0, rss = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f && std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
  if (f) std::fclose(f);
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// The plain program: the whole file read, split into lines at CR LF, the lines grouped into
// pages at the page-end byte and after every fit lines.
size_t plainpages(const fs::path& p, int fit) {
  std::string bytes = benchutil::readfile(p.string());
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t e = bytes.find('\n', at);
    if (e == std::string::npos) e = bytes.size();
    size_t end = e > at && bytes[e - 1] == '\r' ? e - 1 : e;
    lines.emplace_back(bytes, at, end - at);
    at = e + 1;
  }
  std::vector<size_t> starts{0};
  size_t n = 0;
  for (size_t i = 0; i < lines.size(); i++, n++) {
    if ((!lines[i].empty() && lines[i][0] == '\x0c') || n == size_t(fit)) {
      if (i > starts.back()) starts.push_back(i);
      n = 0;
    }
  }
  return starts.size();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Setup {
  std::vector<std::string> printers = vqtprinters();
  int pdf = -1;
  Setup() {
    for (size_t i = 0; i < printers.size(); i++)
      if (printerentry(printerfind(printers[i].c_str()) - 1)->pdf) pdf = int(i);
  }
};

void openview(VIEWER& v, const Setup& s, const fs::path& file) {
  vinit(v, VOPTIONS{}, VFONTS{});
  vqtpagesize(v, s.printers[size_t(s.pdf)]);
  vopen(v, file.string());
}

void BM_ViewerFirstPage(benchmark::State& state) {
  Setup s;
  if (s.pdf < 0) return state.SkipWithError("no PDF printer");
  fs::path dir = workdir();
  writefile(dir / "empty.rep", "");
  writefile(dir / "big.rep", report(10000));
  for (auto _ : state) {
    long empty = 0, most = 0;
    {
      VIEWER v;
      openview(v, s, dir / "empty.rep");
      vqtpreview(v);
      empty = rsskb();
    }
    std::vector<double> ours, plain;
    int fit = 0;
    for (int r = 0; r < 5; r++) {
      VIEWER v;
      double start = cpunow();
      openview(v, s, dir / "big.rep");
      QImage img = vqtpreview(v);
      ours.push_back(cpunow() - start);
      most = std::max(most, rsskb());
      if (r == 0) {   // the last page and back: what paging keeps
        vgopage(v, INT_MAX);
        vqtpreview(v);
        most = std::max(most, rsskb());
        if (v.pagecount() != 10000) return state.SkipWithError("not 10,000 pages");
        vgopage(v, 1);
        vqtpreview(v);
        most = std::max(most, rsskb());
      }
      fit = vlinesfit(v.pageheightpx, v.dpiy, v.opt.cellh, v.hratio);
      start = cpunow();
      size_t pages = plainpages(dir / "big.rep", fit);
      plain.push_back(cpunow() - start);
      if (pages != 10000) return state.SkipWithError("the plain program did not find 10,000 pages");
    }
    double t = median(ours), p = median(plain);
    // the whole report read and paginated before its first page is drawn, for comparison
    VIEWER w;
    vinit(w, VOPTIONS{}, VFONTS{});
    vqtpagesize(w, s.printers[size_t(s.pdf)]);
    double start = cpunow();
    vload(w, (dir / "big.rep").string());
    vqtpreview(w);
    double whole = cpunow() - start;
    state.SetIterationTime(t);
    state.counters["plain_ms"] = p * 1000;
    state.counters["vs_plain"] = t / p;
    state.counters["whole_vs_plain"] = whole / p;
    state.counters["mem_mb_above_empty"] = double(most - empty) / 1024;
  }
  fs::remove_all(dir);
}

// The plain program: each line as it stands (control sequences too) drawn with drawText into a
// PDF, 60 lines a page.
double plainprint(const std::vector<std::string>& lines, const fs::path& pdf) {
  double start = cpunow();
  QPdfWriter w(QString::fromStdString(pdf.string()));
  w.setResolution(600);
  QPainter p(&w);
  QFont f("Noto Sans CJK TC");
  f.setPixelSize(50);
  p.setFont(f);
  int y = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    if (!lines[i].empty() && lines[i][0] == '\x0c' && i > 0) {
      w.newPage();
      y = 0;
    }
    y += 60;
    p.drawText(100, y, QString::fromStdString(big5toutf8(lines[i])));
  }
  p.end();
  return cpunow() - start;
}

void BM_ViewerPrintAll(benchmark::State& state) {
  Setup s;
  if (s.pdf < 0) return state.SkipWithError("no PDF printer");
  fs::path dir = workdir();
  std::string text = report(500);
  writefile(dir / "part.rep", text);
  std::vector<std::string> lines = vloadlines(text);
  setenv("KSTTMP", dir.c_str(), 1);
  for (auto _ : state) {
    std::vector<double> ours, plain;
    for (int r = 0; r < 3; r++) {
      VIEWER v;
      openview(v, s, dir / "part.rep");
      std::vector<std::string> files;
      double start = cpunow();
      int printed = vqtprint(v, s.printers[size_t(s.pdf)], 1, INT_MAX, 1, {}, &files);
      ours.push_back(cpunow() - start);
      if (printed != 500) return state.SkipWithError("not 500 pages printed");
      for (const auto& f : files) fs::remove(f);
      plain.push_back(plainprint(lines, dir / "plain.pdf"));
    }
    double t = median(ours), p = median(plain);
    state.SetIterationTime(t);
    state.counters["ms_a_page"] = t * 1000 / 500;
    state.counters["plain_ms_a_page"] = p * 1000 / 500;
    state.counters["vs_plain"] = t / p;
  }
  fs::remove_all(dir);
}

BENCHMARK(BM_ViewerFirstPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPrintAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
