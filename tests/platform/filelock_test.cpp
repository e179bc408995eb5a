// File handles: share modes, byte-range locks and share-checked whole-file operations, within
// one process and between two.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/pfile.h"
#include "tests/support/testsupport.h"

namespace {

constexpr int64_t RECLOCK = 0x7FFFFFF0 - 5;

void sendint(int fd, int v) { ASSERT_EQ(write(fd, &v, sizeof v), ssize_t(sizeof v)); }
int recvint(int fd) {
  int v = -99;
  return read(fd, &v, sizeof v) == ssize_t(sizeof v) ? v : -99;
}

// A forked child running body(rd, wr) on its own handles; it ends with _exit, so whatever it
// holds goes with the process.
struct CHILD {
  pid_t pid = -1;
  int rd = -1, wr = -1;   // parent's ends: results from the child, commands to it
  explicit CHILD(const std::function<void(int rd, int wr)>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      body(down[0], up[1]);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    rd = up[0];
    wr = down[1];
  }
  int finish() {   // waits for the exit; the exit status
    close(wr);
    close(rd);
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
  }
};

// rc and errno of one call, packed for the pipe.
int outcome(int rc) { return rc == 0 ? 0 : rc < 0 ? errno : -1; }

struct FILEFIXTURE {
  TempDir dir;
  std::string name = dir.file("T.DBF");
  FILEFIXTURE() { writebytes(name, "abcdef"); }
};

}  // namespace

TEST(File, ReadWriteSeek) {
  FILEFIXTURE f;
  int h = pfopen(f.name.c_str(), PF_RDWR | PF_BINARY, PF_DENYNONE);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(fcntl(h, F_GETFD) & FD_CLOEXEC);
  char buf[8] = {};
  EXPECT_EQ(pfread(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(pfseek(h, -1, 2), 5);
  EXPECT_EQ(pfwrite(h, "XYZ", 3), 3);
  EXPECT_EQ(pfsize(h), 8);
  EXPECT_EQ(pfpwrite(h, "Q", 1, 0), 1);
  EXPECT_EQ(pfpread(h, buf, 8, 4), 4);   // short at the end
  EXPECT_EQ(std::string(buf, 4), "eXYZ");
  EXPECT_EQ(pfseek(h, 0, 1), 8);         // positional calls leave the position
  EXPECT_EQ(pftruncate(h, 2), 0);
  EXPECT_EQ(pfcommit(h), 0);
  EXPECT_EQ(pfseek(h, 0, 3), -1);
  EXPECT_EQ(pfclose(h), 0);
  EXPECT_EQ(readbytes(f.name), "Qb");

  errno = 0;
  EXPECT_EQ(pfopen(f.dir.file("NONE.DBF").c_str(), PF_RDONLY, PF_DENYNONE), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(pfopen(f.dir.path.c_str(), PF_RDONLY, PF_DENYNONE), -1);   // a directory
}

TEST(File, WholeFileReads) {
  FILEFIXTURE f;
  std::string big(200000, 'x');
  big[0] = '\0';
  big[150000] = '\xA4';
  writebytes(f.name, big);   // longer than one read, with a NUL and a high byte
  std::string out = "old";
  ASSERT_TRUE(pfreadwhole(f.name, out));
  EXPECT_EQ(out, big);
  writebytes(f.name, "");
  ASSERT_TRUE(pfreadwhole(f.name, out));
  EXPECT_EQ(out, "");
  out = "kept";
  EXPECT_FALSE(pfreadwhole(f.dir.file("NONE.DBF"), out));
  EXPECT_FALSE(pfreadwhole(f.dir.path, out));   // a directory
  EXPECT_EQ(out, "kept");
}

TEST(File, ShareModesBetweenHandles) {
  FILEFIXTURE f;
  struct CASE {
    int mode1, share1, mode2, share2;
    bool second;   // the second open succeeds
  } cases[] = {
      {PF_RDWR, PF_DENYNONE, PF_RDWR, PF_DENYNONE, true},
      {PF_RDONLY, PF_DENYNONE, PF_RDONLY, PF_DENYALL, false},
      {PF_RDONLY, PF_DENYALL, PF_RDONLY, PF_DENYNONE, false},
      {PF_RDWR, PF_DENYALL, PF_RDWR, PF_DENYALL, false},
      {PF_RDONLY, PF_DENYWRITE, PF_RDONLY, PF_DENYNONE, true},
      {PF_RDONLY, PF_DENYWRITE, PF_RDONLY, PF_DENYWRITE, true},
      {PF_RDONLY, PF_DENYWRITE, PF_RDWR, PF_DENYNONE, false},   // others may not write
      {PF_RDWR, PF_DENYNONE, PF_RDONLY, PF_DENYWRITE, false},   // someone already writes
      {PF_RDWR, PF_SHARECOMPAT, PF_RDWR, PF_DENYNONE, true},    // compatibility shares
  };
  for (const CASE& c : cases) {
    int h1 = pfopen(f.name.c_str(), c.mode1, c.share1);
    ASSERT_GE(h1, 0);
    errno = 0;
    int h2 = pfopen(f.name.c_str(), c.mode2, c.share2);
    EXPECT_EQ(h2 >= 0, c.second) << c.share1 << "/" << c.share2;
    if (h2 >= 0)
      pfclose(h2);
    else
      EXPECT_EQ(errno, EACCES);
    pfclose(h1);
  }
  int h = pfopen(f.name.c_str(), PF_RDWR, PF_DENYALL);   // all closed: exclusive again
  EXPECT_GE(h, 0);
  pfclose(h);
}

TEST(File, CreateRemoveRenameRefusedWhileOpen) {
  FILEFIXTURE f;
  std::string other = f.dir.file("U.DBF");
  int h = pfopen(f.name.c_str(), PF_RDONLY, PF_DENYNONE);
  ASSERT_GE(h, 0);
  errno = 0;
  EXPECT_EQ(pfcreate(f.name.c_str(), PF_DENYNONE), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(readbytes(f.name), "abcdef");   // not cut
  EXPECT_EQ(pfremove(f.name.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(pfrename(f.name.c_str(), other.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  pfclose(h);

  h = pfcreate(f.name.c_str(), PF_DENYNONE);   // truncates, keeps the share asked for
  ASSERT_GE(h, 0);
  EXPECT_EQ(pfsize(h), 0);
  int h2 = pfopen(f.name.c_str(), PF_RDWR, PF_DENYNONE);
  EXPECT_GE(h2, 0);
  pfclose(h2);
  pfclose(h);
  h = pfcreate(other.c_str(), PF_DENYALL);     // a new file, exclusive
  ASSERT_GE(h, 0);
  EXPECT_EQ(pfopen(other.c_str(), PF_RDONLY, PF_DENYNONE), -1);
  pfclose(h);

  EXPECT_EQ(pfrename(f.name.c_str(), other.c_str()), -1);   // target exists
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(pfremove(other.c_str()), 0);
  EXPECT_EQ(pfrename(f.name.c_str(), other.c_str()), 0);
  EXPECT_FALSE(pfexists(f.name.c_str()));
  EXPECT_EQ(pfremove(f.name.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(pfrename(f.name.c_str(), f.dir.file("V.DBF").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Files beside a table: a link at the name is never followed, nothing but a regular file is
// opened (a pipe would block an open for reading), and the target stays as it was.
TEST(File, PlainOpensRefuseLinksAndOtherKinds) {
  TempDir d;
  std::string victim = d.file("VICTIM.TXT"), reg = d.file("T.IXJ");
  writebytes(victim, "victim bytes");
  writebytes(reg, "intent");
  ASSERT_EQ(symlink(victim.c_str(), d.file("L.IXJ").c_str()), 0);
  ASSERT_EQ(symlink(d.file("NONE").c_str(), d.file("D.IXJ").c_str()), 0);   // dangling
  ASSERT_EQ(mkfifo(d.file("P.IXJ").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(d.file("S.IXJ").c_str(), 0700), 0);
  struct CASE {
    const char* name;
    int err;   // 0: opened
  };
  const CASE cases[] = {
      {"T.IXJ", 0}, {"L.IXJ", ELOOP}, {"D.IXJ", ELOOP}, {"P.IXJ", EINVAL}, {"S.IXJ", EISDIR}};
  for (const CASE& c : cases) {
    std::string name = d.file(c.name);
    for (int how = 0; how < 4; how++) {
      errno = 0;
      int h = how == 0   ? pfopenplain(name.c_str(), PF_RDONLY, PF_DENYNONE)
              : how == 1 ? pfopenplain(name.c_str(), PF_RDWR, PF_DENYNONE)
              : how == 2 ? pfcreateplain(name.c_str(), PF_DENYNONE)
                         : pfcreateown(name.c_str(), PF_DENYALL);
      if (c.err == 0) {
        EXPECT_GE(h, 0) << c.name << " " << how;
        if (h >= 0) pfclose(h);
      } else {
        EXPECT_EQ(h, -1) << c.name << " " << how;
        EXPECT_EQ(errno, c.err) << c.name << " " << how;
      }
    }
  }
  EXPECT_EQ(readbytes(victim), "victim bytes");
  EXPECT_FALSE(pfexists(d.file("NONE").c_str()));
  int h = pfcreateplain(d.file("NEW.IXJ").c_str(), PF_DENYNONE);   // a new file is made
  EXPECT_GE(h, 0);
  EXPECT_EQ(pfpwrite(h, "x", 1, 0), 1);
  pfclose(h);
  EXPECT_EQ(readbytes(d.file("NEW.IXJ")), "x");
}

TEST(File, LocksOfOneProcess) {
  FILEFIXTURE f;
  int h1 = pfopen(f.name.c_str(), PF_RDWR, PF_DENYNONE);
  int h2 = pfopen(f.name.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  EXPECT_EQ(pflock(h1, RECLOCK, 10), 0);
  EXPECT_TRUE(pflockheld(h1, RECLOCK, 10));
  EXPECT_FALSE(pflockheld(h1, RECLOCK, 1));
  EXPECT_FALSE(pflockheld(h2, RECLOCK, 10));
  errno = 0;
  EXPECT_EQ(pflock(h2, RECLOCK + 9, 1), -1);   // another handle of this process
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(pflock(h1, RECLOCK + 5, 10), -1);   // overlaps one this handle holds
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(pflock(h1, RECLOCK + 10, 5), 0);    // next to it
  EXPECT_EQ(pfunlock(h1, RECLOCK, 5), -1);      // not as locked
  EXPECT_EQ(errno, ENOLCK);
  EXPECT_EQ(pfunlock(h1, RECLOCK, 10), 0);
  EXPECT_EQ(pfunlock(h1, RECLOCK, 10), -1);
  EXPECT_EQ(pflock(h2, RECLOCK, 10), 0);
  EXPECT_EQ(pflock(h1, RECLOCK + 9, 2), -1);    // h1 still holds from +10

  int h3 = pfopen(f.name.c_str(), PF_RDWR, PF_DENYNONE);
  pfclose(h3);                                  // closing another handle drops nothing
  EXPECT_EQ(pflock(h1, RECLOCK, 1), -1);
  pfclose(h2);                                  // closing the holder does
  EXPECT_EQ(pflock(h1, RECLOCK, 1), 0);

  struct BAD {
    int64_t off, len;
    int err;
  } bad[] = {{0, 0, EINVAL}, {-1, 2, EINVAL}, {PFLOCKLIMIT - 1, 2, EINVAL}};
  for (const BAD& b : bad) {
    EXPECT_EQ(pflock(h1, b.off, b.len), -1);
    EXPECT_EQ(errno, b.err) << b.off;
  }
  pfclose(h1);
  int ro = pfopen(f.name.c_str(), PF_RDONLY, PF_DENYNONE);
  EXPECT_EQ(pflock(ro, 0, 1), -1);
  EXPECT_EQ(errno, EBADF);
  pfclose(ro);
}

TEST(File, TwoProcesses) {
  FILEFIXTURE f;
  const char* name = f.name.c_str();
  CHILD holder([&](int rd, int wr) {   // opens, locks a record, waits, exits holding both
    int h = pfopen(name, PF_RDWR, PF_DENYNONE);
    sendint(wr, h >= 0 ? outcome(pflock(h, RECLOCK, 1)) : -2);
    recvint(rd);
  });
  ASSERT_GT(holder.pid, 0);
  ASSERT_EQ(recvint(holder.rd), 0);

  int h = pfopen(name, PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h, 0);
  errno = 0;
  EXPECT_EQ(pflock(h, RECLOCK, 1), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(pflock(h, RECLOCK + 1, 1), 0);
  EXPECT_EQ(pfopen(name, PF_RDWR, PF_DENYALL), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(pfremove(name), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(pfcreate(name, PF_DENYNONE), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(readbytes(f.name), "abcdef");

  sendint(holder.wr, 1);
  EXPECT_EQ(holder.finish(), 0);
  EXPECT_EQ(pflock(h, RECLOCK, 1), 0);   // gone with the process
  pfclose(h);

  h = pfopen(name, PF_RDONLY, PF_DENYALL);
  ASSERT_GE(h, 0);
  CHILD other([&](int rd, int wr) {      // everything refused while the parent holds deny-all
    sendint(wr, pfopen(name, PF_RDONLY, PF_DENYNONE) < 0 ? errno : 0);
    sendint(wr, pfcreate(name, PF_DENYNONE) < 0 ? errno : 0);
    sendint(wr, outcome(pfremove(name)));
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recvint(other.rd), EACCES) << i;
  EXPECT_EQ(other.finish(), 0);
  pfclose(h);
}

TEST(File, TooManyOpenFilesPassesThrough) {
  FILEFIXTURE f;
  const char* name = f.name.c_str();
  CHILD child([&](int rd, int wr) {
    rlimit lim{16, 16};
    setrlimit(RLIMIT_NOFILE, &lim);
    int err = 0;
    for (int i = 0; i < 32 && !err; ++i)
      if (pfopen(name, PF_RDONLY, PF_DENYNONE) < 0) err = errno;
    sendint(wr, err);
  });
  EXPECT_EQ(recvint(child.rd), EMFILE);
  EXPECT_EQ(child.finish(), 0);
}
