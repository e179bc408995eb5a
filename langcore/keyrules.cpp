/*
 * Turns a condition's text into a key range, and converts key numbers to and from text. whilesplit
 * cuts the source text at its operator; once both sides are evaluated, whilekeys makes the low and
 * high keys from them. autonoparse and autonoformat are a separate pair, sharing a letter-led form
 * for numbers too large for plain digits.
 */
#include "langcore/keyrules.h"

#include <cmath>
#include <cstring>

#include "langcore/numrules.h"

bool whilesplit(const std::string& s, WHILEPARTS& parts) {
  size_t at = std::string::npos;
  char quote = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      // Skips the second byte of a double-byte character, which can have the code of an operator
      // such as "|" and would split the text inside the character.
      i++;
    } else if (c != '+' && std::strchr("^|!><=#}{$?-*/", c)) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return false;
  parts.op = s[at];
  parts.left = s.substr(0, at);
  std::string r = s.substr(at + 1);
  size_t b = r.find_first_not_of(' ');
  r = b == std::string::npos ? std::string() : r.substr(b);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  parts.right = r;
  return true;
}

bool whilekeys(char op, const std::string& left, const std::string& right, std::string& low,
               std::string& high) {
  if (left.empty() || right.empty() || !std::strchr("=?<{>}", op)) return false;
  low = left;
  high = right;
  // Only the last byte moves: a right side "A05" gives the high key "A04" here and "A06" for ">".
  if (op == '<') high.back() = char(high.back() - 1);
  else if (op == '>') high.back() = char(high.back() + 1);
  else if (op == '=' || op == '?') low = right;
  return true;
}

double autonoparse(const std::string& text) {
  if (text.empty()) return 0;
  auto digits = [](const std::string& s) {
    double x = 0;
    for (char c : s)
      if (c >= '0' && c <= '9') x = x * 10 + (c - '0');
    return x;
  };
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first <= 64) return digits(text);
  // "A05" gives (65 - 55) * 10^2 + 5 = 1005.
  return double(first - 55) * tenpower(int(text.size()) - 1) + digits(text.substr(1));
}

std::string autonoformat(double n, int width) {
  if (width < 1 || n < 0 || !std::isfinite(n)) return "";
  n = std::floor(n);
  auto padded = [](double x, int w) {
    std::string s;
    for (int i = 0; i < w; i++) {
      s.insert(s.begin(), char('0' + int(std::fmod(x, 10))));
      x = std::floor(x / 10);
    }
    return s;
  };
  if (n < tenpower(width)) return padded(n, width);
  // 1005 in width 3: unit is 100 and lead 10, so "A", then the remainder 5 as "05".
  double unit = tenpower(width - 1);
  double lead = std::floor(n / unit);
  if (lead + 55 > 255) return "";
  return std::string(1, char(int(lead) + 55)) + padded(n - lead * unit, width - 1);
}
