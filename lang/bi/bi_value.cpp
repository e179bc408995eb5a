// The value built-ins' rules over plain values, shared by their handlers and the decoded call
// steps (lang/bi/bivalue.h). The rules themselves live in langcore (number texts, text cuts).
#include "lang/bi/bivalue.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/keyword.h"
#include "lang/loaded.h"
#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "langcore/numrules.h"
#include "langcore/textrules.h"

namespace {

constexpr int32_t SUBSTRLEN = 65530;   // SUBSTR's default length (bi_text.cpp)

// The getters' checks: argument i a number (argreal), a whole number (argint) with or without
// a default for one left out, a text (argstr).
bool real(const LVAL* a, uint32_t n, uint32_t i, double& x) {
  if (i >= n || a[i].type != 'N') return false;
  x = a[i].num;
  return true;
}
bool whole(const LVAL* a, uint32_t n, uint32_t i, int32_t& x) {
  double d;
  if (!real(a, n, i, d)) return false;
  x = numtoint(d);
  return true;
}
bool whole(const LVAL* a, uint32_t n, uint32_t i, int32_t& x, int32_t dflt) {
  if (i >= n || a[i].type == 'U') {
    x = dflt;
    return true;
  }
  return whole(a, n, i, x);
}
bool text(const LVAL* a, uint32_t n, uint32_t i, std::string_view& s) {
  if (i >= n || a[i].type != 'C') return false;
  s = a[i].text;
  return true;
}

bool number(LVAL& out, double x) {
  out.type = 'N';
  out.num = x;
  return true;
}

// A piece of a text argument: in place when it runs to the argument's end (its NUL ends it
// too), else copied into room.
bool piece(std::string_view whole, std::string_view part, BIROOM& room, LVAL& out) {
  out.type = 'C';
  if (part.data() + part.size() == whole.data() + whole.size()) {
    out.text = part.empty() ? whole.data() + whole.size() : part.data();
  } else {
    room.text.assign(part);
    out.text = room.text.c_str();
  }
  return true;
}

// STR(x[, width[, decimals]]): without a width the shortest text.
bool strvalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  double x;
  int32_t width = 0, decimals = 0;
  if (!real(a, n, 0, x)) return false;
  if (n > 1 && a[1].type != 'U' && (!whole(a, n, 1, width) || !whole(a, n, 2, decimals, 0)))
    return false;
  if (numtextinto(room.num, x, width, decimals, coreset) != 0) return false;   // the handler reports
  out.type = 'C';
  out.text = room.num;
  return true;
}

bool strzerovalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  double x;
  int32_t width, decimals;
  if (!real(a, n, 0, x) || !whole(a, n, 1, width, 0) || !whole(a, n, 2, decimals, 0) ||
      strzerointo(room.num, x, width, decimals, coreset) != 0)
    return false;
  out.type = 'C';
  out.text = room.num;
  return true;
}

bool ltrimvalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  std::string_view s;
  return text(a, n, 0, s) && piece(s, textltrim(s), room, out);
}

bool trimvalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  std::string_view s;
  return text(a, n, 0, s) && piece(s, textrtrim(s), room, out);
}

bool alltrimvalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  std::string_view s;
  return text(a, n, 0, s) && piece(s, textalltrim(s), room, out);
}

bool substrvalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  std::string_view s;
  int32_t start, count;
  return text(a, n, 0, s) && whole(a, n, 1, start) && whole(a, n, 2, count, SUBSTRLEN) &&
         piece(s, textsubview(s, start, count), room, out);
}

bool rightvalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  std::string_view s;
  int32_t count;
  return text(a, n, 0, s) && whole(a, n, 1, count) && piece(s, textright(s, count), room, out);
}

bool uppervalue(const LVAL* a, uint32_t n, BIROOM& room, LVAL& out) {
  std::string_view s;
  if (!text(a, n, 0, s)) return false;
  room.text.assign(s);
  big5case(room.text.data(), true);
  out.type = 'C';
  out.text = room.text.c_str();
  return true;
}

bool lenvalue(const LVAL* a, uint32_t n, BIROOM&, LVAL& out) {
  std::string_view s;   // an array or a binary value: the handler's own
  return text(a, n, 0, s) && number(out, double(s.size()));
}

bool modvalue(const LVAL* a, uint32_t n, BIROOM&, LVAL& out) {
  int32_t x, y;
  return whole(a, n, 0, x) && whole(a, n, 1, y) && number(out, nummod(x, y));
}

bool intvalue(const LVAL* a, uint32_t n, BIROOM&, LVAL& out) {
  double x;
  return real(a, n, 0, x) && number(out, numint(x));
}

bool absvalue(const LVAL* a, uint32_t n, BIROOM&, LVAL& out) {
  double x;
  return real(a, n, 0, x) && number(out, x < 0 ? -x : x);
}

struct RULE {
  void (*handler)();
  BIVALUE rule;
};
constexpr RULE RULES[] = {
    {bistr, strvalue},         {bistrzero, strzerovalue}, {biltrim, ltrimvalue},
    {bitrim, trimvalue},       {bialltrim, alltrimvalue}, {bisubstr, substrvalue},
    {biright, rightvalue},     {biupper, uppervalue},     {bilen, lenvalue},
    {bimod, modvalue},         {biint, intvalue},         {biabs, absvalue},
};

// Argument i of the running call as a value: a text pointer is a text; a type no rule takes
// keeps its letter.
void argval(uint32_t i, LVAL& v) {
  v.type = argtype(i);
  switch (v.type) {
    case 'P': v.type = 'C'; [[fallthrough]];
    case 'C': case 'D': {
      const char* t = static_cast<const char*>(callframe.argv[i]);
      v.text = t ? t : emptytext;
      break;
    }
    case 'N': v.num = argnum(i); break;
    case 'L': v.log = argtext(i)[0] == 'T'; break;
    default: break;
  }
}

}  // namespace

BIVALUE bivalueof(void (*handler)()) {
  for (const RULE& r : RULES)
    if (r.handler == handler) return r.rule;
  return nullptr;
}

bool bivaluecall(void (*handler)()) {
  BIVALUE rule = bivalueof(handler);
  LVAL a[BIARGMAX];
  uint32_t n = std::min(callframe.argc, BIARGMAX);
  for (uint32_t i = 0; i < n; i++) argval(i + 1, a[i]);
  BIROOM room;
  LVAL out;
  if (!rule(a, n, room, out)) return false;
  if (out.type == 'N') {
    resultnum(out.num);
    return true;
  }
  // a text in an argument's bytes is copied first: the result slot may be that argument's
  if (out.text != room.num && out.text != room.text.c_str()) {
    room.text.assign(out.text);
    out.text = room.text.c_str();
  }
  resulttext(out.text);
  return true;
}
