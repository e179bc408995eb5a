// Hexadecimal and trigonometric built-ins, the size of a file and the path of an alias.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/tvint.h"

namespace tv {

static void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }

// The text read as a hexadecimal number; the argument's own text is upper-cased first. A byte
// that is no hexadecimal digit is reported and adds nothing, but keeps its place.
void h_hextodec(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "HEXTODEC") || !argv(ctx)[1]) return number(ctx, 0);
  char* s = static_cast<char*>(argv(ctx)[1]);
  for (char* p = s; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  double v = 0, place = 1;
  for (size_t i = std::char_traits<char>::length(s); i-- > 0; place *= 16) {
    char c = s[i];
    if (c >= '0' && c <= '9') v += (c - '0') * place;
    else if (c >= 'A' && c <= 'F') v += (c - 'A' + 10) * place;
    else report(ctx, TVM_BADARG, "HEXTODEC");
  }
  number(ctx, v);
}

// The number cut toward zero, its low 32 bits as a signed integer, in hexadecimal; "" for 0
// or below.
void h_dectohex(THREADCTX* ctx) {
  std::string out;
  if (checkargs(ctx, 1, "N", "DECTOHEX")) {
    double x = std::trunc(argnum(ctx, 1));
    int64_t whole = std::isfinite(x) && std::fabs(x) < 9.2e18 ? int64_t(x) : 0;
    int32_t v = int32_t(uint32_t(uint64_t(whole)));
    char b[16];
    if (v > 0) {
      std::snprintf(b, sizeof b, "%X", unsigned(v));
      out = b;
    }
  }
  setresult(ctx, out.c_str(), 'C');
}

void h_sin(THREADCTX* ctx) {
  numunary(ctx, "SIN", [](double x) { return std::sin(x); });
}
void h_cos(THREADCTX* ctx) {
  numunary(ctx, "COS", [](double x) { return std::cos(x); });
}
void h_tan(THREADCTX* ctx) {
  numunary(ctx, "TAN", [](double x) { return std::tan(x); });
}
void h_asin(THREADCTX* ctx) {
  numunary(ctx, "ASIN", [](double x) { return std::asin(x); });
}
void h_acos(THREADCTX* ctx) {
  numunary(ctx, "ACOS", [](double x) { return std::acos(x); });
}
void h_atan(THREADCTX* ctx) {
  numunary(ctx, "ATAN", [](double x) { return std::atan(x); });
}

// Bytes of the file, opened read-only; 0 when it cannot be opened.
void h_filesize(THREADCTX* ctx) {
  double n = 0;
  if (checkargs(ctx, 1, "C", "FILESIZE")) {
    int fd = ::open(argtext(ctx, 1).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0) {
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = double(st.st_size);
      ::close(fd);
    }
  }
  number(ctx, n);
}

void h_aliaspath(THREADCTX* ctx) {
  std::string path;
  if (checkargs(ctx, 1, "C", "ALIASPATH")) {
    const char* p = TV_CALL(ctx, hostaliaspath)(ctx, argtext(ctx, 1).c_str());
    if (p) path = p;
  }
  setresult(ctx, path.c_str(), 'C');
}

}  // namespace tv
