// Environment file lines read as data (see quickwin.h for the file): the four statement forms,
// their texts and numbers, nothing reached but the text itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int QUICKAREAS = 30;   // quick windows live in areas 1 to 29

// One statement of an environment file.
struct ENVLINE {
  enum KIND { SELE, BOXPOS, OPEN, RELATE } kind = SELE;
  std::string line;             // as read
  int area = 0;                 // SELE
  std::vector<std::string> texts;
  int32_t numbers[4] = {};      // SETBOXPOS's rectangle; GENOPEN's mode in numbers[0]
};
// Reads an environment text (up to its 0x1A): true with its statements, or false with the
// first line that is none of the four forms (keys checked as names, not against the tables).
bool envparse(const std::string& text, std::vector<ENVLINE>& lines, std::string& badline);
// The field names of a relation key, upper-cased: names joined by "+", blanks around them
// allowed; none when the key is anything else.
std::vector<std::string> envkeynames(const std::string& key);
