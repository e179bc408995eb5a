// Built-ins that hand their work to the host: dialogs, messages and keys, forms, reports and
// objects, event parameters, sets, aliases and saved structures; and the small system ones
// (RUN, WHLP, TONE, OS, MEMORY, STATION). The engine has no user interface of its own.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tvint.h"
#include "langcore/apprules.h"
#include "langcore/cmdline.h"
#include "platform/sysbell.h"
#include "platform/syspath.h"
#include "platform/sysproc.h"

namespace tv {

namespace {

void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }
// A null text becomes "", so handlers may pass on a host's answer without testing it first.
void text(THREADCTX* ctx, const char* s) { setresult(ctx, s ? s : "", 'C'); }
// A logical travels as the text "T" or "F" under the letter L, the form gotaken tests by its first
// byte.
void logical(THREADCTX* ctx, bool b) { setresult(ctx, b ? "T" : "F", 'L'); }
// Handles bypass setresult: the value goes straight into the slot named by ctx->resultslot, under
// the letter 'p'.
void handle(THREADCTX* ctx, TVHANDLE h) { membuffset(ctx, 'p', &h, ctx->resultslot); }

// Argument i as a 32-bit integer, cut toward zero: -2.7 gives -2. The default covers an absent
// argument or one of another type; a number that is NaN gives 0 instead, and one out of range is
// clamped.
int32_t whole(THREADCTX* ctx, int i, int32_t def) {
  if (i > ctx->argc || argt(ctx, i) != 'N') return def;
  double x = std::trunc(argnum(ctx, i));
  // NaN is the one value unequal to itself. It has to leave here, because it would fail both range
  // tests below and reach a cast that is undefined for it.
  if (!(x == x)) return 0;
  // The clamp comes before the cast for the same reason: 3e9 gives 2147483647, and an infinity
  // gives the nearest limit.
  return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
}
// Argument i's text, or null when it is absent.
const char* textor(THREADCTX* ctx, int i, const char* def) {
  // What comes back otherwise is def, also for an argument of another type or with a null value.
  // Nothing is copied: the pointer leads into the argument's own storage, so a caller that needs
  // the text for longer makes a string of it.
  return i <= ctx->argc && argt(ctx, i) == 'C' && argv(ctx)[i] ? static_cast<const char*>(argv(ctx)[i]) : def;
}
// The first byte of argument i's text; def when the argument is absent or no text.
char first(THREADCTX* ctx, int i, char def) {
  // An empty text yields its terminating zero byte, not def. Flag tests therefore differ on "": a
  // test for != 'F' passes, a test for == 'T' fails.
  const char* s = textor(ctx, i, nullptr);
  return s ? s[0] : def;
}

}  // namespace

// ---------------------------------------------------------------- dialogs, messages, keys

void h_message(THREADCTX* ctx) {
  // No argument check here: a missing text is sent as "", a missing second text as 0 and a missing
  // number as 0.
  TV_CALL(ctx, hostmessage)(ctx, -1, textor(ctx, 1, ""), intptr_t(textor(ctx, 2, nullptr)), whole(ctx, 3, 0), 0);
}
// Unlike MESSAGE, this one insists on a text, and its absent numbers go to the host as -1.
void h_warning(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "WARNING")) return;
  TV_CALL(ctx, hostmessage)(ctx, -1, textor(ctx, 1, ""), intptr_t(textor(ctx, 2, nullptr)), whole(ctx, 3, -1),
                            whole(ctx, 4, -1));
}
// Uses the same host call as MESSAGE, but with 67 in place of -1 and no text of its own.
void h_wait(THREADCTX* ctx) { TV_CALL(ctx, hostmessage)(ctx, 67, nullptr, 0, 0, 0); }
void h_message2(THREADCTX* ctx) {
  // The cast keeps the low 8 bits of the first argument, so 256 arrives as 0 and -1 as 255.
  TV_CALL(ctx, hostmessage2)(ctx, uint8_t(whole(ctx, 1, 0)), intptr_t(textor(ctx, 2, nullptr)),
                             intptr_t(textor(ctx, 3, nullptr)), whole(ctx, 4, -1), whole(ctx, 5, -1));
}
void h_sure(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "SURE")) return text(ctx, "N");
  uint8_t a = TV_CALL(ctx, hostsure)(ctx, -1, intptr_t(textor(ctx, 1, "")), intptr_t(textor(ctx, 2, nullptr)),
                                     whole(ctx, 3, -1), whole(ctx, 4, -1));
  // Every answer other than 1 or 2 counts as "N", the same result a failed check gives.
  text(ctx, a == 1 ? "Y" : a == 2 ? "C" : "N");
}
void h_inkey(THREADCTX* ctx) { number(ctx, TV_CALL(ctx, hostinkey)(ctx, whole(ctx, 1, -1))); }
void h_wcursor(THREADCTX* ctx) {
  TV_CALL(ctx, hostwcursor)(ctx, wcursorflag(double(whole(ctx, 1, 0))));
  // The same host call as INKEY without an argument; its answer is dropped.
  TV_CALL(ctx, hostinkey)(ctx, -1);
}
// TONE(frequency, duration): the bell of the terminal the host runs in (none without one); a
// terminal's bell has no pitch or length, so both arguments go unused.
void h_tone(THREADCTX*) { sysbell(); }
void h_quit(THREADCTX* ctx) {
  // The host is asked to quit only while errreport is set and the statement index is below ABORT,
  // so a run that is already stopping does not ask.
  if (ctx->errreport && ctx->stmtindex < ABORT) TV_CALL(ctx, hostquit)(ctx);
}
void h_calculator(THREADCTX* ctx) { TV_CALL(ctx, hostcalculator)(ctx); }
void h_calendar(THREADCTX* ctx) { TV_CALL(ctx, hostcalendar)(ctx); }
void h_clock(THREADCTX* ctx) { TV_CALL(ctx, hostclock)(ctx); }
void h_watch(THREADCTX* ctx) { TV_CALL(ctx, hostwatch)(ctx); }
void h_userinfo(THREADCTX* ctx) { TV_CALL(ctx, hostuserinfo)(ctx); }
void h_phrase(THREADCTX* ctx) { TV_CALL(ctx, hostphrase)(ctx, whole(ctx, 1, 0)); }
void h_packswin(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "PACKSWIN")) return;
  TV_CALL(ctx, hostpackswin)(ctx, intptr_t(textor(ctx, 1, "")), intptr_t(textor(ctx, 2, "")));
}
void h_locktime(THREADCTX* ctx) { TV_CALL(ctx, hostlocktime)(ctx, whole(ctx, 1, 5)); }
void h_strtocolor(THREADCTX* ctx) {
  // After a failed check the host is not called and the result is 0; STRTOKEY works the same way.
  number(ctx, checkargs(ctx, 1, "C", "STRTOCOLOR") ? TV_CALL(ctx, hoststrtocolor)(ctx, textor(ctx, 1, "")) : 0);
}
void h_strtokey(THREADCTX* ctx) {
  number(ctx, checkargs(ctx, 1, "C", "STRTOKEY") ? TV_CALL(ctx, hoststrtokey)(ctx, textor(ctx, 1, "")) : 0);
}
void h_getprint(THREADCTX* ctx) {
  // The host's text is copied into a string before the result is stored, so the result never
  // depends on how long the host keeps its buffer.
  std::string t = [&] {
    const char* r = TV_CALL(ctx, hostgetprint)(ctx, uint8_t(whole(ctx, 1, 0)));
    return std::string(r ? r : "");
  }();
  text(ctx, t.c_str());
}
void h_qmhandle(THREADCTX* ctx) { number(ctx, double(TV_CALL(ctx, hostqmhandle)(ctx))); }
void h_qmscopy(THREADCTX* ctx) {
  if (!checkargs(ctx, 4, "CCCC", "QMSCOPY")) return logical(ctx, false);
  logical(ctx, TV_CALL(ctx, hostqmscopy)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), textor(ctx, 3, ""),
                                         textor(ctx, 4, "")) != 0);
}
void h_qmslist(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "QMSLIST")) return text(ctx, "");
  // Only the first byte of the second text is passed on; an empty text sends 0.
  const char* r = TV_CALL(ctx, hostqmslist)(ctx, textor(ctx, 1, ""), uint8_t(textor(ctx, 2, "")[0]));
  std::string t = r ? r : "";
  text(ctx, t.c_str());
}
// WHLP(file, key): the help file (".HLP" added to a name without an extension) opened by the
// desktop's opener, as RUN opens a document; the opener takes no topic, so the key is unused.
// A missing file or opener is message 71 with its name.
void h_whlp(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "WHLP")) return;
  std::string file = textor(ctx, 1, "");
  // The search for a dot starts after the last separator, so a dot in a directory name is not
  // taken for an extension: "help.d/guide" has its separator at 6, is searched from 7 and becomes
  // "help.d/guide.HLP".
  size_t base = file.find_last_of("\\/:");
  if (file.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) file += ".HLP";
  if (access(syspath(file.c_str()).c_str(), F_OK) != 0) return report(ctx, TVM_FILENOTFOUND, file.c_str());
  if (sysopen(file) < 0) report(ctx, TVM_FILENOTFOUND, "xdg-open");
}

// RUN(command, flag): "T" (the default) starts the command line split into words, no shell;
// otherwise the part before the first blank is a document opened by the desktop's opener (the
// opener takes no parameters: the rest is not passed). Neither waits: the child is reaped at a
// later start.
void h_run(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "WRUN")) return;
  std::string line = textor(ctx, 1, "");
  // An absent flag counts as "T", while an empty one goes to the opener. With "report.txt /p" the
  // blank is at 10, so "report.txt" is opened; without a blank, find gives npos and substr keeps
  // the whole line. Neither start's outcome is reported.
  if (first(ctx, 2, 'T') == 'T') sysspawn(cmdsplit(line));
  else sysopen(std::string_view(line).substr(0, line.find(' ')));
}

// A fixed answer; nothing is asked of the system. MEMORY below is a constant too.
void h_os(THREADCTX* ctx) { number(ctx, 1); }
void h_memory(THREADCTX* ctx) { number(ctx, 1024); }
void h_station(THREADCTX* ctx) {
  // strnlen stops at the field's size, so a station name that fills the field without a
  // terminating zero is still read within bounds. The sizeof is right only while station is an
  // array inside the context, not a pointer.
  std::string s(reinterpret_cast<const char*>(ctx->station), strnlen(reinterpret_cast<const char*>(ctx->station), sizeof ctx->station));
  text(ctx, s.c_str());
}

// ---------------------------------------------------------------- forms, objects, events

void h_newform(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "NEWFORM")) return handle(ctx, 0);
  // Any third argument whose text does not start with F means yes, an empty text included. NEWREP
  // shares this host call but needs a T there, and passes 0 where this passes 1.
  handle(ctx, TV_CALL(ctx, hostnewform)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), first(ctx, 3, 'T') != 'F',
                                        -1024, -1024, 1, textor(ctx, 4, "")));
}
void h_newrep(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "NEWREP")) return handle(ctx, 0);
  handle(ctx, TV_CALL(ctx, hostnewform)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), first(ctx, 3, 'T') == 'T', -1024,
                                        -1024, 0, textor(ctx, 4, "")));
}
void h_newobj(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "CCC", "NEWOBJ")) return handle(ctx, 0);
  handle(ctx, TV_CALL(ctx, hostnewobj)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), textor(ctx, 3, ""),
                                       textor(ctx, 4, ""), first(ctx, 5, 'T') != 'F', whole(ctx, 6, 0),
                                       whole(ctx, 7, 0)));
}
void h_getobj(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "GETOBJ")) return handle(ctx, 0);
  // Without a second argument the host gets "NONE", the value DELFORM and ACTIVE use to look up a
  // form by name.
  handle(ctx, TV_CALL(ctx, hostfind)(ctx, textor(ctx, 1, ""), textor(ctx, 2, "NONE")));
}
void h_getdict(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "CCC", "GETDICT")) return text(ctx, "");
  const char* r = TV_CALL(ctx, hostgetdict)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), textor(ctx, 3, ""),
                                            textor(ctx, 4, "CAPTION"));
  std::string t = r ? r : "";
  text(ctx, t.c_str());
}
void h_delform(THREADCTX* ctx) {
  TVHANDLE h = 0;
  // The form is given by name or by handle. A name is first turned into a handle by the host, and
  // an unknown one is reported; a call without arguments has type 'U' and ends in the last branch.
  if (argt(ctx, 1) == 'C') {
    h = TV_CALL(ctx, hostfind)(ctx, textor(ctx, 1, ""), "NONE");
    if (!h) {
      report(ctx, TVM_NOTFOUND, textor(ctx, 1, ""));
      return logical(ctx, false);
    }
  } else if (argt(ctx, 1) == 'P') {
    // The argument's value pointer is the handle itself, not the address of one.
    h = TVHANDLE(argv(ctx)[1]);
  } else {
    report(ctx, TVM_BADKIND, "DELFORM");
    return logical(ctx, false);
  }
  logical(ctx, TV_CALL(ctx, hostdelform)(ctx, h) != 0);
}
void h_delobj(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "P", "DELOBJ")) return logical(ctx, false);
  logical(ctx, TV_CALL(ctx, hostdelobj)(ctx, TVHANDLE(argv(ctx)[1])) != 0);
}
// ACTIVE(name): a form the host knows becomes the context's current alias.
void h_active(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "ACTIVE")) return logical(ctx, false);
  std::string name = textor(ctx, 1, "");
  // The lookup comes before anything is stored, so an unknown name gives F and leaves the current
  // alias as it was.
  if (!TV_CALL(ctx, hostfind)(ctx, name.c_str(), "NONE")) return logical(ctx, false);
  Memvar* m = memvarof(ctx);
  m->active = name;
  // curalias points into the buffer of m->active, which an assignment may move. Whoever changes
  // active must set curalias again, as here.
  ctx->curalias = m->active.data();
  logical(ctx, true);
}
void h_setevent(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "SETEVENT")) return logical(ctx, false);
  // The check covers just the first argument because the second may have any type; its presence is
  // tested by count, and its raw value goes to the host with its type letter.
  if (ctx->argc < 2) {
    report(ctx, TVM_BADARG, "SETEVENT");
    return logical(ctx, false);
  }
  logical(ctx, TV_CALL(ctx, hostsetevent)(ctx, whole(ctx, 1, 0), argv(ctx)[2], argt(ctx, 2)) != 0);
}
// GETEVENT(n): the host's value by the type letter it writes.
void h_getevent(THREADCTX* ctx) {
  // Starts at 0 so that a host that writes no letter ends in the default branch and is reported.
  char t = 0;
  const void* p = TV_CALL(ctx, hostgetevent)(ctx, whole(ctx, 1, 0), &t);
  const unsigned char* b = static_cast<const unsigned char*>(p);
  switch (t) {
    case 'p': {
      TVHANDLE h = 0;
      // Here and below, memcpy reads the value because the host's pointer need not be aligned for
      // the type; a null pointer leaves the zero set before.
      if (b) std::memcpy(&h, b, sizeof h);
      return handle(ctx, h);
    }
    case 'C': {
      std::string s = b ? reinterpret_cast<const char*>(b) : "";
      return text(ctx, s.c_str());
    }
    // The byte is read as signed: 0xFF gives -1.
    case 'B': return number(ctx, b ? int8_t(b[0]) : 0);
    case 'I': {
      int16_t v = 0;
      if (b) std::memcpy(&v, b, sizeof v);
      return number(ctx, v);
    }
    // In this switch 'L' is a 32-bit integer that becomes a number, not the logical the letter
    // means in setresult. Likewise 'D' below is read as a double, not as a date.
    case 'L': {
      int32_t v = 0;
      if (b) std::memcpy(&v, b, sizeof v);
      return number(ctx, v);
    }
    case 'D': case 'N': {
      double v = 0;
      if (b) std::memcpy(&v, b, sizeof v);
      return number(ctx, v);
    }
    default: report(ctx, TVM_BADARG, "GETEVENT");
  }
}

// ---------------------------------------------------------------- sets, aliases, structures

namespace {

// Shared path of the set built-ins that answer with a text. The host call comes in as a callable
// so that it runs only after the arguments pass the check; a failed check or a null answer gives
// "".
template <typename F>
void settext(THREADCTX* ctx, const char* name, const char* sig, F call) {
  if (!checkargs(ctx, 2, sig, name)) return text(ctx, "");
  const char* r = call();
  std::string t = r ? r : "";
  text(ctx, t.c_str());
}

}  // namespace

void h_include(THREADCTX* ctx) {
  // The member number goes to the host as a double, without the cut and clamp that whole applies.
  settext(ctx, "INCLUDE", "CN", [&] { return TV_CALL(ctx, hostinclude)(ctx, textor(ctx, 1, ""), argnum(ctx, 2)); });
}
void h_exclude(THREADCTX* ctx) {
  settext(ctx, "EXCLUDE", "CN", [&] { return TV_CALL(ctx, hostexclude)(ctx, textor(ctx, 1, ""), argnum(ctx, 2)); });
}
void h_ismember(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CN", "ISMEMBER")) return logical(ctx, false);
  logical(ctx, TV_CALL(ctx, hostismember)(ctx, textor(ctx, 1, ""), argnum(ctx, 2)) != 0);
}
void h_union(THREADCTX* ctx) {
  settext(ctx, "UNION", "CC", [&] { return TV_CALL(ctx, hostunion)(ctx, textor(ctx, 1, ""), textor(ctx, 2, "")); });
}
void h_difference(THREADCTX* ctx) {
  settext(ctx, "DIFFERENCE", "CC",
          [&] { return TV_CALL(ctx, hostdifference)(ctx, textor(ctx, 1, ""), textor(ctx, 2, "")); });
}
void h_intersect(THREADCTX* ctx) {
  settext(ctx, "INTERSECT", "CC",
          [&] { return TV_CALL(ctx, hostintersect)(ctx, textor(ctx, 1, ""), textor(ctx, 2, "")); });
}
void h_addalias(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "ADDALIAS")) return logical(ctx, false);
  // F stands both for a failed check and for a host that answers 0; the other alias and structure
  // built-ins do the same.
  logical(ctx, TV_CALL(ctx, hostaddalias)(ctx, textor(ctx, 1, ""), textor(ctx, 2, "")) != 0);
}
void h_delalias(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "DELALIAS")) return logical(ctx, false);
  logical(ctx, TV_CALL(ctx, hostdelalias)(ctx, textor(ctx, 1, "")) != 0);
}
void h_updalias(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "UPDALIAS")) return logical(ctx, false);
  logical(ctx, TV_CALL(ctx, hostupdalias)(ctx, textor(ctx, 1, ""), textor(ctx, 2, "")) != 0);
}
void h_savestru(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "SAVESTRU")) return logical(ctx, false);
  // The third argument defaults to yes, but once given its text must start with a capital T; "t"
  // or "" means no. RESTSTRU reads its flag alike.
  logical(ctx, TV_CALL(ctx, hostsavestru)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), first(ctx, 3, 'T') == 'T') != 0);
}
void h_reststru(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "RESTSTRU")) return logical(ctx, false);
  logical(ctx, TV_CALL(ctx, hostreststru)(ctx, textor(ctx, 1, ""), textor(ctx, 2, ""), first(ctx, 3, 'T') == 'T') != 0);
}

}  // namespace tv
