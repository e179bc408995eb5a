// Colour codes and the colour word.
#include "console/colour.h"

#include <cctype>
#include <cstring>
#include <string>

#include "console/winstate.h"
#include "lang/sysvar.h"

namespace {

// Turns colour codes or numbers into palette indexes and packs four of them into win.colorattr,
// which the foreground and background getters read. A code's table position is its number, entries
// 16 to 23 being the starred codes. win.blink carries a foreground's effect to the background
// parsed next, so a pair must be parsed in that order.
const char codetable[] = "N  ,B  ,G  ,BG ,R  ,RB ,GR ,W  ,N+ ,B+ ,G+ ,BG+,R+ ,RB+,GR+,W+ ,"
                         "N* ,B* ,G* ,BG*,R* ,RB*,GR*,W* ,";
const char numtable[] = "0  ,1  ,2  ,3  ,4  ,5  ,6  ,7  ,8  ,9  ,10 ,11 ,12 ,13 ,14 ,15 ,";

// Entry of a 4-character key ("W+ ,") in a table of 4-character entries, or -1.
int lookup(const char* table, const char* key) {
  size_t n = std::strlen(table) / 4;
  for (size_t k = 0; k < n; k++)
    if (std::memcmp(table + 4 * k, key, 4) == 0) return int(k);
  return -1;
}

}  // namespace

PCOLOR palettecolor(int index) { return win.palette[index & 15]; }

int colorcode(const char* text, int which) {
  std::string t = text ? text : "";
  if (t.empty() || t == "X" || t == "x") {
    // After an "I" foreground a blank background gives 7, so "I" alone yields 0 on 7.
    if (win.blink == 2 && which == 2) {
      win.blink = 0;
      return 7;
    }
    return 0;
  }
  if (t == "U" || t == "u") return 1;
  if (t == "I" || t == "i") {
    win.blink = 2;
    return 0;
  }
  // A copy: the caller's text stays as it is.
  char key[5] = "    ";
  // Padding with blanks to three characters makes "w+" the key "W+ ,", as the table holds it.
  for (size_t i = 0; i < 3 && i < t.size(); i++) key[i] = char(std::toupper((unsigned char)t[i]));
  key[3] = ',';
  if (t.size() > 3) key[3] = ',';   // a fourth character is cut
  int k = lookup(codetable, key);
  if (k >= 0) {
    if (which == 1) win.blink = k >= 16 ? 1 : 0;
    if (k > 15) k -= 8;
    if (which == 2 && win.blink != 0) {
      if (k < 8) k += 8;
      win.blink = 0;
    }
    return k;
  }
  k = lookup(numtable, key);
  if (k >= 0) {
    win.blink = 0;
    return k;
  }
  return 7;
}

const char* colorname(int code) {
  static thread_local char name[4];
  code = code < 0 || code > 23 ? 0 : code;
  std::memcpy(name, codetable + 4 * code, 3);
  name[3] = 0;
  return name;
}

CTYPE setcolor(const char* spec) {
  uint16_t a = win.colorattr;
  std::string former = colorname(a >> 8 & 15);   // one name at a time: the buffer is reused
  former += "/";
  former += colorname(a >> 12 & 15);
  former += ",";
  former += colorname(a & 15);
  former += "/";
  former += colorname(a >> 4 & 15);
  if (spec && *spec) {
    std::string s = spec;
    auto comma = s.find(',');
    std::string stdpart = s.substr(0, comma);
    // Without a comma the enhanced pair repeats the standard one.
    std::string enhpart = comma == std::string::npos ? stdpart : s.substr(comma + 1);
    auto pair = [](const std::string& p, int& fg, int& bg) {
      auto slash = p.find('/');
      fg = colorcode(p.substr(0, slash).c_str(), 1);
      bg = colorcode(slash == std::string::npos ? "" : p.substr(slash + 1).c_str(), 2);
    };
    int sf, sb, ef, eb;
    pair(stdpart, sf, sb);
    pair(enhpart, ef, eb);
    // "W+/B,N/W" packs 15, 1, 0 and 7 into 0x1F70.
    win.colorattr = uint16_t(sf << 8 | sb << 12 | ef | eb << 4);
  }
  return CTYPE(former.c_str());
}

// Zero only asks, a negative number stores -1, and a number past the list is stored with the
// colours left as they are.
int setcolorno(int n) {
  int former = win.colorno;
  if (n == 0) return former;
  if (n < 0) {
    win.colorno = -1;
    return former;
  }
  if (size_t(n) <= win.colorlist.size()) setcolor(win.colorlist[n - 1].c_str());
  win.colorno = int8_t(n);
  return former;
}

// The shifts need no mask, as palettecolor keeps only the low four bits.
PCOLOR stdfgcolor() { return palettecolor(win.colorattr >> 8); }
PCOLOR stdbgcolor() { return palettecolor(win.colorattr >> 12); }
PCOLOR enhfgcolor() { return palettecolor(win.colorattr); }
PCOLOR enhbgcolor() { return palettecolor(win.colorattr >> 4); }
PCOLOR curfgcolor() { return sysvar.stdmode ? enhfgcolor() : stdfgcolor(); }
PCOLOR curbgcolor() { return sysvar.stdmode ? enhbgcolor() : stdbgcolor(); }
