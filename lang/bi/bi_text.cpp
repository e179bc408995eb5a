// Text and general value built-ins: trims, case, lengths and codes, searches, cuts, padding,
// number texts, replacements, DESCEND, TRANSFORM, VAL, TYPE, EMPTY, IF/IIF and the macro &.
//
// Positions and lengths are in bytes; a Big5 character is two bytes (a lead byte of 0x80 or
// more, then any byte, also one that looks like ASCII: "\" "@" "|" or a letter). Case changes
// and searches step over whole characters, so such a second byte is never changed nor matched.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ctext.h"
#include "core/ctype.h"
#include "langcore/big5text.h"
#include "langcore/dates.h"
#include "langcore/textrules.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/bi/bivalue.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/picture.h"
#include "table/binval.h"

namespace {

constexpr int SUBSTRLEN = 65530;   // SUBSTR's default length, and the start that cuts nothing

// A copy of argument 1's text with a change applied; false when argument 1 is no text.
template <typename F>
void textresult(F change) {
  const char* s;
  if (!argstr(1, s)) return;
  std::string t(s);
  resulttext(change(t.data()));
}

// Length of the binary value of the field the resolver named last (0 without one).
int64_t binarylen() {
  if (!memvar.binname[0]) return 0;
  int handle = -1;
  int64_t offset = 0, length = 0;
  return fieldgetbin(memvar.binname, &handle, &offset, &length) == 0 && length > 0 ? length : 0;
}

bool overlimit(uint64_t n) {
  if (n <= BITEXTMAX) return false;
  argoverlimit();
  return true;
}

}  // namespace

char* digitoverlay(const char* src, char* dst) {
  if (!src || !dst || !*src) return dst;
  for (size_t i = 0; dst[i] && src[i]; i++)
    if (src[i] >= '0' && src[i] <= '9') dst[i] = src[i];
  return dst;
}

void bialltrim() {
  if (bivaluecall(bialltrim)) return;
  textresult([](char* t) { return strtrim(strrtrim(t)); });
}

void biltrim() {
  if (bivaluecall(biltrim)) return;
  textresult([](char* t) {
    while (*t == ' ') t++;
    return t;
  });
}

void bitrim() {
  if (bivaluecall(bitrim)) return;
  textresult([](char* t) { return strrtrim(t); });
}

void biupper() {
  if (bivaluecall(biupper)) return;
  textresult([](char* t) {
    big5case(t, true);
    return t;
  });
}

void bilower() {
  const char* s;
  if (!argstr(1, s)) return;
  // the argument's own storage (a variable, a slot or the statement's constant) is lowered too;
  // a text only pointed at ("P") is not ours to change
  if (argtype(1) == 'C' && *s) big5case(const_cast<char*>(s), false);
  std::string t(s);
  if (argtype(1) != 'C') big5case(t.data(), false);
  // a variable's text reached the handler as a copy: the variable takes the lowered text
  if (int32_t pos = argvariable(1)) {
    void* v = nullptr;
    if (varvalue(pos, &v) == 'C') varset('C', t.c_str(), pos);
  }
  resulttext(t.c_str());
}

void bilen() {
  if (bivaluecall(bilen)) return;
  switch (argtype(1)) {
    case 'A': {
      ARRAY* a = argarray(1);
      resultnum(a ? double(a->count) : 0);
      return;
    }
    case 'B': resultnum(double(binarylen())); return;
    default: break;
  }
  const char* s;
  if (argstr(1, s)) resultnum(double(std::strlen(s)));
}

void biasc() {
  const char* s;
  if (argstr(1, s)) resultnum(static_cast<unsigned char>(s[0]));
}

void bichr() {
  int32_t code;
  if (!argint(1, code)) return;
  char t[2] = {char(code & 0xFF), 0};
  resulttext(t);
}

void biat() {
  const char *search, *s;
  int32_t occ;
  if (argstr(1, search) && argstr(2, s) && argint(3, occ, 1)) resultnum(textat(search, s, occ));
}

void birat() {
  const char *search, *s;
  int32_t occ;
  if (argstr(1, search) && argstr(2, s) && argint(3, occ, 1)) resultnum(textrat(search, s, occ));
}

void bisubstr() {
  if (bivaluecall(bisubstr)) return;
  const char* s;
  int32_t start, count;
  if (!argstr(1, s) || !argint(2, start) || !argint(3, count, SUBSTRLEN)) return;
  resulttext(textsubstr(s, start, count).c_str());
}

void bicsubstr() {
  const char* s;
  int32_t start, count;
  if (!argstr(1, s) || !argint(2, start) || !argint(3, count, 0)) return;
  resulttext(textcsubstr(s, start, argtype(3) == 'U' ? -1 : std::max(count, 0)).c_str());   // absent: the rest
}

void biright() {
  if (bivaluecall(biright)) return;
  const char* s;
  int32_t n;
  if (!argstr(1, s) || !argint(2, n)) return;
  size_t len = std::strlen(s);
  resulttext(n <= 0 || size_t(n) > len ? "" : s + (len - size_t(n)));
}

void bireplicate() {
  const char* s;
  int64_t n;
  if (!argstr(1, s) || !argsize(2, n)) return;
  if (n > 0 && overlimit(uint64_t(std::strlen(s)) * uint64_t(n))) return;
  CTYPE t = strreplicate(s, int(std::max<int64_t>(n, 0)));
  resulttext(ctypetext(t));
}

void bispace() {
  int64_t n;
  if (!argsize(1, n)) return;
  if (n > 0 && overlimit(uint64_t(n))) return;
  CTYPE t = spacetext(n > 0 ? uint32_t(n) : 0);
  resulttext(ctypetext(t));
}

void bistr() {
  if (bivaluecall(bistr)) return;
  double x;
  int32_t width, decimals;
  if (!argreal(1, x)) return;
  if (argtype(2) == 'U') {
    resulttext(numtostr(x, 0, 0));
    return;
  }
  if (argint(2, width) && argint(3, decimals, 0)) resulttext(numtostr(x, width, decimals));
}

void bistrzero() {
  if (bivaluecall(bistrzero)) return;
  double x;
  int32_t width, decimals;
  if (argreal(1, x) && argint(2, width, 0) && argint(3, decimals, 0))
    resulttext(strzero(x, width, decimals));
}

void bistrmid() {
  const char* s;
  int64_t width;
  if (!argstr(1, s) || !argsize(2, width) || (width > 0 && overlimit(uint64_t(width)))) return;
  resulttext(textcenter(s, long(width)).c_str());
}

void bistrrepl() {
  const char *s, *search, *repl;
  if (!argstr(1, s) || !argstr(2, search) || !argstr(3, repl, "")) return;
  size_t m = std::strlen(search), k = std::strlen(repl);
  if (m && k > m && overlimit(std::strlen(s) + uint64_t(strcount(s, search)) * (k - m))) return;
  CTYPE t = strreplace(s, search, repl);
  resulttext(ctypetext(t));
}

void bistuff() {
  const char *s, *ins;
  int32_t start, count;
  if (!argstr(1, s) || !argint(2, start) || !argint(3, count, 0) || !argstr(4, ins, "")) return;
  size_t len = std::strlen(s), k = std::strlen(ins);
  // start is clamped to the text (1 to one past its end), count to what follows it
  size_t pos = size_t(std::clamp<int64_t>(int64_t(start) - 1, 0, int64_t(len)));
  size_t cut = size_t(std::clamp<int64_t>(count, 0, int64_t(len - pos)));
  if (overlimit(uint64_t(len) - cut + k)) return;
  std::string buf(len + k + 1, '\0');
  std::memcpy(buf.data(), s, len);
  strrepl(buf.data(), int(pos), int(cut), ins);
  resulttext(buf.c_str());
}

void bidescend() {
  const char* s;
  if (!argstr(1, s)) return;
  std::string t(s);
  for (char& c : t) c = char(~static_cast<unsigned char>(c));   // 0xFF becomes 0: the end
  resulttext(t.c_str());
}

void bitransform() {
  const char* picture;
  if (!argstr(2, picture)) return;
  const void* v = callframe.argc >= 1 ? callframe.argv[1] : nullptr;
  switch (argtype(1)) {
    case 'N': {
      double x;
      std::memcpy(&x, v, sizeof x);
      resulttext(numpicture(x, picture, 0));
      return;
    }
    case 'C': case 'P': case 'D':
      resulttext(formatpicture(static_cast<const char*>(v), picture));
      return;
    case 'L':
      resulttext(formatpicture(static_cast<const char*>(v)[0] == 'T' ? "T" : "F", picture));
      return;
    default: resulttext(formatpicture("", picture)); return;
  }
}

void bival() {
  const char* s;
  if (!argstr(1, s)) return;
  resultnum(numread(s, SUBSTRLEN));
}

void bitype() {
  const char* s;
  if (!argstr(1, s)) return;
  std::string text(s);   // the evaluation may reuse the slot the argument lives in
  char t[2] = {exprtype(text.c_str()), 0};
  resulttext(t);
}

void biempty() {
  if (callframe.argc < 1) {
    argbad();
    return;
  }
  const char* v = callframe.argc >= 1 ? static_cast<const char*>(callframe.argv[1]) : "";
  bool empty = false;
  switch (argtype(1)) {
    case 'C': case 'P': empty = isblanktext(v); break;
    case 'N': {
      double x;
      std::memcpy(&x, v, sizeof x);
      empty = x == 0;
      break;
    }
    case 'D': empty = isblanktext(datecopy(v).d); break;
    case 'L': empty = v[0] == 'F' || v[0] == 'f'; break;
    case 'B': empty = binarylen() == 0; break;
    default: break;
  }
  resultlog(empty);
}

void biif() {
  char t = argtype(1);
  if (t != 'L') {
    argbad();
    return;
  }
  resultarg(static_cast<const char*>(callframe.argv[1])[0] == 'T' ? 2 : 3);
}

void bimacro() {
  const char* s;
  if (!argstr(1, s)) return;
  std::string text(s);
  int32_t slot = callframe.resultslot;
  int32_t pos = exprun(text.c_str(), '&');
  if (!pos) {
    setresult(nullptr, 'U');
    return;
  }
  if (pos == -slot) return;   // the evaluator left it in the result slot already
  void* v = nullptr;
  char t = varvalue(pos, &v);
  if (t == 'P') t = 'C';
  if (t == 'A' && !arrayvalue(v)) t = 'U';
  setresult(t == 'U' ? nullptr : v, t);
}
