// SUM straight from the records' bytes: where the host hands the area's records in runs
// (hostrecruns) and the loop reads nothing but one record's fields, the value and the FOR
// condition are bound once to the fields' places in a record and run over each record's bytes
// with the rules the executor applies to the fields' values.
#include <cstdlib>
#include <cstring>
#include <string>

#include "langcore/numtext.h"
#include "engine/tvdb.h"
#include "langcore/textrules.h"

namespace tv {

namespace {

// A name token the executor would look up as a field first (no literal, marker or macro).
bool plainname(const char* t) {
  if (!(*t >= 'A' && *t <= 'Z')) return false;
  for (t++; *t; t++)
    if (!((*t >= 'A' && *t <= 'Z') || (*t >= '0' && *t <= '9') || *t == '_')) return false;
  return true;
}

// A text literal token: quoted, or as the executor leaves it after a run ("`" before the text).
bool literal(const char* t, std::string& out) {
  size_t n = std::strlen(t);
  if (n >= 1 && t[0] == '`') {
    out.assign(t + 1, n - 1);
    return true;
  }
  if (n < 2 || (t[0] != '\'' && t[0] != '"') || t[n - 1] != t[0]) return false;
  out.assign(t + 1, n - 2);
  return true;
}

// The value: one name token alone.
bool lonename(const DBEXPR& e, std::string& name) {
  if (e.empty || arraycount(e.steps) != 1 || arraytype(e.steps, 0) != 'C') return false;
  name = arraytext(e.steps, 0);
  return plainname(name.c_str());
}

// The condition: none (code 0), or one step comparing a name with a text literal by = # ==.
bool onecompare(const DBEXPR& c, std::string& name, std::string& lit, int& code) {
  code = 0;
  if (c.empty) return true;
  Array* s = arraycount(c.steps) == 1 ? arraynest(c.steps, 0) : nullptr;
  if (!s || arraycount(s) != 5) return false;
  for (long i = 0; i < 5; i++)
    if (arraytype(s, i) != 'C') return false;
  const char* op = arraytext(s, 2);
  if (std::strcmp(arraytext(s, 1), "1") != 0 ||
      (std::strcmp(op, "6") != 0 && std::strcmp(op, "7") != 0 && std::strcmp(op, "11") != 0))
    return false;
  code = int(leadint(op));
  name = arraytext(s, 3);
  return plainname(name.c_str()) && literal(arraytext(s, 4), lit);
}

struct RECFIELD {
  uint32_t off = 0, width = 0;
  char type = 0;
};

// The place of a field in the area's records by the host's structure text ("NAME,TYPE,LEN,DEC"
// lines: the deletion flag first, then the fields in that order); reclen the bytes of a record.
// False when the name is no field there, or a text field is wider than its LEN says.
bool recfield(const std::string& stru, const std::string& name, RECFIELD& out, uint32_t& reclen) {
  bool found = false;
  reclen = 1;
  for (const std::string& line : textsplitlines(stru, std::string::npos)) {
    size_t a = line.find(','), b = a == std::string::npos ? a : line.find(',', a + 1);
    if (b == std::string::npos || b != a + 2) return false;
    long len = std::atol(line.c_str() + b + 1);
    size_t c = line.find(',', b + 1);
    long dec = c == std::string::npos ? 0 : std::atol(line.c_str() + c + 1);
    char type = line[a + 1];
    if (len <= 0 || (type == 'C' && dec != 0)) return false;
    if (big5upper(trim(line.substr(0, a))) == name) {
      out = RECFIELD{reclen, uint32_t(len), type};
      found = true;
    }
    reclen += uint32_t(len);
  }
  return found;
}

// One pass's state: the bound value and condition, and the running total.
struct SUMPASS {
  THREADCTX* ctx = nullptr;
  RECFIELD value, field;
  std::string lit;
  int code = 0;
  bool skipdeleted = false;
  uint32_t reclen = 0;
  double total = 0;
  bool refused = false;   // the records were not laid out as the structure says
};

int32_t TARVIK_CALL sumrun(void* p, const uint8_t* recs, int32_t count, size_t len) {
  SUMPASS& s = *static_cast<SUMPASS*>(p);
  if (!dbrunning(s.ctx)) return -1;
  if (len != s.reclen) {
    s.refused = true;
    return -1;
  }
  const char* lit = s.lit.c_str();
  const uint32_t litlen = uint32_t(s.lit.size());
  int32_t took = 0;
  for (int32_t k = 0; k < count; k++, recs += len) {
    if (s.skipdeleted && recs[0] == '*') continue;
    took++;
    const char* r = reinterpret_cast<const char*>(recs);
    if (s.code && !textfieldmatch(s.code, r + s.field.off, s.field.width, lit, litlen)) continue;
    s.total += strtodn(r + s.value.off, int(s.value.width));
  }
  return took;
}

}  // namespace

bool dbsumruns(THREADCTX* ctx, const DBEXPR& expr, const DBEXPR& cond, double& total) {
  auto runs = TV_CALL(ctx, hostrecruns);
  if (!runs) return false;
  SUMPASS s;
  s.ctx = ctx;
  std::string valuename, condname;
  if (!lonename(expr, valuename) || !onecompare(cond, condname, s.lit, s.code)) return false;
  TVHANDLE a = dbarea(ctx);
  if (!a) return false;
  std::string stru = areastructure(ctx);
  uint32_t reclen = 0;
  if (!recfield(stru, valuename, s.value, reclen) || (s.value.type != 'N' && s.value.type != 'F') ||
      areafieldtype(ctx, valuename) != s.value.type)
    return false;
  if (s.code && (!recfield(stru, condname, s.field, reclen) || s.field.type != 'C' ||
                 areafieldtype(ctx, condname) != 'C'))
    return false;
  s.reclen = reclen;
  s.skipdeleted = setdele(ctx, -1) != 0;
  if (runs(ctx, a, sumrun, &s) == 0 || s.refused) return false;
  total = s.total;
  return true;
}

}  // namespace tv
