// Pictures in report text drawn on a page: kind B from a binary field of a record of an alias
// (the work area and its record put back), kind C from a file, stretched or at natural size,
// and a picture that cannot be read drawing nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "print/qt/prtqt.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfnav.h"
#include "tests/print/qt/prtqtsupport.h"
#include "tests/table/tablefixture.h"

namespace {

class Pictures : public TableTest {
 protected:
  void SetUp() override {
    prtqtteststart();
    TableTest::SetUp();
  }
  // One page at 60 units an inch (cells 6 by 10 pixels) on a white image.
  QImage page(const std::string& line) {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    prtqtrenderpage(p, {line}, 60);
    return img;
  }
};

TEST_F(Pictures, BinaryFieldAndFile) {
  std::string dbx(1024, '0');
  dbx.replace(0, 8, std::string("\x93\x08\x80\x00\x00\x00HH", 8));
  writedbf(dir.file("PICS.DBF"), 0x93, {{"FUN_NAME", 'C', 8}, {"BMP", 'B', 10}},
           {{{"LOGO", ""}}, {{"OTHER", ""}}});
  writebytes(dir.file("PICS.DBX"), dbx);
  writebytes(dir.file("RED.BMP"), bmpfile(4, 4, 255, 0, 0));
  writebytes(dir.file("BLUE.BMP"), bmpfile(4, 4, 0, 0, 255));
  selectno(2);
  ASSERT_EQ(curuse(dir.file("PICS.DBF").c_str()), 0);
  dbfgoto(arealist.cur, 1);
  ASSERT_EQ(binstorefile("BMP", dir.file("RED.BMP").c_str()), 0);
  dbfgoto(arealist.cur, 2);
  selectno(1);

  // Record 1's red picture stretched over 4 cells by 2 lines from column 2.
  QImage img = page("  ~@P,2,4,2,B,PICS,1,BMP;");
  EXPECT_EQ(img.pixel(13, 1), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(12 + 23, 19), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(12 + 25, 10), qRgb(255, 255, 255));
  EXPECT_EQ(areanum(), 1);   // the work area and the alias's record put back
  selectno(2);
  EXPECT_EQ(currecno(), 2u);
  selectno(1);

  // A file at natural size inside a frame (mode 5): 4 by 4 pixels after the frame's one.
  img = page("~@P,2,4,5,C," + dir.file("BLUE.BMP") + ";");
  EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(4, 4), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(6, 6), qRgb(255, 255, 255));
  EXPECT_LT(qGray(img.pixel(0, 10)), 60);    // the frame
  EXPECT_LT(qGray(img.pixel(23, 10)), 60);

  // Nothing for a missing file, an empty field or an unknown alias; the text after still draws.
  for (std::string bad : {"~@P,2,4,1,C," + dir.file("NONE.BMP") + ";",
                          std::string("~@P,2,4,1,B,PICS,2,BMP;"),
                          std::string("~@P,2,4,1,B,NOALIAS,1,BMP;")}) {
    img = page(bad);
    int ink = 0;
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 24; x++) ink += img.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(ink, 0) << bad;
  }
}

}  // namespace
