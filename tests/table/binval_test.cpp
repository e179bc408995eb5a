// Binary fields in ".DBX" memo files: BINREAD/BINWRITE with the compressed form, buffers,
// file import and export, copies within and between memo files, BTYPE values, and the
// refusals of the field operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/lzss.h"
#include "core/mem.h"
#include "core/report.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

const std::vector<FIXFIELD> FIELDS = {{"NAME", 'C', 8}, {"IMG", 'B', 10}, {"NOTE", 'C', 5}};
constexpr int IMG = 1;
constexpr int NOTE = 2;

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[size_t(k)] = char(v >> (8 * k));
  return s;
}

// An empty ".DBX" file: group 0's map page (0x93, 8, B, "HH", all blocks free).
std::string emptydbx(int b) {
  std::string page(size_t(8 * b), '0');
  page.replace(0, 8, std::string("\x93\x08", 2) + le32(uint32_t(b)) + "HH");
  return page;
}

std::string randombytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

std::string textbytes(size_t n) {
  std::string s;
  while (s.size() < n) s += "Binary values stored in memo files, 二進位資料. ";
  return s.substr(0, n);
}

class BinVal : public TableTest {
 protected:
  // name.DBF (format 0x93, rows blank) and name.DBX of block size b, opened in area `area`.
  WORKAREA* table(const std::string& name, int area, int rows = 3, int b = 128,
                  bool exclusive = true) {
    std::vector<FIXROW> r;
    for (int k = 1; k <= rows; ++k) r.push_back({{"R" + std::to_string(k), "", "N"}});
    writedbf(dir.file(name + ".DBF"), 0x93, FIELDS, r);
    writebytes(dir.file(name + ".DBX"), emptydbx(b));
    arealist.exclusive = exclusive ? 1 : 0;
    selectno(area);
    EXPECT_EQ(curuse(dir.file(name + ".DBF").c_str()), 0) << name;
    WORKAREA* w = arealist.cur;
    if (w) dbfgoto(w, 1);
    return w;
  }

  std::string file(const std::string& name, const std::string& bytes) {
    writebytes(dir.file(name), bytes);
    return dir.file(name);
  }

  // The stored bytes of field i of w's current record, as stored.
  static std::string stored(WORKAREA* w, int i = IMG) {
    int h = -1;
    int64_t off = 0, len = 0;
    EXPECT_EQ(dbfbinlocate(w, i, &h, &off, &len), 0);
    std::string s(size_t(len), '\0');
    if (len > 0) {
      EXPECT_EQ(pfpread(h, s.data(), size_t(len), off), len);
    }
    return s;
  }

  static std::string ref(WORKAREA* w, int i = IMG) {
    dbfreadrec(w, int32_t(w->recno));
    return std::string(reinterpret_cast<char*>(w->recbuf) + w->fields[i].offset, 10);
  }

  static std::string loaded(const char* fref) {
    int64_t n = -1;
    GBLOCK* g = binloadvalue(fref, &n);
    std::string s = g ? std::string(reinterpret_cast<char*>(g->bytes), size_t(n)) : "<null>";
    gblockfree(g);
    return s;
  }

  // Status byte of block a in the map page of its group (file as on disk).
  std::string statusbytes(const std::string& dbx, int b, uint32_t a, int n) {
    std::string bytes = readbytes(dir.file(dbx));
    size_t m = size_t(8 * b);
    return bytes.substr(a / m * m * size_t(b) + a % m, size_t(n));
  }
};

}  // namespace

TEST_F(BinVal, SmallFilesStoredAsTheyAreLargeOnesCompressed) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  struct CASE {
    const char* what;
    std::string bytes;
    bool packed;
  } cases[] = {
      {"9999 random bytes", randombytes(9999, 1), false},
      {"10000 random bytes", randombytes(10000, 2), true},
      {"10000 equal bytes", std::string(10000, 'A'), true},
      {"50000 bytes of text", textbytes(50000), true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = file("IN.BIN", c.bytes);
    ASSERT_EQ(binstorefile("PICS->IMG", src.c_str()), 0);
    std::string s = stored(w);
    if (!c.packed) {
      EXPECT_EQ(s, c.bytes);
    } else {
      std::vector<uint8_t> coded(lzssbound(c.bytes.size()));
      int64_t k = lzsscompress(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                               coded.data(), coded.size());
      ASSERT_GT(k, 4);
      EXPECT_EQ(s.substr(0, 8), "LZSS" + le32(uint32_t(c.bytes.size())));
      EXPECT_EQ(s.substr(4), std::string(coded.begin(), coded.begin() + k));   // N once
    }
    EXPECT_EQ(dbfbinsize(w, IMG), int64_t(s.size()));
    EXPECT_EQ(loaded("PICS->IMG"), c.bytes);
    std::string out = dir.file("OUT.BIN");
    EXPECT_TRUE(binsavefile("PICS->IMG", out.c_str()));
    EXPECT_EQ(readbytes(out), c.bytes);
  }
  // 10000 equal bytes: one literal and 1429 matches, 13 bits each, after the 8-byte head
  ASSERT_EQ(binstorefile("IMG", file("EQ.BIN", std::string(10000, 'A')).c_str()), 0);
  EXPECT_EQ(dbfbinsize(w, IMG), 8 + (9 + 1429 * 13 + 7) / 8);
}

TEST_F(BinVal, StoreStatuses) {
  ASSERT_TRUE(table("PICS", 1));
  EXPECT_EQ(binstorefile("PICS->IMG", dir.file("MISSING.BIN").c_str()), 1);
  EXPECT_EQ(binstorefile("PICS->IMG", file("EMPTY.BIN", "").c_str()), 2);
  EXPECT_EQ(binstorefile("PICS->NOSUCH", file("A.BIN", "abc").c_str()), 6);
  EXPECT_EQ(lasterror, 137);
  EXPECT_EQ(binstorefile("PICS->NOSUCH", file("B.BIN", textbytes(20000)).c_str()), 9);
  EXPECT_EQ(binstorefile("PICS->NOTE", file("C.BIN", "abc").c_str()), 6);
  EXPECT_EQ(lasterror, 145);
}

// The files of BINREAD and BINWRITE that cannot be used are told (the file error's message with
// the file's name); a BINWRITE whose write fails leaves no file cut short behind.
TEST_F(BinVal, FilesThatCannotBeUsedAreTold) {
  ASSERT_TRUE(table("PICS", 1));
  reportlogreset();
  EXPECT_EQ(binstorefile("PICS->IMG", dir.file("MISSING.BIN").c_str()), 1);
  EXPECT_EQ(reportlog().num, 71);
  EXPECT_EQ(reportlog().text, dir.file("MISSING.BIN"));
  ASSERT_EQ(binstorefile("PICS->IMG", file("IN.BIN", textbytes(300)).c_str()), 0);
  reportlogreset();
  EXPECT_FALSE(binsavefile("PICS->IMG", dir.file("NODIR/OUT.BIN").c_str()));
  EXPECT_EQ(reportlog().num, 71);
  std::string out = dir.file("OUT.BIN");
  pffaultset({.nth = 1});
  reportlogreset();
  EXPECT_FALSE(binsavefile("PICS->IMG", out.c_str()));
  pffaultclear();
  EXPECT_EQ(reportlog().num, 76) << "no room";
  EXPECT_FALSE(pfexists(out.c_str()));
}

TEST_F(BinVal, NoValueGivesNullAndWritesNothing) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  EXPECT_EQ(loaded("PICS->IMG"), "<null>");
  EXPECT_EQ(dbfbinsize(w, IMG), 0);
  std::string out = dir.file("OUT.BIN");
  EXPECT_TRUE(binsavefile("PICS->IMG", out.c_str()));
  EXPECT_FALSE(pfexists(out.c_str()));
  EXPECT_EQ(dbfbinexport(w, IMG, out.c_str()), 0);
  EXPECT_FALSE(pfexists(out.c_str()));
  // a compressed form of length 0 holds nothing either
  ASSERT_EQ(dbfbinput(w, IMG, "LZSS\0\0\0\0", 8), 0);
  EXPECT_EQ(loaded("PICS->IMG"), "<null>");
  EXPECT_EQ(lasterror, 0);
}

TEST_F(BinVal, FieldOperationsRefuseOtherTypes) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  std::string in = file("IN.BIN", "xyz");
  int h;
  int64_t off, len;
  const std::vector<std::pair<const char*, std::function<int64_t()>>> ops = {
      {"dbfbinput", [&] { return dbfbinput(w, NOTE, "abc", 3); }},
      {"dbfbinimport", [&] { return dbfbinimport(w, NOTE, in.c_str()); }},
      {"dbfbinexport", [&] { return dbfbinexport(w, NOTE, dir.file("X").c_str()); }},
      {"dbfbinlocate", [&] { return dbfbinlocate(w, NOTE, &h, &off, &len); }},
      {"dbfbinsize", [&] { dbfbinsize(w, NOTE); return int64_t(lasterror); }},
  };
  for (const auto& [name, op] : ops) {
    reportlogreset();
    lasterror = 0;
    EXPECT_EQ(op(), 145) << name;
    EXPECT_EQ(reportlog().num, 145) << name;
    EXPECT_EQ(reportlog().text, "NOTE") << name;
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w->recbuf) + w->fields[NOTE].offset, 5), "N    ");
}

TEST_F(BinVal, SharedRecordNotLockedIsRefused) {
  WORKAREA* w = table("PICS", 1, 3, 128, false);
  ASSERT_TRUE(w);
  dbfgoto(w, 2);
  reportlogreset();
  EXPECT_EQ(dbfbinput(w, IMG, "abc", 3), 126);
  EXPECT_EQ(reportlog().text, "      2");
  EXPECT_EQ(dbfbinimport(w, IMG, file("IN.BIN", "abc").c_str()), 126);
  EXPECT_EQ(ref(w), std::string(10, ' '));
  ASSERT_TRUE(currlock(0));
  EXPECT_EQ(dbfbinput(w, IMG, "abc", 3), 0);
  EXPECT_EQ(stored(w), "abc");
}

TEST_F(BinVal, BufferStoreLeavesTheCallersBytesAlone) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  // exactly n bytes on the heap: a write before them is caught by the address checker
  const std::string data = randombytes(300, 3);
  std::unique_ptr<char[]> exact(new char[data.size()]);
  std::memcpy(exact.get(), data.data(), data.size());
  ASSERT_EQ(fieldputbin("IMG", exact.get(), int64_t(data.size())), 0);
  EXPECT_EQ(std::string(exact.get(), data.size()), data);
  // on disk: the length word, then the bytes, at block 8 (the first block after the map page)
  EXPECT_EQ(ref(w), "         8");
  std::string dbx = readbytes(dir.file("PICS.DBX"));
  EXPECT_EQ(dbx.substr(8 * 128, 4 + data.size()), le32(300) + data);
  // the reference reaches the table file; n <= 0 stores nothing
  ASSERT_EQ(dbfcacheflush(w), 0);
  std::string dbf = readbytes(dir.file("PICS.DBF"));
  EXPECT_EQ(dbf.substr(size_t(fixhdrlen(3) + w->fields[IMG].offset), 10), ref(w));
  EXPECT_EQ(dbfbinput(w, IMG, "zz", 0), 0);
  EXPECT_EQ(stored(w), data);
}

TEST_F(BinVal, ReplacingFreesTheOldValue) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  ASSERT_EQ(dbfbinput(w, IMG, textbytes(1000).data(), 1000), 0);   // 8 blocks at 8
  EXPECT_EQ(ref(w), "         8");
  ASSERT_EQ(dbfbinput(w, IMG, textbytes(2000).data(), 2000), 0);   // 16 blocks at 16
  EXPECT_EQ(ref(w), "        16");
  // the old value goes once the record with the new reference is in the file
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 8, 8), "11111119");
  ASSERT_EQ(dbfcacheflush(w), 0);
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 8, 8), "00000000");
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 16, 16), "111111111111111" "9");
  EXPECT_EQ(stored(w), textbytes(2000));
}

TEST_F(BinVal, ImportAndExportFiles) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  // more than one 65500-byte piece
  const std::string big = randombytes(70000, 4);
  fieldimport("PICS->IMG", file("BIG.BIN", big).c_str());
  ASSERT_EQ(lasterror, 0);
  EXPECT_EQ(dbfbinsize(w, IMG), 70000);
  EXPECT_EQ(stored(w), big);   // imported as it is, never compressed
  fieldexport("PICS->IMG", dir.file("BACK.BIN").c_str());
  ASSERT_EQ(lasterror, 0);
  EXPECT_EQ(readbytes(dir.file("BACK.BIN")), big);
  // an empty file blanks the reference and frees the value
  fieldimport("IMG", file("EMPTY.BIN", "").c_str());
  EXPECT_EQ(ref(w), std::string(10, ' '));
  ASSERT_EQ(dbfcacheflush(w), 0);
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 8, 1), "0");
  // a missing file changes nothing
  fieldimport("IMG", dir.file("NONE.BIN").c_str());
  EXPECT_NE(lasterror, 0);
  EXPECT_EQ(ref(w), std::string(10, ' '));
  // references that name no field
  reportlogreset();
  fieldimport("NOSUCH->IMG", file("A.BIN", "a").c_str());
  EXPECT_EQ(lasterror, 135);
  EXPECT_EQ(reportlog().text, "NOSUCH->IMG");
  fieldexport("PICS->NOPE", dir.file("B.BIN").c_str());
  EXPECT_EQ(lasterror, 137);
  int h;
  int64_t off, len = -1;
  EXPECT_EQ(fieldgetbin("PICS->NOPE", &h, &off, &len), 137);
  EXPECT_EQ(len, 0);
}

TEST_F(BinVal, CopyWithinOneFileMovesDown) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  const std::string first = textbytes(2000), second = randombytes(500, 5);
  ASSERT_EQ(dbfbinput(w, IMG, first.data(), 2000), 0);    // blocks 8 to 23
  dbfgoto(w, 2);
  ASSERT_EQ(dbfbinput(w, IMG, second.data(), 500), 0);    // blocks 24 to 27
  EXPECT_EQ(ref(w), "        24");
  ASSERT_EQ(memofreevalue(w->memo, 8), 0);                // blocks 8 to 23 free again
  dbfgoto(w, 2);
  char r[10];
  std::memcpy(r, ref(w).data(), 10);
  MEMOBUF buf;
  ASSERT_EQ(memocopyvalue(w->memo, w->memo, r, r, &buf), 0);
  EXPECT_EQ(std::string(r, 10), "         8");
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 24, 4), "1119") << "kept until the record is written";
  ASSERT_EQ(memopendingfree(w->memo, false), 0);
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 8, 4), "1119");
  EXPECT_EQ(statusbytes("PICS.DBX", 128, 24, 4), "0000");   // the old blocks are free
  int h;
  int64_t off, len;
  ASSERT_EQ(memovaluepos(w->memo, 8, &h, &off, &len), 0);
  std::string back(size_t(len), '\0');
  ASSERT_EQ(pfpread(h, back.data(), back.size(), off), len);
  EXPECT_EQ(back, second);
  // nothing free below block 8: the value stays
  ASSERT_EQ(memocopyvalue(w->memo, w->memo, r, r, &buf), 0);
  EXPECT_EQ(std::string(r, 10), "         8");
  // a blank source blanks the target
  ASSERT_EQ(memocopyvalue(w->memo, w->memo, r, "          ", &buf), 0);
  EXPECT_EQ(std::string(r, 10), std::string(10, ' '));
  if (buf.capacity) memfree(buf.text);
}

TEST_F(BinVal, CopyBetweenFilesOfOtherBlockSizes) {
  WORKAREA* src = table("PICS", 1);
  WORKAREA* dst = table("SMALL", 2, 1, 32);
  ASSERT_TRUE(src && dst);
  const std::string value = randombytes(5000, 6);
  ASSERT_EQ(dbfbinput(src, IMG, value.data(), 5000), 0);
  char r[10];
  std::memset(r, ' ', 10);
  MEMOBUF buf;
  ASSERT_EQ(memocopyvalue(src->memo, dst->memo, r, ref(src).c_str(), &buf), 0);
  EXPECT_EQ(std::string(r, 10), "         8");
  EXPECT_EQ(statusbytes("SMALL.DBX", 32, 8, 157), std::string(156, '1') + "9");   // 5004 / 32 + 1
  std::string dbx = readbytes(dir.file("SMALL.DBX"));
  EXPECT_EQ(dbx.substr(8 * 32, 5004), le32(5000) + value);
  EXPECT_EQ(stored(src), value);   // the source keeps its value
  if (buf.capacity) memfree(buf.text);
}

TEST_F(BinVal, AppendedCopiesCarryTheirBinaryValues) {
  WORKAREA* src = table("PICS", 1);
  WORKAREA* dst = table("COPY", 2, 0);
  ASSERT_TRUE(src && dst);
  const std::string value = randombytes(3000, 7);
  ASSERT_EQ(dbfbinput(src, IMG, value.data(), 3000), 0);
  ASSERT_EQ(dbfappendcopy(dst, "PICS"), 0);
  EXPECT_EQ(dbfreccount(dst), 1);
  EXPECT_EQ(stored(dst), value);
  EXPECT_EQ(ref(dst), "         8");
  // a duplicate within one table gets its own blocks; the original keeps its own
  ASSERT_EQ(dbfappendcopy(src, ""), 0);
  EXPECT_EQ(dbfrecno(src), 4u);
  EXPECT_NE(ref(src), "         8");
  EXPECT_EQ(stored(src), value);
  dbfgoto(src, 1);
  EXPECT_EQ(ref(src), "         8");
  EXPECT_EQ(stored(src), value);
}

TEST_F(BinVal, DamagedValuesGiveErrorsNotReads) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  std::string plain = textbytes(30000);
  ASSERT_EQ(binstorefile("IMG", file("IN.BIN", plain).c_str()), 0);
  const std::string good = stored(w);
  struct CASE {
    const char* what;
    std::string value;
  } cases[] = {
      {"stream cut short", good.substr(0, good.size() / 2)},
      {"stream cut to the head", good.substr(0, 8)},
      {"length past what the stream can give", "LZSS" + le32(0x7FFFFFFF) + good.substr(8, 100)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    reportlogreset();
    ASSERT_EQ(dbfbinput(w, IMG, c.value.data(), int64_t(c.value.size())), 0);
    reportlogreset();
    EXPECT_EQ(loaded("PICS->IMG"), "<null>");
    EXPECT_EQ(reportlog().num, 139);
    EXPECT_FALSE(binsavefile("PICS->IMG", dir.file("OUT.BIN").c_str()));
  }
  // a length word that runs past its group and the file
  ASSERT_EQ(dbfbinput(w, IMG, "abc", 3), 0);
  uint32_t a = memorefblock(ref(w).c_str());
  ASSERT_EQ(pfpwrite(w->memo->ownhandle, le32(0x7FFFFFF0).data(), 4, int64_t(a) * 128), 4);
  reportlogreset();
  EXPECT_EQ(dbfbinsize(w, IMG), 0);
  EXPECT_EQ(reportlog().num, 139);
  EXPECT_EQ(loaded("PICS->IMG"), "<null>");
}

TEST_F(BinVal, BtypeValuesAsStored) {
  WORKAREA* w = table("PICS", 1);
  ASSERT_TRUE(w);
  BTYPE b = btypenew("ab\0cd", 5);
  ASSERT_EQ(btypestore(b, "PICS->IMG"), 0);
  BTYPE c = btypenew("old", 3);
  ASSERT_EQ(btypeload(c, "PICS->IMG"), 0);
  EXPECT_EQ(std::string(c.data, size_t(c.length)), std::string("ab\0cd", 5));
  // an empty value stores nothing; a field without a value loads empty
  std::string before = ref(w);
  EXPECT_EQ(btypestore(BTYPE(), "PICS->IMG"), 0);
  EXPECT_EQ(ref(w), before);
  dbfgoto(w, 2);
  EXPECT_EQ(btypeload(c, "PICS->IMG"), 0);
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(c.data, nullptr);
  // a compressed value comes as stored
  ASSERT_EQ(binstorefile("IMG", file("IN.BIN", std::string(10000, 'x')).c_str()), 0);
  ASSERT_EQ(btypeload(c, "IMG"), 0);
  EXPECT_EQ(std::string(c.data, 4), "LZSS");
  EXPECT_EQ(c.length, int32_t(stored(w).size()));
  // more than a BTYPE holds
  ASSERT_EQ(fieldputbin("IMG", randombytes(BTYPEMAX + 1, 8).data(), BTYPEMAX + 1), 0);
  EXPECT_EQ(btypeload(c, "IMG"), 106);
  EXPECT_EQ(c.length, 0);
}
