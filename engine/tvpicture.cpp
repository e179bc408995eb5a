// PICTURE formatting: templates from PICTURE functions, texts and numbers laid into templates,
// the "@L" function through the field scrambler, and the raw value read back from an edited
// text. Results are at most 256 characters.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/tvint.h"

namespace tv {

static int picwidth(const char* pic, int* decimals) {
  int w = 0;
  const char* p = pic + 2;
  while (*p >= '0' && *p <= '9') w = w * 10 + (*p++ - '0');
  if (decimals) {
    *decimals = -1;
    if (*p == '.') {
      int d = 0;
      p++;
      while (*p >= '0' && *p <= '9') d = d * 10 + (*p++ - '0');
      *decimals = d;
    }
  }
  return w;
}

static std::string numtemplate(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.21g", std::fabs(x) + 0.0000000001);
  std::string s = buf;
  size_t dot = s.find('.');
  std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
  std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (ip == "0" && !fp.empty()) {   // below 1: places for the zeros after the point
    size_t zeros = fp.find_first_not_of('0');
    return std::string(21, '9').insert(zeros == std::string::npos ? 0 : zeros, ".");
  }
  std::string t(ip.size(), '9');
  std::string dec;
  for (size_t i = 0; i < fp.size() && t.size() + 1 + dec.size() < 32; i++) {
    if (fp.compare(i, 3, "000") == 0) break;
    dec += '9';
  }
  if (!dec.empty()) t += "." + dec;
  return t;
}

std::string picturetemplate(THREADCTX* ctx, const char* pic, const char* value, double x) {
  std::string p = pic ? pic : "";
  if (p.empty() || p[0] != '@') return p.substr(0, 256);
  char f = p.size() > 1 ? p[1] : ' ';
  int d = -1;
  int w = picwidth(p.c_str(), &d);
  if (w == 0) w = value ? int(std::strlen(value)) : 0;
  if (w > 256) w = 256;
  std::string t;
  switch (f) {
    case 'N': {
      long ip = d >= 0 ? long(w) - 1 - d : long(w);
      if (ip < 0) ip = 0;
      std::string in(size_t(ip), '9');
      for (long i = ip - 3; i > 0; i -= 3) in.insert(size_t(i), ",");
      t = in;
      if (d >= 0) t += "." + std::string(size_t(d), '9');
      return t.substr(0, 256);
    }
    case '!': case 'A': return std::string(size_t(w), f);
    case 'S': case 'X': return std::string(size_t(w), 'X');
    case 'D': {
      int layout = p.size() > 2 && p[2] > '0' && p[2] <= '8' ? p[2] - '0' : ctx->datetype;
      bool six = value && std::strlen(value) == 6;
      t = datetotext(layout, "        ", six ? 2 : 0);
      for (char& c : t)
        if (c == ' ') c = '#';
      return t;
    }
    default: {
      size_t blank = p.find(' ');
      if (blank != std::string::npos) t = p.substr(blank + 1, 254);
      else if (value) {
        size_t n = std::strlen(value);
        t.assign(n == 0 ? 2 : n > 256 ? 256 : n, 'X');
      } else {
        t = numtemplate(x);
      }
      if (f == 'C') t += x > 0 ? " CR" : "   ";
      else if (f == 'Y') t += x >= 0 ? "   " : " DB";
      else if (f == '(' || f == ')') t = (x >= 0 ? " " : "(") + t + (x >= 0 ? " " : ")");
      return t;
    }
  }
}

std::string formatpicture(THREADCTX* ctx, const char* value, const char* pic) {
  std::string p = pic ? pic : "";
  std::string v = value ? value : "";
  if (p.rfind("@N", 0) == 0) return numpicture(ctx, texttonum(v.c_str()), pic, 0);
  if (p.rfind("@L", 0) == 0) {
    if (v.size() >= 256) {
      report(ctx, 106, p);
      return "";
    }
    std::vector<char> b(v.begin(), v.end());
    b.push_back(0);
    fieldcode(ctx, b.data(), p.c_str() + 2, false);
    return b.data();
  }
  bool r = p.rfind("@R", 0) == 0;
  bool date = p.rfind("@D", 0) == 0;
  std::string t = picturetemplate(ctx, pic, v.c_str(), 0);
  if (date) {
    int layout = p.size() > 2 && p[2] > '0' && p[2] <= '8' ? p[2] - '0' : ctx->datetype;
    if (v.size() == 6) {
      int yy = std::atoi(v.substr(0, 2).c_str());
      std::string full = (yy >= ctx->yearpivot ? "19" : "20") + v;
      v = datetotext(layout, full.c_str(), 2);
    } else {
      v = datetotext(layout, v.c_str(), 0);
    }
  }
  std::string out;
  size_t j = 0;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    bool more = j < v.size();
    unsigned char vc = more ? static_cast<unsigned char>(v[j]) : ' ';
    switch (c) {
      case '9': case '#': case 'X': case 'N': case 'A':
        if (more && big5lead(vc) && j + 1 < v.size() && i + 1 < t.size()) {
          out += v[j];
          out += v[j + 1];
          j += 2;
          i++;
        } else {
          out += more ? char(vc) : ' ';
          j += more;
        }
        break;
      case '!':
        if (more && big5lead(vc) && j + 1 < v.size() && i + 1 < t.size()) {
          out += v[j];
          out += v[j + 1];
          j += 2;
          i++;
        } else {
          out += more ? (vc >= 'a' && vc <= 'z' ? char(vc - 32) : char(vc)) : ' ';
          j += more;
        }
        break;
      case 'L':
        out += more ? (vc == 'T' || vc == 'Y' ? 'T' : 'F') : ' ';
        j += more;
        break;
      case 'Y':
        out += more ? (vc == 'T' || vc == 'Y' ? 'Y' : 'N') : ' ';
        j += more;
        break;
      default:
        out += c;
        if (!r && more) j++;
    }
  }
  return out.substr(0, 256);
}

std::string numpicture(THREADCTX* ctx, double x, const char* pic, int flag) {
  if (!pic) return "";
  std::string p = pic;
  if (p.rfind("@L", 0) == 0) {
    std::string s = numtostr(ctx, x, 0, 0);
    if (s.size() >= 256) {
      report(ctx, 106, p);
      return "";
    }
    std::vector<char> b(s.begin(), s.end());
    b.push_back(0);
    fieldcode(ctx, b.data(), p.c_str() + 2, true);
    return b.data();
  }
  std::string t = picturetemplate(ctx, pic, nullptr, x);
  char f = p.size() > 1 && p[0] == '@' ? p[1] : 0;
  if ((f == 'Y' || f == 'C' || f == '(' || f == ')') && x < 0 && !flag) x = -x;
  if (f == 'Z' && x == 0) return std::string(t.size(), ' ');
  size_t dot = t.find('.');
  int intplaces = 0, decs = 0;
  for (size_t i = 0; i < t.size() && (dot == std::string::npos || i < dot); i++)
    if (std::strchr("*$9#L", t[i])) intplaces++;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < t.size() && t[i] == '9'; i++) decs++;
  std::string s = numtobuf(x, intplaces + decs + 1, decs);
  if (s.find('*') != std::string::npos) {
    std::string stars(t.size(), '*');
    if (dot != std::string::npos) stars[dot] = '.';
    return stars;
  }
  size_t sdot = s.find('.');
  std::string si = sdot == std::string::npos ? s : s.substr(0, sdot);
  if (dot != std::string::npos && sdot != std::string::npos)
    for (int i = 0; i < decs; i++) t[dot + 1 + size_t(i)] = s[sdot + 1 + size_t(i)];
  long k = long(si.size()) - 1;
  long end = dot == std::string::npos ? long(t.size()) : long(dot);
  // digits from the right
  long last = end - 1;
  while (last >= 0 && !std::strchr("*$9#L,", t[size_t(last)])) last--;
  for (long i = last; i >= 0; i--) {
    char c = t[size_t(i)];
    char dch = k >= 0 ? si[size_t(k)] : ' ';
    if (std::strchr("*$9#L", c)) {
      if (dch == ' ' && (c == '*' || c == '$')) {
      } else {
        t[size_t(i)] = dch;
      }
      k--;
    } else if (c == ',') {
      if (dch == '-') {
        t[size_t(i)] = '-';
        k--;
      } else if (dch != ' ' && k >= 0) {
      } else if (i > 0 && (t[size_t(i - 1)] == '*' || t[size_t(i - 1)] == '$')) {
        t[size_t(i)] = t[size_t(i - 1)];
      } else {
        t[size_t(i)] = ' ';
      }
    }
  }
  if (k >= 0 && si.find_first_not_of(' ', 0) <= size_t(k)) {
    std::string stars(t.size(), '*');
    if (dot != std::string::npos) stars[dot] = '.';
    return stars;
  }
  if (f == 'B') {
    size_t b = t.find_first_not_of(' ');
    if (b != std::string::npos) t = t.substr(b) + std::string(b, ' ');
  }
  return t;
}

std::string pictureread(THREADCTX* ctx, const char* edited, const char* pic, int flag) {
  std::string p = pic ? pic : "";
  std::string e = edited ? edited : "";
  bool r = p.rfind("@R", 0) == 0, s = p.rfind("@S", 0) == 0, date = p.rfind("@D", 0) == 0;
  if (p.rfind("@N", 0) == 0 && flag == 0) flag = 2;
  if (p.rfind("@L", 0) == 0) {
    if (e.size() >= 256) {
      report(ctx, 106, p);
      return "";
    }
    std::vector<char> b(e.begin(), e.end());
    b.push_back(0);
    fieldcode(ctx, b.data(), p.c_str() + 2, true);
    return b.data();
  }
  std::string t = flag ? picturetemplate(ctx, pic, e.c_str(), 0)
                       : picturetemplate(ctx, pic, nullptr, texttonum(e.c_str()));
  if (date) {
    int layout = p.size() > 2 && p[2] > '0' && p[2] <= '8' ? p[2] - '0' : ctx->datetype;
    size_t n = e.size();
    if (n == 8 || n == 6 || n == 9 || n == 10) return texttodate(layout, ctx->yearpivot, e.c_str(), 0);
    return "        ";
  }
  if (!s && (flag || r)) {
    size_t n = t.size() < e.size() ? t.size() : e.size();
    std::string out;
    if (r && !flag) {
      for (size_t i = 0; i < n; i++)
        if (std::strchr("ANX9#LY!$*", t[i])) out += e[i];
      return out;
    }
    std::string src = e.substr(0, n);
    if (flag == 2) {
      size_t pt = src.find('.');
      if (pt != std::string::npos)
        for (size_t i = pt + 1; i < src.size(); i++)
          if (src[i] == ' ') src[i] = '0';
    }
    for (char c : src)
      if ((c >= '0' && c <= '9') || c == '.' || c == '+' || (c == '-' && out.empty())) out += c;
    if (flag == 2 && t.size() > 3 && out.size() < n) out = std::string(n - out.size(), ' ') + out;
    return out;
  }
  return s ? e : e.substr(0, t.size());
}

}  // namespace tv
