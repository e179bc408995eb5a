#include "langcore/amounts.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "langcore/dates.h"
#include "langcore/numtext.h"

namespace {

// The numeral of code c ("0" to ">") from the table; empty when the table is too short.
std::string numeral(const char* table, char c) {
  size_t at = size_t(c - '0') * 2;
  return at + 2 <= std::strlen(table) ? std::string(table + at, 2) : std::string();
}

bool blank(const char* s, int n) {
  for (int i = 0; i < n; i++)
    if (s[i] != ' ') return false;
  return true;
}

// Four places: thousands, hundreds, tens, units (each a digit or a blank).
std::string chingroup(const char* table, const char* d) {
  static const char unit[4] = {'<', ';', ':', 0};
  std::string out;
  for (int i = 0; i < 4; i++) {
    if (d[i] == ' ' || d[i] == '0') continue;
    if (i > 0 && d[i - 1] == '0') out += numeral(table, '0');
    out += numeral(table, d[i]);
    if (unit[i]) out += numeral(table, unit[i]);
  }
  return out;
}

// A fixed-width cell (from 1), its trailing blanks cut; the last cell may be short.
std::string cell(const char* table, int width, int k) {
  std::string c(std::string_view(table).substr(size_t(k - 1) * size_t(width), size_t(width)));
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

const char UNITS[] = "ONE  TWO  THREEFOUR FIVE SIX  SEVENEIGHTNINE TEN  ";
const char TEENS[] =
    "ELEVEN   TWELVE   THIRTEEN FOURTEEN FIFTEEN  SIXTEEN  SEVENTEENEIGHTEEN NINETEEN ";
const char TENS[] = "TEN    TWENTY THIRTY FORTY  FIFTY  SIXTY  SEVENTYEIGHTY NINETY";

// The words of n from 0 to 999.
std::string words(int n) {
  std::string out;
  if (n > 99) out = cell(UNITS, 5, n / 100) + " HUNDRED ";
  int r = n % 100;
  if (r >= 1 && r <= 10) out += cell(UNITS, 5, r);
  else if (r >= 11 && r <= 19) out += cell(TEENS, 9, r - 10);
  else if (r >= 20) {
    out += cell(TENS, 7, r / 10);
    if (r % 10) out += " " + cell(UNITS, 5, r % 10);
  }
  return out;
}

}  // namespace

std::string chinnumtext(double x, const char* table) {
  // the whole part, taken before the range check (numtostr would round 0.4 to nothing and
  // 999999999.6 to stars)
  x = std::floor(x);
  if (!(x >= 0 && x <= 999999999)) return std::string();
  if (x == 0) return numeral(table, '0');
  char t[NUMTEXTMAX + 1];
  numtextinto(t, x, 9, 0, CORESET{});
  std::string out;
  if (t[0] != ' ') out = numeral(table, t[0]) + numeral(table, '>');
  // the ten-thousand character follows only a group that wrote something (100000000 is one
  // hundred million, not one hundred million ten thousand)
  std::string high = chingroup(table, t + 1);
  if (!high.empty()) out += high + numeral(table, '=');
  if (!out.empty() || !blank(t + 5, 4)) {
    out += chingroup(table, t + 5);
  }
  return out;
}

std::string saytotaltext(double a) {
  // the amount rounded to cents first: 1.995 is 2 and no cents, never "CENTS ONE HUNDRED"
  double r = roundnum(a, 2);
  if (!(r >= 0 && r <= 99999999.99)) return std::string();   // no words, no cents
  double whole = std::floor(r);
  int cents = int(std::lround((r - whole) * 100));
  if (cents >= 100) {
    whole += 1;
    cents -= 100;
  }
  std::string out;
  if (whole >= 1) {
    char t[NUMTEXTMAX + 1];
    numtextinto(t, whole, 8, 0, CORESET{});
    std::string m = words(datefield(t, 0, 2)), k = words(datefield(t, 2, 3)),
                u = words(datefield(t, 5, 3));
    if (!m.empty()) out += m + " MILLION ";
    if (!k.empty()) out += k + " THOUSAND ";
    out += u;
  }
  if (cents) {
    if (!out.empty()) out += " AND CENTS ";
    out += words(cents);
  }
  return out;
}
