// Helpers of the viewer's Qt tests.
#pragma once

#include <string>

#include "print/prtlist.h"
#include "viewer/qt/vqt.h"

// Runs of blanks as one (pdftotext spaces the cells out).
inline std::string squeezed(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != ' ' || t.empty() || t.back() != ' ') t += c;
  return t;
}

// The viewer's state over a report file, paginated for the PDF printer; false when unread.
inline bool vqtopenreport(VIEWER& v, const std::string& file) {
  VOPTIONS o;
  o.file = file;
  vinit(v, o, vinifonts(""));
  vqtprinters();
  vqtpagesize(v, PRTPDFNAME);
  return vload(v, o.file);
}
