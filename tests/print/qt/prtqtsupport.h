// Helpers of the print tests on Qt: the application object (offscreen), poppler's tools.
#pragma once

#include <string>
#include <utility>

void prtqtteststart();
bool havepoppler();
std::string b5(const char* utf8);
// A small 24-bit BMP of w by h pixels of one colour.
std::string bmpfile(int w, int h, unsigned char r, unsigned char g, unsigned char b);

// pdfinfo's page count of a PDF file (-1 when it gives none).
int pdfpages(const std::string& pdf);
// Width and height of its first page in points.
std::pair<double, double> pdfsize(const std::string& pdf);
// The PDF file in a directory (empty when none).
std::string pdfindir(const std::string& dir);

#define NEED_POPPLER() \
  if (!havepoppler()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) are not installed"
