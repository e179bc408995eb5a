// Scoped and whole-table data built-ins.
#include "lang/bi/bi_whole.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "langcore/numtext.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "lang/args.h"
#include "lang/bi/bi_move.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/stmtparts.h"
#include "langcore/keyrules.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/fieldstore.h"
#include "table/rules.h"
#include "table/tableerr.h"

WHOLEGEN wholegen;

namespace {

// The table of the current area, or message 135.
WORKAREA* curtable() {
  if (!arealist.cur) errorset(MSG_NOTABLE);
  return arealist.cur;
}

// The whole number a cell begins with (blanks before it passed over); 0 for none.
long leadingint(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 1000000; i++) n = n * 10 + (s[i] - '0');
  return n;
}

// The count the record loop takes: all records from the top (-1), or with a WHILE condition
// every record from the current one on (the scope keys bound them).
int32_t loopcount(int32_t count, bool haswhile) {
  if (count >= 0) return count;
  return haswhile ? INT32_MAX : -1;
}

// The FOR condition joined with the table's own filter: both must hold, whatever operators
// either holds.
std::string joinfilter(const char* cond, const WORKAREA* w) {
  const char* filter = dbffiltertext(w);
  if (!filter || !*filter) return cond;
  return std::string("(") + cond + ").AND.(" + filter + ")";
}

// The common start of COPY and TOTAL: FOR joined with the filter, WHILE, FIELDS from argument
// first on. False when the command must stop.
bool lendscope(CMDSCOPE& scope, const char* cond, const char* whiletext, uint32_t first) {
  if (*cond) {
    std::string joined = joinfilter(cond, scope.w);
    if (cmdscopefor(scope, joined.c_str()) != 0) {
      // a condition that does not compile would leave the table without any filter
      errorreport(MSG_BADEXPR, cond);
      return false;
    }
  }
  if (*whiletext && scopeloop(scope, whiletext)) return false;
  for (uint32_t i = first; i <= callframe.argc; i++) {
    const char* name;
    if (!argstr(i, name)) return false;
    if (cmdscopefields(scope, name) != 0) return false;
  }
  return true;
}

// A file name resolved for creating, with the default extension.
std::string targetname(const char* file, const char* ext, bool create) {
  CTYPE path = resolvefile(file, ext, create);
  return ctypetext(path);
}

// The value of a compiled expression on the current record: its type letter, with the number
// in num or the text in text.
char exprvalue(ARRAY& code, double& num, std::string& text) {
  int32_t entry = memvar.slots.nextfree;
  int32_t pos = exprun(code, 'A');
  void* v = nullptr;
  char t = pos ? varvalue(pos, &v) : 'U';
  if (t == 'N') std::memcpy(&num, v, sizeof num);
  else if (t == 'C' || t == 'D') text = static_cast<const char*>(v);
  else if (t == 'L') text.assign(1, *static_cast<const char*>(v));
  memvar.slots.nextfree = entry;
  return t;
}

// A decoded expression of a record loop, bound to the loop table's fields: over a record's
// bytes where its values allow, else the evaluator's way on the current record.
struct LOOPEXPR {
  LEXPR* code = nullptr;
  LRECEXPR bound;
  bool isbound = false;
  void bind(LEXPR* e, WORKAREA* w) {
    code = e;
    isbound = e && exprbindrec(*e, w, bound);
  }
  // exprrecfast's checks for the quick forms: the evaluator not stopped, room for the
  // temporaries
  bool quickready() const {
    return lang.exprstep < STEPSTOP &&
           memvar.slots.nextfree + code->temps <= int32_t(memvar.slots.types.size());
  }
  // Whether the condition (none counts) is one comparison of the record's bytes in place, as
  // holds runs it now.
  bool inplace() const {
    return !code || (isbound && bound.quick == 'C' && quickready() && evalstate.depth < EVALDEPTH);
  }
  // The value is a lone number field, as number reads it now.
  bool lonenumber() const { return isbound && bound.quick == 'N' && quickready(); }
  // The condition holds for the current record, whose bytes are at rec (null: not at hand).
  bool holds(const uint8_t* rec) {
    if (rec && isbound && bound.quick == 'C' && quickready() && evalstate.depth < EVALDEPTH)
      return exprinplace(bound.steps[0], rec);
    LVAL v;
    if (rec && isbound && exprrecfast(bound, rec, v) && v.type == 'L') return v.log;
    return evallogical(*code) == 'T';
  }
  // evalnumber's answer for the current record.
  double number(const uint8_t* rec) {
    if (rec && isbound && bound.quick == 'N' && quickready())
      return strtodn(reinterpret_cast<const char*>(rec) + bound.lone.off, bound.lone.width);
    LVAL v;
    if (rec && isbound && exprrecfast(bound, rec, v) && v.type == 'N') return v.num;
    if (exprfast(*code, v) && v.type == 'N') return v.num;
    return evalnumber(*code->code);
  }
};

// The current record's bytes in the loop table's record buffer, null when the buffer holds
// another record.
const uint8_t* recbytes(WORKAREA* w) {
  return w->recno > 0 && w->bufrec == int32_t(w->recno) ? w->recbuf : nullptr;
}

// The record loop of SUM, DEL_RECALL and REPLALL: count, FOR and WHILE as the arguments say,
// each admitted record handed to each with its bytes (null when not at hand). The FOR condition
// is part 0 of the statement's parts, decoded once and bound to the table's fields. A command
// that only reads (reads) goes over every record straight from the table's read blocks where
// the table allows it. False when the scope stopped the command before any record was visited
// (reported). A command that can take a record from its bytes alone passes quick (taking
// the bytes of an admitted record); it runs over whole runs of records when the condition is
// one comparison in place.
template <typename F, typename Q = std::nullptr_t>
bool scopedloop(STMTHOLD& parts, int32_t count, const char* cond, const char* whiletext,
                bool reads, F each, Q quick = nullptr) {
  WORKAREA* w = curtable();
  if (!w) return false;
  CMDSCOPE scope;
  cmdscopeinit(scope);
  LOOPEXPR filter;
  if (*cond) {
    filter.bind(parts.decoded(0, cond), w);
    if (!filter.code) return false;
  }
  bool haswhile = *whiletext != 0;
  if (haswhile && scopeloop(scope, whiletext)) return false;
  const int area = arealist.current;
  const uint32_t serial = w->serial;
  if (count == 0) return true;
  // one record: false when the loop must end before it
  auto visit = [&](const uint8_t* rec) {
    if (lang.modstep >= STEPSTOP || lang.exprstep >= STEPSTOP ||   // stepstopped()
        arealist.slots[area] != w || w->serial != serial)
      return false;
    if (arealist.current != area) areaselect(area);
    if (!filter.code || filter.holds(rec)) each(rec);
    if (arealist.current != area) areaselect(area);
    return true;
  };
  if constexpr (!std::is_null_pointer_v<Q>) {
    if (reads && count < 0 && !haswhile && filter.inplace()) {
      const bool skipdeleted = arealist.deleted;
      auto run = [&](const uint8_t* recs, int32_t n, size_t len) -> int32_t {
        if (lang.modstep >= STEPSTOP || lang.exprstep >= STEPSTOP) return -1;   // stepstopped()
        int32_t took = 0;
        for (int32_t k = 0; k < n; k++, recs += len) {
          if (skipdeleted && recs[0] == '*') continue;
          took++;
          if (!filter.code || exprinplace(filter.bound.steps[0], recs)) quick(recs);
        }
        return took;
      };
      auto step = [](void* ctx, const uint8_t* recs, int32_t n, size_t len) {
        return (*static_cast<decltype(run)*>(ctx))(recs, n, len);
      };
      if (dbfscoperuns(w, step, &run) >= 0) return true;
    }
  }
  if (reads && count < 0 && !haswhile) {
    auto step = [](void* ctx, const uint8_t* rec) { return (*static_cast<decltype(visit)*>(ctx))(rec); };
    if (dbfscopescan(w, step, &visit) >= 0) return true;
  }
  dbfscopestart(w, loopcount(count, haswhile));
  while (dbfscopenext(w) == 0) {
    if (!visit(recbytes(w))) {
      w->scopeleft = 0;
      if (arealist.slots[area] == w && w->serial == serial) dbfscopenext(w);
      break;
    }
  }
  return true;
}

// One side of a WHILE condition evaluated as a key text; a value that is no text is message 88
// with the side's words.
bool keytext(const std::string& words, std::string& key) {
  char t = exprtype(words.c_str());
  if (t != 'C' && t != 'D' && t != 'U') {
    size_t a = words.find_first_not_of(' '), b = words.find_last_not_of(' ');
    errorreport(MSG_NOTTEXT, a == std::string::npos ? "" : words.substr(a, b - a + 1).c_str());
    return false;
  }
  key = evaltext(words.c_str(), '&');
  return true;
}

}  // namespace

// ---- WHILE conditions

int scopeloop(CMDSCOPE& scope, const char* text) {
  if (curordernum() <= 0) {
    errorreport(MSG_NOORDER, text);
    return 1;
  }
  if (cureof()) {
    cmdscopekeys(scope, "", "");
    return 0;
  }
  std::string s(text);
  opwords(s.data());
  s.resize(std::strlen(s.c_str()));
  WHILEPARTS parts;
  if (!whilesplit(s, parts)) {
    errorreport(MSG_BADARG, text);
    return 1;
  }
  std::string left, right, low, high;
  if (!keytext(parts.left, left)) return 1;
  if (left.empty() || !std::strchr("=?<{>}", parts.op)) {
    errorreport(MSG_BADARG, text);
    return 1;
  }
  if (!parts.right.empty() && !keytext(parts.right, right)) return 1;
  if (!whilekeys(parts.op, left, right, low, high)) {
    errorreport(MSG_BADARG, text);
    return 1;
  }
  cmdscopekeys(scope, low.c_str(), high.c_str());
  return 0;
}

// ---- COPY and TOTAL

void bicopy() {
  int32_t kind, count;
  const char *file, *cond, *whiletext;
  if (!argint(1, kind, 0) || !argint(2, count, -1) || !argstr(3, file) ||
      !argstr(4, cond, "") || !argstr(5, whiletext, ""))
    return;
  WORKAREA* w = curtable();
  if (!w) return;
  BUSY busy;
  CMDSCOPE scope;
  cmdscopeinit(scope);
  if (!lendscope(scope, cond, whiletext, 6)) return;
  const char* ext = kind == 1 ? "TXT" : "DBF";
  std::string target = targetname(file, ext, true);
  if (target.empty()) return;
  int32_t n = loopcount(count, *whiletext != 0);
  if (kind == 1) dbfcopysdf(w, target.c_str(), n);
  else if (kind == 2) curcopystru(target.c_str());
  else dbfcopyto(w, target.c_str(), n, KIND_TABLE);
}

void bitotal() {
  int32_t count;
  const char *key, *file, *cond, *whiletext;
  if (!argint(1, count, -1) || !argstr(2, key) || !argstr(3, file) || !argstr(4, cond, "") ||
      !argstr(5, whiletext, ""))
    return;
  WORKAREA* w = curtable();
  if (!w) return;
  BUSY busy;
  CMDSCOPE scope;
  cmdscopeinit(scope);
  if (!lendscope(scope, cond, whiletext, 6)) return;
  std::string target = targetname(file, "DBF", true);
  if (target.empty()) return;
  dbftotal(w, target.c_str(), key, loopcount(count, *whiletext != 0));
}

// ---- SUM, DEL_RECALL, REPLALL

// Argument 5 non-zero: the average over the admitted records (0 for none), from the same pass.
void bisum() {
  int32_t count, average;
  const char *expr, *cond, *whiletext;
  if (!argint(1, count, -1) || !argstr(2, expr) || !argstr(3, cond, "") ||
      !argstr(4, whiletext, "") || !argint(5, average, 0))
    return;
  STMTHOLD parts;   // 0 the FOR condition, 1 the expression
  LOOPEXPR value;
  value.bind(parts.decoded(1, expr), arealist.cur);
  if (!value.code) return;
  double sum = 0;
  int32_t admitted = 0;
  auto each = [&](const uint8_t* rec) {
    sum += value.number(rec);
    admitted++;
  };
  bool done;
  if (value.lonenumber()) {
    const int off = int(value.bound.lone.off), width = int(value.bound.lone.width);
    done = scopedloop(parts, count, cond, whiletext, true, each, [&](const uint8_t* rec) {
      sum += strtodn(reinterpret_cast<const char*>(rec) + off, width);
      admitted++;
    });
  } else {
    done = scopedloop(parts, count, cond, whiletext, true, each);
  }
  if (!done) return;
  resultnum(!average ? sum : admitted ? sum / admitted : 0);
}

void bidelrecall() {
  int32_t mode, count;
  const char *cond, *whiletext;
  if (!argint(1, mode, 0) || !argint(2, count, -1) || !argstr(3, cond, "") ||
      !argstr(4, whiletext, ""))
    return;
  int keepdeleted = deletedget();
  if (mode) deletedset(0);
  STMTHOLD parts;
  scopedloop(parts, count, cond, whiletext, false, [&](const uint8_t*) {
    if (mode) rulerecall();
    else ruledelete();
  });
  if (mode) deletedset(keepdeleted);
}

void bireplall() {
  int32_t count;
  const char *field, *expr, *cond, *whiletext;
  if (!argint(1, count, -1) || !argstr(2, field) || !argstr(3, expr) || !argstr(4, cond, "") ||
      !argstr(5, whiletext, ""))
    return;
  if (!curtable()) return;
  std::string name(field);
  name = big5upper(name);
  char type = fieldtypeof(name.c_str());
  if (type == 'U') {
    errorreport(MSG_NOVAR, name.c_str());
    return;
  }
  STMTHOLD parts;   // 0 the FOR condition, 1 the value
  ARRAY* code = parts.compiled(1, expr);
  if (!code) return;
  scopedloop(parts, count, cond, whiletext, false, [&](const uint8_t*) {
    double num = 0;
    std::string value;
    char t = exprvalue(*code, num, value);
    if (t == 'U') return;
    if (type == 'N') rulereplacenum(name.c_str(), t == 'N' ? num : evalnumber(*code), 'S');
    else if (t == 'N') errorreport(MSG_TYPES, name.c_str());
    else rulereplacetext(name.c_str(), value.c_str());
  });
}

// ---- WHILE, APPENDSDF, PACK, ZAP

void biwhile() {
  if (callframe.argc == 0) {
    std::string top = curscopetop();
    resulttext(top.c_str());
    return;
  }
  const char *top, *bottom;
  if (!argstr(1, top) || !argstr(2, bottom, top)) return;
  if (arealist.cur && curordernum() > 0) curscope(top, bottom);
  resulttext("");
}

void biappendsdf() {
  const char* file;
  if (!argstr(1, file)) return;
  WORKAREA* w = curtable();
  if (!w) return;
  // the extension is what follows the last point of the last path component
  std::string name(file), ext = "TXT";
  size_t sep = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
    ext = name.substr(dot + 1);
    name.erase(dot);
  }
  std::string path = targetname(name.c_str(), ext.c_str(), false);
  if (path.empty()) return;
  dbfappendsdf(w, path.c_str());
}

void bipack() {
  BUSY busy;
  curpack(true);
}

void bizap() { curzap(); }

void bireindex() {
  WORKAREA* w = curtable();
  if (!w) return;
  lasterror = 0;
  BUSY busy;
  dbfreindexall(w);
}

void gennotavailable(const char* keyword) { errorreport(MSG_NOKEYWORD, keyword); }

void bipacks() {
  const char* name;
  if (!argstr(1, name, "")) return;
  std::string n(name);
  auto clear = [] { countcacheclear(); };
  if (n.empty()) {
    if (!wholegen.modulerun) {
      gennotavailable("PACKS");
      return;
    }
    clear();
    wholegen.modulerun("DBFPACKS", "DBF.", "00000", "GEN(\"PACKS\",SUBS(MODULE,5,16))");
    clear();
    return;
  }
  std::string upper = n;
  upper = big5upper(upper);
  if (upper == "0") {
    clear();
    return;
  }
  if (!wholegen.gencmd) {
    gennotavailable("PACKS");
    return;
  }
  if (upper != "ALLDBF") {
    wholegen.gencmd("PACKONE", name);
    return;
  }
  if (suremsg(MSG_SURE, 0, "") != 1) return;
  BUSY busy;
  // the names first: a pack may move the catalogue's record
  std::vector<std::string> tables;
  MODPLACE place = modloadcall(nullptr, "DBF", 2);
  for (curgotop(); !cureof() && lasterror == 0; curskip(1)) {
    char* v = nullptr;
    char t = 0;
    int len = fieldvalue("MODULE", &v, &t);
    std::string key = len > 0 && v ? std::string(v, size_t(len)) : std::string();
    if (key.compare(0, 4, "DBF.") != 0) continue;
    std::string table = key.size() > 4 ? key.substr(4, 8) : std::string();
    while (!table.empty() && table.back() == ' ') table.pop_back();
    if (!table.empty()) tables.push_back(table);
  }
  modrestorecall(place);
  for (const std::string& t : tables) wholegen.gencmd("PACK", t.c_str());
}

// ---- CREATE and MODIFY

void bimodify() {
  WORKAREA* w = curtable();
  if (!w) return;
  // the table itself must be held exclusively, not only the setting on: a table opened shared
  // and rebuilt here would be cut under the other stations
  if (!exclget() || !w->exclusive) {
    errorreport(MSG_EXCLNEEDED, w->alias);
    return;
  }
  if (!wholegen.structedit) {
    gennotavailable("MODIFY");
    return;
  }
  CTYPE text;
  curstructtext(text);
  if (!wholegen.structedit(text)) {
    ctypefree(text);
    return;
  }
  // lengths and decimals as numbers: "010" and " 10" are the same width
  ARRAY rows;
  rowssplit(ctypetext(text), rows);
  std::string norm;
  for (uint32_t r = 0; r < rows.count; r++) {
    if (arraytype(rows, r) != 'A') continue;
    ARRAY& cells = arraynest(rows, r);
    if (!norm.empty()) norm += '\n';
    for (uint32_t c = 0; c < cells.count; c++) {
      std::string cell = arraytext(cells, c);
      if (c == 2 || c == 3) cell = std::to_string(leadingint(cell));
      norm += (c ? "\t" : "") + cell;
    }
  }
  arrayfree(rows);
  ctypefree(text);
  std::string alias = w->alias;
  char name[32];
  std::snprintf(name, sizeof name, "%s", alias.c_str());
  int area = arealist.current;
  MODPLACE place = modloadcall(name, "DBF", 2);
  bool defined = !place.missing;
  areaselect(area);
  if (defined && wholegen.dbfmodsync) {
    wholegen.dbfmodsync(alias.c_str(), norm.c_str());
  } else if (wholegen.dbfsync) {
    std::string file = std::string(ctypetext(w->path)) + ".DBF";
    wholegen.dbfsync(file.c_str(), norm.c_str());
  } else {
    curmodstruct(norm.c_str());   // without the generator: the table layer's rebuild
  }
  modrestorecall(place);
}

void bicreate() {
  const char* file;
  if (!argstr(1, file)) return;
  if (!*file) return;
  // as USE: no table of this kind in the system areas
  if (arealist.current > 50) {
    errorreport(MSG_LOGAREA, file);
    return;
  }
  std::string given = file;   // the argument's text may move while the editor runs
  std::string path = targetname(file, "DBF", true);
  if (path.empty()) return;
  if (fileprobe(path.c_str())) {
    if (curuse(path.c_str()) == 0) bimodify();
    return;
  }
  if (!wholegen.structedit) {
    gennotavailable("CREATE");
    return;
  }
  CTYPE text;
  if (wholegen.structedit(text)) {   // the name as given: the generator resolves it once
    if (wholegen.dbfsync) wholegen.dbfsync(given.c_str(), ctypetext(text));
    else dbfcreatetext(path.c_str(), ctypetext(text));
  }
  ctypefree(text);
}
