// Modules: the compiled-module cache, a module's load (parameters, events, objects) and release,
// and the error reporter with TRY blocks.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/tvrun.h"

namespace tv {

// Keeps parsed modules in a per-context cache, binds a module's parameters and objects when it
// loads, and routes errors to the nearest pending TRY. runmodulecode drives a run: intpload links
// a new Intp into the caller chain and moves the variable, slot and object marks up, intprun
// executes it, and intpfree undoes both. errorreport walks the same chain outward and steers
// control through stmtindex and each module's resume, so loads and frees must nest strictly.
static Cache& cacheof(THREADCTX* ctx) { return *static_cast<Cache*>(ctx->modnames); }

// ---------------------------------------------------------------- error reporter

static char* dupc(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  char* d = static_cast<char*>(std::malloc(n + 1));
  if (!d) throw std::bad_alloc();
  std::memcpy(d, s, n + 1);
  return d;
}

// The pending TRY target of a module, 0 when none; blank entries are dropped on the way.
static long pendingtry(Intp* ip) {
  // Entries are five characters wide with the innermost last; a live one stays in place, since
  // errorreport blanks it.
  std::string& t = ip->trys;
  while (t.size() >= 5) {
    long m = std::atol(t.substr(t.size() - 5).c_str());
    if (m > 0) return m;
    t.resize(t.size() - 5);
  }
  return 0;
}

void errorreport(THREADCTX* ctx, int code, const char* text, int flag, intptr_t word,
                 const char* text2) {
  if (!ctx || !ctx->errreport) return;
  ctx->errcode = int16_t(code);
  // Copied before the old texts are freed, because the caller may pass those very texts back in.
  char* t1 = dupc(text);
  char* t2 = flag ? dupc(text2) : nullptr;
  std::free(ctx->errtext1);
  std::free(ctx->errtext2);
  ctx->errtext1 = t1;
  ctx->errtext2 = t2;
  Intp* inner = innermost(ctx);
  Intp* inside = nullptr;
  for (Intp* ip = inner; ip; inside = ip, ip = ip->caller) {
    long m = pendingtry(ip);
    if (m > 0) {
      if (ip == inner) {
        ctx->stmtindex = uint16_t(m);
      } else {
        ctx->stmtindex = ABORT;
        // resume holds the caller's statement index, so a target goes into the module just inside
        // the one with the TRY. If A calls B, B calls C, and C fails under A's TRY with target 12,
        // C's resume becomes ABORT, which stops B, and B's becomes 12, for A.
        inside->resume = uint16_t(m);
      }
      ctx->abortstate = ABORT;
      // Blanked so that a second error in the same block goes to the next outer entry.
      ip->trys.replace(ip->trys.size() - 5, 5, "     ");
      return;
    }
    if (ip != inner) inside->resume = ABORT;
  }
  std::string location;
  if (inner) {
    char b[16];
    std::snprintf(b, sizeof b, "%4d", int(ctx->stmtindex) + 1);
    location = inner->modname + "(#" + b + ")";
  }
  // Must come before stmtindex is overwritten. Index 11 in MAIN is shown as "MAIN(#  12)".
  TV_CALL(ctx, hosterror)(ctx, code, text ? text : "", location.c_str(), ctx->curobject, flag, word);
  if (inner) ctx->stmtindex = ABORT;
  if (ctx->entry[TV_useronerror]) TV_CALL(ctx, useronerror)(ctx, code);
}

// ---------------------------------------------------------------- modules

Array* modulecode(THREADCTX* ctx, const std::string& scope, const std::string& name,
                  const char* objtext) {
  Cache& c = cacheof(ctx);
  std::string key = big5upper(scope + "." + name);
  size_t i = 0;
  while (i < c.keys.size() && c.keys[i] != key) i++;
  const char* text = objtext ? objtext : "";
  // another text under a cached name (a second program run as MAIN) is parsed afresh
  if (i == c.keys.size() || ctx->compilemode || c.texts[i] != text) {
    // keys, texts and lists are parallel: a row is added to or erased from all three together.
    if (i == c.keys.size()) {
      c.keys.push_back(key);
      c.texts.emplace_back();
      c.lists.emplace_back();
    }
    // A fresh list, not a reparse in place: a running module may still hold the old one.
    std::shared_ptr<Array> list(arraynew(), arrayfree);
    arrayparse(ctx, list.get(), text);
    c.texts[i] = text;
    c.lists[i] = list;
  }
  return c.lists[i].get();
}

// The result points into the cache, so use it before modulecode or cachedrop changes the rows.
const std::string* cachedtext(THREADCTX* ctx, const std::string& scope, const std::string& name) {
  Cache& c = cacheof(ctx);
  std::string key = big5upper(scope + "." + name);
  for (size_t i = 0; i < c.keys.size(); i++)
    if (c.keys[i] == key) return &c.texts[i];
  return nullptr;
}

void cachedrop(THREADCTX* ctx, const std::string& name) {
  Cache& c = cacheof(ctx);
  // The dot keeps ORDERS from also dropping ORDERS2.MAIN.
  std::string prefix = big5upper(name) + ".";
  // Runs backward so that an erase does not shift rows still to be visited.
  for (size_t i = c.keys.size(); i-- > 0;) {
    if (c.keys[i].rfind(prefix, 0) == 0) {
      c.keys.erase(c.keys.begin() + long(i));
      c.texts.erase(c.texts.begin() + long(i));
      c.lists.erase(c.lists.begin() + long(i));
    }
  }
}

void intpload(Intp* ip, THREADCTX* ctx, const std::string& name, const char* objtext, int slot,
              Array* direct) {
  Memvar* m = memvarof(ctx);
  std::string scope = ctx->curalias ? ctx->curalias : "";
  ip->ctx = ctx;
  ip->modname = name;
  if (direct) {
    // No hold is taken here: the caller must keep this list alive until intpfree.
    ip->list = direct;
  } else {
    ip->list = modulecode(ctx, scope, name, objtext);
    Cache& c = cacheof(ctx);
    // Shares ownership, so the list outlives its cache row if that is replaced or dropped during
    // the run.
    for (size_t i = 0; i < c.lists.size(); i++)
      if (c.lists[i].get() == ip->list) ip->hold = c.lists[i];
  }
  ip->caller = innermost(ctx);
  ctx->modules = ip;
  ip->scope = scope;
  ip->resume = ctx->stmtindex;
  ip->resultslot = slot;
  // The caller's marks are saved before being moved to the current ends, where this module's own
  // entries start.
  ip->svar = m->varmark;
  ip->sslot = m->slotmark;
  ip->sobj = m->objmark;
  m->varmark = int32_t(arraycount(m->values));
  m->slotmark = m->slots.next;
  m->objmark = int32_t(arraycount(m->objects));
  if (m->objmark < 1) m->objmark = 1;
  ip->argc = ctx->argc;
  ip->aborted = false;
  ip->eventflag = false;
  ip->eventcount = 0;
  long lines = arraycount(ip->list);
  // The last two rows are parameters and objects. Returning here is still balanced, as the marks
  // and chain are already set.
  if (ctx->compilemode || lines < 2) return;
  Array* params = arraynest(ip->list, lines - 2);
  Array* objs = arraynest(ip->list, lines - 1);
  void** args = static_cast<void**>(ctx->args);
  for (long i = 1; i < arraycount(params); i++) {
    const char* p = celltext(params, i);
    if (!p) p = "";
    int32_t pos = m->varmark + int32_t(i) - 1;
    if (!std::strcmp(p, "THIS")) {
      memvarset(ctx, pos, p, reinterpret_cast<void*>(ctx->curobject), 'P');
    } else if (i == 2 && p[0] >= ' ' && p[0] <= '9') {
      ip->eventflag = true;
      // For "3" the count is 5: parameters 3 to 5 take host events 0 to 2, and ordinary arguments
      // resume at 6.
      ip->eventcount = std::atoi(p) + 2;
      double x = ip->eventcount;
      memvarset(ctx, pos, "_EVENT_QTY", &x, 'N');
    } else if (i > ip->argc && i > ip->eventcount) {
      memvarset(ctx, pos, p, nullptr, 'U');
    } else if (i > ip->eventcount) {
      memvarset(ctx, pos, p, args[i], ctx->argtypes[i]);
    } else {
      char t = 'U';
      const void* v = TV_CALL(ctx, hostgetevent)(ctx, int32_t(i) - 3, &t);
      if (t == 'C' || t == 'p') {
        memvarset(ctx, pos, p, v, t);
      } else {
        // A null value or an unlisted type gives 0.
        double x = 0;
        if (v) {
          if (t == 'B') x = *static_cast<const int8_t*>(v);
          else if (t == 'L') { int32_t q; std::memcpy(&q, v, 4); x = q; }
          else if (t == 'I') { int16_t q; std::memcpy(&q, v, 2); x = q; }
          else if (t == 'D' || t == 'N') std::memcpy(&x, v, 8);
        }
        memvarset(ctx, pos, p, &x, 'N');
      }
    }
  }
  for (long i = 1; i < arraycount(objs); i++) {
    std::string x = celltext(objs, i) ? celltext(objs, i) : "";
    // Only the first dot splits: "A.B.C" is looked up as "A" and "B.C".
    size_t dot = x.find('.');
    TVHANDLE h = dot == std::string::npos
                     ? TV_CALL(ctx, hostfind)(ctx, x.c_str(), nullptr)
                     : TV_CALL(ctx, hostfind)(ctx, x.substr(0, dot).c_str(), x.substr(dot + 1).c_str());
    arraysetptr(ctx, m->objects, m->objmark + i - 1, reinterpret_cast<void*>(h), 'P');
  }
}

void intpfree(Intp* ip) {
  THREADCTX* ctx = ip->ctx;
  Memvar* m = memvarof(ctx);
  // Released while the marks are still this module's; restoring them first would release by the
  // caller's marks.
  memvarrelease(m);
  m->varmark = ip->svar;
  m->slotmark = ip->sslot;
  m->objmark = ip->sobj;
  ctx->modules = ip->caller;
  delete ip;
}

void runmodulecode(THREADCTX* ctx, const std::string& name, const char* objtext, int slot,
                   Array* direct) {
  Intp* ip = new Intp;
  intpload(ip, ctx, name, objtext, slot, direct);
  // The result slot must survive the module's release of its slots.
  if (slot > 0 && slot < SLOTS && memvarof(ctx)->slotmark <= slot) memvarof(ctx)->slotmark = slot + 1;
  intprun(ip);
  intpfree(ip);
}

}  // namespace tv
