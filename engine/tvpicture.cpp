// PICTURE formatting: the shared formatter under the context's settings and the engine's rules,
// the "@L" function through the field scrambler, and the raw value read back from an edited text.
#include <cstring>
#include <vector>

#include "engine/tvint.h"
#include "langcore/picture.h"

namespace tv {

// "@L" and its key: the value through the field scrambler; message 106 for 256 bytes or more.
static std::string scrambled(THREADCTX* ctx, const std::string& v, const char* pic, bool encode) {
  if (v.size() >= 256) {
    report(ctx, TVM_TOOLONG, pic);
    return "";
  }
  std::vector<char> b(v.begin(), v.end());
  // The zero ends the text for fieldcode, which rewrites the buffer in place; the string returned
  // stops at the first zero byte.
  b.push_back(0);
  fieldcode(ctx, b.data(), pic + 2, encode);
  return b.data();
}

// A null picture is accepted, and the tests stop at the terminator of a one-character one.
static bool scramblepicture(const char* pic) { return pic && pic[0] == '@' && pic[1] == 'L'; }

std::string picturetemplate(THREADCTX* ctx, const char* pic, const char* value, double x) {
  PICTSTATE st;
  return ::picturetemplate(pic, value, x, st, ctxset(ctx));
}

// Under "@L" the stored value is decoded for display; numpicture and pictureread encode.
std::string formatpicture(THREADCTX* ctx, const char* value, const char* pic) {
  if (scramblepicture(pic)) return scrambled(ctx, value ? value : "", pic, false);
  PICTSTATE st;
  return ::formatpicture(value, pic, st, ctxset(ctx));
}

std::string numpicture(THREADCTX* ctx, double x, const char* pic, int flag) {
  if (scramblepicture(pic)) return scrambled(ctx, numtostr(ctx, x, 0, 0), pic, true);
  PICTSTATE st;
  return ::numpicture(x, pic, flag, st, ctxset(ctx));
}

std::string pictureread(THREADCTX* ctx, const char* edited, const char* pic, int flag) {
  std::string p = pic ? pic : "";
  std::string e = edited ? edited : "";
  bool r = p.rfind("@R", 0) == 0, s = p.rfind("@S", 0) == 0, date = p.rfind("@D", 0) == 0;
  // A flag the caller set is kept; 2 selects the numeric clean-up below.
  if (p.rfind("@N", 0) == 0 && flag == 0) flag = 2;
  if (scramblepicture(pic)) return scrambled(ctx, e, pic, true);
  std::string t = flag ? picturetemplate(ctx, pic, e.c_str(), 0)
                       : picturetemplate(ctx, pic, nullptr, texttonum(e.c_str()));
  if (date) {
    // "@D3" gives layout 3; a missing digit, 0 or 9 falls back to the context's date type.
    int layout = p.size() > 2 && p[2] > '0' && p[2] <= '8' ? p[2] - '0' : ctx->datetype;
    size_t n = e.size();
    // Text of any other length gives a blank date of eight spaces.
    if (n == 8 || n == 6 || n == 9 || n == 10) return texttodate(layout, ctx->yearpivot, e.c_str(), 0);
    return "        ";
  }
  if (!s && (flag || r)) {
    size_t n = t.size() < e.size() ? t.size() : e.size();
    std::string out;
    if (r && !flag) {
      // Only characters under a template symbol are kept: "123-45" against template "999-99" gives
      // "12345".
      for (size_t i = 0; i < n; i++)
        if (std::strchr("ANX9#LY!$*", t[i])) out += e[i];
      return out;
    }
    std::string src = e.substr(0, n);
    // Blanks after the point count as zeros, so "12.5 " becomes "12.50".
    if (flag == 2) {
      size_t pt = src.find('.');
      if (pt != std::string::npos)
        for (size_t i = pt + 1; i < src.size(); i++)
          if (src[i] == ' ') src[i] = '0';
    }
    // Separators drop out and a minus counts only before anything is kept: "1,234.50" gives
    // "1234.50".
    for (char c : src)
      if ((c >= '0' && c <= '9') || c == '.' || c == '+' || (c == '-' && out.empty())) out += c;
    // Dropped characters are made up with blanks on the left, so that example returns " 1234.50",
    // its edited width.
    if (flag == 2 && t.size() > 3 && out.size() < n) out = std::string(n - out.size(), ' ') + out;
    return out;
  }
  // "@S" returns the whole text, even where it is longer than the template.
  return s ? e : e.substr(0, t.size());
}

}  // namespace tv
