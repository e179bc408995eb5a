// Shared test helpers: a scratch directory per test, the outside fixtures folder, file bytes,
// outside programs run on files.
#pragma once
#include <string>

// A fresh empty directory under the build's temporary area, removed when it goes away.
struct TempDir {
  std::string path;   // ends without "/"
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string fixturesdir();                     // empty when ../shared/fixtures is absent
std::string readbytes(const std::string& path);
void writebytes(const std::string& path, const std::string& bytes);

// s quoted for /bin/sh.
std::string shellquote(const std::string& s);
// What the shell command wrote on stdout; started is false when it could not be run.
std::string runoutput(const std::string& cmd, bool* started = nullptr);
bool pydbfavailable();                         // /usr/bin/python3 can import dbf (python3-dbf)
std::string hexbytes(const std::string& s);    // two lower-case hex digits a byte
// What python3-dbf reads from the NOTE field of each record, as hex ("-" for none). A table
// of the own memo style is read through a copy with the dBASE III format byte and NOTE as a
// character field: python3-dbf gives the block reference, the value is taken from the ".DBX"
// by its layout (block size at bytes 2 to 5, a value's 4-byte length before its bytes).
std::string pymemos(const std::string& table, const std::string& dbx);
// Ends a child process: SIGTERM, up to two seconds to end, then SIGKILL; reaped either way.
void stopchild(int pid);
// Starts Xvfb on a display number the server itself finds free (no race with other tests'
// servers); its pid, with ":N" in *display, or -1 when it did not start in twenty seconds.
int startxvfb(const std::string& geometry, std::string* display);
// Waits (at most ten seconds) until a running process has taken no CPU time for 300 ms, as when
// it waits for input: a loaded machine's runs are slow to get there. false when it never did.
bool waitidle(int pid);
