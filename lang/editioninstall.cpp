// Editions: the table layer's hooks filled with the language's compiler, evaluator, settings,
// boxes and message windows.
#include "lang/editioninstall.h"

#include <cstring>
#include <string>

#include "core/array.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "mtxindex/bindmtx.h"
#include "mtxindex/keycomp.h"
#include "table/bindxi.h"
#include "table/cur.h"
#include "table/dbflogrun.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/exprhooks.h"
#include "table/indexbind.h"
#include "table/ownerat.h"
#include "table/rules.h"
#include "table/workarea.h"

namespace {

// A filter's condition: its steps decoded once, and bound to the fields of the table it last
// ran over (that table's open serial).
struct FILTERCODE {
  // Holds the compiled steps themselves, since filtercompile disposes of the list exprnew gave it
  // once they are moved here.
  ARRAY code;
  LEXPR decoded;
  LRECEXPR bound;
  // Null until the first record is tested, so filterholds binds on first use.
  const WORKAREA* w = nullptr;
  uint32_t serial = 0;
  bool isbound = false;
};

// Yields null for an empty text or one that does not compile. The steps are moved to their final
// place before exprload decodes them, so the decoded form is built from the array that lives as
// long as the filter.
void* filtercompile(const char* text) {
  ARRAY* steps = exprnew(text);
  if (!steps) return nullptr;
  auto* f = new FILTERCODE;
  f->code = std::move(*steps);
  arraydispose(steps);
  exprload(f->code, f->decoded);
  return f;
}

void filterrelease(void* code) { delete static_cast<FILTERCODE*>(code); }

// The condition over the table's current record, with the table's area current: over the
// record's bytes where the bound condition's values allow, else the evaluator's way.
bool filterholds(void* code, WORKAREA* w) {
  // Makes the filter's table current for the evaluation below; when that fails, the record counts
  // as matching.
  OWNERAT at(w, 0);
  if (!at.ok) return true;
  FILTERCODE& f = *static_cast<FILTERCODE*>(code);
  // The pointer alone is not enough: the same WORKAREA can come back with another serial, and a
  // binding made for the former table must not be used on it.
  if (f.w != w || f.serial != w->serial) {
    f.w = w;
    f.serial = w->serial;
    f.isbound = exprbindrec(f.decoded, w, f.bound) && f.bound.fields;
  }
  int32_t keep = lasterror;
  LVAL v;
  bool holds;
  // The order matters: the record must be in recbuf before exprrecfast looks at it. No current
  // record, a failed read or a result that is not logical falls through to evallogical, where
  // anything but 'T' rejects the record.
  if (f.isbound && w->recno > 0 && dbfreadrec(w, int32_t(w->recno)) == 0 &&
      exprrecfast(f.bound, w->recbuf, v) && v.type == 'L')
    holds = v.log;
  else
    holds = evallogical(f.decoded) == 'T';
  lasterror = keep;
  return holds;
}

const FILTERCOMPILER g_filters = {filtercompile, filterrelease, filterholds};

void progressopen(const WORKAREA* w, int32_t total) {
  std::string text = std::string(w->alias) + " " + msgtext(MSG_COUNTING);
  msgwindow(0, text.c_str(), total, 1);
}
// A count of 0 is sent as 1, because msgwindow takes value 0 with an empty text as the request to
// close the popup.
void progressshow(int32_t done) { msgwindow(done > 0 ? done : 1, "", 0, 1); }
// Value 0 without text pops the topmost popup, so windows close in the reverse order of opening.
void progressclose() { msgwindow(0, nullptr, 0, 0); }

const TABLEPROGRESS g_progress = {progressopen, progressshow, progressclose};

double number(ARRAY& code) { return evalnumber(code, 'A'); }
const char* text(ARRAY& code) { return evaltext(code, 'A'); }
const void* quiet(ARRAY& code, char* type) { return evalquiet(code, 'A', false, type); }
char logical(ARRAY& code) { return evallogical(code); }
int typelen(ARRAY& code, int* flag) { return evaltypelen(code, 'A', flag); }
// Only numbers are copied out. For C and D, text points at the value itself, so it must be used
// before another evaluation can move or change it. Other types return their letter with both
// outputs untouched.
char keyvalue(ARRAY& code, double* num, const char** text) {
  int32_t pos = exprun(code, 'A');
  void* v = nullptr;
  char t = pos ? varvalue(pos, &v) : 'U';
  if (t == 'N') std::memcpy(num, v, sizeof *num);
  else if (t == 'C' || t == 'D') *text = static_cast<const char*>(v);
  return t;
}
const void* macro(const char* text, char* type) { return evalquiet(text, '&', true, type); }
// Taken before an evaluation and handed to release afterwards, this frees the temporaries made in
// between, as execstmt does with its entry slot.
int32_t mark() { return memvar.slots.nextfree; }
void release(int32_t mark) { memvar.slots.nextfree = mark; }

const EXPRHOOKS g_expr = {exprnew, number,  text,    quiet,   logical,  typelen,
                          keyvalue, macro, mark,    release, msgtext, msgwindow};

// The rules' side: source text evaluated as a macro, the settings and state of the language.
bool ruleson() { return sysvar.sysrelation != 0; }
bool postconfirm() { return sysvar.postconfirm != 0; }
const char* usercode() { return sysvar.usercode; }
double rulenumber(const char* code) { return evalnumber(code, '&'); }
const char* ruletext(const char* code) { return evaltext(code, '&'); }
// Unlike keyvalue, this copies text into the caller's string and also accepts logicals, as their
// letter. Other types give 'U'.
char rulevalue(const char* code, double* num, std::string* text) {
  int32_t pos = exprun(code, '&');
  if (pos == 0) return 'U';
  void* p = nullptr;
  char t = varvalue(pos, &p);
  if (t == 'N' && p) std::memcpy(num, p, sizeof *num);
  else if ((t == 'C' || t == 'D' || t == 'L') && p) *text = static_cast<const char*>(p);
  else return 'U';
  return t;
}
int ruletypelen(const char* code, int* flag) { return evaltypelen(code, '&', flag); }
// A digit becomes its own number: '3' sets context 3, which statusfor shows as "<POST>". The
// former context is returned for rulecontextback.
uint8_t rulecontext(char kind) {
  uint8_t former = lang.errorcontext;
  if (kind == '.') lang.errorcontext = CTX_TOSUB;
  else if (kind >= '1' && kind <= '5') lang.errorcontext = uint8_t(kind - '0');
  else lang.errorcontext = CTX_NONE;
  return former;
}
void rulecontextback(uint8_t former) { lang.errorcontext = former; }
uint8_t rulerunkind(uint8_t kind) {
  uint8_t former = runkind;
  runkind = kind;
  return former;
}
void rulestatus(int num, const char* text) {
  // With no message table, errorstatus could reset the running steps or end the program, so the
  // message is dropped.
  if (!msgtableempty()) errorstatus(0, num, text);
}
void rulewarn(int num, const char* text) { warnmsg(num, text); }
uint8_t addget() { return sysvar.add; }
void addset(uint8_t mode) { sysvar.add = mode; }
// True means the dictionary record was found; an empty REMARK3 leaves text as it was.
bool dicttext(const char* name, std::string& text) {
  std::string key = name;
  MODPLACE place = modloadcall(key.data(), "DBF", 2);
  if (place.missing) return false;
  char* v = nullptr;
  char t = 0;
  int n = fieldvalue("REMARK3", &v, &t);
  if (v && n > 0) text.assign(v, size_t(n));
  // A memo value is a separate allocation to be freed here, after the copy; other types are not.
  if (t == 'M') memfree(v);
  modrestorecall(place);
  return true;
}

const RULEHOOKS g_rules = {ruleson,    postconfirm, usercode,   rulenumber,  ruletext,   rulevalue,
                           ruletypelen, fieldnum,   rulecontext, rulecontextback, rulerunkind,
                           rulestatus, suremsg,     rulewarn,   ownercheck,  arearightget, addget,
                           addset,     dicttext,    debugbefore};

}  // namespace

ARRAY* exprnew(const char* text) {
  std::string source = text ? text : "";
  ARRAY* steps = new ARRAY;
  if (source.empty() || !exprcompile(source.data(), *steps)) {
    delete steps;
    return nullptr;
  }
  return steps;
}

void filtercompilerinstall() {
  // The filter and progress tables are handed over by address, which suits constants that live as
  // long as the program; the two hook tables below are copied.
  filtercompilerset(&g_filters);
  tableprogressset(&g_progress);
  exprhooks = g_expr;
  rulehooks = g_rules;
  loginstall();   // the change log's computed keys and cascades evaluate through the above
}

void mtxbindinstall() {
  editionset(EDITION_MTX);
  indexfactoryset(mtxbindmake);
  keycompilerinstall();
  filtercompilerinstall();
}

int editioninstall(const char* name) {
  // Names must match exactly: "cdx" or null ends in -1.
  const EDITION* e = nullptr;
  if (name && std::strcmp(name, "CDX") == 0) e = &EDITION_CDX;
  else if (name && std::strcmp(name, "MDX") == 0) e = &EDITION_MDX;
  else if (name && std::strcmp(name, "MTX") == 0) return mtxbindinstall(), 0;
  if (!e) return -1;
  editionset(*e);
  filtercompilerinstall();
  xibindinstall(*e);
  return 0;
}
