// Test helper: the bytes of a small dBASE III table (no memo) from a field list and rows.
#pragma once
#include <string>
#include <vector>

struct DBFCOL {
  std::string name;   // up to 10 characters
  char type;          // C N D L
  int len;
  int dec = 0;
};

// Header, descriptors, 0x0D, the records (values left-aligned, N right-aligned, blank-padded),
// then 0x1A.
std::string dbfbytes(const std::vector<DBFCOL>& cols, const std::vector<std::vector<std::string>>& rows);
