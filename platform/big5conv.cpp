// Big5 (CP950) to and from UTF-8 through iconv, with replacement of what does not convert.
#include "platform/big5conv.h"
#include "platform/big5check.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace {

struct CONVERTER {   // one iconv descriptor per direction, opened on first use
  iconv_t cd = iconv_t(-1);
  CONVERTER(const char* to, const char* from) { cd = iconv_open(to, from); }
  CONVERTER(CONVERTER&& o) noexcept : cd(o.cd) { o.cd = iconv_t(-1); }
  CONVERTER(const CONVERTER&) = delete;
  ~CONVERTER() {
    if (cd != iconv_t(-1)) iconv_close(cd);
  }
};

iconv_t big5in() {
  static CONVERTER c("UTF-8", "CP950");
  return c.cd;
}
iconv_t big5out() {
  static CONVERTER c("CP950", "UTF-8");
  return c.cd;
}

// To the encoding of the user's locale.
iconv_t big5local() {
  static CONVERTER c = [] {
    std::string codeset = localcodeset();
    return CONVERTER((codeset + "//TRANSLIT").c_str(), "CP950");
  }();
  return c.cd;
}

// Bytes of the UTF-8 sequence at s[i] to step over when it cannot be converted.
size_t utf8skip(std::string_view s, size_t i) {
  auto b = (unsigned char)s[i];
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  size_t k = 1;
  while (k < n && i + k < s.size() && ((unsigned char)s[i + k] & 0xC0) == 0x80) ++k;
  return k;
}

// Converts in with cd; at a sequence it cannot convert, appends bad and steps over skip(in, i)
// bytes. Answers false when some sequence was replaced.
template <class SKIP>
bool convert(iconv_t cd, std::string_view in, std::string& out, std::string_view bad, SKIP skip) {
  out.clear();
  if (cd == iconv_t(-1)) {   // no converter: nothing decodes
    for (size_t i = 0; i < in.size(); i += skip(in, i)) out += bad;
    return in.empty();
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool clean = true;
  size_t i = 0;
  char buf[512];
  while (i < in.size()) {
    char* src = const_cast<char*>(in.data() + i);
    size_t left = in.size() - i;
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    int err = errno;
    out.append(buf, size_t(dst - buf));
    i = in.size() - left;
    if (r != size_t(-1) || err == E2BIG) continue;
    clean = false;                       // EILSEQ or EINVAL (cut at the end)
    out += bad;
    i += skip(in, i);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return clean;
}

}  // namespace

bool big5decode(std::string_view big5, std::string& out) {
  return convert(big5in(), big5, out, "\xEF\xBF\xBD", big5charlen);
}

std::string big5toutf8(std::string_view big5) {
  std::string out;
  big5decode(big5, out);
  return out;
}

bool big5encode(std::string_view utf8, std::string& out) { return convert(big5out(), utf8, out, "?", utf8skip); }

std::string utf8tobig5(std::string_view utf8) {
  std::string out;
  big5encode(utf8, out);
  return out;
}

std::string big5tolocal(std::string_view big5) {
  std::string out;
  convert(big5local(), big5, out, "?", big5charlen);
  return out;
}

std::string big5tocodeset(std::string_view big5, const std::string& codeset) {
  CONVERTER c((codeset + "//TRANSLIT").c_str(), "CP950");
  std::string out;
  if (c.cd == iconv_t(-1)) {
    for (size_t i = 0; i < big5.size(); i += big5charlen(big5, i)) out += (unsigned char)big5[i] < 0x80 ? big5[i] : '?';
    return out;
  }
  convert(c.cd, big5, out, "?", big5charlen);
  return out;
}

void big5toerr(const char* big5) {
  if (!big5 || !*big5) return;
  std::fputs(big5tolocal(big5).c_str(), stderr);
}
