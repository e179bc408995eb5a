// Helpers of the viewer's Qt tests.
#pragma once

#include <string>

// Runs of blanks as one (pdftotext spaces the cells out).
inline std::string squeezed(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != ' ' || t.empty() || t.back() != ' ') t += c;
  return t;
}
