// The module runner: intpcall, runmodule, entering, running and leaving an INTP, the parameter
// text, and the flow statements.
#include "lang/intp.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/getlist.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/dbfrec.h"
#include "table/workarea.h"

INTPSTATE intpstate;
MODSEAM modseam;

namespace {

constexpr int SYSAREAS = 50;   // areas above this hold the system tables

// Selects a work area again, a system area (above 50) included.
void areaback(int n) {
  if (n == areanum()) return;
  bool wide = areamaxget();
  if (n > SYSAREAS) areamaxset(1);
  selectno(n);
  areamaxset(wide);
}

void casesswap(CTYPE& a, CTYPE& b) {
  std::swap(a.text, b.text);
  std::swap(a.length, b.length);
}

// Whether two short texts (module keys) are equal, byte by byte.
bool sametext(const char* a, const char* b) {
  for (; *a == *b; a++, b++)
    if (!*a) return true;
  return false;
}

void enter(INTP& p, const char* params, int32_t resultslot) {
  p.caller = intpstate.current;
  p.savedmark = memvar.mark;
  p.savedstackbase = memvar.stackbase;
  p.savedrelease = memvar.releasemark;
  p.savedgetlist = memvar.getlist;
  casesswap(p.savedcase, intpstate.casestack);   // p's own is empty: the callee starts without
  memvar.getlist = nullptr;
  p.savedmodname.assign(lang.modname);
  p.resultslot = resultslot;
  if (params && *params) ctypeset(p.params, params);
  else if (p.caller && p.caller->params.length) ctypeset(p.params, ctypetext(p.caller->params));

  intpstate.current = &p;
  // a procedure of the running module (DO name) goes on under that module's name in messages
  if (!sametext(ctypetext(p.key), "INT.") || lang.modname.empty())
    lang.modname.assign(ctypetext(p.key), p.key.length);
  memvar.mark = memvarcount();
  if (!memvar.keepopen) memvar.stackbase = int32_t(memvar.modnames.count);
  memvar.releasemark = memvar.slots.nextfree;

  // the header row (last row, "2."): parameters first, then the other locals
  if (!p.code->header) return;
  ARRAY& last = *p.code->header;
  p.paramcount = int32_t(callframe.argc);
  for (uint32_t i = 1; i < last.count; i++) {
    int32_t pos = memvar.mark + int32_t(i) - 1;
    if (i <= callframe.argc)
      memvarset(pos, arraytext(last, i), callframe.argv[i], callframe.argt[i]);
    else
      memvarset(pos, arraytext(last, i), nullptr, 'U');
  }
}

void run(INTP& p) {
  int32_t savedmod = lang.modstep, savedexpr = lang.exprstep;
  int32_t breakline = memvar.breakline, breakoffset = memvar.breakoffset;
  std::string breakmodule;
  if (memvar.breakmodule.length) breakmodule = ctypetext(memvar.breakmodule);
  // a procedure of the running module runs under that module's name (enter), not its own key;
  // the break line is a step of one section of that module
  bool ours = breakmodule.empty() ? p.key.length == 0 : breakinsection(*p.code);
  rowsrun(*p.code, ours);   // the section is shared with other runs: kept alive by p
  // an error stops both counters, but the expression that failed puts its own back: a module
  // stopped by anything but RETURN ended because of an error
  if (lang.exprstep >= STEPSTOP || (lang.modstep >= STEPSTOP && !p.returned)) p.resultflag = 1;
  bool changed = memvar.breakline != breakline || memvar.breakoffset != breakoffset ||
                 (memvar.breakmodule.length ? breakmodule != ctypetext(memvar.breakmodule)
                                            : !breakmodule.empty());
  if (!changed && ours) {   // a break line the debugger did not set anew during this run
    memvar.breakline = -1;
    memvar.breakoffset = -1;
    ctypefree(memvar.breakmodule);
  }
  lang.modstep = savedmod;
  lang.exprstep = savedexpr;
}

// The object text of one section: the main part (no procedure) or the named procedure, with
// the section's header row as its last row. false when the procedure is not there or has no
// line after its own (message 85 for the first).
bool sectiontext(const std::string& obj, const char* procedure, std::string& out,
                 int32_t& offset) {
  size_t start = 0;
  offset = -1;
  if (procedure && *procedure) {
    std::string mark = "9.:" + big5upper(procedure) + ",";
    size_t at = std::string::npos;
    for (size_t from = 0; (at = obj.find(mark, from)) != std::string::npos; from = at + 1)
      if (at == 0 || obj[at - 1] == '\n') break;   // a "9.:" line, not text inside one
    if (at == std::string::npos) {
      errorreport(MSG_NOPROC, procedure);
      return false;
    }
    offset = 0;
    for (size_t i = 0; i < at; i++)
      if (obj[i] == '\n') offset++;
    size_t lf = obj.find('\n', at);
    if (lf == std::string::npos) return false;
    start = lf + 1;
  }
  size_t next = std::string::npos;
  for (size_t from = start; (next = obj.find("9.:", from)) != std::string::npos; from = next + 1)
    if (next == start || obj[next - 1] == '\n') break;
  if (next == std::string::npos) {
    out = obj.substr(start);
    return true;
  }
  out = obj.substr(start, next - start);
  // the header row of this section stands on the next "9.:" line only
  size_t lineend = obj.find('\n', next);
  std::string_view line(obj.data() + next, (lineend == std::string::npos ? obj.size() : lineend) - next);
  size_t h = line.find(",2.NONE\t");
  if (h != std::string_view::npos) out.append(line.substr(h + 1));
  return true;
}

// The source of the current catalogue record's OBJ1 text: the record as the look-up read it
// after it took stamp. false when the record is not in the buffer or has no OBJ1 memo field.
bool catsource(const TABLESTAMP& stamp, LSOURCE& s) {
  static const WORKAREA* lastw = nullptr;
  static uint32_t lastserial = 0;
  static int objfield = -1;
  WORKAREA* w = arealist.cur;
  if (!w || w != stamp.table || w->serial != stamp.serial || w->bufrec <= 0 ||
      uint32_t(w->bufrec) != w->recno)
    return false;
  if (w != lastw || w->serial != lastserial) {
    lastw = w;
    lastserial = w->serial;
    objfield = dbffieldindex(w, "OBJ1");
  }
  if (objfield < 0 || objfield >= w->fieldcount || w->fields[objfield].type != 'M') return false;
  s.stamp = stamp;
  s.recno = w->recno;
  std::memcpy(s.ref, w->recbuf + w->fields[objfield].offset, sizeof s.ref);
  return true;
}

// Left INTPs ready for the next run.
std::vector<std::unique_ptr<INTP>>& intppool() {
  static std::vector<std::unique_ptr<INTP>> pool;
  return pool;
}

INTP* intpnew() {
  auto& pool = intppool();
  if (pool.empty()) return new INTP;
  INTP* p = pool.back().release();
  pool.pop_back();
  return p;
}

// Runs a loaded section as the module key (runmodule's second half).
int runloaded(LOADEDPTR code, const char* key, const char* params,
              int32_t resultslot, const char* procedure);

}  // namespace

MODPLACE modloadcall(char* name, const char* kind, int mode) {
  if (modseam.load) return modseam.load(name, kind, mode);
  MODPLACE place;
  place.area = int16_t(areanum());
  if (mode == 0) {
    std::string key = std::string(kind ? kind : "") + "." + (name ? name : "");
    errorreport(MSG_MODMISSING, key.c_str());
  }
  return place;
}

void modrestorecall(const MODPLACE& place) {
  if (modseam.restore) modseam.restore(place);
}

bool modfindcall(const char* key, int len) { return modseam.find && modseam.find(key, len); }

bool modread(const char* kind, const char* name, const std::vector<const char*>& names,
             std::vector<std::string>& out, int mode) {
  char buf[17] = {};   // the loader's name buffer
  std::string n = name ? name : "";
  n.copy(buf, sizeof buf - 1);
  MODPLACE place = modloadcall(buf, kind, mode);
  bool found = !place.missing;
  if (found)
    for (const char* f : names) {
      CTYPE t = fieldtext(f);
      out.push_back(ctypetext(t));
      ctypefree(t);
    }
  modrestorecall(place);
  return found;
}

void intpreset() {
  intpstate.current = nullptr;
  ctypefree(intpstate.casestack);
  intpstate.rebase = -1;
  intpstate.stepmode = 0;
  intpstate.depth = 0;
}

namespace {

// The call site's look-up again, when the catalogue is as it was then: the record current in
// the catalogue's area (the caller's area and record in place for modrestore) and its loaded
// section. false, with nothing changed, when the site cannot promise it.
bool sitehit(CALLSITE& site, MODPLACE& place, LOADEDPTR& code) {
  if (!site.loader || site.loader != reinterpret_cast<const void*>(modseam.load)) return false;
  if (site.area < 1 || site.area > arealist.maxarea) return false;
  if (!stampholds(site.source.stamp, arealist.slots[site.area])) return false;
  code = site.code.lock();
  if (!code) return false;
  place.area = int16_t(areanum());
  selectno(site.area);
  place.recno = int32_t(currecno());
  place.missing = 0;
  curgoto(int32_t(site.source.recno));
  return true;
}

int callmodule(const char* name, const char* procedure, const char* params, int32_t resultslot,
               CALLSITE* site) {
  uint8_t savedcontext = lang.errorcontext;
  lang.errorcontext = CTX_NONE;
  int32_t savedrebase = intpstate.rebase;
  int result = 1;
  MODPLACE place;
  LOADEDPTR code;
  if (site && lang.errordisplay && sitehit(*site, place, code)) {
    intpstate.rebase = -1;
    result = runloaded(std::move(code), site->key.c_str(), params, resultslot, procedure);
    modrestorecall(place);
    intpstate.rebase = savedrebase;
    lang.errorcontext = savedcontext;
    return result;
  }
  std::string modname = name ? name : "";
  std::string key = "INT." + modname;
  // without a name the catalogue stays on its current record: the running module's own
  place = modloadcall(modname.empty() ? nullptr : modname.data(), "INT", 0);
  if (!place.missing && lang.errordisplay) {
    key = "INT." + std::string(modname.c_str());   // the loader upper-cases the name
    std::string section = key + '\n' + (procedure ? procedure : "");
    // the text read before from this very record, unchanged since: nothing to read again
    LSOURCE source;
    bool sourced = !modname.empty() && modseam.stamp && catsource(modseam.stamp(), source);
    bool trusted = sourced && source.stamp.settled;
    code = sourced ? loadbysource(section, source) : nullptr;
    intpstate.rebase = -1;   // texts run from inside this one are not cut procedures
    if (!code) {
      CTYPE obj;
      fieldstr("OBJ1", obj);
      std::string text;
      int32_t offset = -1;
      if (obj.length && sectiontext(ctypetext(obj), procedure, text, offset)) {
        if (text.empty()) {
          result = 0;   // an empty section does nothing
        } else {
          code = loadcached(section, text.c_str(), offset);
          if (sourced && trusted) loadsourceset(section, source);
        }
      }
    }
    if (code) {
      if (site && sourced && trusted) {   // the next call from the site takes this record
        site->loader = reinterpret_cast<const void*>(modseam.load);
        site->area = int16_t(areanum());
        site->source = source;
        site->code = code;
        site->key = key;
      }
      result = runloaded(std::move(code), key.c_str(), params, resultslot, procedure);
    }
  }
  modrestorecall(place);
  intpstate.rebase = savedrebase;
  lang.errorcontext = savedcontext;
  return result;
}

}  // namespace

int intpcall(const char* name, const char* procedure, const char* params, int32_t resultslot) {
  return callmodule(name, procedure, params, resultslot, nullptr);
}

int intpcallsite(CALLSITE& site, const char* name, int32_t resultslot) {
  return callmodule(name, "", "", resultslot, &site);
}

int runmodule(const char* text, const char* key, const char* params, int32_t resultslot,
              const char* procedure) {
  if (!text || !*text) return 0;
  std::string section = std::string(key ? key : "") + '\n' + (procedure ? procedure : "");
  LOADEDPTR code = loadcached(section, text, intpstate.rebase);
  intpstate.rebase = -1;   // taken: texts run from inside this one are not cut procedures
  return runloaded(std::move(code), key, params, resultslot, procedure);
}

namespace {

int runloaded(LOADEDPTR code, const char* key, const char* params,
              int32_t resultslot, const char* procedure) {
  if (intpstate.depth >= INTPDEPTH) {   // runaway recursion: the C stack would run out first
    errorreport(MSG_INTERNAL, "STACK");
    return 1;
  }
  RUNKIND kind(RUN_PROGRAM);   // a program called from an item, cell, band or rule
  int area = areanum();
  bool keeparea = compilestate.quiet;   // a one-line program's selection outlives it
  if (!keeparea && area > SYSAREAS) selectno(1);

  INTP* p = intpnew();
  if (!key) key = "";
  if (!sametext(ctypetext(p->key), key)) ctypeset(p->key, key);   // a frame the same
                                                                          // module left
  p->code = std::move(code);
  intpstate.depth++;
  enter(*p, params, resultslot);
  uint32_t at = memvar.modnames.count;
  moduleregister(ctypetext(p->key), p, true);
  run(*p);
  int result = p->resultflag;
  intpstate.depth--;

  if (!keeparea) areaback(area);
  // leaves the INTP and frees it (its key stays until then); still the innermost entry: no search
  if (at + 1 == memvar.modnames.count && arrayelem(memvar.modobjects, at) == p)
    modulecloseat(int32_t(at), ctypetext(p->key));
  else
    moduleclose(ctypetext(p->key), 0, procedure);
  if (errorstate.progressopen) msgprogressclose();
  return result;
}

}  // namespace

void intpleave(INTP* p) {
  if (!p) return;
  memvarrelease();
  memvar.mark = p->savedmark;
  if (!memvar.keepopen) memvar.stackbase = p->savedstackbase;
  memvar.releasemark = p->savedrelease;
  getlistfree(memvar.getlist);        // a GET list the module left without READ
  memvar.getlist = p->savedgetlist;
  ctypefree(intpstate.casestack);
  casesswap(intpstate.casestack, p->savedcase);
  intpstate.current = p->caller;
  lang.modname.assign(p->savedmodname);   // one copy; the frame's own copy is set again on entry
}

void intpfree(INTP* p) {
  constexpr size_t POOLMAX = 256;   // frames kept; deeper recursion allocates its own
  if (!p) return;
  auto& pool = intppool();
  if (pool.size() >= POOLMAX) {
    delete p;
    return;
  }
  p->code.reset();
  if (p->params.text) ctypefree(p->params);
  if (p->savedcase.text) ctypefree(p->savedcase);
  p->caller = nullptr;
  p->resultslot = p->paramcount = 0;
  p->resultflag = p->returned = 0;
  pool.emplace_back(p);
}

const char* intpparam(const char* name) {
  std::string want;
  if (name && *name) want = "INT." + big5upper(name);
  for (uint32_t i = memvar.modnames.count; i-- > 0;) {
    const char* k = arraytext(memvar.modnames, i);
    bool hit = want.empty() ? std::strncmp(k, "INT.", 4) == 0 : want == k;
    if (!hit) continue;
    const INTP* p = static_cast<const INTP*>(arrayelem(memvar.modobjects, i));
    return p ? ctypetext(p->params) : emptytext;
  }
  return emptytext;
}

// ---- flow statements ----

namespace {

// A number argument as a whole number; one that no statement index can be stops the module.
int32_t wholearg(uint32_t i) {
  double x = argnum(i);
  return x > -1e9 && x < 1e9 ? int32_t(x) : STEPSTOP;
}

}  // namespace

void kwintgo() { lang.modstep = wholearg(1); }

void kwintgoif() {
  if (argtype(1) == 'U') return;   // a condition without value
  if (argtext(1)[0] != 'T') lang.modstep = wholearg(2);
}

void kwintcase() {
  CTYPE& s = intpstate.casestack;
  int mode = wholearg(1);
  switch (mode) {
    case 1: ctypecat(s, "F"); return;
    case 2:
      if (s.length) ctyperesize(s, s.length - 1, false);
      return;
    case 3:
    case 4: break;
    default: return;
  }
  if (!s.length) {   // CASE or OTHERWISE outside a DO CASE: an error end, not a normal one
    errorreport(MSG_UNBALANCED, "DO CASE/ENDCASE");
    return;
  }
  char& top = s.text[s.length - 1];
  if (mode == 3) {
    if (top == 'T') lang.modstep = wholearg(4);
    else if (argtype(2) == 'L' && argtext(2)[0] == 'T') top = 'T';
    else lang.modstep = wholearg(3);
  } else if (top == 'T') {
    lang.modstep = wholearg(3);
  }
}

void kwreturn() {
  INTP* p = intpstate.current;
  if (p) p->returned = 1;
  if (p && p->resultslot > 0) {
    int32_t slot = p->resultslot;
    callframe.resultslot = slot;
    if (callframe.argc >= 1 && callframe.argv[1] != membuffvalue(slot))
      setresult(callframe.argv[1], callframe.argt[1]);
    if (slot >= memvar.releasemark) memvar.releasemark = slot + 1;   // outlives the module
  }
  lang.modstep = STEPSTOP;
}

void kwintsay() {
  int mode = wholearg(1);
  int row = wholearg(2), col = wholearg(3);
  char type = callframe.argc >= 4 ? argtype(4) : 'C';
  const void* value = callframe.argc >= 4 ? callframe.argv[4] : emptytext;
  if (mode == 0) {   // ? and ??: a list of values, one blank apart
    listsay(row, col, type, value);
    for (uint32_t i = 5; i <= callframe.argc; i++) listsay(0, 1, argtype(i), callframe.argv[i]);
    return;
  }
  const char* picture = mode == 2 || mode == 4 ? argtext(6) : nullptr;
  if (mode >= 5) type = char(mode);
  sayvalue(row, col, type, value, mode == 2 ? picture : nullptr, 0);
  sysvar.setprc = 2;
  if (mode == 3 || mode == 4) {   // a GET at the cursor: argument 5 names its variable
    int32_t pos = varresolve(big5upper(argtext(5)).c_str());
    if (pos > 0) {
      void* v = nullptr;
      addget(outscreen.row, outscreen.col + 1, varvalue(pos, &v), pos, picture);
    }
  }
}

void kwintread() {
  auto* list = static_cast<GETLIST*>(memvar.getlist);
  if (list && wholearg(1) != 0 && readhook) readhook(*list);
  getlistfree(memvar.getlist);
}

void kwintp() {
  std::string name = argtext(1), procedure = argtext(2), params = argtext(3);
  callframe.argc = 0;
  intpcall(name.c_str(), procedure.c_str(), params.c_str(), callframe.resultslot);
}

void kwintpara() {
  std::string params = intpparam(argtext(1));
  setresult(params.c_str(), 'C');
}
