// Test helper: small DBF files written byte by byte from a field list and rows of field texts,
// and the set-up the table tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "table/indexbind.h"
#include "tests/support/testsupport.h"

struct FIXFIELD {
  std::string name;   // up to 10 bytes, written as given
  char type;          // C N F D L M B ...
  int len;            // field length (C: up to 65535, written as len % 256 and len / 256)
  int dec = 0;
};

struct FIXROW {
  std::vector<std::string> values;   // one text per field; shorter texts are padded
  bool deleted = false;
};

enum : int {
  FIXHDR_SYSTEM = -1,   // 32 * (fields + 1) + 2: 0x0D then 0x1A after the descriptors
  FIXHDR_OTHER = -2,    // 32 * (fields + 1) + 1: 0x0D only, as other programs write it
};

struct FIXOPTIONS {
  int hdrlen = FIXHDR_SYSTEM;   // or an explicit length (the gap after 0x0D is zero-filled)
  bool endmark = true;          // one 0x1A after the last record
  int64_t count = -1;           // header record count; -1 the number of rows
  int reclen = -1;              // header record length; -1 the sum of the widths + 1
  uint8_t year = 24, month = 1, day = 2;
  uint8_t sysmark = 0;          // byte 27
  uint32_t word28 = 0;
};

// Width a field takes in the record: C len (len + 256 * dec when dec given), D 8, L 1, M/B 10.
int fixwidth(const FIXFIELD& f);
// One record's bytes: deletion byte then each field, N/F right-aligned, others left-aligned,
// blank-padded, cut at the width.
std::string fixrecord(const std::vector<FIXFIELD>& fields, const FIXROW& row);
// The header and field list alone (the bytes before record 1).
std::string fixheader(uint8_t format, const std::vector<FIXFIELD>& fields, size_t rows,
                      const FIXOPTIONS& opt = {});
// The whole file.
std::string fixdbf(uint8_t format, const std::vector<FIXFIELD>& fields,
                   const std::vector<FIXROW>& rows, const FIXOPTIONS& opt = {});
// Writes fixdbf to path; returns path.
std::string writedbf(const std::string& path, uint8_t format, const std::vector<FIXFIELD>& fields,
                     const std::vector<FIXROW>& rows, const FIXOPTIONS& opt = {});
// writedbf, then an empty memo file beside it (".DBT" for 0x83/0x8B, else a ".DBX" of block
// size b); returns path.
std::string writememodbf(const std::string& path, uint8_t format, const std::vector<FIXFIELD>& fields,
                         const std::vector<FIXROW>& rows, int b = 64);
// Header length the options give for n fields.
int fixhdrlen(int nfields, const FIXOPTIONS& opt = {});

// Opens path (".DBF" name) shared or exclusive into a new table object; null when the open
// failed (lasterror holds why).
WORKAREA* fixopen(const std::string& path, bool exclusive);

// A three-field table (NAME C 20, AGE N 3, CITY C 8) and its rows: "Pk", 20 + k, "Ck".
extern const std::vector<FIXFIELD> FIXPEOPLE;
std::vector<FIXROW> fixpeoplerows(int n);

// Field i of w's current record as dbfgetfield gives it (a memo field: its text).
std::string fixfieldtext(WORKAREA* w, int i);
// A field reference ("NAME", "B->NAME") as fieldvalue gives it; a memo text is freed after.
std::string fixvalue(const char* ref);
// s followed by blanks up to n bytes.
std::string fixpadded(const std::string& s, size_t n);

// The set-up the table tests share. SetUp: no open areas, the CDX edition, the headless UI, an
// empty report log, lasterror 0. TearDown: the tables open() gave are freed, then the same
// start with the real clocks and no memo buffer.
class TableTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<WORKAREA*> opened;

  void SetUp() override;
  void TearDown() override;
  // fixopen, kept for TearDown to free; a failed open fails the test (null).
  WORKAREA* open(const std::string& file, bool exclusive);
  // Frees a table open() gave before the test ends.
  void close(WORKAREA* w);
};

// A forked child process with one pipe each way. The body runs in the child with its ends of
// the pipes; its answer is the child's exit code (the child never returns into the test).
struct FIXCHILD {
  int pid = -1;
  int to = -1;     // parent writes here
  int from = -1;   // parent reads here
};
FIXCHILD fixspawn(int (*body)(int in, int out, void* arg), void* arg = nullptr);
void fixsend(int fd, char c);
char fixrecv(int fd);          // the next byte; 0 when the other side is gone
int fixwait(FIXCHILD& c);      // exit code; -signal number when killed

// An index binding that only records the key updates it is asked for, each with the record
// buffer at that moment. fixkeys installs one on an open table (the table owns it).
struct FIXKEYCALL {
  int field;
  int phase;
  uint32_t recno;
  std::string record;   // the record buffer, deletion byte first
};

struct FIXKEYS : INDEXBINDING {
  std::vector<FIXKEYCALL> calls;
  int failremove = 0;   // non-zero: phase 0 fails with this number in lasterror
  int open(WORKAREA*, const char*, const char*) override { return 0; }
  void close(WORKAREA*) override {}
  int commit(WORKAREA*) override { return 0; }
  int updkeys(WORKAREA* w, int field, int phase) override;
  int orderset(WORKAREA*, int) override { return 0; }
  int ordertag(WORKAREA*, const char*) override { return 0; }
  int ordernum(WORKAREA*) override { return 0; }
  void tempclose(WORKAREA*) override {}
  bool hasindex(const WORKAREA*) override { return true; }
  int tagcount(WORKAREA*) override { return 1; }
  CTYPE tagexpr(WORKAREA*, int) override { return CTYPE(); }
  CTYPE tagname(WORKAREA*, int) override { return CTYPE(); }
  bool tagunique(WORKAREA*, int) override { return false; }
  bool tagattr(WORKAREA*, int) override { return false; }
};
FIXKEYS* fixkeys(WORKAREA* w);
