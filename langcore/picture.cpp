// PICTURE formatter core: templates, the merge of text values and number fitting, with the
// settings and the rules of the runtime that calls (pure: no state but the caller's PICTSTATE).
#include "langcore/picture.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "langcore/big5text.h"
#include "langcore/dates.h"
#include "langcore/numtext.h"

namespace {

constexpr int OWNMAX = 32;       // longest template made from a number's own digits
constexpr int OWNDIGITS = 21;    // places looked at for its decimals
constexpr double OWNNUDGE = 1e-10;   // keeps 1.3 from reading as 1.2999...
constexpr int STRWIDE = 34;      // widest numtostr text

// Place kinds of a template's bytes.
enum Place : uint8_t { TAKE, UPPER, LOGIC, YESNO, LIT };

// The kind of every byte; both bytes of a two-byte character are literals.
std::vector<Place> placekinds(const std::string& t) {
  std::vector<Place> k(t.size(), LIT);
  for (size_t i = 0; i < t.size(); i++) {
    if (big5lead(t[i]) && i + 1 < t.size()) {
      i++;
      continue;
    }
    switch (t[i]) {
      case '9': case '#': case 'X': case 'N': case 'A': k[i] = TAKE; break;
      case '!': k[i] = UPPER; break;
      case 'L': k[i] = LOGIC; break;
      case 'Y': k[i] = YESNO; break;
      default: break;
    }
  }
  return k;
}

// Bytes of a template that belong to two-byte characters.
std::vector<bool> big5bytes(const std::string& t) {
  std::vector<bool> b(t.size(), false);
  for (size_t i = 0; i + 1 < t.size(); i++)
    if (big5lead(t[i])) b[i] = b[i + 1] = true, i++;
  return b;
}

// At most n bytes of s, never ending inside a two-byte character.
std::string cutchars(const char* s, size_t n) {
  size_t len = std::strlen(s);
  if (len <= n) return s;
  if (n == 0) return {};
  return std::string(s, size_t(big5cutend(s, int(n) - 1)) + 1);
}

char fnletter(const char* pic) { return pic[0] == '@' ? pic[1] : 0; }

// Item n (from 1) of the comma-separated list after "@EM" and its separator; one blank when
// there is no such item.
std::string listitem(const char* pic, double n) {
  const char* p = std::strlen(pic) > 4 ? pic + 4 : "";
  if (!*p || !(n >= 1)) return " ";
  for (double k = 1;; k++) {
    const char* comma = std::strchr(p, ',');
    if (n < k + 1) return std::string(p, comma ? size_t(comma - p) : std::strlen(p));
    if (!comma) return " ";
    p = comma + 1;
  }
}

// The template of a number's own digits: a "9" per integer digit (and one for the sign when
// signplace), then "." and a "9" per decimal up to the first three zeros in a row.
std::string owntemplate(double x, bool signplace) {
  std::string t(signplace ? 1 : 0, '9');
  if (!std::isfinite(x)) return t + "9";
  char digits[SHORTDIGITSMAX];
  int count = 0;
  int exp = shortdigits(std::fabs(x) + OWNNUDGE, digits, &count);

  t.append(size_t(exp >= 0 ? exp + 1 : 1), '9');
  if (t.size() >= size_t(OWNMAX)) return t.substr(0, OWNMAX);
  int ndec = 0, run = 0;
  for (int k = exp + 1; k < OWNDIGITS; k++) {   // digits[k] stands for 10^(exp - k)
    run = (k < 0 || k >= count || digits[k] == '0') ? run + 1 : 0;
    if (run == 3) {
      ndec -= 2;
      break;
    }
    ndec++;
  }
  int room = OWNMAX - int(t.size()) - 1;
  if (ndec > 0 && room > 0) t.append(".").append(size_t(std::min(ndec, room)), '9');
  return t;
}

// "@N" width [ "." decimals ]: nines, the point, and "," between groups of three.
std::string ntemplate(const char* pic, int width, const VALRULES& rules) {
  int k = digitsread(pic + 2, nullptr);
  int dec = 0;
  bool dot = pic[2 + k] == '.';
  if (dot) digitsread(pic + 3 + k, &dec);
  std::string t(size_t(width), '9');
  int point = width;
  if ((dec > 0 || (dot && rules.npointzero)) && width > 0) {
    point = std::max(width - dec - 1, 0);   // more decimals than places: all decimals
    t[size_t(point)] = '.';
  }
  for (int g = point - 3; g > 0; g -= 3) t.insert(size_t(g), 1, ',');
  return t;
}

// "@D": the blank date of the layout, its blanks made "#".
CORESET dateset(const char* pic, const CORESET& set) {
  CORESET s = set;
  if (pic[2] >= '1' && pic[2] <= '9') s.datetype = pic[2] - '0';
  return s;
}

std::string dateshown(const char* text, int mode, const CORESET& set) {
  char out[DATETEXTMAX + 1];
  datelayout(out, text, mode, set);
  return out;
}

std::string dtemplate(const char* pic, long textlen, const CORESET& set) {
  std::string t = dateshown("        ", textlen == 6 ? 2 : 0, dateset(pic, set));
  std::replace(t.begin(), t.end(), ' ', '#');
  return t;
}

// "@E...": "@ES" the length of its text, others the longest list item (and at least n but for
// "@EB").
std::string etemplate(const char* pic, long n) {
  const char* p = std::strlen(pic) > 4 ? pic + 4 : "";
  if (pic[2] == 'S') {
    n = long(std::strlen(p));
  } else {
    if (pic[2] == 'B') n = 0;
    for (;;) {
      const char* comma = std::strchr(p, ',');
      n = std::max(n, long(comma ? comma - p : long(std::strlen(p))));
      if (!comma) break;
      p = comma + 1;
    }
  }
  return std::string(size_t(std::min(n, long(PICTMAX))), 'X');
}

// Letters without a template of their own: the text after the first blank, the text's length
// in "X", or the number's own digits; then the sign decorations.
std::string othertemplate(const char* pic, long textlen, double x, bool signplace) {
  std::string t;
  if (const char* blank = std::strchr(pic, ' '))
    t = cutchars(blank + 1, PICTAFTERBLANK);
  else if (textlen >= 0)
    t.assign(textlen == 0 ? 2 : size_t(std::min(textlen, long(PICTMAX))), 'X');
  else
    t = owntemplate(x, signplace);
  switch (pic[1]) {
    case 'C': t += x > 0 ? " CR" : "   "; break;
    case 'Y': t += x < 0 ? " DB" : "   "; break;
    case '(':
    case ')': t = (x < 0 ? "(" : " ") + t + (x < 0 ? ")" : " "); break;
    default: break;
  }
  return t;
}

}  // namespace

std::string buildtemplate(const char* pic, long textlen, double x, bool signplace,
                          const CORESET& set) {
  if (!pic) pic = "";
  if (pic[0] != '@') return cutchars(pic, PICTMAX);
  char f = pic[1];
  int w = 0;
  if (f) digitsread(pic + 2, &w);
  long n = w ? w : std::max(textlen, 0L);
  n = std::min(n, long(PICTMAX));
  switch (f) {
    case '!':
    case 'A': return std::string(size_t(n), f);
    case 'L':
    case 'S':
    case 'X': return std::string(size_t(n), 'X');
    case 'E':
      if (set.rules.editfunctions) return etemplate(pic, n);
      return othertemplate(pic, textlen, x, signplace);
    case 'D': return dtemplate(pic, textlen, set);
    case 'N': return ntemplate(pic, int(n), set.rules);
    default: return othertemplate(pic, textlen, x, signplace);
  }
}

namespace {

// Walks the template with the value. Without insert a literal uses up the value character
// under it; with insert ("@R") literals go between value characters. Past the value's end a
// "!", "L" or "Y" ends the result, unless convertblank makes it a blank.
std::string merge(const std::string& t, const char* v, bool insert, bool convertblank) {
  std::vector<Place> kind = placekinds(t);
  size_t vn = std::strlen(v), j = 0;
  bool half = false;   // the second byte of a two-byte character that could not be shown
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); i++) {
    Place k = kind[i];
    if (k == LIT && insert) {
      out += t[i];
      continue;
    }
    if (j >= vn) {   // the value has ended: a conversion place ends the result there
      if ((k == UPPER || k == LOGIC || k == YESNO) && !convertblank) break;
      out += k == LIT ? t[i] : ' ';
      continue;
    }
    char b = v[j];
    bool pair = !half && big5lead(b) && v[j + 1];
    bool taking = k == TAKE || k == UPPER;
    if (pair && taking && i + 1 < t.size() && (kind[i + 1] == TAKE || kind[i + 1] == UPPER)) {
      out.append(v + j, 2);   // shown whole, as it is
      i++;
      j += 2;
      continue;
    }
    bool whole = !half && !pair;
    half = pair;
    j++;
    bool yes = whole && (b == 'T' || b == 'Y');
    switch (k) {
      case TAKE: out += whole ? b : ' '; break;
      case UPPER: out += !whole ? ' ' : (b >= 'a' && b <= 'z') ? char(b - 'a' + 'A') : b; break;
      case LOGIC: out += yes ? 'T' : 'F'; break;
      case YESNO: out += yes ? 'Y' : 'N'; break;
      case LIT: out += t[i]; break;
    }
  }
  return out;
}

// "@D" values in display form: a 6-character YYMMDD gets its century and the form without
// separators, anything else the display form.
std::string datevalue(const char* pic, const char* v, const CORESET& set) {
  CORESET s = dateset(pic, set);
  if (std::strlen(v) != 6) return dateshown(v, 0, s);
  std::string full = centuryof(int(prefixnum(v, 2)), set) + std::string(v);
  return dateshown(full.c_str(), 2, s);
}

// The number as an integer part (right-aligned, sign included) and exactly d decimals. A
// template wider than numtostr writes gets the text in its widest form: decimals past what
// fits there lie beyond the number's significant digits and are zeros. False when the number
// cannot be written at all.
bool numberparts(double x, int d, std::string& ip, std::string& dp, const CORESET& set) {
  char whole[NUMTEXTMAX + 1], text[NUMTEXTMAX + 1];
  numtextinto(whole, x, STRWIDE, 0, set);
  if (std::strchr(whole, '*')) return false;
  int used = int(std::strlen(whole) - std::strspn(whole, " "));
  int ds = std::min({d, NUMDECMAX, STRWIDE - used - 1});
  if (ds < 0) ds = 0;
  numtextinto(text, x, STRWIDE, ds, set);
  if (std::strchr(text, '*')) return false;
  const char* dot = std::strchr(text, '.');
  ip.assign(text, dot ? size_t(dot - text) : std::strlen(text));
  dp.assign(dot ? dot + 1 : "");
  dp.resize(size_t(d), '0');
  return true;
}

// The places of a number template that take a digit, before the point and after it.
bool digitplace(char c) { return c && std::strchr("*$9#L", c); }

// Fills a number template from the right; "*" over all but the point when it does not fit.
std::string fitnumber(std::string t, double x, const CORESET& set) {
  std::vector<bool> big5 = big5bytes(t);
  size_t point = t.size();
  for (size_t k = 0; k < t.size(); k++)
    if (t[k] == '.' && !big5[k]) {
      point = k;
      break;
    }
  int d = 0;
  for (size_t k = point; k < t.size(); k++) d += !big5[k] && digitplace(t[k]);

  std::string ip, dp;
  bool fits = numberparts(x, d, ip, dp, set);
  if (fits) {
    size_t n = 0;
    for (size_t k = point; k < t.size() && n < dp.size(); k++)
      if (!big5[k] && digitplace(t[k])) t[k] = dp[n++];
    long di = long(ip.size()) - 1;
    for (long ti = long(point) - 1; ti >= 0; ti--) {
      char& c = t[size_t(ti)];
      if (big5[size_t(ti)]) continue;
      char g = di >= 0 ? ip[size_t(di)] : ' ';
      if (digitplace(c)) {
        di--;
        if (g != ' ' || (c != '*' && c != '$')) c = g;
      } else if (c == ',') {
        char before = ti > 0 ? t[size_t(ti) - 1] : 0;
        if (g == '-') c = '-', di--;
        else if (g == ' ') c = (before == '*' || before == '$') ? before : ' ';
      }
    }
    for (; di >= 0 && fits; di--) fits = ip[size_t(di)] == ' ';
  }
  if (!fits)
    for (size_t k = 0; k < t.size(); k++) t[k] = k == point ? '.' : '*';
  return t;
}

// Whether a negative number shows its sign: "@Y", "@(" and "@)" show it by their decorations
// instead, unless list is set.
bool signshown(const char* pic, double x, int list, const VALRULES& rules) {
  char f = pic ? fnletter(pic) : 0;
  bool decorated = f == 'Y' || f == '(' || f == ')' || (f == 'C' && rules.csignless);
  return x < 0 && (list || !decorated);
}

// Leading blanks after position from moved to the end.
void leftalign(std::string& s, size_t from) {
  size_t b = s.find_first_not_of(' ', from);
  if (b == std::string::npos || b == from) return;
  s = s.substr(0, from) + s.substr(b) + std::string(b - from, ' ');
}

}  // namespace

const char* logicaltemplate(const char* picture) {
  return picture && (picture[0] == 'Y' || picture[0] == 'y') ? "Y" : "L";
}

const char* logicalletter(bool yes, const char* picture) {
  if (*logicaltemplate(picture) == 'Y') return yes ? "Y" : "N";
  return yes ? "T" : "F";
}

const char* picturetemplate(const char* picture, const char* text, double number,
                            PICTSTATE& st, const CORESET& set) {
  long len = text ? long(std::min(std::strlen(text), size_t(LONG_MAX))) : -1;
  st.result = buildtemplate(picture, len, number, signshown(picture, number, 0, set.rules), set);
  return st.result.c_str();
}

const char* formatpicture(const char* value, const char* picture, PICTSTATE& st,
                          const CORESET& set) {
  const char* v = value ? value : "";
  const char* pic = picture ? picture : "";
  int vlen = int(std::min(std::strlen(v), size_t(INT_MAX)));
  char f = fnletter(pic);
  st.kind = PICTNORMAL;
  bool edit = set.rules.editfunctions;
  if (edit && f == 'E' && pic[2] == 'S') {
    st.result = std::strlen(pic) > 4 ? pic + 4 : "";
    std::replace(st.result.begin(), st.result.end(), ',', ' ');
    st.kind = PICTESAY;
  } else if (edit && f == 'E' && pic[2] == 'M') {
    st.result = listitem(pic, strtodn(v, vlen));
  } else if (edit && (f == 'M' || f == 'P' || f == 'V' || f == 'W')) {
    st.result.clear();
    st.kind = PICTEDITOR;
  } else if (f == 'N') {
    return numpicture(strtodn(v, vlen), pic, 0, st, set);
  } else {
    std::string t = buildtemplate(pic, vlen, 0, false, set);
    std::string shown = f == 'D' ? datevalue(pic, v, set) : std::string(v);
    st.result = merge(t, shown.c_str(), f == 'R', set.rules.convertblank);
  }
  return st.result.c_str();
}

const char* numpicture(double number, const char* picture, int list, PICTSTATE& st,
                       const CORESET& set) {
  if (!picture) {
    st.result.clear();
    return st.result.c_str();
  }
  char f = fnletter(picture);
  if (set.rules.editfunctions && f == 'E' && picture[2] == 'M') {
    char text[NUMTEXTMAX + 1];
    numtextinto(text, number, 2, 0, set);
    st.result = list ? std::string(text) : listitem(picture, number);
    return st.result.c_str();
  }
  bool showsign = signshown(picture, number, list, set.rules);
  std::string t = buildtemplate(picture, -1, number, showsign, set);
  if (f == 'Z' && number == 0) {
    st.result.assign(t.size(), ' ');
    return st.result.c_str();
  }
  if (!showsign && number < 0) number = -number;
  st.result = fitnumber(std::move(t), number, set);
  if (f == 'B') leftalign(st.result, 0);
  if (f == ')') leftalign(st.result, 1);
  return st.result.c_str();
}
