// A report read from its file page by page: the lines split as vloadlines splits them and the
// pages cut as vpaginate cuts them, read only as far as the pages asked for.
#include <algorithm>
#include <cstring>

#include "viewer/viewer.h"

namespace {

constexpr size_t CHUNK = 256 * 1024;

// Lines of the report text from a byte offset, read through the reader a chunk at a time.
struct VSCAN {
  VREADER* read = nullptr;
  std::string buf;
  uint64_t bufoff = 0;   // the file offset of buf[0]
  uint64_t pos = 0;      // the next byte to split
  bool end = false;      // buf reaches the text's end (the file's end or its first 0x1A)
  bool failed = false;
  size_t chunk = CHUNK;  // bytes a read asks for

  void start(VREADER* r, uint64_t off) {
    read = r;
    buf.clear();
    bufoff = pos = off;
    end = failed = false;
  }
  // More bytes after buf; the bytes before pos are dropped.
  void fill() {
    size_t keep = static_cast<size_t>(pos - bufoff);
    buf.erase(0, keep);
    bufoff = pos;
    size_t had = buf.size();
    buf.resize(had + chunk);
    long got = (*read)(bufoff + had, buf.data() + had, chunk);
    if (got < 0) failed = true;
    buf.resize(had + static_cast<size_t>(std::max(got, 0L)));
    if (got <= 0) end = true;
    size_t stop = buf.find('\x1a', had);
    if (stop != std::string::npos) {
      buf.resize(stop);
      end = true;
    }
  }
  // Bytes available from pos: at least two unless the text ends sooner.
  size_t avail() {
    while (!end && bufoff + buf.size() < pos + 2) fill();
    return static_cast<size_t>(bufoff + buf.size() - pos);
  }
  unsigned char at(size_t k) const { return static_cast<unsigned char>(buf[pos - bufoff + k]); }

  // The next line and the offset it starts at; false at the text's end.
  bool next(std::string& line, uint64_t& startoff) {
    line.clear();
    startoff = pos;
    if (avail() == 0) return false;
    for (;;) {
      size_t a = avail();
      if (a == 0) return true;   // the text ends inside the line
      unsigned char c = at(0);
      if (c == '\r' || c == '\n') {
        pos++;
        if (c == '\r' && avail() > 0 && at(0) == '\n') pos++;
        return true;
      }
      if (c == '\x0c' && !line.empty()) return true;   // a page end glued to a line opens the next
      size_t len = c >= 0x80 && a > 1 ? 2 : 1;
      if (len == 2 && (at(1) == '\r' || at(1) == '\n')) len = 1;
      line.append(buf, static_cast<size_t>(pos - bufoff), len);
      pos += len;
    }
  }
};

struct VSTART {
  uint64_t off = 0;   // the byte the page's first line starts at
  long line = 0;      // that line's number
  long nbefore = -1;  // the rule's line count before that line
};

bool onlypageend(const std::string& l) {
  if (l.empty() || l[0] != '\x0c') return false;
  return l.find_first_not_of(' ', 1) == std::string::npos;
}

}  // namespace

struct VFILEPAGES {
  VREADER read;
  int lpp = 0, fit = 1;
  std::vector<VSTART> starts{VSTART{}};
  bool done = false;
  long endline = 0;         // once done: the line after the last page's last line
  // the scan that finds the pages
  VSCAN scan;
  long line = 0, n = -1;
  std::vector<std::string> pending;   // the lines of the page being scanned
  int foundpage = 0;                  // the page whose lines found holds
  std::vector<std::string> found;
  // the page asked for last
  int heldpage = 0;
  std::vector<std::string> held;
  bool failed = false;

  // Scans lines until a page start is found or the text ends.
  void advance() {
    std::string l;
    uint64_t off;
    while (scan.next(l, off)) {
      long nbefore = n;
      n++;
      bool startshere = false;
      if (lpp > 0) {
        if (n == lpp) {
          startshere = true;
          n = 0;
        }
      } else if (!l.empty() && l[0] == '\x0c') {
        startshere = true;
        n = 0;
      }
      if (n > 0 && n % fit == 0) startshere = true;
      if (startshere && line > starts.back().line) {   // never an empty page
        starts.push_back({off, line, nbefore});
        foundpage = static_cast<int>(starts.size()) - 1;
        found.swap(pending);
        pending.clear();
        pending.push_back(std::move(l));
        line++;
        return;
      }
      pending.push_back(std::move(l));
      line++;
    }
    failed = failed || scan.failed;
    done = true;
    endline = line;
    if (line == 0) {   // an empty text: the one line saying so
      pending.assign(1, VMSG_EMPTY);
      endline = 1;
    } else if (starts.size() > 1 && starts.back().line == line - 1 && onlypageend(pending.back())) {
      // a closing page-end line makes no page
      starts.pop_back();
      endline = line - 1;
      pending.clear();
    }
    if (!pending.empty()) {
      foundpage = static_cast<int>(starts.size());
      found.swap(pending);
      pending.clear();
    }
  }
  int whole() const { return done ? static_cast<int>(starts.size()) : static_cast<int>(starts.size()) - 1; }
};

std::shared_ptr<VFILEPAGES> vfilepages(VREADER reader, int linesperpage, int fit) {
  auto f = std::make_shared<VFILEPAGES>();
  f->read = std::move(reader);
  f->lpp = linesperpage;
  f->fit = std::max(fit, 1);
  f->scan.start(&f->read, 0);
  return f;
}

int vfilefind(VFILEPAGES& f, int upto) {
  while (!f.done && f.whole() < upto) f.advance();
  return f.whole();
}

bool vfiledone(const VFILEPAGES& f) { return f.done; }
int vfilepagecount(const VFILEPAGES& f) { return f.whole(); }
bool vfileok(const VFILEPAGES& f) { return !f.failed; }

const std::vector<std::string>& vfilepage(VFILEPAGES& f, int page) {
  vfilefind(f, page);
  if (page == f.foundpage) return f.found;
  if (page == f.heldpage) return f.held;
  f.held.clear();
  f.heldpage = 0;
  if (page < 1 || page > f.whole()) return f.held;
  const VSTART& s = f.starts[static_cast<size_t>(page - 1)];
  long to = static_cast<size_t>(page) < f.starts.size() ? f.starts[static_cast<size_t>(page)].line
                                                         : f.endline;
  VSCAN scan;
  scan.start(&f.read, s.off);
  if (static_cast<size_t>(page) < f.starts.size())   // the page's bytes and the look past them
    scan.chunk = static_cast<size_t>(f.starts[static_cast<size_t>(page)].off - s.off) + 2;
  std::string l;
  uint64_t off;
  for (long k = s.line; k < to && scan.next(l, off); k++) f.held.push_back(l);
  f.heldpage = page;
  return f.held;
}

std::vector<std::string> vfilelines(VFILEPAGES& f) {
  std::vector<std::string> lines;
  VSCAN scan;
  scan.start(&f.read, 0);
  std::string l;
  uint64_t off;
  while (scan.next(l, off)) lines.push_back(l);
  if (scan.failed) f.failed = true;
  if (lines.empty()) lines.emplace_back(VMSG_EMPTY);
  return lines;
}
