// Helpers of the index engine tests: walks, error capture, the outside index reader.
#include "tests/xindex/xitest.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <fcntl.h>

namespace {
// rc is what the positioning call before the walk returned; anything but 0 means there is no entry
// to stand on, and the walk is empty. Otherwise the current entry is taken before the first skip,
// and the walk ends when xiskip answers something other than 1.
std::vector<XIENTRY> walkfrom(XTAG* t, int rc) {
  std::vector<XIENTRY> out;
  if (rc) return out;
  do {
    uint32_t len = 0;
    const uint8_t* k = xikey(t, &len);
    if (!k) break;
    // The key is copied with its length, so bytes of zero inside it are kept.
    out.push_back({std::string(reinterpret_cast<const char*>(k), len), uint32_t(xirecno(t))});
  } while (xiskip(t, 1) == 1);
  return out;
}
}  // namespace

std::vector<XIENTRY> xiwalk(XTAG* t) {
  // The top of a descending tag is its highest key, so an ascending walk has to start from the
  // bottom there.
  return walkfrom(t, xitaginfo(t).descending ? xibottom(t) : xitop(t));
}

std::vector<XIENTRY> xiwalktop(XTAG* t) { return walkfrom(t, xitop(t)); }

namespace {
void record(int code, const char*, const char*, const char*) { xicodes().push_back(code); }
}  // namespace

std::vector<int>& xicodes() {
  static std::vector<int> codes;
  return codes;
}

void xicodesreset() {
  xicodes().clear();
  xierrorhook(record);
  xierrorclear();
}

// Expects at least 8 bytes, the highest first.
double xinumvalue(const std::string& key) {
  uint64_t b = 0;
  for (int i = 0; i < 8; i++) b = b << 8 | uint8_t(key[i]);
  // A set top bit marks a number that is not negative, and only that bit is cleared; otherwise all
  // bits are inverted back. BF F0 00... gives 3FF0... = 1.0, and 40 0F FF... gives BFF0... = -1.0.
  b = (b >> 63) ? b & ~(uint64_t(1) << 63) : ~b;
  double v;
  memcpy(&v, &b, 8);
  return v;
}

namespace {
// The exit status is dropped: a program that could not start and one that printed nothing both
// give an empty string.
std::string run(const std::vector<std::string>& args) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 2);
    close(fd[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed; _exit leaves without running the exit handlers and stream
    // buffers copied from the test process.
    _exit(127);
  }
  // The parent's copy of the write end must go, or read would never see the end of the output.
  close(fd[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fd[0]);
  int status = 0;
  // Waited for only after the output is read to its end: a child blocked on a full pipe would
  // never exit.
  waitpid(pid, &status, 0);
  return out;
}
}  // namespace

std::string xirun(const std::vector<std::string>& args) { return run(args); }

bool haveindexdump() {
  static int have = -1;
  // -1 means not tried yet; the answer is kept for the rest of the process.
  if (have < 0)
    have = access("/usr/bin/index_dump", X_OK) == 0 && access("/usr/bin/perl", X_OK) == 0 &&
           run({"/usr/bin/perl", "-MXBase::Index", "-e", "print 1"}) == "1";
  return have == 1;
}

std::string indexdump(const std::string& file, const std::string& tag, const char* type) {
  return run({"/usr/bin/perl", "/usr/bin/index_dump", std::string("-type=") + type, file, tag});
}

std::string dumptext(const std::vector<XIENTRY>& es, char pad) {
  std::string out;
  for (const XIENTRY& e : es) {
    // With a blank as pad, key "AB  " of record 7 becomes the line "AB 7".
    std::string k = e.key;
    while (!k.empty() && k.back() == pad) k.pop_back();
    out += k + " " + std::to_string(e.rec) + "\n";
  }
  return out;
}

void xifindall(XTAG* t, const std::vector<XIENTRY>& walk,
               const std::function<XKEY(const std::string&)>& keyof) {
  for (size_t i = 0; i < walk.size(); i++) {
    const XIENTRY& e = walk[i];
    XKEY k = keyof(e.key);
    ASSERT_EQ(xigo(t, k, e.rec), 0) << i;
    ASSERT_EQ(xirecno(t), e.rec);
    // Equal keys stand side by side in the walk: with keys A, B, B, B and i = 3, first steps back
    // to 1, the entry a seek by key alone must land on.
    size_t first = i;
    while (first > 0 && walk[first - 1].key == e.key) first--;
    ASSERT_EQ(xiseek(t, k), 0) << i;
    ASSERT_EQ(xirecno(t), walk[first].rec) << i;
  }
}

int xirandomdamage(const std::string& bytes, int rounds,
                   const std::function<bool(const std::string&)>& exercise) {
  // A fixed seed, so a failing round comes back the same in the next run.
  std::mt19937 rng(99);
  int opened = 0;
  for (int round = 0; round < rounds; round++) {
    std::string b = bytes;
    // One to sixteen hits, each a byte overwritten or one bit flipped; the length stays as it was.
    // The bytes must not be empty, as the offset is taken modulo their size.
    for (int n = int(rng() % 16) + 1; n > 0; n--) {
      size_t off = rng() % b.size();
      if (rng() % 2) b[off] = char(rng());
      else b[off] ^= char(1 << (rng() % 8));
    }
    xicodesreset();
    opened += exercise(b);
    for (int code : xicodes()) EXPECT_TRUE(code == XIE_BADFILE || code == XIE_EXPR) << code;
  }
  return opened;
}

// The numbers run from 100000 to 113993, so the keys have one length and sort as text in the order
// of i.
std::string xidamagekey(int i) { return "K" + std::to_string(100000 + i * 7); }

int xidamagefeed(void*, XTAG* t, const XISINK& sink) {
  bool num = xitaginfo(t).name[0] == 'N';
  for (int i = 0; i < 2000; i++) {
    std::string k = xidamagekey(i);
    XKEY x = num ? xikeynum(i * 0.5) : xikeytext(k.data(), uint32_t(k.size()));
    // An answer other than 0 from the sink ends the feed and is handed back to the caller.
    if (int rc = sink.add(sink.self, uint32_t(i + 1), x)) return rc;
  }
  return 0;
}

void xiexpectloopreported(const XIENGINE& e, const std::string& file, bool backward) {
  xicodesreset();
  std::vector<int64_t> recs;
  XINDEX* x = xiindexopen(e, file.c_str());
  ASSERT_NE(x, nullptr);
  XTAG* t = xitag(x, "K");
  long step = backward ? -1 : 1;
  // The limit of 50000 ends the test even if the engine goes round the loop without noticing it.
  for (int rc = backward ? xibottom(t) : xitop(t); rc == 0 && recs.size() < 50000;) {
    recs.push_back(xirecno(t));
    if (xiskip(t, step) != step) break;
  }
  // Closed before the checks, because a failing ASSERT returns from here at once.
  xiindexclose(x);
  std::set<int64_t> distinct(recs.begin(), recs.end());
  EXPECT_EQ(distinct.size(), recs.size());
  EXPECT_GT(recs.size(), 0u);
  EXPECT_LT(recs.size(), 2000u);
  ASSERT_FALSE(xicodes().empty());
  for (int code : xicodes()) EXPECT_EQ(code, XIE_BADFILE);
}
