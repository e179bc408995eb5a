#include "print/prtout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "langcore/big5cut.h"
#include "platform/freshfile.h"

namespace {

// The print file lies beside the user's files: a regular file only, never through a link.
int fileopen(PRTDEST& d, const char* name) {
  int fd = pfcreatepathplain(name);
  if (fd < 0) return errno;
  d.fd = fd;
  return 0;
}

int filewrite(PRTDEST& d, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(d.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int fileendjob(PRTDEST&) { return 0; }

int filecopies(PRTDEST&, int n) { return n; }

int fileclose(PRTDEST& d) {
  std::string eof;
  reptextclose(eof);
  int rc = d.err ? d.err : filewrite(d, eof);
  if (rc == 0 && ::fsync(d.fd) != 0) rc = errno;
  if (::close(d.fd) != 0 && rc == 0) rc = errno;
  d.fd = -1;
  return rc;
}

}  // namespace

const PRTDEVICE prtfiledevice = {"FILE", fileopen, filewrite, fileendjob, fileclose,
                                 filecopies};

int prtopen(PRTDEST& d, const PRTDEVICE& dev, const char* name) {
  d = PRTDEST{};
  d.dev = &dev;   // an open may hand the destination to another device
  d.name = name ? name : "";
  int rc = dev.open(d, name);
  if (rc != 0) d.dev = nullptr;
  return rc;
}

int prtclose(PRTDEST& d) {
  if (!d.dev) return 0;
  int rc = d.dev->close(d);
  if (rc == 0) rc = d.err;
  d.dev = nullptr;
  return rc;
}

namespace {

void devwrite(PRTDEST& d, std::string_view bytes) {
  if (d.err == 0) d.err = d.dev->write(d, bytes);
}

}  // namespace

void pageflush(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, bool discard, bool keep) {
  if (!d.dev || b.abort) return;
  if (!discard) {
    std::string page;
    reptextpage(page, b.lines, s.end, !keep);
    devwrite(d, page);
    if (!keep && s.end.eject == 0 && ++d.pagesinjob >= s.vcnt) {
      if (d.err == 0) d.err = d.dev->endjob(d);
      d.pagesinjob = 0;
    }
  }
  b.kept = keep ? static_cast<int>(b.lines.size()) : 0;
  b.lines.clear();
  b.line = b.col = 0;
}

namespace {

// The placing rule every text goes through: a column outside the page is refused (null); a line
// at or past the page's length first flushes the page and becomes line 0; the line is grown with
// blanks to the column, and a character the column would split gives way to blanks.
std::string* placeat(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, int& line, int col) {
  if (col > PAGEBUF_MAXCOL || col < 0 || line < 0) return nullptr;
  if (line >= s.end.fflines) {
    pageflush(b, d, s, false, false);
    line = 0;
  }
  if (b.lines.size() <= static_cast<size_t>(line)) b.lines.resize(static_cast<size_t>(line) + 1);
  std::string& l = b.lines[static_cast<size_t>(line)];
  size_t c = static_cast<size_t>(col);
  if (l.size() < c) l.resize(c, ' ');
  for (size_t i = 0; i < c;) {
    size_t step = static_cast<unsigned char>(l[i]) >= 0x80 ? 2 : 1;
    if (i + step > c) {   // a lead byte just before the column: its character goes
      l[i] = ' ';
      if (c < l.size()) l[c] = ' ';
    }
    i += step;
  }
  return &l;
}

}  // namespace

bool pagebufput(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, int line, int col,
                std::string_view text, int count) {
  std::string* at = placeat(b, d, s, line, col);
  if (!at) return false;
  std::string& l = *at;
  std::string t(text);
  size_t n = big5cut(t.c_str(), count > 0 ? static_cast<size_t>(count) : t.size());
  t.resize(n);
  size_t c = static_cast<size_t>(col), end = c + n;
  if (l.size() < end) l.resize(end, ' ');
  // A character of the line cut by the text's start or end gives way to a blank.
  size_t i = 0;
  while (i < c) i += reptextcharlen(l, i);
  if (i > c) l[c - 1] = ' ';
  while (i < end) i += reptextcharlen(l, i);
  if (i > end) l[end] = ' ';
  l.replace(c, n, t);
  b.line = line;
  b.col = static_cast<int>(end);
  return true;
}

bool pagebufinsert(PAGEBUF& b, PRTDEST& d, const PRTPAGESET& s, int line, int col,
                   std::string_view text) {
  std::string* at = placeat(b, d, s, line, col);
  if (!at) return false;
  at->insert(static_cast<size_t>(col), text);
  b.line = line;
  return true;
}

int prtprintfile(const char* fname, const PRTDEVICE& dev, const char* devname, int copies,
                 PRTDEST* out, void (*oncopy)(int copy)) {
  int fd = ::open(fname, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string file;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) file.append(buf, static_cast<size_t>(n));
  ::close(fd);
  size_t eof = file.find('\x1a');
  if (eof != std::string::npos) file.resize(eof);
  PRTDEST d;
  int rc = prtopen(d, dev, devname);
  if (rc != 0) return rc;
  copies = copies > 0 ? copies : 1;
  int sends = d.dev->copies ? d.dev->copies(d, copies) : 1;
  for (int i = 0; i < sends && rc == 0; i++) {
    rc = d.dev->write(d, file);
    if (rc == 0 && i + 1 < sends) rc = d.dev->endjob(d);   // each copy starts on a sheet
    if (rc == 0 && oncopy) oncopy(sends < copies && i + 1 == sends ? copies : i + 1);
  }
  int crc = prtclose(d);
  if (rc == 0) rc = crc;
  if (out) *out = d;
  return rc;
}
