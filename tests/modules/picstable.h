// PICS.DBF for the picture tests: a name and a binary field BMP holding the files first and
// second in records 1 and 2, open in area 2 on record 1.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfnav.h"
#include "tests/table/tablefixture.h"

inline void picstable(const TempDir& dir, const std::string& first, const std::string& second) {
  std::string dbx(1024, '0');
  dbx.replace(0, 8, std::string("\x93\x08\x80\x00\x00\x00HH", 8));
  writedbf(dir.file("PICS.DBF"), 0x93, {{"FUN_NAME", 'C', 8}, {"BMP", 'B', 10}}, {{{"LOGO", ""}}, {{"ANIM", ""}}});
  writebytes(dir.file("PICS.DBX"), dbx);
  selectno(2);
  ASSERT_EQ(curuse(dir.file("PICS.DBF").c_str()), 0);
  dbfgoto(arealist.cur, 1);
  ASSERT_EQ(binstorefile("BMP", first.c_str()), 0);
  dbfgoto(arealist.cur, 2);
  ASSERT_EQ(binstorefile("BMP", second.c_str()), 0);
  dbfgoto(arealist.cur, 1);
}
