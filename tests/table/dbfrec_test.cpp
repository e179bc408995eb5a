// Record buffer, field access, REPLACE, deletion marks, appends and the write-back cache.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/mem.h"
#include "core/report.h"
#include "platform/pclock.h"
#include "table/arealist.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

// Bytes of record n (1-based) in a file written with the system's header length.
std::string recordbytes(const std::string& file, int nfields, int reclen, int n) {
  // Record numbers are 1-based, so n = 3 with a reclen of 32 starts 64 bytes after the header.
  // reclen includes the deletion-mark byte in front of the fields. The file has to reach past that
  // start, because substr throws when the offset lies beyond the end.
  return readbytes(file).substr(size_t(fixhdrlen(nfields) + (n - 1) * reclen), size_t(reclen));
}

class DbfRec : public TableTest {
 protected:
  // Writes PEOPLE.DBF anew and returns its path, so loops that call it once per case start from
  // unchanged data. Its records are 32 bytes: the deletion mark, then fields of 20, 3 and 8
  // characters.
  std::string people(int n, const FIXOPTIONS& opt = {}) {
    return writedbf(dir.file("PEOPLE.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(n), opt);
  }
};

// A shared table takes a field change only under a table or record lock, and an exclusive one
// needs neither. The refusal is 126, reported with the record number right-aligned in seven
// columns.
TEST_F(DbfRec, ReplaceNeedsTheRecordOrTableLock) {
  struct Case {
    const char* what;
    bool exclusive;
    char lock;   // 'F' FLOCK, 'R' RLOCK, 0 none
    int want;
  } cases[] = {
      {"shared, unlocked", false, 0, 126},
      {"shared, table locked", false, 'F', 0},
      {"shared, record locked", false, 'R', 0},
      {"exclusive", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = people(5);
    // Taken before the open, so the refused case can show that neither the open nor the failed
    // change wrote a byte.
    std::string before = readbytes(file);
    WORKAREA* w = open(file, c.exclusive);
    ASSERT_NE(w, nullptr);
    dbfgoto(w, 3);
    int locked = c.lock == 'F' ? dbfflock(w, 0) : c.lock == 'R' ? dbfrlock(w, 0) : 0;
    EXPECT_EQ(locked, 0);
    reportlogreset();
    // The first case leaves 126 here, and the later ones expect to find 0 after their change.
    lasterror = 0;
    EXPECT_EQ(dbfputfield(w, 0, "NEW"), c.want);
    EXPECT_EQ(lasterror, c.want);
    if (c.want) {
      EXPECT_EQ(reportlog().num, 126);
      EXPECT_EQ(reportlog().text, "      3");
    }
    // The close has to come before the file is read: an exclusive table may still hold the change
    // in its write-back cache.
    close(w);
    std::string rec = recordbytes(file, 3, 32, 3);
    // A refused change is judged on the whole file, a successful one on record 3 alone, so both
    // conditionals must pick the same kind of bytes.
    std::string want = c.want ? before : fixrecord(FIXPEOPLE, {{"NEW", "23", "C3"}});
    EXPECT_EQ(c.want ? readbytes(file) : rec, want);
  }
}

// Text longer than the field loses its tail and shorter text is filled with blanks: 25 letters in
// a 20-wide field end at T, and ABC gets 17 blanks. A null text stores the same blanks as an empty
// one.
TEST_F(DbfRec, ReplaceCutsAndPadsToTheWidth) {
  struct Case {
    const char* text;
    std::string stored;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
      {"ABC", "ABC" + std::string(17, ' ')},
      {"", std::string(20, ' ')},
      {nullptr, std::string(20, ' ')},
  };
  // Both modes are run because they write differently: shared changes go to the file, exclusive
  // ones through the cache.
  for (bool exclusive : {false, true}) {
    for (const Case& c : cases) {
      // A std::string must not be built from a null pointer, so that case gets a label of its own.
      SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + (exclusive ? " excl" : " shared"));
      std::string file = people(2);
      WORKAREA* w = open(file, exclusive);
      ASSERT_NE(w, nullptr);
      dbfflock(w, 0);
      dbfgoto(w, 2);
      lasterror = 0;
      EXPECT_EQ(dbfputfield(w, 0, c.text), 0);
      EXPECT_EQ(fixfieldtext(w, 0), c.stored);
      EXPECT_EQ(fixfieldtext(w, 1), " 22");   // the rest of the record is untouched
      close(w);
      // The full 32 bytes are compared: a blank mark, 20 characters of name, \" 22\", and C2 with
      // six blanks. A write at the wrong offset or width would show in a neighbouring field.
      EXPECT_EQ(recordbytes(file, 3, 32, 2), " " + c.stored + " 22C2      ");
    }
  }
}

TEST_F(DbfRec, NoCurrentRecordReadsBlanksAndWritesNothing) {
  // The table is of the memo kind (0x83), so its memo file is put beside it before the open.
  writebytes(dir.file("M.DBT"), std::string(512, '\0'));
  std::string file = writedbf(dir.file("M.DBF"), 0x83, {{"NAME", 'C', 20}, {"NOTE", 'M', 10}},
                              {{{"ALPHA", "         1"}}});
  std::string before = readbytes(file);
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fixfieldtext(w, 0), "ALPHA" + std::string(15, ' '));   // the buffer holds record 1
  // In a table of one record, 0 stands before the first record and 2 just past the last.
  for (int32_t where : {0, 2}) {
    SCOPED_TRACE(where);
    dbfgoto(w, where);
    // Starts as a non-null dummy, so the null pointer expected for the memo field can only come
    // from dbfgetfield itself.
    char* v = reinterpret_cast<char*>(1);
    char type = 0;
    lasterror = 0;
    // Without a record the character field still answers its full width and type, with blanks in
    // place of the ALPHA left in the buffer. The memo field answers length 0 and a null pointer.
    EXPECT_EQ(dbfgetfield(w, 0, &v, &type), 20);
    EXPECT_EQ(type, 'C');
    EXPECT_EQ(std::string(v, 20), std::string(20, ' '));
    EXPECT_EQ(dbfgetfield(w, 1, &v, &type), 0);
    EXPECT_EQ(type, 'M');
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(lasterror, 0);
    EXPECT_EQ(dbfputfield(w, 0, "X"), 0);   // nothing to write to
    EXPECT_EQ(dbfsetdelflag(w, '*'), 0);
  }
  close(w);
  std::string after = readbytes(file);
  // The first four bytes, the type byte and the date of the last change, are left out of the
  // comparison. Count, field descriptions and records must be identical.
  EXPECT_EQ(after.substr(4), before.substr(4));
}

TEST_F(DbfRec, ShortReadIsBlankFilled) {
  std::string file = people(3);
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  // Record 1 is loaded first so that the buffer holds C1; if the short read left old bytes behind,
  // they would turn up in record 3.
  dbfgoto(w, 1);
  EXPECT_EQ(fixfieldtext(w, 2), "C1      ");
  // Another program cuts the file inside record 3 after the count was written.
  ASSERT_EQ(truncate(file.c_str(), fixhdrlen(3) + 2 * 32 + 8), 0);
  dbfgoto(w, 3);
  lasterror = 0;
  // The cut leaves eight bytes of record 3, its mark and seven characters of the name. P3
  // therefore survives, and everything after those bytes reads as blanks without an error.
  EXPECT_EQ(fixfieldtext(w, 0), "P3" + std::string(18, ' '));
  EXPECT_EQ(fixfieldtext(w, 2), std::string(8, ' '));   // not record 1's bytes
  EXPECT_EQ(lasterror, 0);
}

TEST_F(DbfRec, FieldIndexAndSelection) {
  std::string file = writedbf(dir.file("F.DBF"), 0x03,
                              {{"NAME", 'C', 4}, {"LONGFIELDX", 'C', 2}, {"N", 'N', 2}}, {});
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  // Names must match in full and in case, but only their first ten characters count. LONGFIELDXYZ
  // is cut to LONGFIELDX and finds field 1, while NAMEX is short enough to stay whole and finds
  // nothing.
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"NAME", 0},         {"name", -1}, {"NAM", -1}, {"NAMEX", -1},
               {"LONGFIELDX", 1},   {"LONGFIELDXYZ", 1},      {"N", 2},
               {"", -1},            {nullptr, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(dbffieldindex(w, c.name), c.index) << (c.name ? c.name : "null");

  lasterror = 0;
  EXPECT_EQ(dbfselectfield(w, nullptr), 0);
  EXPECT_EQ(dbfselectfield(w, "N"), 0);
  // The sum of 1 shows two things: selecting N marked one field, and the earlier call with a null
  // name marked none.
  EXPECT_EQ(w->fields[0].selected + w->fields[1].selected + w->fields[2].selected, 1);
  EXPECT_EQ(w->fields[2].selected, 1);
  reportlogreset();
  EXPECT_EQ(dbfselectfield(w, "NOPE"), 137);
  EXPECT_EQ(reportlog().text, "NOPE");
  EXPECT_EQ(lasterror, 137);
}

// Positions outside the table are stored as markers: anything below 1 becomes 0, anything past the
// end RECPASTEND. dbfrecno turns the latter back into the count plus one, so going to 11 in a
// table of ten records answers 11.
TEST_F(DbfRec, RecordNumbersAtTheEnds) {
  WORKAREA* w = open(people(10), false);
  ASSERT_NE(w, nullptr);
  struct Case {
    int32_t go;
    uint32_t stored, recno;
    bool bof, eof;
  } cases[] = {
      {5, 5, 5, false, false},          {0, 0, 0, true, false},
      {-3, 0, 0, true, false},          {11, RECPASTEND, 11, false, true},
      {10, 10, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    dbfgoto(w, c.go);
    EXPECT_EQ(w->recno, c.stored);
    EXPECT_EQ(dbfrecno(w), c.recno);
    EXPECT_EQ(dbfbof(w), c.bof);
    EXPECT_EQ(dbfeof(w), c.eof);
    EXPECT_EQ(dbfnorecord(w), c.bof || c.eof);
  }
  EXPECT_FALSE(dbfpastend(w, 10));
  EXPECT_TRUE(dbfpastend(w, 11));
  EXPECT_TRUE(dbfpastend(w, RECPASTEND));
  // Records another copy appended count as soon as the re-read count holds them.
  WORKAREA* other = open(dir.file("PEOPLE.DBF"), false);
  ASSERT_NE(other, nullptr);
  lasterror = 0;
  // The append through the second work area raises the count from 10 to 11. Record 11, past the
  // end for w a moment ago, now exists for it, and 12 is the first number without a record.
  ASSERT_EQ(dbfappend(other), 0);
  EXPECT_FALSE(dbfpastend(w, 11));
  EXPECT_EQ(dbfreadrec(w, 12), DBF_NORECORD);
  EXPECT_EQ(dbfreadrec(w, 0), DBF_NORECORD);
}

TEST_F(DbfRec, DeletionMarks) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string file = people(4);
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    dbfgoto(w, 2);
    lasterror = 0;
    reportlogreset();
    if (!exclusive) {
      EXPECT_EQ(dbfdelete(w), 126);
      EXPECT_EQ(reportlog().text, "      2");
      // The refused delete must leave the record unmarked as well as report the error.
      EXPECT_FALSE(dbfisdeleted(w, 2));
      lasterror = 0;
      ASSERT_EQ(dbfrlock(w, 0), 0);
    }
    EXPECT_EQ(dbfdelete(w), 0);
    EXPECT_TRUE(dbfisdeleted(w, 2));
    dbfgoto(w, 3);
    // The lock taken above was for record 2, so a shared table needs a new one after the move to
    // record 3.
    ASSERT_EQ(exclusive ? 0 : dbfrlock(w, 0), 0);
    EXPECT_EQ(dbfdelete(w), 0);
    EXPECT_EQ(dbfrecall(w), 0);
    EXPECT_FALSE(dbfisdeleted(w, 3));
    // Asking about a record number beyond the table answers false.
    EXPECT_FALSE(dbfisdeleted(w, 99));
    close(w);
    std::string bytes = readbytes(file);
    // The mark is the first byte of a record, so record 2 has it 32 bytes after the header and
    // record 3 has it at 64. Record 3 was deleted and recalled, which leaves a blank there.
    EXPECT_EQ(bytes[size_t(fixhdrlen(3) + 32)], '*');
    EXPECT_EQ(bytes[size_t(fixhdrlen(3) + 64)], ' ');
  }
}

// In this edition the header keeps the number of deleted records as a four-byte word at offset 28.
// It moves only when a mark really changes: three deletes give 3, the repeated one adds nothing,
// and the recall of record 2 leaves 2.
TEST_F(DbfRec, DeletedCountInTheMtxHeaderWord) {
  editionset(EDITION_MTX);
  std::string file = people(5);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  // Reads the file while the table is still open, so the checks see only what has reached the
  // file.
  auto counter = [&] {
    uint32_t v = 0;
    std::string b = readbytes(file);
    std::memcpy(&v, b.data() + 28, 4);
    return v;
  };
  lasterror = 0;
  dbfgoto(w, 1);
  dbfrecall(w);   // recalling with the counter at 0 leaves 0
  EXPECT_EQ(counter(), 0u);
  for (int32_t n : {1, 2, 3}) {
    dbfgoto(w, n);
    dbfdelete(w);
  }
  dbfdelete(w);   // record 3 again: already marked, not counted twice
  dbfgoto(w, 2);
  dbfrecall(w);
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(counter(), 2u);
}

TEST_F(DbfRec, AppendBlankWritesRecordCountAndEndMark) {
  pfclockfake(1709640000, 0);   // the header date after a change is today's
  PFTIME now = pfnow();
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    // The old date differs from the faked clock's, so the final comparison fails if the append
    // does not renew it.
    std::string file = people(2, {.year = 99, .month = 12, .day = 31});
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    lasterror = 0;
    ASSERT_EQ(dbfappend(w), 0);
    EXPECT_EQ(w->recno, 3u);
    EXPECT_EQ(w->lastappended, 3u);
    EXPECT_EQ(fixfieldtext(w, 0), std::string(20, ' '));
    std::string mid = readbytes(file);
    int32_t count = 0;
    std::memcpy(&count, mid.data() + 4, 4);
    EXPECT_EQ(count, exclusive ? 2 : 3);   // an exclusive table writes its count at close
    // Two records and the appended one take 96 bytes after the header, followed by one byte for
    // the end mark.
    EXPECT_EQ(mid.size(), size_t(fixhdrlen(3) + 3 * 32 + 1));
    EXPECT_EQ(mid.back(), '\x1A');
    // In a shared table the new record is locked before its field is filled; the exclusive one
    // needs no lock.
    ASSERT_EQ(exclusive ? 0 : dbfrlock(w, 0), 0);
    EXPECT_EQ(dbfputfield(w, 0, "NEW"), 0);
    close(w);
    std::vector<FIXROW> rows = fixpeoplerows(2);
    rows.push_back({{"NEW"}});
    FIXOPTIONS opt;
    opt.year = uint8_t(now.year % 100), opt.month = uint8_t(now.month), opt.day = uint8_t(now.day);
    // Comparing the entire file covers the date, the count of 3, the blank remaining fields and
    // the single end mark at once.
    EXPECT_EQ(readbytes(file), fixdbf(0x03, FIXPEOPLE, rows, opt));
  }
}

// Fields are paired by name, whatever their order, and filled only if the types agree. Text is cut
// or padded. Numbers are rewritten with the target's decimals: 123.45 becomes 123.4 in N6.1, while
// 12345.67 would need seven characters and fills the field with asterisks.
TEST_F(DbfRec, AppendCopyRefitsFieldsByName) {
  std::vector<FIXFIELD> srcfields = {
      {"AMT", 'N', 8, 2}, {"NAME", 'C', 10}, {"CODE", 'C', 3},
      {"FLAG", 'L', 1},   {"ONLYSRC", 'C', 2}};
  std::vector<FIXFIELD> dstfields = {
      {"CODE", 'C', 6}, {"AMT", 'N', 6, 1}, {"NAME", 'C', 4},
      {"FLAG", 'N', 1}, {"ONLYDST", 'C', 2}};
  writedbf(dir.file("SRC.DBF"), 0x03, srcfields,
           {{{"  123.45", "ABCDEFGHIJ", "XY", "T", "ZZ"}}, {{"   -1.50", "Q", "", "F", ""}},
            {{"12345.67", "", "", "", ""}}});
  std::string dst = writedbf(dir.file("DST.DBF"), 0x03, dstfields, {{{"OLD", "1.0"}}});
  arealist.exclusive = 1;
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(areaopenfile(dir.file("SRC.DBF").c_str(), nullptr), 0);
  ASSERT_EQ(selectno(2), 0);
  ASSERT_EQ(areaopenfile(dst.c_str(), nullptr), 0);
  WORKAREA* src = arealist.slots[1];
  WORKAREA* w = arealist.slots[2];
  std::vector<FIXROW> want = {{{"OLD", "1.0"}}};
  // CODE C6, AMT N6.1, NAME C4, FLAG N1 (another type: blank), ONLYDST C2
  std::string wantrec[] = {"XY    " + std::string(" 123.4") + "ABCD" + " " + "  ",
                           "      " + std::string("  -1.5") + "Q   " + " " + "  ",
                           "      " + std::string("******") + "    " + " " + "  "};
  for (int32_t n = 1; n <= 3; ++n) {
    dbfgoto(src, n);
    lasterror = 0;
    // The source is found by its alias and copied from its own current record, which is why src is
    // moved before each call.
    ASSERT_EQ(dbfappendcopy(w, "SRC"), 0);
    EXPECT_EQ(w->recno, uint32_t(n + 1));   // the copy is the current record
    // The target record is 20 bytes: the mark plus fields of 6, 6, 4, 1 and 2.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w->recbuf), 20), " " + wantrec[n - 1]);
  }
  // Unlike dbfappend, a copy leaves lastappended alone.
  EXPECT_EQ(w->lastappended, 0u);
  reportlogreset();
  EXPECT_EQ(dbfappendcopy(w, "NOTOPEN"), 135);
  EXPECT_EQ(reportlog().text, "NOTOPEN");
  // One original record and three copies: the refused call with an unknown alias added nothing.
  EXPECT_EQ(dbfreccount(w), 4);
  // Closing the slot brings the cached copies into the file before it is read.
  areaselect(2);
  areacloseslot();
  std::string bytes = readbytes(dst);
  for (int n = 2; n <= 4; ++n)
    EXPECT_EQ(bytes.substr(size_t(fixhdrlen(5) + (n - 1) * 20), 20), " " + wantrec[n - 2]);
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(DbfRec, AppendCopyOfItsOwnRecordAndRefusals) {
  std::vector<FIXROW> rows = fixpeoplerows(3);
  rows[1].deleted = true;
  std::string file = writedbf(dir.file("PEOPLE.DBF"), 0x03, FIXPEOPLE, rows);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  dbfgoto(w, 2);
  lasterror = 0;
  // An empty alias means the table itself, and so does a null one further down. The source record
  // must be picked up before the buffer is reused for the new record.
  ASSERT_EQ(dbfappendcopy(w, ""), 0);
  EXPECT_EQ(w->recno, 4u);
  EXPECT_TRUE(dbfisdeleted(w, 4));   // the mark comes along
  EXPECT_EQ(fixfieldtext(w, 0), "P2" + std::string(18, ' '));

  // Only the presence of a temporary index matters to the refusal, so the address of a plain int
  // serves as the pointer. It has to be null again before the table is closed.
  int marker = 0;
  w->tempindex = reinterpret_cast<INDEXFILE*>(&marker);
  reportlogreset();
  EXPECT_EQ(dbfappendcopy(w, ""), 157);
  EXPECT_EQ(reportlog().text, "PEOPLE");
  w->tempindex = nullptr;
  EXPECT_EQ(dbfreccount(w), 4);

  dbfgoto(w, 0);   // no current record: a blank record
  lasterror = 0;
  ASSERT_EQ(dbfappendcopy(w, nullptr), 0);
  EXPECT_EQ(w->recno, 5u);
  EXPECT_EQ(fixfieldtext(w, 0), std::string(20, ' '));
}

TEST_F(DbfRec, KeysFollowFieldChangesNotDeletionMarks) {
  WORKAREA* w = open(people(3), true);
  ASSERT_NE(w, nullptr);
  // Replaces the index work with a recorder: phase 0 is the removal of keys, phase 1 their
  // insertion, and field -1 stands for all tags. Each call keeps a copy of the record as it was at
  // that moment.
  FIXKEYS* keys = fixkeys(w);
  lasterror = 0;
  dbfgoto(w, 2);
  ASSERT_EQ(dbfputfield(w, 0, "NEW"), 0);
  ASSERT_EQ(dbfdelete(w), 0);   // deleted records keep their keys
  ASSERT_EQ(dbfrecall(w), 0);
  ASSERT_EQ(dbfappend(w), 0);
  dbfgoto(w, 1);
  ASSERT_EQ(dbfappendcopy(w, ""), 0);
  struct Want {
    int field, phase;
    uint32_t recno;
    FIXROW row;
  } want[] = {
      {0, 0, 2, {{"P2", "22", "C2"}}},   // the old key goes ...
      {0, 1, 2, {{"NEW", "22", "C2"}}},  // ... the new one comes
      {-1, 1, 4, {{}}},                  // APPEND BLANK: every tag, blank record
      {-1, 1, 5, {{"P1", "21", "C1"}}},  // the copy
  };
  // Four calls in total: two for the field change, one for each of the two appends, none for the
  // delete and the recall.
  ASSERT_EQ(keys->calls.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(keys->calls[k].field, want[k].field);
    EXPECT_EQ(keys->calls[k].phase, want[k].phase);
    EXPECT_EQ(keys->calls[k].recno, want[k].recno);
    EXPECT_EQ(keys->calls[k].record, fixrecord(FIXPEOPLE, want[k].row));
  }
  // A key that cannot be removed stops the change before the field is touched; the keys of
  // the unchanged record go back (those removed before the one that failed).
  keys->calls.clear();
  // From here on a removal fails with 150, which dbfputfield must hand back to its caller.
  keys->failremove = 150;
  dbfgoto(w, 3);
  EXPECT_EQ(dbfputfield(w, 0, "LOST"), 150);
  EXPECT_EQ(fixfieldtext(w, 0), fixpadded("P3", 20));
  ASSERT_EQ(keys->calls.size(), 2u);
  EXPECT_EQ(keys->calls[1].phase, 1);
  EXPECT_EQ(keys->calls[1].record, fixrecord(FIXPEOPLE, {{"P3", "23", "C3"}}));
}

TEST_F(DbfRec, RefusedChangesTouchNoKeys) {
  WORKAREA* w = open(people(3), false);
  ASSERT_NE(w, nullptr);
  FIXKEYS* keys = fixkeys(w);
  dbfgoto(w, 2);
  lasterror = 0;
  // The lock is checked before any key is removed; otherwise a refused change would already have
  // disturbed the index.
  EXPECT_EQ(dbfputfield(w, 0, "NEW"), 126);
  EXPECT_TRUE(keys->calls.empty());
}

// The change is refused: the record stays as the file holds it, and so do its keys.
TEST_F(DbfRec, FailedFieldWriteStillPutsTheKeysBack) {
  // A shared help table is opened read-only: every field write fails.
  std::string file = writedbf(dir.file("SYSHLP.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(3));
  std::string before = readbytes(file);
  pfclockfakemonotonic(true);
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  FIXKEYS* keys = fixkeys(w);
  dbfgoto(w, 2);
  // With the record locked, the change gets past the 126 check and fails at the write itself, with
  // 130.
  ASSERT_EQ(dbfrlock(w, 0), 0);
  lasterror = 0;
  EXPECT_EQ(dbfputfield(w, 0, "NEW"), 130);
  EXPECT_EQ(readbytes(file), before);
  ASSERT_EQ(keys->calls.size(), 2u) << "the removed key is inserted again";
  EXPECT_EQ(keys->calls[0].phase, 0);
  EXPECT_EQ(keys->calls[1].phase, 1);
  // Only the tags of the changed field are put back, matching what was removed.
  EXPECT_EQ(keys->calls[1].field, 0);
  EXPECT_EQ(keys->calls[1].record, fixrecord(FIXPEOPLE, {{"P2", "22", "C2"}}))
      << "the old value's, as the file holds it";
}

// A table of record length 100: the cache holds 41 records.
std::string hundredfile(const TempDir& dir, int rows) {
  std::vector<FIXROW> r;
  // One text field of 99 characters plus the mark makes 100 bytes per record.
  for (int i = 1; i <= rows; ++i) r.push_back({{"R" + std::to_string(i)}});
  return writedbf(dir.file("H.DBF"), 0x03, {{"TEXT", 'C', 99}}, r);
}

// The expected values follow 4096 / reclen + 1 for records shorter than 4096 bytes: 100 gives 40 +
// 1 and 4095 gives 1 + 1. From 4096 bytes up the cache holds a single record.
TEST_F(DbfRec, CacheCapacity) {
  struct Case {
    int reclen, capacity;
  } cases[] = {{100, 41}, {2, 2049}, {4095, 2}, {4096, 1}, {65510, 1}};
  for (const Case& c : cases) EXPECT_EQ(dbfcachecapacity(c.reclen), c.capacity) << c.reclen;
}

TEST_F(DbfRec, CacheFlushesWhenFull) {
  std::string file = hundredfile(dir, 45);
  std::string before = readbytes(file);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->cache.capacity, 41);
  lasterror = 0;
  for (int32_t n = 1; n <= 41; ++n) {
    dbfgoto(w, n);
    ASSERT_EQ(dbfputfield(w, 0, ("NEW" + std::to_string(n)).c_str()), 0);
  }
  EXPECT_EQ(readbytes(file), before);   // all 41 still in the cache
  dbfgoto(w, 7);
  EXPECT_EQ(fixfieldtext(w, 0).substr(0, 5), "NEW7 ");   // read back from the cache
  dbfgoto(w, 42);
  // The cache has no room for a 42nd record, so the 41 older ones are written first and this one
  // takes their place. The file therefore still shows R42 until the close.
  ASSERT_EQ(dbfputfield(w, 0, "NEW42"), 0);
  std::string after = readbytes(file);
  for (int n = 1; n <= 42; ++n) {
    std::string rec = after.substr(size_t(fixhdrlen(1) + (n - 1) * 100), 100);
    std::string want = n <= 41 ? "NEW" + std::to_string(n) : "R42";
    EXPECT_EQ(rec, fixrecord({{"TEXT", 'C', 99}}, {{want}})) << n;
  }
  close(w);
  EXPECT_EQ(recordbytes(file, 1, 100, 42).substr(1, 5), "NEW42");
}

// Reads count towards a flush too, so a change cannot stay in memory for as long as the program
// only browses. The goto and the field access that follows it count as one read.
TEST_F(DbfRec, CacheFlushesAfterCapacityReads) {
  std::string file = hundredfile(dir, 45);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  lasterror = 0;
  dbfgoto(w, 1);
  ASSERT_EQ(dbfputfield(w, 0, "CHANGED"), 0);
  for (int32_t n = 2; n <= 42; ++n) {
    // Checked before each read; the last pass, n = 42, looks after 40 reads and must still find
    // the old text.
    EXPECT_EQ(recordbytes(file, 1, 100, 1).substr(1, 7), "R1     ") << n - 2 << " reads";
    dbfgoto(w, n);
    fixfieldtext(w, 0);
  }
  EXPECT_EQ(recordbytes(file, 1, 100, 1).substr(1, 7), "CHANGED");   // the 41st read flushed
  EXPECT_EQ(w->cache.used, 0);
}

TEST_F(DbfRec, WithoutTheCacheWritesGoStraightToTheFile) {
  editionset(EDITION_MTX);
  std::string file = hundredfile(dir, 3);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  // The edition switches the cache off even for an exclusive table, which is why the file can be
  // checked below without a close.
  EXPECT_EQ(w->cache.capacity, 0);
  lasterror = 0;
  dbfgoto(w, 2);
  ASSERT_EQ(dbfputfield(w, 0, "DIRECT"), 0);
  EXPECT_EQ(recordbytes(file, 1, 100, 2).substr(0, 8), " DIRECT ");
  ASSERT_EQ(dbfdelete(w), 0);
  EXPECT_EQ(recordbytes(file, 1, 100, 2)[0], '*');
  ASSERT_EQ(dbfappend(w), 0);
  ASSERT_EQ(dbfputfield(w, 0, "FOURTH"), 0);
  EXPECT_EQ(recordbytes(file, 1, 100, 4).substr(0, 7), " FOURTH");
}

TEST_F(DbfRec, MemoBufferOwnership) {
  memobufinit();
  EXPECT_EQ(memobuf.text, nullptr);
  EXPECT_EQ(memobuf.capacity, 0u);
  // The buffer must come from memalloc because memobuffree gives it back, and the capacity is kept
  // in step with it.
  memobuf.text = static_cast<char*>(memalloc(64));
  memobuf.capacity = 64;
  memobuffree();
  EXPECT_EQ(memobuf.text, nullptr);
  EXPECT_EQ(memobuf.capacity, 0u);
  memobuffree();   // twice is harmless
}

// ---- a process killed in the middle of appends

struct APPENDRUN {
  // Borrowed from the test's own string, which has to live until the child has been waited for.
  const char* file;
};

// Appends until it is killed and returns only on failure, with a code from 10 to 14 naming the
// step. The commit byte goes out after the unlock, so the parent never counts a record that is
// still unfinished.
int appendforever(int in, int out, void* arg) {
  (void)in;
  auto* run = static_cast<APPENDRUN*>(arg);
  WORKAREA* w = fixopen(run->file, false);
  if (!w) return 10;
  for (int i = 1;; ++i) {
    lasterror = 0;
    if (dbfappend(w) != 0) return 11;
    if (dbfrlock(w, LOCKWAIT) != 0) return 12;
    // The table starts empty and has one appender, so record i carries the name Ki, which the
    // parent relies on when checking.
    std::string name = "K" + std::to_string(i);
    if (dbfputfield(w, 0, name.c_str()) != 0) return 13;
    if (dbfunlock(w) != 0) return 14;
    fixsend(out, 'c');   // committed: record i is whole in the file
  }
}

TEST_F(DbfRec, KilledAppenderLeavesWholeRecords) {
  std::string file = people(0);
  APPENDRUN run{file.c_str()};
  FIXCHILD child = fixspawn(appendforever, &run);
  ASSERT_GT(child.pid, 0);
  int committed = 0;
  while (committed < 300 && fixrecv(child.from) == 'c') ++committed;
  // The child does not wait for the parent between records, so the kill can land at any step of a
  // later append.
  kill(child.pid, SIGKILL);
  // A negative signal number shows that the child died from the kill and did not leave with one of
  // its own error codes.
  EXPECT_EQ(fixwait(child), -SIGKILL);
  ASSERT_EQ(committed, 300);

  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  int32_t count = dbfreccount(w);
  int64_t size = int64_t(readbytes(file).size());
  EXPECT_GE(count, committed);
  // The division drops an end mark or a partial record: 300 records and the mark are 9601 bytes,
  // and 9601 / 32 is 300.
  EXPECT_EQ(count, (size - fixhdrlen(3)) / 32);
  for (int32_t n = 1; n <= count; ++n) {
    dbfgoto(w, n);
    std::string name = fixfieldtext(w, 0);
    std::string want = "K" + std::to_string(n);
    std::string whole = want + std::string(20 - want.size(), ' ');
    // A blank name is accepted only past the committed records, where the kill may have fallen
    // between the append and the field write.
    bool blank = n > committed && name == std::string(20, ' ');   // appended, not yet named
    EXPECT_TRUE(name == whole || blank) << n << ": " << name;
  }
}

TEST_F(DbfRec, TornLastRecordIsNotCounted) {
  // A count written ahead of a record cut short: the table holds the whole records only.
  std::string bytes = fixdbf(0x03, FIXPEOPLE, fixpeoplerows(3), {.endmark = false, .count = 4});
  // Half a record, 17 of 32 bytes, follows record 3 directly because no end mark was written. The
  // data is then 96 + 17 = 113 bytes, which holds three whole records although the header says 4.
  bytes += fixrecord(FIXPEOPLE, {{"P4", "24"}}).substr(0, 17);
  writebytes(dir.file("PEOPLE.DBF"), bytes);
  WORKAREA* w = open(dir.file("PEOPLE.DBF"), false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(dbfreccount(w), 3);
  dbfgoto(w, 3);
  EXPECT_EQ(fixfieldtext(w, 0), "P3" + std::string(18, ' '));
}

}  // namespace

TEST_F(DbfRec, AnEmptyTableSeesAnotherStationsAppend) {
  // The count of 0 read at the open must not hide records another station appended later.
  std::string file = people(0);
  WORKAREA* a = open(file, false);
  WORKAREA* b = open(file, false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  lasterror = 0;
  ASSERT_EQ(dbfappend(b), 0);
  // Set directly, without dbfgoto, so that dbfeof alone has to find out that the count is no
  // longer 0.
  a->recno = 1;   // where an index would place it
  EXPECT_FALSE(dbfeof(a));
  ASSERT_EQ(dbfflock(a, 0), 0);
  EXPECT_FALSE(dbfeof(a)) << "under the table lock too";
  dbfunlock(a);
  close(b);
  close(a);
}
