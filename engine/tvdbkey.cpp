// Key look-ups and sums over work areas: TOSEEK finds a key in another area and answers a value
// of the record found (adding the record when asked), STATIST adds values of one table into
// numbered fields of another found by key; both fill new records' key fields from a key text.
#include <cstring>

#include "engine/tvdb.h"

namespace tv {

using KEYFIELDS = std::vector<std::pair<std::string, int>>;

// The fields and widths of the terms of an order's key expression (-1: the controlling order).
KEYFIELDS keyfields(THREADCTX* ctx, int order) {
  if (order == -1) order = areaorder(ctx);
  std::string key = areaindexkey(ctx, order);
  KEYFIELDS list;
  size_t p = 0;
  while (p <= key.size() && !key.empty()) {
    size_t e = key.find('+', p);
    std::string term = big5upper(trim(key.substr(p, e == std::string::npos ? std::string::npos : e - p)));
    int width = 0;
    std::string name = term;
    size_t open = term.find('(');
    if (open != std::string::npos) {
      uint8_t isnum = 0;
      int32_t w = TV_CALL(ctx, runquiet)(ctx, term.c_str(), '&', &isnum);
      width = isnum ? 10 : w;
      name = term.substr(open + 1);
      size_t blank = name.find(' ');
      if (blank != std::string::npos) name = trim(name.substr(blank));
      name = name.substr(0, name.find_first_of(",)"));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (width <= 0) {
      const void* v;
      char t;
      width = dbfieldread(ctx, name, &v, &t);
    }
    list.emplace_back(name, width);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return list;
}

// Consecutive pieces of text into the listed fields of the current record; a number field
// takes its piece's number.
void fieldsfromtext(THREADCTX* ctx, const KEYFIELDS& list, const std::string& text) {
  areaedit(ctx);
  size_t pos = 0;
  for (const auto& [name, width] : list) {
    if (pos >= text.size() || !dbrunning(ctx)) break;
    std::string piece = text.substr(pos, size_t(width));
    char t = areafieldtype(ctx, name);
    if (t == 'N' || t == 'F') {
      double x = texttonum(piece.c_str());
      dbfieldwrite(ctx, 'N', name, &x);
    } else if (t != 'U') {
      dbfieldwrite(ctx, t == 'M' ? 'C' : t, name, piece.c_str());
    }
    pos += size_t(width);
  }
  areapost(ctx);
}

void keystore(THREADCTX* ctx, const std::string& key) {
  if (!areaappend(ctx)) return;
  fieldsfromtext(ctx, keyfields(ctx, -1), key);
}

namespace {

void setl(THREADCTX* ctx, bool yes) { setresult(ctx, yes ? "T" : "F", 'L'); }

// The value at a position as the call's result, copied first (it may lie in the result slot).
void resultof(THREADCTX* ctx, const void* v, char t) {
  if (t == 'N') {
    double x = 0;
    if (v) std::memcpy(&x, v, sizeof x);
    return setresult(ctx, &x, 'N');
  }
  if (t == 'C' || t == 'D' || t == 'L' || t == 'M') {
    std::string s = v ? static_cast<const char*>(v) : "";
    if (t == 'D') s.resize(8, ' ');
    return setresult(ctx, s.c_str(), t == 'M' ? 'C' : t);
  }
  setresult(ctx, v, t);
}

}  // namespace

void h_toseek(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "TOSEEK") || !dbgiven(ctx, 1) || !ctx->errreport) return setl(ctx, false);
  std::string alias = argtext(ctx, 1), key = argtext(ctx, 2), expr = argtext(ctx, 3);
  bool add = big5upper(argtext(ctx, 4)).rfind("T", 0) == 0;
  bool keep = big5upper(argtext(ctx, 5)).rfind("T", 0) == 0;
  char* savedkey = ctx->curalias;
  std::string scope;
  size_t dot = alias.find('.');
  if (dot != std::string::npos) {
    scope = alias.substr(0, dot);
    alias = alias.substr(dot + 1);
    ctx->curalias = scope.data();
  }
  int32_t former = areacurno(ctx);
  selectarea(ctx, alias);
  int32_t state = areastate(ctx);
  if (add || (state != 2 && state != 3)) {
    int32_t recno = arearecno(ctx);
    areaseek(ctx, key);
    if (areaeof(ctx) && add && !trim(key).empty()) keystore(ctx, key);
    if (!keep) areamoved(ctx);
    if (!trim(expr).empty()) {
      Memvar* m = memvarof(ctx);
      int top = m->slots.next;
      int32_t pos = exprunany(ctx, expr.c_str(), '&');
      if (pos) {
        const void* v;
        char t;
        varvalue(ctx, pos, &v, &t);
        resultof(ctx, v, t);
      }
      m->slots.next = top;
    } else {
      setl(ctx, !areaeof(ctx) && !areabof(ctx));
    }
    if (keep) areagoto(ctx, recno);
  } else {
    TVHANDLE a = dbarea(ctx);
    std::string tag = areaindextag(ctx, 0);
    const char* rec = a ? TV_CALL(ctx, hosttoseek)(ctx, a, tag.c_str(), key.c_str(), expr.c_str(), 0) : nullptr;
    if (rec && *rec) resultof(ctx, rec + 1, rec[0]);
    else setl(ctx, false);
  }
  areaselect(ctx, former);
  ctx->curalias = savedkey;
}

// The summing field of number n: "FIELD", the tens (a digit, or from 100 on a letter from A)
// and the units digit.
std::string statistfield(int n) {
  int tens = n / 10;
  char t = tens < 10 ? char('0' + tens) : char('A' + tens - 10);
  return std::string("FIELD") + t + char('0' + n % 10);
}

void h_statist(THREADCTX* ctx) {
  if (!checkargs(ctx, 5, "CCCCC", "STATIST")) return;
  std::string src = argtext(ctx, 1), dst = argtext(ctx, 2);
  bool addamount = !dbgiven(ctx, 6) || big5upper(argtext(ctx, 6)).rfind("T", 0) == 0;
  DBEXPR keyexpr, numexpr, valexpr;
  if (!keyexpr.compile(ctx, argtext(ctx, 3)) || !numexpr.compile(ctx, argtext(ctx, 4)) ||
      !valexpr.compile(ctx, argtext(ctx, 5)))
    return;
  selectarea(ctx, src);
  TVHANDLE sa = dbarea(ctx);
  if (!sa) return report(ctx, TVM_NOTABLE, src);
  selectarea(ctx, dst);
  TVHANDLE ta = dbarea(ctx);
  if (!ta) {
    selectarea(ctx, src);
    return report(ctx, TVM_NOTABLE, dst);
  }
  TV_CALL(ctx, hostdisable)(ctx, sa);
  TV_CALL(ctx, hostdisable)(ctx, ta);
  TV_CALL(ctx, hostgotop)(ctx, sa);
  Memvar* m = memvarof(ctx);
  while (true) {
    selectarea(ctx, src);
    if (!dbrunning(ctx) || TV_CALL(ctx, hosteof)(ctx, sa)) break;
    int top = m->slots.next;
    std::string key;
    if (int32_t pos = keyexpr.run(ctx)) key = valuetext(ctx, pos);
    m->slots.next = top;
    if (!trim(key).empty()) {
      double v = valexpr.number(ctx);
      int n = int(numexpr.number(ctx));
      selectarea(ctx, dst);
      TV_CALL(ctx, hostseek)(ctx, ta, key.c_str());
      if (TV_CALL(ctx, hosteof)(ctx, ta)) {
        selectarea(ctx, dst);
        keystore(ctx, key);
      }
      std::string field = statistfield(n < 0 ? 0 : n);
      const void* fv;
      char ft;
      dbfieldread(ctx, field, &fv, &ft);
      if (ft != 'N') {
        report(ctx, TVM_NOTNUMBER, field);
        break;
      }
      double x = 0;
      std::memcpy(&x, fv, sizeof x);
      TV_CALL(ctx, hostedit)(ctx, ta);
      TV_CALL(ctx, hostreplace)(ctx, ta, field.c_str(), x + v);
      if (addamount) {
        dbfieldread(ctx, "AMOUNT", &fv, &ft);
        if (ft != 'N') {
          report(ctx, TVM_NOTNUMBER, "AMOUNT");
          break;
        }
        std::memcpy(&x, fv, sizeof x);
        TV_CALL(ctx, hostreplace)(ctx, ta, "AMOUNT", x + v);
      }
      TV_CALL(ctx, hostpost)(ctx, ta);
    }
    TV_CALL(ctx, hostskip)(ctx, sa, 1);
  }
  TV_CALL(ctx, hostenable)(ctx, sa);
  TV_CALL(ctx, hostenable)(ctx, ta);
  selectarea(ctx, src);
}

}  // namespace tv
