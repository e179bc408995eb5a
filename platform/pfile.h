// Platform file layer: Windows-form names, share modes and byte-range locks on POSIX files.
//
// Names given here keep the system's form ("\" separators, "X:" drives, Big5 bytes); the layer
// maps them to Linux paths at the call: "\" -> "/", drive X: -> $KSTDRIVE_X (unmapped: missing),
// each component looked up case-insensitively when the exact name is missing, Big5 -> UTF-8.
//
// Handles are POSIX descriptors, always O_CLOEXEC. Locks are open-file-description locks, so
// two handles of one process exclude each other as Windows handles do, and closing one handle
// never drops another's locks. Share modes are emulated with OFD locks on reserved bytes far
// above every offset the system locks itself; a file system that takes no byte-range locks keeps
// none (pfnolocks). Failures return -1 with errno set; a sharing or lock conflict is EACCES.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Open modes (the C run-time's values the system passes around).
enum : int { PF_RDONLY = 0, PF_RDWR = 2, PF_BINARY = 0x8000 };
// Sharing modes. Deny-write refuses (and is refused by) handles open for writing; the
// compatibility mode (0) shares as deny-none.
enum : int { PF_SHARECOMPAT = 0, PF_DENYALL = 0x10, PF_DENYWRITE = 0x20, PF_DENYNONE = 0x40 };

// Linux path for a system name (existing components matched case-insensitively; missing ones
// kept as given). Empty when the name uses an unmapped drive.
std::string pfpath(const char* name);

int pfopen(const char* name, int mode, int share);   // existing file only (a directory: EISDIR);
                                                     // handle or -1
int pfcreate(const char* name, int share);           // create or truncate for read/write; refused
                                                     // (EACCES) while another handle has it open
// For files beside a user's table, where another station may plant a link at the name: a
// regular file only. A symbolic link in its place is refused (ELOOP), never followed; any other
// kind of file is refused (a directory EISDIR, a pipe or device EINVAL).
int pfopenplain(const char* name, int mode, int share);
int pfcreateplain(const char* name, int share);
// pfcreateplain for a file of its owner alone (mode 0600).
int pfcreateown(const char* name, int share);
// A file that is not there yet, made for read/write: refused (EEXIST) when it exists.
int pfcreatenew(const char* name, int share);
int pfclose(int h);
int64_t pfread(int h, void* buf, size_t n);          // at the file position
int64_t pfwrite(int h, const void* buf, size_t n);
int64_t pfpread(int h, void* buf, size_t n, int64_t off);    // positional, position unchanged
int64_t pfpwrite(int h, const void* buf, size_t n, int64_t off);
int64_t pfseek(int h, int64_t off, int origin);      // origin 0 start, 1 current, 2 end
int64_t pfsize(int h);
// What shows a change of an open file: its identity, size and change time.
struct PFSTAMP {
  uint64_t dev = 0, ino = 0;
  int64_t size = -1;
  int64_t sec = 0, nsec = 0;   // change time
  bool operator==(const PFSTAMP&) const = default;
};
// h's stamp; false when the file cannot be asked. settled, when asked for: every later change
// of the file must show in its stamp, because its change time lies before the tick of the clock
// file times come from, read before the file was asked (a file whose times keep whole seconds
// only: a whole second before).
bool pfstamp(int h, PFSTAMP& out, bool* settled = nullptr);
int pftruncate(int h, int64_t len);
int pfcommit(int h);                                 // fsync on the open handle
int pfsyncdir(const char* name);                     // fsync the directory holding the file
// A whole file's bytes by its Linux path, as given (no name mapping); false when it cannot be
// read. For programs and tools reading their own input files.
bool pfreadwhole(const std::string& path, std::string& out);

// Fault hook for tests of failures part-way through a change. Writes (pfwrite, pfpwrite) and
// syncs (pfcommit, pfdatasync) are counted from pffaultset on; write number `nth` (1-based)
// fails, and with `sticky` every later one too (a crash after nth - 1 writes); sync number
// `syncnth` fails (EIO); at write number `killat` the process is killed before the write. A
// write reaching past byte `limit` writes up to it and then fails (a file-size limit); limit < 0
// means none. With `handle` >= 0 only that handle's writes and syncs count and fail. Failures
// set errno to ENOSPC (nth) or EFBIG (limit). With `count` alone set, writes and syncs are only
// counted. An observer, when set, sees every write, commit, rename and removal as it happens
// ("write", "commit", "syncdir", "rename" and "remove", these with the name moved or removed).
struct PFFAULT {
  int64_t nth = 0;        // 0: no counted failure
  bool sticky = false;
  int64_t limit = -1;
  int handle = -1;
  int64_t syncnth = 0;    // 0: no sync fails
  int64_t killat = 0;     // 0: no kill
  bool count = false;
  void (*observer)(const char* op, int handle, const char* name) = nullptr;
};
void pffaultset(const PFFAULT& f);
void pffaultclear();
int64_t pffaultwrites();                             // writes counted since pffaultset
int64_t pffaultsyncs();                              // syncs counted since pffaultset

// Byte-range locks (non-blocking, exclusive). A range overlapping one this handle already
// holds is refused, as Windows refuses it. Unlock must name a range exactly as locked (else
// -1, ENOLCK). Ranges must lie below PFLOCKLIMIT (EINVAL); a read-only handle cannot lock
// (EBADF: POSIX write locks need write access).
constexpr int64_t PFLOCKLIMIT = int64_t(1) << 40;   // the share-mode bytes start here
int pflock(int h, int64_t off, int64_t len);
int pfunlock(int h, int64_t off, int64_t len);
bool pflockheld(int h, int64_t off, int64_t len);    // this handle holds exactly that range
// The handle's file lies on a file system without byte-range locks: it was opened with no share
// mode kept (none can be), and its locks are kept for the handle alone: other stations are not
// kept out.
bool pfnolocks(int h);

// Whole-file operations, share-checked: refused (EACCES) while another handle has the file open.
int pfremove(const char* name);
int pfrename(const char* from, const char* to);      // refused when the target exists
// Renames a file over an existing one in one step (a missing target is simply created); refused
// while another handle has either file open.
int pfreplace(const char* from, const char* to);
bool pfexists(const char* name);                     // file or directory
bool pfisdir(const char* name);
int pfmkdir(const char* name);
int pfchmodwritable(const char* name);               // clear the read-only attribute
int pfmodelike(int h, const char* name);             // h gets the permission bits of the named
                                                     // file (0, nothing done, when it is missing)

// DOS wildcards ("*", "?"; "*.*" matches names with or without a dot), case-insensitive, in the
// pattern's directory (up to its last "\", "/" or ":"). Files only, no directories, sorted by
// name. Names come back as they are on disk (without the directory part), UTF-8 names turned
// back into Big5 when they convert both ways.
std::vector<std::string> pffind(const char* pattern);
struct PFFOUND {
  std::string name;
  int64_t size;    // bytes
  int64_t mtime;   // last write, seconds since 1970
};
std::vector<PFFOUND> pffindfiles(const char* pattern);   // pffind with each file's size and time
bool pfwildmatch(const char* pattern, const char* name);

// Drives: free bytes of the drive's directory (0 when it cannot be queried), and whether a
// drive letter is mapped to a readable directory. Drive 0 means the current directory.
uint64_t pfdiskfree(char drive);
bool pfdriveready(char drive);
