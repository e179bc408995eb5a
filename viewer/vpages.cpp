// The report's lines and pages, and the viewer's state as the window changes it: pages, ratios,
// the font picked, an accepted edit.
#include <algorithm>
#include <cmath>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "print/reptext.h"
#include "viewer/viewer.h"

// Splits report bytes into lines, cuts the lines into pages, and keeps the VIEWER consistent as
// the window changes it. A report is held in one of two forms: with v.file set, pages are found on
// demand through v.reader; otherwise v.lines and v.pageends hold all of it. Page k covers the
// lines from pageends[k-1] up to, not including, pageends[k]. vrepaginate puts curpage back to 1,
// so a caller that keeps its place saves the page first and calls vgopage afterwards.
std::vector<std::string> vloadlines(std::string_view file) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  size_t n = file.find('\x1a');
  if (n == std::string_view::npos) n = file.size();
  for (size_t i = 0; i < n; i++) {
    char c = file[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
      open = false;
      if (c == '\r' && i + 1 < n && file[i + 1] == '\n') i++;
      continue;
    }
    if (c == '\x0c' && !cur.empty()) {   // a page end glued to a line opens the next line
      lines.push_back(std::move(cur));
      cur.clear();
    }
    size_t len = reptextcharlen(file.substr(0, n), i);
    // A two-byte character whose second byte is CR or LF is cut to one byte, so the next turn
    // still sees the line break.
    if (len == 2 && (file[i + 1] == '\r' || file[i + 1] == '\n')) len = 1;
    cur.append(file.substr(i, len));
    i += len - 1;
    open = true;
  }
  // Only text after the last break makes another line: "A" CR LF gives one line, "A" CR LF CR LF
  // gives two.
  if (open) lines.push_back(std::move(cur));
  if (lines.empty()) lines.emplace_back(VMSG_EMPTY);
  return lines;
}

std::string vsavetext(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// 6600 pixels at 600 dpi are 15840 twips; with cellh 218 and ratio 1 the pitch is 238, and (15840
// + 20) / 238 = 66.6 gives 66 lines. The 1e-9 keeps an exact fit from losing a line to
// floating-point error.
int vlinesfit(double pageheightpx, double dpi, int cellh, double heightratio) {
  double line = (cellh + 20) * heightratio;
  if (!(dpi > 0) || !(line > 0) || !(pageheightpx > 0)) return 1;
  // Whole lines only: the last line's foot (one gap of 20 short of the pitch) must lie on the page,
  // else the bottom line of a full page is cut off by the paper's edge.
  double d = std::floor((pageheightpx / dpi * 1440 + 20 * heightratio) / line + 1e-9);
  return d < 1 ? 1 : d > 1e6 ? 1000000 : static_cast<int>(d);
}

namespace {

// A line that holds nothing but the page-end byte and blanks.
bool onlypageend(const std::string& l) {
  if (l.empty() || l[0] != '\x0c') return false;
  return l.find_first_not_of(' ', 1) == std::string::npos;
}

}  // namespace

std::vector<int> vpaginate(const std::vector<std::string>& lines, int linesperpage, int fit,
                           const VPROGRESS& progress) {
  std::vector<int> ends{0};
  if (fit < 1) fit = 1;
  int total = static_cast<int>(lines.size());
  long n = -1;
  auto endbefore = [&](int i) {
    if (i <= ends.back()) return;   // never an empty page
    ends.push_back(i);
    if (progress) progress(i, total, static_cast<int>(ends.size()) - 1, true);
  };
  for (int i = 0; i < total; i++) {
    if (progress) progress(i, total, static_cast<int>(ends.size()) - 1, false);
    n++;
    if (linesperpage > 0) {
      if (n == linesperpage) {
        endbefore(i);
        n = 0;
      }
    } else if (!lines[i].empty() && lines[i][0] == '\x0c') {
      endbefore(i);
      n = 0;
    }
    if (n > 0 && n % fit == 0) endbefore(i);
  }
  if (ends.back() < total) {
    // The lines after the last page end: a page, unless they are one closing page-end line.
    bool closing = ends.back() == total - 1 && onlypageend(lines[total - 1]);
    // A report that is nothing but one page-end line still gets its page, because no earlier end
    // has been found.
    if (!closing || ends.size() == 1) endbefore(total);
  }
  // Reached only without lines: the ends become {0, 0}, one page holding nothing, which endbefore
  // would refuse.
  if (ends.size() == 1) ends.push_back(total);
  if (progress) progress(total, total, static_cast<int>(ends.size()) - 1, false);
  return ends;
}

// Must run before a report is loaded, since pagination reads opt and hratio. The printer's page
// measures are not set here; while they are 0, vlinesfit answers 1.
void vinit(VIEWER& v, const VOPTIONS& o, const VFONTS& f) {
  v.opt = o;
  v.fonts = f;
  v.wratio = o.basewr;
  v.hratio = o.basehr;
  v.fontinuse = f.deffont;
  v.fontfromtext = true;
  v.zoom = {};
  v.attr = {};
}

int VIEWER::pagecount() const {
  return file ? vfilepagecount(*file) : static_cast<int>(pageends.size()) - 1;
}

// A report read from its file gets a fresh VFILEPAGES over the same reader, with only its first
// page looked for.
void vrepaginate(VIEWER& v) {
  int fit = vlinesfit(v.pageheightpx, v.dpiy, v.opt.cellh, v.hratio);
  if (v.file) {
    v.file = vfilepages(v.reader, v.opt.linesperpage, fit);
    vfilefind(*v.file, 1);
  } else {
    v.pageends = vpaginate(v.lines, v.opt.linesperpage, fit, v.progress);
  }
  v.curpage = 1;
}

void vopenreader(VIEWER& v, VREADER reader) {
  v.reader = std::move(reader);
  v.lines.clear();
  v.pageends.assign(1, 0);
  v.file = vfilepages(v.reader, 0, 1);   // made again with the page's measures just below
  vrepaginate(v);
}

bool vopen(VIEWER& v, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Nothing in v has changed yet, so a failed open leaves the report shown before in place.
  if (fd < 0) return false;
  // the descriptor lives as long as the last copy of the reader
  std::shared_ptr<int> held(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  // pread takes its offset with each call, so copies of the reader share no file position. A read
  // interrupted by a signal is tried again.
  vopenreader(v, [held](uint64_t off, char* buf, size_t n) -> long {
    for (;;) {
      ssize_t got = ::pread(*held, buf, n, static_cast<off_t>(off));
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  });
  return true;
}

void vwhole(VIEWER& v) {
  if (!v.file) return;
  int page = v.curpage;
  // The lines are fetched while v.file still exists; once it is reset, vgopage below works on
  // pageends.
  v.lines = vfilelines(*v.file);
  v.file.reset();
  v.reader = {};
  int fit = vlinesfit(v.pageheightpx, v.dpiy, v.opt.cellh, v.hratio);
  v.pageends = vpaginate(v.lines, v.opt.linesperpage, fit, v.progress);
  vgopage(v, page);
}

int vfindpages(VIEWER& v, int upto) {
  return v.file ? vfilefind(*v.file, upto) : v.pagecount();
}

bool vallpages(const VIEWER& v) { return !v.file || vfiledone(*v.file); }

// The answer refers to lines held by v or its VFILEPAGES, so use them before the report is
// paginated, replaced or asked for another page. Without v.file, a page out of range gives from
// and to 0.
const std::vector<std::string>& vpagelines(VIEWER& v, int page, int& from, int& to) {
  if (v.file) {
    const std::vector<std::string>& l = vfilepage(*v.file, page);
    from = 0;
    to = static_cast<int>(l.size());
    return l;
  }
  if (page < 1 || page > v.pagecount()) {
    from = to = 0;
  } else {
    from = v.pageends[static_cast<size_t>(page - 1)];
    to = v.pageends[static_cast<size_t>(page)];
  }
  return v.lines;
}

bool vreadfile(const std::string& path, std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool vload(VIEWER& v, const std::string& path) {
  std::string bytes;
  // Reading comes first, so a failure leaves the viewer as it was. The file and reader are then
  // dropped, or vrepaginate would page the old file instead of these lines.
  if (!vreadfile(path, bytes)) return false;
  v.file.reset();
  v.reader = {};
  v.lines = vloadlines(bytes);
  vrepaginate(v);
  return true;
}

void vgopage(VIEWER& v, long page) {
  // pagecount knows only the pages found, so they are looked for before clamping. A page beyond
  // the end finds them all and lands on the last.
  if (v.file) vfilefind(*v.file, static_cast<int>(std::clamp<long>(page, 1, INT_MAX)));
  v.curpage = static_cast<int>(std::clamp<long>(page, 1, std::max(1, v.pagecount())));
}

namespace {

int setpct(VIEWER& v, std::string_view x, double& ratio, double base) {
  if (!visnumber(x)) return 2;
  double p = vparsenumber(x);
  if (p > 200) return 1;
  if (p < 10) return 2;
  // The percentage is of the base ratio, not of the current one: 50 with base 0.8 gives 0.4,
  // however often it is entered.
  ratio = p * base / 100;
  return 0;
}

}  // namespace

int vsetwidthpct(VIEWER& v, std::string_view x) { return setpct(v, x, v.wratio, v.opt.basewr); }

int vsetheightpct(VIEWER& v, std::string_view x) {
  int rc = setpct(v, x, v.hratio, v.opt.basehr);
  if (rc == 0) {
    // A new height changes how many lines fit, so the page number is kept, though its lines may
    // differ. The width has no part in pagination.
    int page = v.curpage;
    vrepaginate(v);
    vgopage(v, page);
  }
  return rc;
}

int vwidthpct(const VIEWER& v) {
  return v.opt.basewr > 0 ? static_cast<int>(vround(v.wratio * 100 / v.opt.basewr)) : 100;
}
int vheightpct(const VIEWER& v) {
  return v.opt.basehr > 0 ? static_cast<int>(vround(v.hratio * 100 / v.opt.basehr)) : 100;
}

void vpickfont(VIEWER& v, const std::string& face) {
  v.fontinuse = face;
  v.fontfromtext = false;
  v.attr.face = -2;   // the picked face, whatever the text chose before
  v.attr.fontdirty = true;
}

bool vrestore(VIEWER& v) {
  v.fontfromtext = true;
  v.fontinuse = v.fonts.deffont;
  v.attr.face = -1;
  v.attr.fontdirty = true;
  v.wratio = v.opt.basewr;
  v.hratio = v.opt.basehr;
  return v.file ? vopen(v, v.opt.file) : vload(v, v.opt.file);
}

// Index -2, set by vpickfont, means the picked face. While fontfromtext is false, every index
// gives that face.
const std::string& vface(const VIEWER& v, int face) {
  if (!v.fontfromtext || face == -2) return v.fontinuse;
  if (face >= 0 && face < 26) return v.fonts.map[face];
  return v.fonts.deffont;
}

void vaccept(VIEWER& v, std::vector<std::string> lines) {
  v.file.reset();
  v.reader = {};
  v.lines = std::move(lines);
  // An editor emptied of text leaves one blank line, so the report keeps a page.
  if (v.lines.empty()) v.lines.emplace_back();
  vrepaginate(v);
}

// Printing keeps scale 1 and no margins. For the preview, an image 564 pixels wide at 96 dpi is
// 8460 twips; against a 12240-twip page the scale is 0.691, and a cell of 150 becomes 104.
VMETRICS vmetrics(const VIEWER& v, bool preview, double imagewidthpx, double screendpi) {
  VMETRICS m;
  m.wratio = v.wratio;
  m.hratio = v.hratio;
  if (!preview) {
    m.cellw = static_cast<int>(vround(v.opt.cellw * v.wratio));
    m.cellh = static_cast<int>(vround(v.opt.cellh * v.hratio));
    if (v.dpix > 0 && v.pagewidthpx > 0) m.right = long(std::ceil(v.pagewidthpx * 1440.0 / v.dpix));
    return m;
  }
  double pagetwx = v.dpix > 0 ? v.pagewidthpx * 1440 / v.dpix : 1;
  double pagetwy = v.dpiy > 0 ? v.pageheightpx * 1440 / v.dpiy : 1;
  double imgtwx = std::round(1440 / screendpi * imagewidthpx);
  // Pixels are turned into inches on each axis, so a printer with different dpix and dpiy still
  // gives the page's true proportions.
  double imagehpx = v.pagewidthpx > 0 && v.dpix > 0
                        ? imagewidthpx / v.pagewidthpx * v.pageheightpx * v.dpix / v.dpiy
                        : imagewidthpx;
  double imgtwy = std::round(1440 / screendpi * imagehpx);
  m.scale = pagetwx > 0 ? imgtwx / pagetwx : 1;
  m.cellw = static_cast<int>(vround(imgtwx / pagetwx * v.opt.cellw * v.wratio));
  m.cellh = static_cast<int>(vround(imgtwy / pagetwy * v.opt.cellh * v.hratio));
  m.leftmargin = static_cast<int>(vround((v.zoom.value() + 1) * 30));
  m.topmargin = m.leftmargin;   // the tops of the first line's characters stay on the picture
  if (imgtwx > 0) m.right = m.leftmargin + long(imgtwx);
  return m;
}

// At zoom 0.4 the width is 564; a page of 8.5 by 11 inches then gives a height of 730. Without
// page measures, the height is 1.414 times the width.
void vpagepixels(const VIEWER& v, int& width, int& height) {
  width = static_cast<int>(vround(v.zoom.value() * 1410));
  double h = v.pagewidthpx > 0 && v.dpiy > 0
                 ? v.zoom.value() * 1410 / v.pagewidthpx * v.pageheightpx * v.dpix / v.dpiy
                 : width * 1.414;
  height = std::max(1, static_cast<int>(vround(h)));
}

VPAGELAYOUT vpagelayout(const VIEWER& v, int boxwidth) {
  VPAGELAYOUT l;
  VBOX& p = l.page;
  vpagepixels(v, p.w, p.h);
  int s = static_cast<int>(vround(v.zoom.value() * 30));
  // At zoom 0.4 the shadow is 12 wide, so in a box of 800 the picture starts at (800 - 12 - 564) /
  // 2 = 112.
  p.x = s + p.w < boxwidth ? (boxwidth - s - p.w) / 2 : 30;
  p.y = 30;
  l.rightshadow = {p.x + p.w, p.y + s, s, p.h};
  l.bottomshadow = {p.x + s, p.y + p.h, p.w, s};
  l.frame = {p.x - 1, p.y - 1, p.w + 2, p.h + 2};
  l.rangeh = l.bottomshadow.y + l.bottomshadow.h + 30;
  l.rangew = l.rightshadow.x + 30;
  return l;
}
