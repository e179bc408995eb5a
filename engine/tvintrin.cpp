// Statement intrinsics (jumps, DO CASE, RETURN, output lines, TRY) and the evaluation built-ins
// (IF/IIF, CASE, VOID, the macro function, PCOUNT, PUBLIC, RAISEERR), plus the few value
// built-ins the engine's own services share (TRANSFORM, STR).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/tvint.h"

namespace tv {

// These intrinsics read their arguments by 1-based index and answer in one of two ways: a value
// written to the context's result slot, or a change of the statement index that moves execution.
// State that outlives one call, such as CASE flags, TRY targets and the slot awaiting a RETURN
// value, sits in the innermost Intp record. Conditions go through argtext, which gives "" for
// missing, null or numeric arguments, so these count as not true. Built-ins that select one of
// their arguments hand it on through passvalue.
std::string argtext(THREADCTX* ctx, int i) {
  if (i > ctx->argc || !argv(ctx)[i]) return "";
  char t = argt(ctx, i);
  if (t == 'C') return static_cast<const char*>(argv(ctx)[i]);
  if (t == 'D') return std::string(static_cast<const char*>(argv(ctx)[i]), 8);
  if (t == 'L') return std::string(1, *static_cast<const char*>(argv(ctx)[i]));
  return "";
}
// The argument's value as the result, unless it already lies in the result slot.
static void passvalue(THREADCTX* ctx, int i) {
  char t = argt(ctx, i);
  const void* v = argv(ctx)[i];
  Memvar* m = memvarof(ctx);
  // Value pointer and type must both match the slot before the copy can be skipped.
  if (ctx->resultslot < SLOTS && m->slots.val[ctx->resultslot] == v && m->slots.type[ctx->resultslot] == t)
    return;
  if (t == 'C') {
    std::string copy = v ? static_cast<const char*>(v) : "";
    membuffset(ctx, 'C', copy.c_str(), ctx->resultslot, long(copy.size()));
  } else {
    membuffset(ctx, t, v, ctx->resultslot);
  }
}

void h_intgo(THREADCTX* ctx) { stmtjump(ctx, argnum(ctx, 1)); }

// An untyped condition is passed to gotaken as null; argument 2 is the jump target.
void h_intgoif(THREADCTX* ctx) {
  char t = argt(ctx, 1);
  if (gotaken(t, t == 'U' ? nullptr : argv(ctx)[1])) stmtjump(ctx, argnum(ctx, 2));
}

// caseflags is a stack with one letter for each open DO CASE: 'F' while no branch has been taken,
// 'T' afterwards. With a true first branch, mode 1 pushes 'F', mode 3 turns it into 'T' and falls
// into the body, and the next mode 3 sees 'T' and jumps to argument 4.
void h_intcase(THREADCTX* ctx) {
  Intp* ip = innermost(ctx);
  if (!ip) return;
  int mode = int(argnum(ctx, 1));
  std::string& f = ip->caseflags;
  switch (mode) {
    case 1:
      if (f.size() >= 255) f.back() = 'F';
      else f += 'F';
      break;
    case 2:
      if (!f.empty()) f.pop_back();
      break;
    case 3:
      if (f.empty()) {
        // A branch test with no open flag ends the run with the same index value that h_return
        // sets.
        ctx->stmtindex = ABORT;
      } else if (f.back() == 'F') {
        std::string c = argtext(ctx, 2);
        if (!c.empty() && c[0] == 'T') f.back() = 'T';
        else stmtjump(ctx, argnum(ctx, 3));
      } else {
        stmtjump(ctx, argnum(ctx, 4));
      }
      break;
    case 4:
      // Jumps to argument 3 only if an earlier branch was taken; otherwise execution continues
      // with the next statement.
      if (!f.empty() && f.back() == 'T') stmtjump(ctx, argnum(ctx, 3));
      break;
    default:
      break;
  }
}

void h_return(THREADCTX* ctx) {
  Intp* ip = innermost(ctx);
  if (ip && ip->resultslot >= 1) {
    // Redirecting the context's result slot makes passvalue and setresult write where the call
    // expects its value. Without arguments the result is logical true; an untyped argument writes
    // nothing.
    ctx->resultslot = uint16_t(ip->resultslot);
    if (ctx->argc >= 1 && argt(ctx, 1) != 'U') passvalue(ctx, 1);
    else if (ctx->argc < 1) setresult(ctx, "T", 'L');
    Memvar* m = memvarof(ctx);
    // membuffset raises next by itself, but an untyped argument or the early exit in passvalue
    // bypasses it. Without this line the result slot could be handed out again.
    if (m->slots.next <= ip->resultslot) m->slots.next = ip->resultslot + 1;
  }
  ctx->stmtindex = ABORT;
}

void h_intsay(THREADCTX* ctx) {
  if (ctx->argc < 4) return;
  char t = argt(ctx, 4);
  const void* v = argv(ctx)[4];
  std::string out;
  switch (t) {
    case 'C': out = v ? static_cast<const char*>(v) : ""; break;
    case 'L': out = std::string(1, v ? *static_cast<const char*>(v) : 'F'); break;
    case 'D': out = datetotext(ctx->datetype, static_cast<const char*>(v), 0); break;
    case 'N': {
      double x = 0;
      if (v) std::memcpy(&x, v, sizeof x);
      out = numtostr(ctx, x, 0, 0);
      break;
    }
    // Arrays, objects and untyped values produce no output line at all.
    default: return;
  }
  TV_CALL(ctx, hostsay)(ctx, out.c_str());
}

void h_inttry(THREADCTX* ctx) {
  Intp* ip = innermost(ctx);
  if (!ip) return;
  // trys is a stack of five-character decimal fields, so an entry must fit that width. Mode 1
  // first drops zero entries from the end: "   12    0" with a new target 30 becomes "   12   30".
  // Other modes remove the last field.
  std::string& t = ip->trys;
  if (int(argnum(ctx, 1)) == 1) {
    while (t.size() >= 5 && std::atol(t.substr(t.size() - 5).c_str()) == 0) t.resize(t.size() - 5);
    char b[16];
    std::snprintf(b, sizeof b, "%5ld", long(std::trunc(argnum(ctx, 2))));
    t += b;
  } else if (t.size() >= 5) {
    t.resize(t.size() - 5);
  }
}

void h_raiseerr(THREADCTX* ctx) {
  int code = int(std::trunc(argnum(ctx, 1)));
  std::string text = argtext(ctx, 2), extra = argtext(ctx, 3);
  errorreport(ctx, code, text.c_str(), 1, 0, extra.c_str());
}

void h_if(THREADCTX* ctx) {
  std::string c = argtext(ctx, 1);
  // Both alternatives arrive as arguments, so this only chooses which one to copy. A false
  // condition with just two arguments leaves the result slot untouched.
  int pick = !c.empty() && c[0] == 'T' ? 2 : 3;
  if (pick <= ctx->argc) passvalue(ctx, pick);
}

void h_case(THREADCTX* ctx) {
  if (ctx->argc < 2) return;
  // The selector is truncated and reduced to a byte before the range test, and anything outside
  // the range selects the first value. CASE(2, a, b) has two values, so argument 3, b, is passed
  // on.
  int n = int(uint8_t(int(std::trunc(argnum(ctx, 1)))));
  int values = ctx->argc - 1;
  if (n < 1 || n > values) n = 1;
  passvalue(ctx, n + 1);
}

void h_void(THREADCTX* ctx) {
  if (ctx->argc >= 1) passvalue(ctx, ctx->argc);
}

void h_macro(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "&()")) {
    setresult(ctx, "", 'C');
    return;
  }
  Memvar* m = memvarof(ctx);
  int top = m->slots.next;
  std::string text = argtext(ctx, 1);
  std::string member = ctx->argc >= 2 ? argtext(ctx, 2) : "";
  // The nested evaluation may redirect the result slot, so it is saved here and restored straight
  // afterwards.
  uint16_t slot = ctx->resultslot;
  int32_t pos = exprunany(ctx, text.c_str(), '&');
  ctx->resultslot = slot;
  if (pos) {
    const void* v;
    char t;
    varvalue(ctx, pos, &v, &t);
    // Argument 2, if given, is a member path applied to the object that the expression yielded; an
    // empty record leaves the result slot as it was.
    if (t == 'P' && !member.empty()) {
      std::string rec = objmember(ctx, TVHANDLE(v), member);
      if (!rec.empty()) {
        if (rec[0] == 'p') membuffset(ctx, 'p', rec.c_str() + 1, slot);
        else membuffset(ctx, rec[0], rec.c_str() + 1, slot, rec[0] == 'C' ? long(rec.size() - 1) : 0);
      }
    } else if (!(pos == -int32_t(slot))) {
      if (t == 'C') {
        std::string copy = v ? static_cast<const char*>(v) : "";
        membuffset(ctx, 'C', copy.c_str(), slot, long(copy.size()));
      } else {
        membuffset(ctx, t, v, slot);
      }
    }
  }
  // Gives back the slots used by the nested evaluation. Their contents stay until the slot is
  // overwritten or cleared.
  m->slots.next = top;
}

void h_pcount(THREADCTX* ctx) {
  Intp* ip = innermost(ctx);
  double n = ip ? ip->argc : 0;
  setresult(ctx, &n, 'N');
}

void h_public(THREADCTX* ctx) {
  Intp* ip = innermost(ctx);
  if (!ip) return;
  Memvar* m = memvarof(ctx);
  // Publics occupy the positions directly after entry 0. With two present, a new one goes to
  // position 3, which is offset 33 in the name directory. Names and values must receive the entry
  // at the same position.
  for (int i = 1; i <= ctx->argc; i++) {
    std::string name = big5upper(argtext(ctx, i));
    if (name.empty() || memvarfind(m, name)) continue;
    std::string key = name.substr(0, 10);
    key.resize(10, ' ');
    key += ",";
    size_t at = size_t(1 + m->publics);
    m->names.insert(at * 11, key);
    arraytouch(m->values);
    m->values->e.insert(m->values->e.begin() + long(at), Elem{});
    m->publics++;
    // positions above the public region moved up by one: so do the marks
    if (m->varmark >= int32_t(at)) m->varmark++;
    // Outer calls hold positions in the same store, so the whole caller chain is shifted, not just
    // the current call.
    for (Intp* p = ip; p; p = p->caller)
      if (p->svar >= int32_t(at)) p->svar++;
  }
}

void h_whoami(THREADCTX* ctx) {
  std::string a = argtext(ctx, 1);
  const char* r = TV_CALL(ctx, hostwhoami)(ctx, a.c_str());
  setresult(ctx, r ? r : "", 'C');
}
void h_getipaddr(THREADCTX* ctx) {
  const char* r = TV_CALL(ctx, hostgetipaddr)(ctx);
  setresult(ctx, r ? r : "", 'C');
}
void h_setlevel(THREADCTX* ctx) {
  TV_CALL(ctx, hostsetlevel)(ctx, uint8_t(int(std::trunc(argnum(ctx, 1)))));
}

void h_transform(THREADCTX* ctx) {
  if (ctx->argc < 2) {
    report(ctx, TVM_BADARG, "TRANSFORM");
    setresult(ctx, nullptr, 'C');
    return;
  }
  std::string pic = argtext(ctx, 2);
  std::string r;
  // Only numbers take the numeric picture; other types are first turned into text, a date into its
  // eight stored characters.
  if (argt(ctx, 1) == 'N') r = numpicture(ctx, argnum(ctx, 1), pic.c_str(), 0);
  else r = formatpicture(ctx, argtext(ctx, 1).c_str(), pic.c_str());
  setresult(ctx, r.c_str(), 'C');
}

// STR(number, width, decimals); the number alone in the default form (width 0).
void h_str(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "NNN", "STR") || !argv(ctx)[1]) {
    setresult(ctx, nullptr, 'C');
    return;
  }
  // Decimals count only when a width is present; a null width argument selects the default form.
  bool width = ctx->argc >= 2 && argv(ctx)[2];
  int w = width ? int(argnum(ctx, 2)) : 0;
  int d = width && ctx->argc >= 3 ? int(argnum(ctx, 3)) : 0;
  std::string r = numtostr(ctx, argnum(ctx, 1), w, d);
  setresult(ctx, r.c_str(), 'C');
}

}  // namespace tv
