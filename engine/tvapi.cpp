// The three exports and the engine services newthread writes into a context. No C++ exception
// leaves the library: every export and service catches at its edge (an allocation failure
// aborts the running program: stmtindex and abortstate 65530).
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tvdb.h"
#include "engine/tvint.h"
#include "langcore/textrules.h"

#define TV_EXPORT extern "C" __attribute__((visibility("default")))

namespace tv {

void fileerrorreport(THREADCTX* ctx, const char* name, int err);

namespace {

// Marks the context as stopped. Both fields are set because checks read one or the other:
// runstatements looks at abortstate, s_evallogical and s_getvalue at stmtindex. A null context is
// accepted, since this is called from catch handlers.
void aborted(THREADCTX* ctx) {
  if (!ctx) return;
  ctx->stmtindex = ABORT;
  ctx->abortstate = ABORT;
}

// Edge wrapper for services that return a value: any exception from f marks the context aborted
// and turns into fallback, so the caller gets an ordinary result and must look at the abort state
// to tell the difference.
template <class R, class F>
R guarded(THREADCTX* ctx, R fallback, F f) {
  try {
    return f();
  } catch (...) {
    aborted(ctx);
    return fallback;
  }
}
template <class F>
void guardedv(THREADCTX* ctx, F f) {
  try {
    f();
  } catch (...) {
    aborted(ctx);
  }
}

// Result buffers held by the context, one number per service: 0 s_evaltext, 1 s_getvalue, 2
// s_svctransform, 3 s_svcpicture, 4 s_svctemplate. A returned pointer stays good only until the
// same service runs again on that context. A new service that returns text needs a number of its
// own.
std::string& svc(THREADCTX* ctx, int k) { return memvarof(ctx)->svc[k]; }

// Runs f with curalias set to the upper-cased scope name, putting the old one back.
struct Scope {
  THREADCTX* ctx;
  char* saved;
  std::string name;
  Scope(THREADCTX* c, const char* scope) : ctx(c), saved(c->curalias), name(big5upper(scope ? scope : "")) {
    // curalias points into this object's own string, so the alias is valid only while the Scope
    // lives, and code run under it must not keep the pointer. The destructor also puts the old
    // alias back when an exception passes through.
    ctx->curalias = const_cast<char*>(name.c_str());
  }
  ~Scope() { ctx->curalias = saved; }
};

// Passes the mode on unchanged. With '&' this evaluates the text directly through exprunany,
// whereas the export exprun sends '&' to runstatements.
int32_t runcode(THREADCTX* ctx, const void* code, int32_t mode) { return exprunany(ctx, code, mode); }

// Source text of one or more statements: compiled whole, then run as a step list; nothing runs
// after a compile error (an unresolved jump would loop on the first line).
int32_t runstatements(THREADCTX* ctx, const char* text) {
  if (!text || !*text || ctx->abortstate >= ABORT) return 0;
  std::string out;
  // compilefaults is a running counter, so a compile error shows as a change from this earlier
  // reading and not as a nonzero value.
  long faults = memvarof(ctx)->compilefaults;
  progcompile(ctx, text, out);
  if (ctx->abortstate >= ABORT || out.empty() || memvarof(ctx)->compilefaults != faults) return 0;
  Array* steps = arraynew();
  // The step list belongs to this call. The guard frees it after exprunany has returned, and also
  // when parsing or running throws.
  std::unique_ptr<Array, void (*)(Array*)> guard(steps, arrayfree);
  arrayparse(ctx, steps, out.c_str());
  return exprunany(ctx, steps, 'A');
}

// ---------------------------------------------------------------- services

TARVIK_CALL void s_fileerror(THREADCTX* ctx, const char* file) {
  // errno is read before anything else, because any later library call could overwrite it.
  int err = errno;
  guardedv(ctx, [&] { fileerrorreport(ctx, file, err); });
}

TARVIK_CALL void s_errorreport(THREADCTX* ctx, int32_t code, const char* text, int32_t flag,
                               intptr_t word, const char* text2) {
  guardedv(ctx, [&] { errorreport(ctx, code, text, flag, word, text2); });
}

// Compiles source and fills an array the caller made, normally with s_arraycreate, and still owns
// afterwards. A null array means nothing is compiled.
TARVIK_CALL void s_compiletext(THREADCTX* ctx, const char* source, void* steps) {
  guardedv(ctx, [&] {
    if (!steps) return;
    std::string out;
    progcompile(ctx, source, out);
    arrayparse(ctx, static_cast<Array*>(steps), out.c_str());
  });
}

// Trial run that reports the size of the result: 10 for a number, the text length for another type
// (\"ABC\" gives 3), 0 for no value. isnum may be null; otherwise it becomes 1 only for a number.
TARVIK_CALL int32_t s_runquiet(THREADCTX* ctx, const void* code, int32_t mode, uint8_t* isnum) {
  return guarded(ctx, int32_t(0), [&] {
    uint8_t er = ctx->errreport;
    uint16_t si = ctx->stmtindex, ab = ctx->abortstate;
    // Values made during a run take slots from slots.next upwards. Remembering the mark and
    // putting it back afterwards releases them together. The result has to be read before the mark
    // goes back; the evaluating services below follow the same pattern.
    int next = memvarof(ctx)->slots.next;
    // Reporting is off and the abort state is cleared, so the trial also runs in a stopped
    // context. The saved values go back afterwards, so an abort raised by the trial does not stay
    // behind.
    ctx->errreport = 0;
    ctx->stmtindex = 0;
    ctx->abortstate = 0;
    int32_t pos = runcode(ctx, code, mode);
    int32_t r = 0;
    if (isnum) *isnum = 0;
    if (pos) {
      const void* v;
      char t;
      varvalue(ctx, pos, &v, &t);
      if (t == 'N') {
        if (isnum) *isnum = 1;
        r = 10;
      } else {
        r = int32_t(valuetext(ctx, pos).size());
      }
    }
    ctx->errreport = er;
    ctx->stmtindex = si;
    ctx->abortstate = ab;
    memvarof(ctx)->slots.next = next;
    return r;
  });
}

// Evaluates a condition and answers 'T' or 'F'. A missing result and a result that is not logical
// both count as 'F', so the caller has no third case to handle.
TARVIK_CALL uint8_t s_evallogical(THREADCTX* ctx, const void* code, int32_t mode) {
  return guarded(ctx, uint8_t('F'), [&] {
    int next = memvarof(ctx)->slots.next;
    int32_t pos = runcode(ctx, code, mode);
    uint8_t r = 'F';
    if (!pos) {
      // No second message once the run has been aborted; a missing value is reported only while
      // the context is still running and reporting is on.
      if (ctx->stmtindex < ABORT && ctx->errreport) report(ctx, TVM_BADARG, "");
    } else {
      const void* v;
      char t;
      varvalue(ctx, pos, &v, &t);
      if (t != 'L') report(ctx, TVM_NOTLOGICAL, "RETURN");
      else r = *static_cast<const char*>(v) == 'T' ? 'T' : 'F';
    }
    memvarof(ctx)->slots.next = next;
    return r;
  });
}

// Evaluates to a number. An 'N' result is copied out as a double, another type goes through its
// text form and texttonum, and no result gives 0.
TARVIK_CALL double s_evalnumber(THREADCTX* ctx, const void* code, int32_t mode) {
  return guarded(ctx, 0.0, [&] {
    int next = memvarof(ctx)->slots.next;
    int32_t pos = runcode(ctx, code, mode);
    double r = 0;
    if (!pos) {
      if (ctx->errreport) report(ctx, TVM_BADARG, "");
    } else {
      const void* v;
      char t;
      varvalue(ctx, pos, &v, &t);
      if (t == 'N') std::memcpy(&r, v, sizeof r);
      else r = texttonum(valuetext(ctx, pos).c_str());
    }
    memvarof(ctx)->slots.next = next;
    return r;
  });
}

// Evaluates to text in buffer 0. Only 'C' and 'D' results are accepted; another type is reported
// and leaves the text empty.
TARVIK_CALL const char* s_evaltext(THREADCTX* ctx, const char* text, int32_t mode) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = svc(ctx, 0);
    out.clear();
    if (!text) return out.c_str();
    mode &= 0xFF;
    // A quoted literal in mode 'C' is answered without running anything. The opening quote is
    // dropped, and the last character only if it is the same quote: 'AB' gives AB, and 'AB without
    // a closing quote gives AB too.
    if (mode == 'C' && (text[0] == '\'' || text[0] == '"')) {
      size_t n = std::strlen(text);
      out.assign(text + 1, n - 1);
      if (!out.empty() && out.back() == text[0]) out.pop_back();
      return out.c_str();
    }
    int next = memvarof(ctx)->slots.next;
    int32_t pos = runcode(ctx, text, mode == 'C' ? '&' : mode);
    if (!pos) {
      // Text that yields no value stands for itself in modes 'C' and '&', so a plain word comes
      // back unchanged. Other modes return empty text.
      if (mode == 'C' || mode == '&') out = text;
    } else {
      const void* v;
      char t;
      varvalue(ctx, pos, &v, &t);
      if (t == 'C' || t == 'D') out = valuetext(ctx, pos);
      else report(ctx, TVM_BADKIND, "RETURN");
    }
    memvarof(ctx)->slots.next = next;
    return out.c_str();
  });
}

TARVIK_CALL void* s_arraycreate(THREADCTX*) {
  try {
    return arraynew();
  } catch (...) {
    return nullptr;
  }
}
TARVIK_CALL void s_arraydestroy(THREADCTX*, void* list) { arrayfree(static_cast<Array*>(list)); }

// Evaluates code under a given scope and object and returns the type letter, with *out pointing at
// the value in engine memory. 'U' means no value and 'E' an aborted run, both with *out null. The
// caller should copy the value before evaluating again, because the slots are handed back on
// return.
TARVIK_CALL char s_getvalue(THREADCTX* ctx, const void* code, int32_t mode, const void** out,
                            const char* scope, TVHANDLE object) {
  return guarded(ctx, 'U', [&]() -> char {
    if (!code || !out) {
      if (out) *out = nullptr;
      return 'U';
    }
    mode &= 0xFF;
    const char* text = static_cast<const char*>(code);
    if (mode == 'C' && (text[0] == '\'' || text[0] == '"')) {
      std::string& s = svc(ctx, 1);
      s.assign(text + 1);
      if (!s.empty() && s.back() == text[0]) s.pop_back();
      *out = s.c_str();
      return 'C';
    }
    uint8_t er = ctx->errreport, vo = ctx->valueonly;
    // Mode '$' is '&' with error reports off and valueonly set. Both flags go back to their old
    // values right after the run, before the result is looked at.
    if (mode == '$') {
      ctx->errreport = 0;
      ctx->valueonly = 1;
      mode = '&';
    }
    TVHANDLE so = ctx->curobject;
    int next = memvarof(ctx)->slots.next;
    uint16_t si = ctx->stmtindex, ab = ctx->abortstate;
    ctx->curobject = object;
    int32_t pos;
    {
      Scope sc(ctx, scope);
      pos = runcode(ctx, code, mode);
    }
    ctx->errreport = er;
    ctx->curobject = so;
    ctx->valueonly = vo;
    char r;
    if (!pos) {
      // An abort during the evaluation is turned into 'E' and the earlier abort state is put back,
      // so the failed expression does not stop the program that asked for it.
      if (ctx->stmtindex >= ABORT) {
        ctx->stmtindex = si;
        ctx->abortstate = ab;
        r = 'E';
      } else {
        r = 'U';
      }
      *out = nullptr;
    } else {
      const void* v;
      char t;
      varvalue(ctx, pos, &v, &t);
      *out = v;
      r = t;
    }
    memvarof(ctx)->slots.next = next;
    return r;
  });
}

// Runs a module with its result directed to a fresh slot. Returns 1 if the module is named END in
// any letter case, or if it left a logical value other than 'F'; otherwise 0.
TARVIK_CALL uint8_t s_runmodule(THREADCTX* ctx, const char* module, const char* objtext,
                                const char* scope, const char*) {
  return guarded(ctx, uint8_t(0), [&]() -> uint8_t {
    std::string name = module ? module : "";
    Memvar* m = memvarof(ctx);
    int slot = m->slots.next;
    // The slot starts as 'U', so a module that leaves no result is not judged by an old value
    // lying there.
    membuffset(ctx, 'U', nullptr, slot);
    uint16_t savedslot = ctx->resultslot, savedargc = ctx->argc;
    ctx->argc = 0;   // a module the host starts has no arguments
    {
      Scope sc(ctx, scope);
      runmodulecode(ctx, name, objtext, slot);
    }
    ctx->resultslot = savedslot;
    ctx->argc = savedargc;
    uint8_t r = big5upper(name) == "END" ||
                (m->slots.type[slot] == 'L' && *static_cast<const char*>(m->slots.val[slot]) != 'F');
    m->slots.next = slot;
    return r;
  });
}

// Mode 0 returns the compiled text. Modes 1 and 2 return a comma-separated list of names picked
// out of the compiled steps, with repeats kept; another nonzero mode returns compiled text with
// reports off. The result lives in servicetext, which s_calltrace and s_statusline also overwrite.
// Empty input gives null.
TARVIK_CALL const char* s_compiletotext(THREADCTX* ctx, const char* text, const char* scope,
                                        int32_t mode) {
  return guarded(ctx, static_cast<const char*>(nullptr), [&]() -> const char* {
    std::string& out = ctext(ctx->servicetext);
    out.clear();
    if (!text || !*text) return nullptr;
    Scope sc(ctx, scope);
    uint8_t er = ctx->errreport;
    if (mode != 0) {
      ctx->errreport = 0;
      ctx->latebind = 1;
    }
    progcompile(ctx, text, out);
    if (mode == 1 || mode == 2) {
      Array* list = arraynew();
      std::unique_ptr<Array, void (*)(Array*)> g(list, arrayfree);
      arrayparse(ctx, list, out.c_str());
      std::string names;
      auto add = [&](const std::string& n) {
        if (n.empty()) return;
        names += (names.empty() ? "" : ",") + n;
      };
      // every step of every cell
      std::function<void(Array*, int)> walk = [&](Array* a, int depth) {
        for (long i = 0; i < arraycount(a); i++) {
          Array* n = arraynest(a, i);
          if (!n) continue;
          if (depth >= 1) {
            std::string c0 = arraytext(n, 0), c1 = arraytext(n, 1);
            // Mode 1 picks steps whose second cell starts with \"5.\" and keeps what follows:
            // \"5.TOTAL\" adds TOTAL.
            if (mode == 1 && c1.rfind("5.", 0) == 0) add(c1.substr(2));
            if (mode == 2 && !c0.empty() && c0[0] == '\\') {
              // In a step whose first cell starts with a backslash, the names begin at cell 2, or
              // at cell 3 when cell 1 is \"1\". Such a step is not searched any deeper.
              for (long j = c1 == "1" ? 3 : 2; j < arraycount(n); j++) add(arraytext(n, j));
              continue;
            }
          }
          walk(n, depth + 1);
        }
      };
      walk(list, 0);
      for (long l = 0; mode == 1 && l < arraycount(list); l++) {
        std::string c0 = tv::arraytext(arraynest(list, l), 0);
        if (c0.rfind("5.", 0) == 0) add(c0.substr(2));
      }
      if (mode == 2) {
        for (long l = 0; l < arraycount(list); l++) {
          Array* line = arraynest(list, l);
          for (long j = 1; j < arraycount(line); j++) {
            std::string c = arraytext(line, j);
            // Besides the nested steps, mode 2 takes each cell after the first in a line that
            // begins with a capital letter A to Z.
            if (!c.empty() && c[0] >= 'A' && c[0] <= 'Z') add(c);
          }
        }
      }
      out = names;
    }
    ctx->errreport = er;
    ctx->latebind = 0;
    return out.c_str();
  });
}

// Compiles text into a step list that the caller then owns and must give back through
// s_freeprogram. Empty text gives null.
TARVIK_CALL void* s_compileprogram(THREADCTX* ctx, const char* text, const char* scope) {
  return guarded(ctx, static_cast<void*>(nullptr), [&]() -> void* {
    if (!text || !*text) return nullptr;
    Scope sc(ctx, scope);
    std::string out;
    progcompile(ctx, text, out);
    Array* a = arraynew();
    arrayparse(ctx, a, out.c_str());
    return a;
  });
}
TARVIK_CALL void s_freeprogram(void* list) { arrayfree(static_cast<Array*>(list)); }

// Compiles text with the module name as scope, then drops the cache entry for that module, so a
// later run does not pick up code cached before the change. The returned text is in assigncode,
// which s_assigntext overwrites too.
TARVIK_CALL const char* s_assignin(THREADCTX* ctx, const char* text, const char* module) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = ctext(ctx->assigncode);
    out.clear();
    {
      Scope sc(ctx, module);
      progcompile(ctx, text, out);
    }
    cachedrop(ctx, module ? module : "");
    return out.c_str();
  });
}

// Like s_assignin, but with an empty scope, compile mode 2 and no change to the cache.
TARVIK_CALL const char* s_assigntext(THREADCTX* ctx, const char* text) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = ctext(ctx->assigncode);
    out.clear();
    uint8_t cm = ctx->compilemode;
    ctx->compilemode = 2;
    {
      Scope sc(ctx, "");
      progcompile(ctx, text, out);
    }
    ctx->compilemode = cm;
    return out.c_str();
  });
}

// Compiles and runs one typed line, and returns whatever the run left in dottext. The abort state
// is cleared first, so an earlier stop does not block the line, and is put back at the end.
TARVIK_CALL const char* s_dotprompt(THREADCTX* ctx, const char* line, const char* scope) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    uint16_t si = ctx->stmtindex, ab = ctx->abortstate;
    ctx->stmtindex = 0;
    ctx->abortstate = 0;
    ctext(ctx->dottext).clear();
    uint8_t cm = ctx->compilemode;
    std::string out;
    {
      Scope sc(ctx, scope);
      ctx->compilemode = 1;
      progcompile(ctx, line, out);
      if (ctx->abortstate < ABORT && !out.empty()) {
        if (out.rfind("3.ASSIGN\t", 0) == 0) {
          // The prefix \"3.ASSIGN\" plus tab is 9 characters, so the target name runs from index 9
          // to the next tab. With \"count\" as target the tab is at 14 and 14 - 9 = 5 characters
          // are taken.
          std::string name = out.substr(9, out.find('\t', 9) - 9);
          if (name.find('.') == std::string::npos) {
            name = big5upper(name).substr(0, 10);
            Memvar* m = memvarof(ctx);
            // A plain name not yet known is created as an undefined variable before the line runs.
            // The name is upper-cased and cut to 10 characters, so customertotal becomes
            // CUSTOMERTO. Names with a dot are left alone.
            if (!memvarfind(m, name)) memvarset(ctx, int32_t(arraycount(m->values)), name.c_str(), nullptr, 'U');
          }
        }
        uint16_t argc = ctx->argc;
        ctx->argc = 0;
        runmodulecode(ctx, "DOTPROMPT", out.c_str(), 0);
        ctx->argc = argc;
      }
    }
    ctx->compilemode = cm;
    ctx->stmtindex = si;
    ctx->abortstate = ab;
    return ctext(ctx->dottext).c_str();
  });
}

// A compiled program file: the scrambled object text of one module and one byte not read. The
// module stays cached under the scope and the file name: a second run reads nothing, unless
// the context is in compile mode.
TARVIK_CALL void s_objfile(THREADCTX* ctx, const char* file, const char* scope) {
  guardedv(ctx, [&] {
    if (!file) return report(ctx, TVM_BADARG, "OBJ file Name");
    std::string name = file;
    // The size test asks for at least one character before the extension, so a file named just
    // \".OBJ\" is refused.
    if (name.size() < 5 || big5upper(name.substr(name.size() - 4)) != ".OBJ") {
      report(ctx, TVM_FILENOTFOUND, name);
      return;   // nothing is read or run for another extension
    }
    Scope sc(ctx, scope);
    std::string text;
    // sc.name is the upper-cased scope, so scopes that differ only in letter case share one cache
    // entry.
    const std::string* cached = ctx->compilemode ? nullptr : cachedtext(ctx, sc.name, name);
    if (cached) {
      // A copy is taken so that the text being run does not depend on the cache entry staying in
      // place.
      text = *cached;
    } else {
      FILE* f = std::fopen(name.c_str(), "rb");
      if (!f) {
        fileerrorreport(ctx, name.c_str(), errno);
      } else {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65531) text.append(buf, got);
        std::fclose(f);
        // The longest file accepted has 65530 bytes, which leaves 65529 after the last one is
        // dropped. Reading stops at the first block that reaches the limit, so a huge file is not
        // loaded whole.
        if (text.size() >= 65531) {
          report(ctx, TVM_TOOLONG, name);
          text.clear();
        }
        if (!text.empty()) text.pop_back();
        std::vector<char> t(text.begin(), text.end());
        // fieldcode works in place on a C string, so the bytes get a terminating zero. Taking the
        // text back from t.data() ends it at the first zero byte.
        t.push_back(0);
        fieldcode(ctx, t.data(), "", false);
        text = t.data();
      }
    }
    Memvar* m = memvarof(ctx);
    int slot = m->slots.next;
    uint16_t argc = ctx->argc;
    ctx->argc = 0;
    runmodulecode(ctx, name, text.c_str(), slot);
    ctx->argc = argc;
  });
}

// Position 0 of the value array is not counted: memvarfind uses 0 to say \"not found\", so
// variables start at 1.
TARVIK_CALL int32_t s_varcount(THREADCTX* ctx) {
  return int32_t(arraycount(memvarof(ctx)->values)) - 1;
}

TARVIK_CALL void s_setvarlevel(THREADCTX* ctx, int32_t level) {
  guardedv(ctx, [&] {
    Memvar* m = memvarof(ctx);
    // The mark has to be set before the release, since memvarrelease is given only the store and
    // no level.
    m->varmark = level;
    memvarrelease(m);
  });
}

// Sets a variable from the host, creating it if needed. A name starting with '_' goes to the
// system variables, where type is not used and an unknown name is ignored.
TARVIK_CALL void s_setvariable(THREADCTX* ctx, const char* name, const void* value, char type) {
  guardedv(ctx, [&] {
    if (!name || !*name) {
      report(ctx, TVM_UNDEFINED, "");
      return;
    }
    std::string n = big5upper(name);
    if (n[0] == '_') {
      int32_t pos;
      uint8_t er = ctx->errreport;
      int row = sysvarget(ctx, n.c_str() + 1, &pos);
      ctx->errreport = er;
      if (row > 0) sysvarset(ctx, row, value);
      return;
    }
    Memvar* m = memvarof(ctx);
    int32_t pos = memvarfind(m, n);
    // The current array count is the first free position, so an unknown name is appended.
    if (!pos) pos = int32_t(arraycount(m->values));
    if (type == 'A') {
      // The row is first created under its name as undefined, then arrayadopt hands the new array
      // over to the store, so it is not freed here. The value is split at commas: \"a,b\" gives
      // element 0 = a and element 1 = b.
      memvarset(ctx, pos, n.c_str(), nullptr, 'U');
      Array* a = arraynew();
      std::vector<std::string> items = textsplitat(value ? static_cast<const char*>(value) : "", ',');
      for (size_t i = 0; i < items.size(); i++) arraysetstr(ctx, a, long(i), items[i].c_str());
      arrayadopt(ctx, m->values, pos, a);
    } else {
      memvarset(ctx, pos, n.c_str(), value, type);
    }
  });
}

TARVIK_CALL void s_clearabort(THREADCTX* ctx) {
  if (!ctx) return;
  ctx->stmtindex = 0;
  ctx->abortstate = 0;
  if (Memvar* m = memvarof(ctx)) m->stop.store(false, std::memory_order_release);
}
// Safe from another thread while the context runs (a host's watchdog): the fields are written
// atomically and the stop stays asked for until clearabort.
TARVIK_CALL void s_setabort(THREADCTX* ctx) {
  if (!ctx) return;
  // The separate flag is needed because s_runquiet, s_getvalue and s_dotprompt put older values
  // back into stmtindex and abortstate, which could wipe out a stop requested meanwhile. None of
  // them touches this flag.
  if (Memvar* m = memvarof(ctx)) m->stop.store(true, std::memory_order_release);
  std::atomic_ref<uint16_t>(ctx->stmtindex).store(ABORT);
  std::atomic_ref<uint16_t>(ctx->abortstate).store(ABORT);
}

TARVIK_CALL void s_svcraise(THREADCTX* ctx, int32_t code, const char* text, int32_t flag, intptr_t word) {
  guardedv(ctx, [&] { errorreport(ctx, code, text, flag, word, nullptr); });
}

// Formats a value by a picture: a nonzero flag treats it as a number, zero as text. The picture is
// upper-cased first, so its letters may be given in either case.
TARVIK_CALL const char* s_svctransform(THREADCTX* ctx, const char* value, const char* picture, int32_t flag) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = svc(ctx, 2);
    std::string pic = big5upper(picture ? picture : "");
    if (flag) out = numpicture(ctx, texttonum(value), pic.c_str(), 0);
    else out = formatpicture(ctx, value ? value : "", pic.c_str());
    return out.c_str();
  });
}

TARVIK_CALL const char* s_svcpicture(THREADCTX* ctx, const char* text, const char* picture, int32_t flag) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = svc(ctx, 3);
    std::string pic = big5upper(picture ? picture : "");
    out = pictureread(ctx, text ? text : "", pic.c_str(), flag);
    return out.c_str();
  });
}

TARVIK_CALL const char* s_svctemplate(THREADCTX* ctx, const char* text, const char* picture) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = svc(ctx, 4);
    std::string pic = big5upper(picture ? picture : "");
    out = picturetemplate(ctx, pic.c_str(), text, 0);
    return out.c_str();
  });
}

TARVIK_CALL const char* s_calltrace(THREADCTX* ctx) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& out = ctext(ctx->servicetext);
    out.clear();
    // Statement indexes count from 0 and the trace shows them from 1. Each frame's resume holds
    // the place in its caller: with stmtindex 4 in B, and B's resume 2 pointing into A, the lines
    // read B  (5) and A  (3).
    long n = long(ctx->stmtindex) + 1;
    for (Intp* ip = innermost(ctx); ip; ip = ip->caller) {
      out += ip->modname + "  (" + std::to_string(n) + ")\r\n";
      n = long(ip->resume) + 1;
    }
    return out.c_str();
  });
}

TARVIK_CALL void s_settrace(THREADCTX* ctx, int32_t value) {
  if (ctx) ctx->traceflag = uint8_t(value);
}

TARVIK_CALL const char* s_statusline(THREADCTX* ctx, const char* alias) {
  if (!ctx) return "";
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    return ctext(ctx->servicetext).assign(areastatustext(ctx, alias)).c_str();
  });
}

// Asks the host for a right and turns its digit into a number: '3' gives 3, and a reply outside
// '0' to '5' gives 0. Without a context the answer is 1.
TARVIK_CALL int32_t s_svcgetright(THREADCTX* ctx, const char* a, const char* b) {
  if (!ctx) return 1;
  return guarded(ctx, int32_t(0), [&] {
    using F = uint8_t (*)(THREADCTX*, const char*, const char*);
    uint8_t r = reinterpret_cast<F>(ctx->entry[TV_hostgetright])(ctx, a, b);
    return r >= '0' && r <= '5' ? int32_t(r - '0') : 0;
  });
}

TARVIK_CALL char* s_svcencode(THREADCTX* ctx, char* text, const char* key) {
  fieldcode(ctx, text, key, true);
  return text;
}
TARVIK_CALL char* s_svcdecode(THREADCTX* ctx, char* text, const char* key) {
  fieldcode(ctx, text, key, false);
  return text;
}

TARVIK_CALL int32_t s_levelof(const void* record) {
  if (!record) return 0;
  int16_t l;
  // The level is the first two bytes of the record. memcpy is used because the record may lie at
  // an address not aligned for int16_t.
  std::memcpy(&l, record, sizeof l);
  return l;
}

// Pushes one typed argument onto the engine stack; false for an unknown letter.
bool pusharg(THREADCTX* ctx, char letter, intptr_t word) {
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  Cell* cells = static_cast<Cell*>(ctx->argscratch);
  int e = ctx->stackdepth;
  double x = 0;
  switch (letter) {
    case 'P': case 'C':
      vals[e] = reinterpret_cast<void*>(word);
      types[e] = letter;
      ctx->stackdepth++;
      return true;
    case 'B': x = word ? *reinterpret_cast<const int8_t*>(word) : 0; break;
    case 'L': case 'I': {
      int32_t v = 0;
      if (word) std::memcpy(&v, reinterpret_cast<const void*>(word), 4);
      x = v;
      break;
    }
    case 'D':
      if (word) std::memcpy(&x, reinterpret_cast<const void*>(word), 8);
      break;
    default:
      return false;
  }
  // The number is kept in the scratch cell of its own stack position, so the pushed pointer
  // outlives this function and stays good until that position is used again.
  std::memcpy(cells[e].b, &x, sizeof x);
  vals[e] = cells[e].b;
  types[e] = 'N';
  ctx->stackdepth++;
  return true;
}

// Runs a procedure the host supplies with the arguments already on the stack from base on.
void callproc(THREADCTX* ctx, const std::string& scope, const std::string& proc, int argc,
              uint16_t base, int slot, const char* text) {
  ctx->argc = uint16_t(argc);
  // Moving back by one makes arguments count from 1: args[1] is the value at stack position base.
  // This needs base to be at least 1, which setup provides by starting stackdepth at 1.
  ctx->args = static_cast<void**>(ctx->argbuf) + base - 1;
  ctx->argtypes = static_cast<char*>(ctx->argtypebuf) + base - 1;
  ctx->resultslot = uint16_t(slot);
  ctx->compilemode = 0;
  // The module runs from a copy, so it does not rely on the host keeping its buffer unchanged
  // during the run.
  std::string copy = text ? text : "";
  runmodulecode(ctx, proc, copy.c_str(), slot);
}

// Snapshot of the call state that is put back on each way out, early returns and exceptions
// included. It must be made before arguments are pushed, because restoring stackdepth is what
// removes them. The value slots are rewound too, so results have to be used before another
// evaluation takes their slots.
struct Frame {
  THREADCTX* ctx;
  char* alias;
  uint8_t mode;
  uint16_t slot, depth;
  void* args;
  char* types;
  int next;
  explicit Frame(THREADCTX* c)
      : ctx(c), alias(c->curalias), mode(c->compilemode), slot(c->resultslot), depth(c->stackdepth),
        args(c->args), types(c->argtypes), next(memvarof(c)->slots.next) {}
  ~Frame() {
    ctx->curalias = alias;
    ctx->compilemode = mode;
    ctx->resultslot = slot;
    ctx->stackdepth = depth;
    ctx->args = args;
    ctx->argtypes = types;
    memvarof(ctx)->slots.next = next;
  }
};

// Calls a host-supplied procedure with up to six arguments, one signature letter each, and drops
// its result.
TARVIK_CALL void s_stackcall(THREADCTX* ctx, const char* scope, const char* proc, const char* sig,
                             intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6) {
  guardedv(ctx, [&] {
    // Checked before pushing, so there is room left for the arguments and for what the procedure
    // itself pushes.
    if (ctx->stackdepth > STACKMAX - 32) {
      report(ctx, TVM_OVERFLOW, "STACK");
      return;
    }
    std::string s = sig ? sig : "";
    std::string name = proc ? proc : "";
    if (s.size() > 6) {
      report(ctx, TVM_BADARG, name);
      return;
    }
    Frame fr(ctx);
    intptr_t words[6] = {a1, a2, a3, a4, a5, a6};
    uint16_t base = ctx->stackdepth;
    for (size_t i = 0; i < s.size(); i++)
      if (!pusharg(ctx, s[i], words[i])) {
        report(ctx, TVM_BADARG, name);
        return;
      }
    std::string sc = scope ? scope : "";
    ctx->curalias = const_cast<char*>(sc.c_str());
    int slot = memvarof(ctx)->slots.next;
    const char* text = TV_CALL(ctx, hostcallproc)(ctx, sc.c_str(), name.c_str(), 1);
    callproc(ctx, sc, name, int(s.size()), base, slot, text);
  });
}

// Calls a host-supplied procedure with arguments from a block and returns a typed result in
// dottext. outlen receives the length, which is needed because the result can contain zero bytes.
// A refused call leaves the preset answer: 10 bytes, 'U' followed by zeros.
TARVIK_CALL const char* s_stackeval(THREADCTX* ctx, const char* scope, const char* proc,
                                    const char* sig, const void* block, int32_t* outlen) {
  return guarded(ctx, static_cast<const char*>(""), [&]() -> const char* {
    std::string& buf = ctext(ctx->dottext);
    buf.assign(10, '\0');
    buf[0] = 'U';
    if (outlen) *outlen = 10;
    std::string name = proc ? proc : "";
    if (ctx->stackdepth > STACKMAX - 32) {
      report(ctx, TVM_OVERFLOW, "STACK");
      return buf.data();
    }
    std::string s = sig ? sig : "";
    const unsigned char* b = static_cast<const unsigned char*>(block);
    Frame* fr = new Frame(ctx);
    std::unique_ptr<Frame> guard(fr);
    uint16_t base = ctx->stackdepth;
    void** vals = static_cast<void**>(ctx->argbuf);
    char* types = static_cast<char*>(ctx->argtypebuf);
    int argc = 0;
    // The first signature character is not an argument. For character i, a 32-bit offset at byte i
    // * 4 of the block tells where its value lies, so the first argument uses the offset at byte
    // 4. Letters here are engine types passed through as they are: 'D' and 'L' do not mean the C
    // number types they mean in pusharg.
    for (size_t i = 1; i < s.size(); i++) {
      char t = s[i];
      if (!std::strchr("CDLN", t) || !b) {
        report(ctx, TVM_BADARG, name);
        return buf.data();
      }
      uint32_t off;
      std::memcpy(&off, b + i * 4, 4);
      int e = ctx->stackdepth++;
      vals[e] = const_cast<unsigned char*>(b + off);
      types[e] = t;
      argc++;
    }
    std::string sc = scope ? scope : "";
    ctx->curalias = const_cast<char*>(sc.c_str());
    const char* text = TV_CALL(ctx, hostcallproc)(ctx, sc.c_str(), name.c_str(), 1);
    if (!text) {
      report(ctx, TVM_UNKNOWNCALL, name);
      return buf.data();
    }
    int slot = memvarof(ctx)->slots.next;
    membuffset(ctx, 'U', nullptr, slot);
    callproc(ctx, sc, name, argc, base, slot, text);
    Memvar* m = memvarof(ctx);
    char t = m->slots.type[slot];
    const void* v = m->slots.val[slot];
    // The caller's state goes back before the answer is built. Restoring only moves the slot mark
    // and leaves the slot contents alone, so v can still be read below.
    guard.reset();
    if (t == 'C') {
      std::string txt = v ? static_cast<const char*>(v) : "";
      // Text comes back as 'C', the characters and a closing zero, so AB takes 4 bytes. Other
      // types take 12 bytes: the letter, then 8 bytes for a number, 9 for 'D' or 1 for a logical,
      // with the rest zero.
      buf.assign(1, 'C');
      buf += txt;
      buf += '\0';
    } else {
      buf.assign(12, '\0');
      buf[0] = t;
      if (t == 'N') std::memcpy(&buf[1], v, 8);
      else if (t == 'D') std::memcpy(&buf[1], v, 9);
      else if (t == 'L') buf[1] = *static_cast<const char*>(v);
    }
    if (outlen) *outlen = int32_t(buf.size());
    return buf.data();
  });
}

// A size of 0 asks for one byte, because malloc(0) may return null and the caller could not tell
// that from running out of memory. Blocks go back through s_svcfree.
TARVIK_CALL void* s_svcalloc(THREADCTX*, size_t size) { return std::malloc(size ? size : 1); }
TARVIK_CALL void s_svcfree(THREADCTX*, void* block) { std::free(block); }

}  // namespace

void installservices(THREADCTX* ctx) {
// Pastes one name into both sides: SET(varcount) stores s_varcount in entry[TV_varcount]. The cast
// hides the real signature from the compiler, so a changed service must be matched by hand with
// the type its callers use.
#define SET(name) ctx->entry[TV_##name] = reinterpret_cast<TVENTRY>(s_##name)
  SET(fileerror);
  SET(errorreport);
  SET(compiletext);
  SET(runquiet);
  SET(evallogical);
  SET(evalnumber);
  SET(evaltext);
  SET(arraycreate);
  SET(arraydestroy);
  SET(getvalue);
  SET(dotprompt);
  SET(objfile);
  SET(compiletotext);
  SET(compileprogram);
  SET(freeprogram);
  SET(runmodule);
  SET(assignin);
  SET(assigntext);
  SET(varcount);
  SET(setvarlevel);
  SET(setvariable);
  SET(clearabort);
  SET(svcraise);
  SET(setabort);
  SET(svctransform);
  SET(svcpicture);
  SET(svctemplate);
  SET(calltrace);
  SET(settrace);
  SET(statusline);
  SET(svcgetright);
  SET(svcencode);
  SET(svcdecode);
  SET(levelof);
  SET(stackcall);
  SET(svcalloc);
  SET(svcfree);
  SET(stackeval);
#undef SET
}

// ---------------------------------------------------------------- the context

static void setup(THREADCTX* ctx) {
  installservices(ctx);
  ctx->entry[TV_useronerror] = nullptr;
  // The host's hook runs when the service table is filled but the variable store and the buffers
  // are not yet built, so it cannot evaluate anything. Since useronerror is cleared just before, a
  // handler the hook installs is kept.
  if (ctx->oninit) reinterpret_cast<void (*)(THREADCTX*)>(ctx->oninit)(ctx);
  ctx->argc = 0;
  ctx->memvar = memvarinit(ctx);
  ctx->modnames = new Cache;
  ctx->modcode = nullptr;
  ctx->macrotext = new std::string;
  ctx->servicetext = new std::string;
  ctx->assigncode = new std::string;
  ctx->dottext = new std::string;
  ctx->errtext1 = nullptr;
  ctx->errtext2 = nullptr;
  ctx->lantype = 2;
  std::memset(ctx->station, 0, sizeof ctx->station);
  std::memcpy(ctx->station, "01", 2);
  ctx->argbuf = new void*[STACKMAX]();
  ctx->argtypebuf = new char[STACKMAX]();
  ctx->argscratch = new Cell[STACKMAX]();
  // Position 0 of the stack stays unused, so that callproc can step back one from base.
  ctx->stackdepth = 1;
  ctx->modules = nullptr;
  ctx->compilemode = 0;
  ctx->datetype = 1;
  ctx->decimals = 8;
  ctx->curalias = nullptr;
  std::memset(ctx->copydefault, 0, sizeof ctx->copydefault);
  std::memset(ctx->ownertext, 0, sizeof ctx->ownertext);
  ctx->curobject = 0;
  ctx->valueonly = 0;
  ctx->errreport = 1;
  ctx->latebind = 1;
  ctx->compileline = -1;
  ctx->traceflag = 0;
  ctx->defaultdir = nullptr;
  ctx->yearpivot = 30;
  ctx->stmtindex = 0;
  ctx->abortstate = 0;
  ctx->slotbase = 0;
  ctx->resultslot = 0;
  ctx->callname = nullptr;
  ctx->args = nullptr;
  ctx->argtypes = nullptr;
  ctx->errcode = 0;
  // Definitions are loaded last, when the store, buffers and default settings they may need exist.
  loaddefs(ctx, ctx->path);
  // A level that differs from the library's is only announced to the host; the context is set up
  // all the same.
  if (ctx->level != TARVIK_LEVEL) TV_CALL(ctx, hostmessage)(ctx, 63, "TARVIK.DLL", 0, -1, -1);
}

static void teardown(THREADCTX* ctx) {
  while (ctx->modules) intpfree(innermost(ctx));
  // The exit hook runs after the modules are gone but before the variable store is freed, so the
  // host can still reach variables in it.
  if (ctx->onexit) reinterpret_cast<void (*)(THREADCTX*)>(ctx->onexit)(ctx);
  memvarfree(memvarof(ctx));
  // A null memvar marks the context as closed: exprun then returns 0 and a second delthread does
  // nothing.
  ctx->memvar = nullptr;
  delete static_cast<Cache*>(ctx->modnames);
  ctx->modnames = nullptr;
  delete static_cast<std::string*>(ctx->macrotext);
  delete static_cast<std::string*>(ctx->servicetext);
  delete static_cast<std::string*>(ctx->assigncode);
  delete static_cast<std::string*>(ctx->dottext);
  ctx->macrotext = ctx->servicetext = ctx->assigncode = ctx->dottext = nullptr;
  // Released with free and not delete, as are errtext1 and errtext2 below, so code that sets these
  // fields has to allocate them with malloc or a relative such as strdup.
  std::free(ctx->defaultdir);
  ctx->defaultdir = nullptr;
  delete[] static_cast<void**>(ctx->argbuf);
  delete[] static_cast<char*>(ctx->argtypebuf);
  delete[] static_cast<Cell*>(ctx->argscratch);
  ctx->argbuf = ctx->argtypebuf = ctx->argscratch = nullptr;
  std::free(ctx->errtext1);
  std::free(ctx->errtext2);
  ctx->errtext1 = ctx->errtext2 = nullptr;
}

}  // namespace tv

TV_EXPORT TARVIK_CALL void newthread(THREADCTX* ctx) {
  if (!ctx) return;
  try {
    tv::setup(ctx);
  } catch (...) {
    tv::aborted(ctx);
  }
}

// Runs code and returns the position of its result, 0 for none. Only the low byte of mode is
// compared here: '&' means source statements compiled as a whole, other modes go directly to
// exprunany.
TV_EXPORT TARVIK_CALL int32_t exprun(THREADCTX* ctx, const void* code, int32_t mode) {
  if (!ctx || !ctx->memvar) return 0;
  try {
    if ((mode & 0xFF) == '&') return tv::runstatements(ctx, static_cast<const char*>(code));
    return tv::exprunany(ctx, code, mode);
  } catch (...) {
    tv::aborted(ctx);
    return 0;
  }
}

TV_EXPORT TARVIK_CALL void delthread(THREADCTX* ctx) {
  if (!ctx || !ctx->memvar) return;
  try {
    tv::teardown(ctx);
  } catch (...) {
  }
}
