// Test helper: a small dBASE III table written byte by byte.
#include "tests/lang/dbfbytes.h"

#include <cstdint>

namespace {

// Stores v low byte first, so 97 becomes 61 00 in hex; s must already reach past at + 1.
void put16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

}  // namespace

std::string dbfbytes(const std::vector<DBFCOL>& cols, const std::vector<std::vector<std::string>>& rows) {
  // Starts at 1 for the deletion mark, the blank that leads each record below.
  unsigned reclen = 1;
  for (const DBFCOL& c : cols) reclen += unsigned(c.len);
  // One 32-byte block for the header, one per column, and the closing 0x0D: two columns give 97.
  unsigned hdrlen = unsigned(32 * (cols.size() + 1) + 1);
  std::string s(32, '\0');
  s[0] = 0x03;
  s[1] = 124;
  s[2] = 1;
  s[3] = 2;
  uint32_t n = uint32_t(rows.size());
  for (int i = 0; i < 4; i++) s[4 + i] = char((n >> (8 * i)) & 0xFF);
  put16(s, 8, hdrlen);
  put16(s, 10, reclen);
  unsigned offset = 1;
  for (const DBFCOL& c : cols) {
    std::string d(32, '\0');
    d.replace(0, c.name.size(), c.name);
    d[11] = c.type;
    for (int i = 0; i < 4; i++) d[12 + i] = char((offset >> (8 * i)) & 0xFF);
    d[16] = char(c.len);
    d[17] = char(c.dec);
    s += d;
    offset += unsigned(c.len);
  }
  s += '\r';
  for (const auto& r : rows) {
    s += ' ';
    for (size_t i = 0; i < cols.size(); i++) {
      std::string v = i < r.size() ? r[i] : "";
      // Cutting to the column width first keeps the pad count from wrapping below zero.
      v = v.substr(0, size_t(cols[i].len));
      std::string pad(size_t(cols[i].len) - v.size(), ' ');
      s += cols[i].type == 'N' ? pad + v : v + pad;
    }
  }
  s += '\x1A';
  return s;
}
