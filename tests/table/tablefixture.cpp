// Test helper: small DBF files written byte by byte from a field list and rows of field texts,
// field texts read back, forked children, a recording index binding and the shared set-up.
#include "tests/table/tablefixture.h"

#include <algorithm>
#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

#include "core/mem.h"
#include "core/report.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/workarea.h"
#include "tests/support/testsupport.h"

namespace {

// Stores the low byte first, as DBF headers do, and drops bits above 16: a header length of 130
// becomes 0x82 0x00. The string must already reach past `at + 1`, since nothing here grows it.
void put16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

int fixwidth(const FIXFIELD& f) {
  switch (f.type) {
    // Two spellings give the same width: len 300 with dec 0, or len 44 with dec 1 (44 + 256).
    case 'C': return f.len + 256 * f.dec;
    case 'D': return 8;
    case 'L': return 1;
    case 'M': case 'B': return 10;
    default: return f.len;
  }
}

int fixhdrlen(int nfields, const FIXOPTIONS& opt) {
  if (opt.hdrlen == FIXHDR_SYSTEM) return 32 * (nfields + 1) + 2;
  if (opt.hdrlen == FIXHDR_OTHER) return 32 * (nfields + 1) + 1;
  return opt.hdrlen;
}

std::string fixrecord(const std::vector<FIXFIELD>& fields, const FIXROW& row) {
  std::string rec(1, row.deleted ? '*' : ' ');
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t w = size_t(fixwidth(fields[i]));
    // A row with fewer texts than fields leaves the remaining fields blank.
    std::string v = i < row.values.size() ? row.values[i] : std::string();
    if (v.size() > w) v.resize(w);
    // With AGE of width 3, "21" is stored as " 21"; a C field of width 3 would hold "21 ".
    bool right = fields[i].type == 'N' || fields[i].type == 'F';
    std::string pad(w - v.size(), ' ');
    rec += right ? pad + v : v + pad;
  }
  return rec;
}

std::string fixheader(uint8_t format, const std::vector<FIXFIELD>& fields, size_t rows,
                      const FIXOPTIONS& opt) {
  int n = int(fields.size());
  int hlen = fixhdrlen(n, opt);
  int reclen = 1;
  for (const FIXFIELD& f : fields) reclen += fixwidth(f);
  if (opt.reclen >= 0) reclen = opt.reclen;
  // Counts the 32-byte header, the descriptors and the 0x0D. Three fields give 129, so 0x0D lands
  // at offset 128 and the system form's 0x1A at 129. The buffer holds at least one byte more than
  // this, so both writes stay in bounds even when the options ask for a shorter header; the final
  // resize then cuts it to length.
  size_t built = size_t(32 * (n + 1) + 1);
  std::string h(std::max(built + 1, size_t(hlen > 0 ? hlen : 0)), '\0');
  h[0] = char(format);
  h[1] = char(opt.year);
  h[2] = char(opt.month);
  h[3] = char(opt.day);
  put32(h, 4, uint32_t(opt.count >= 0 ? opt.count : int64_t(rows)));
  put16(h, 8, unsigned(hlen));
  put16(h, 10, unsigned(reclen));
  h[27] = char(opt.sysmark);
  put32(h, 28, opt.word28);
  for (int i = 0; i < n; ++i) {
    const FIXFIELD& f = fields[size_t(i)];
    size_t at = size_t(32 * (i + 1));
    for (size_t k = 0; k < f.name.size() && k < 11; ++k) h[at + k] = f.name[k];
    h[at + 11] = f.type;
    int w = fixwidth(f);
    // For types other than C the given length goes out unchanged, while the record uses fixwidth.
    // A D field listed with a length other than 8 therefore gets a descriptor that disagrees with
    // its record bytes.
    h[at + 16] = char(f.type == 'C' ? w % 256 : f.len);
    h[at + 17] = char(f.type == 'C' ? w / 256 : f.dec);
  }
  h[built - 1] = '\x0D';
  if (opt.hdrlen == FIXHDR_SYSTEM) h[built] = '\x1A';
  h.resize(size_t(hlen > 0 ? hlen : 0));
  return h;
}

std::string fixdbf(uint8_t format, const std::vector<FIXFIELD>& fields,
                   const std::vector<FIXROW>& rows, const FIXOPTIONS& opt) {
  std::string s = fixheader(format, fields, rows.size(), opt);
  for (const FIXROW& r : rows) s += fixrecord(fields, r);
  if (opt.endmark) s += '\x1A';
  return s;
}

std::string writedbf(const std::string& path, uint8_t format, const std::vector<FIXFIELD>& fields,
                     const std::vector<FIXROW>& rows, const FIXOPTIONS& opt) {
  writebytes(path, fixdbf(format, fields, rows, opt));
  return path;
}

WORKAREA* fixopen(const std::string& path, bool exclusive) {
  arealist.exclusive = exclusive ? 1 : 0;
  // Success is judged by lasterror alone, so an error left from an earlier call would make a good
  // open look failed.
  lasterror = 0;
  WORKAREA* w = dbfinit(path.c_str(), nullptr, KIND_TABLE);
  if (lasterror == 0) return w;
  dbffree(w);
  return nullptr;
}

const std::vector<FIXFIELD> FIXPEOPLE = {{"NAME", 'C', 20}, {"AGE", 'N', 3}, {"CITY", 'C', 8}};

std::vector<FIXROW> fixpeoplerows(int n) {
  std::vector<FIXROW> rows;
  // Counting from 1 makes row k record k. Ages fit their three digits up to n = 979; the next,
  // 1000, would be cut to "100".
  for (int i = 1; i <= n; ++i)
    rows.push_back({{"P" + std::to_string(i), std::to_string(20 + i), "C" + std::to_string(i)}});
  return rows;
}

std::string writememodbf(const std::string& path, uint8_t format, const std::vector<FIXFIELD>& fields,
                         const std::vector<FIXROW>& rows, int b) {
  writedbf(path, format, fields, rows);
  MEMOFILE* m = memoinit(nullptr, nullptr, format, 0);
  EXPECT_EQ(memocreate(m, path.c_str(), format, 0, b), 0);
  memofree(m);
  return path;
}

std::string fixfieldtext(WORKAREA* w, int i) {
  char* v = nullptr;
  char type = 0;
  int n = dbfgetfield(w, i, &v, &type);
  // Copied by the returned length, so trailing blanks stay, and before the memo block is freed.
  std::string s = v ? std::string(v, size_t(n)) : std::string();
  if (type == 'M') memfree(v);   // a memo text comes in a block of its own
  return s;
}

std::string fixvalue(const char* ref) {
  char* v = nullptr;
  char type = 0;
  int n = fieldvalue(ref, &v, &type);
  std::string s = v ? std::string(v, size_t(n)) : std::string();
  if (type == 'M') memfree(v);
  return s;
}

// s must not be longer than n: the unsigned difference would wrap and the string constructor
// throw.
std::string fixpadded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

void TableTest::SetUp() {
  arealistreset();
  editionset(EDITION_CDX);
  pfuiheadless();
  reportlogreset();
  lasterror = 0;
}

void TableTest::TearDown() {
  for (WORKAREA* w : opened) dbffree(w);
  opened.clear();
  arealistreset();
  editionset(EDITION_CDX);
  pfclockreal();
  pfuiheadless();
  memobuffree();
}

WORKAREA* TableTest::open(const std::string& file, bool exclusive) {
  WORKAREA* w = fixopen(file, exclusive);
  EXPECT_NE(w, nullptr) << "open " << file << " lasterror " << lasterror;
  if (w) opened.push_back(w);
  return w;
}

void TableTest::close(WORKAREA* w) {
  // Taken off the list first, so TearDown does not free the same table again.
  std::erase(opened, w);
  dbffree(w);
}

FIXCHILD fixspawn(int (*body)(int in, int out, void* arg), void* arg) {
  int down[2], up[2];
  FIXCHILD c;
  // A failed pipe returns the default child, pid and both ends -1, for which fixwait answers
  // -1000.
  if (pipe(down) != 0) return c;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return c;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // If the child kept its copy of the parent's write end, its own read would never see end of
    // file once the parent closed.
    close(down[1]);
    close(up[0]);
    int code = body(down[0], up[1], arg);
    // _exit skips the exit handlers and stdio flushing inherited from the parent, so buffered test
    // output is not written twice.
    _exit(code);
  }
  close(down[0]);
  // With the parent's copy closed, the child's death ends the stream and fixrecv returns 0 instead
  // of blocking.
  close(up[1]);
  c.pid = pid;
  c.to = down[1];
  c.from = up[0];
  return c;
}

void fixsend(int fd, char c) {
  while (write(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

char fixrecv(int fd) {
  char c = 0;
  ssize_t r;
  while ((r = read(fd, &c, 1)) < 0 && errno == EINTR) {
  }
  // A read error also gives 0, so a zero byte is no use as a message.
  return r == 1 ? c : 0;
}

int fixwait(FIXCHILD& c) {
  // Closed before waiting: a child blocked in a read gets end of file and can finish, where
  // waiting first could hang both sides.
  if (c.to >= 0) close(c.to);
  if (c.from >= 0) close(c.from);
  c.to = c.from = -1;
  int status = 0;
  if (c.pid <= 0 || waitpid(c.pid, &status, 0) != c.pid) return -1000;
  // Forgetting the pid makes a second call answer -1000 rather than wait for a reaped process.
  c.pid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

int FIXKEYS::updkeys(WORKAREA* w, int field, int phase) {
  // Recorded before the failure is decided, so a refused removal is in the list too. The record is
  // a copy, unaffected by later edits of the buffer.
  calls.push_back({field, phase, w->recno,
                   std::string(reinterpret_cast<const char*>(w->recbuf), w->hdr.reclen)});
  if (phase == 0 && failremove) lasterror = failremove;
  return phase == 0 ? failremove : 0;
}

FIXKEYS* fixkeys(WORKAREA* w) {
  FIXKEYS* k = new FIXKEYS;
  // The previous binding is destroyed, so pointers to it, including one from an earlier fixkeys on
  // this table, are dead afterwards.
  delete w->binding;
  w->binding = k;
  return k;
}
