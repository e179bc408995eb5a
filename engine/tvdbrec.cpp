// Work-area and record built-ins, data queries, settings and listings, and users, rights and
// logins: each a few calls of the database bridge.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/tvdb.h"

namespace tv {

namespace {

// Logical results travel as the text "T" or "F" under type 'L', so a reader of the result slot
// finds a string here, where setn leaves a double.
void setl(THREADCTX* ctx, bool yes) { setresult(ctx, yes ? "T" : "F", 'L'); }
void setn(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }
void setc(THREADCTX* ctx, const std::string& s) { setresult(ctx, s.c_str(), 'C'); }
// Two is a minimum width, not a limit: 7 gives " 7", 51 gives "51" and 123 gives "123".
std::string width2(long n) {
  char b[24];
  std::snprintf(b, sizeof b, "%2ld", n);
  return b;
}
// The context field is a fixed array, so strnlen bounds the read when a name fills it without a
// closing zero byte.
std::string copydefault(THREADCTX* ctx) {
  const char* d = reinterpret_cast<const char*>(ctx->copydefault);
  return std::string(d, strnlen(d, sizeof ctx->copydefault));
}
std::string ownertext(THREADCTX* ctx) {
  const char* d = reinterpret_cast<const char*>(ctx->ownertext);
  return std::string(d, strnlen(d, sizeof ctx->ownertext));
}
// areamoved follows a pointer move only when the move reports that it ran; record moves in these
// built-ins go through here so that the rule stays in one place.
void moved(THREADCTX* ctx, bool ran) {
  if (ran) areamoved(ctx);
}

// ---------------------------------------------------------------- work areas and tables

void h_select(THREADCTX* ctx) {
  // Only the form without an argument sets a result, the current area's number; the other forms
  // just change the area.
  if (!dbgiven(ctx, 1)) return setn(ctx, areacurno(ctx));
  if (argt(ctx, 1) == 'N') return areaselect(ctx, int(argnum(ctx, 1)));
  std::string name = big5upper(argtext(ctx, 1));
  // A text that begins with a digit is taken as an area number: "12" selects area 12, so an alias
  // starting with a digit cannot be selected by name here.
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') areaselect(ctx, int(leadint(name.c_str())));
  else selectarea(ctx, name);
}

// The alias of another area can only be read by selecting that area, so the former one is noted,
// and selected again once the alias has been taken. A missing number, or one below 1, means the
// current area.
void h_alias(THREADCTX* ctx) {
  double n = argnum(ctx, 1, 0);
  if (n >= 1) {
    int32_t former = areacurno(ctx);
    areaselect(ctx, int(n));
    std::string a = areaalias(ctx);
    areaselect(ctx, former);
    return setc(ctx, a);
  }
  setc(ctx, areaalias(ctx));
}

// Areas 1 to 50 are open to the user's commands; with a higher one selected this reports the
// number and answers true, and the caller must then leave the area alone. h_closeall and
// h_liststat walk the same range.
bool systemarea(THREADCTX* ctx) {
  int32_t n = areacurno(ctx);
  if (n <= 50) return false;
  report(ctx, TVM_BADAREA, width2(n));
  return true;
}

void closearea(THREADCTX* ctx) {
  if (!systemarea(ctx)) areaclose(ctx);
}

// Opens a table in the current area, or closes the area when no table is named. The area check
// comes first, so neither form touches an area above 50.
void h_use(THREADCTX* ctx) {
  if (systemarea(ctx)) return;
  if (!dbgiven(ctx, 1)) return closearea(ctx);
  std::string table = argtext(ctx, 1);
  std::string mode = big5upper(argtext(ctx, 2));
  // Passing -1 reads the setting without changing it; the value is kept because the next step may
  // override it for this one open.
  int excl = setexcl(ctx, -1);
  // Tables whose name starts with TEMP, in either case, are opened exclusively whatever the
  // setting. The name is tested as it was given, before dbtablepath, so a leading directory would
  // hide the prefix.
  if (big5upper(table).rfind("TEMP", 0) == 0) setexcl(ctx, 1);
  std::string db = argtext(ctx, 3);
  if (db.empty()) db = copydefault(ctx);
  areause(ctx, dbtablepath(ctx, table, "DBF"), mode, db);
  // Puts the user's own exclusive setting back, so that opening a TEMP table does not change how
  // later tables are opened.
  setexcl(ctx, excl);
  setn(ctx, 1);
}

void h_close(THREADCTX* ctx) { closearea(ctx); }

void h_setdbase(THREADCTX* ctx) {
  if (!dbgiven(ctx, 1)) return setc(ctx, copydefault(ctx));
  // Longer names are cut to 31 bytes. The whole field is cleared before the copy, because a
  // shorter name would otherwise keep the tail of the one before it.
  std::string db = argtext(ctx, 1).substr(0, 31);
  std::memset(ctx->copydefault, 0, sizeof ctx->copydefault);
  std::memcpy(ctx->copydefault, db.data(), db.size());
}

// ---------------------------------------------------------------- record pointer

void h_goto(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "GOTO")) return;
  moved(ctx, areagoto(ctx, int32_t(argnum(ctx, 1))));
}
void h_skip(THREADCTX* ctx) { moved(ctx, areaskip(ctx, int32_t(argnum(ctx, 1, 1)))); }

// Shared by SEEK and SOFTSEEK. The argument's type picks the call: character and date values seek
// by text, numbers by value. With an argument of another type nothing is sought, but ran stays
// true and areamoved is still called.
void seekby(THREADCTX* ctx, bool soft) {
  char t = argt(ctx, 1);
  bool ran = true;
  if (t == 'C' || t == 'D') ran = soft ? areasoftseek(ctx, argtext(ctx, 1)) : areaseek(ctx, argtext(ctx, 1));
  else if (t == 'N') ran = soft ? areasoftseekval(ctx, argnum(ctx, 1)) : areaseekval(ctx, argnum(ctx, 1));
  moved(ctx, ran);
}
void h_seek(THREADCTX* ctx) { seekby(ctx, false); }
void h_softseek(THREADCTX* ctx) { seekby(ctx, true); }

void h_recno(THREADCTX* ctx) { setn(ctx, arearecno(ctx)); }
void h_bof(THREADCTX* ctx) { setl(ctx, areabof(ctx)); }
void h_eof(THREADCTX* ctx) { setl(ctx, areaeof(ctx)); }
// There is no separate found flag: the answer is the opposite of end of file, so after a SOFTSEEK
// that stopped on a later record, or after a plain move to a record, it is true as well.
void h_found(THREADCTX* ctx) { setl(ctx, !areaeof(ctx)); }
void h_deleted(THREADCTX* ctx) { setl(ctx, areadeleted(ctx)); }
void h_state(THREADCTX* ctx) { setn(ctx, areastate(ctx)); }
void h_server(THREADCTX* ctx) {
  if (argt(ctx, 1) == 'C') {
    // The text's address is handed over as an integer, so the string must be a named local that
    // lives until the call returns.
    std::string t = argtext(ctx, 1);
    return setl(ctx, TV_CALL(ctx, hostserver)(ctx, reinterpret_cast<intptr_t>(t.c_str()), 1) != 0);
  }
  setl(ctx, areaserver(ctx));
}

// ---------------------------------------------------------------- changing records

void h_append(THREADCTX* ctx) {
  // Without a table name one new record is added to the current area; with one, records are
  // brought in from that table, looked for in the default database unless the second argument
  // names another.
  if (!dbgiven(ctx, 1)) {
    areaappend(ctx);
    return;
  }
  std::string db = argtext(ctx, 2);
  if (db.empty()) db = copydefault(ctx);
  areaappendfrom(ctx, dbtablepath(ctx, argtext(ctx, 1), "DBF"), db, argtext(ctx, 3));
}

// Arguments come in pairs of field name and value. The first value arrives already evaluated,
// while the later ones are expression texts, run one by one after the earlier fields have been
// written, so a later expression can see an earlier pair's change.
void h_replace(THREADCTX* ctx) {
  Memvar* m = memvarof(ctx);
  // The expressions below take variable slots; the mark noted here is restored at the end, which
  // releases them all at once.
  int top = m->slots.next;
  // the later pairs' values run as expressions, which reuse the argument frame: take the
  // names and sources first
  int argc = ctx->argc;
  std::vector<std::string> names, sources;
  // With five arguments i takes 1 and 3 only: a last name without a value is left out.
  for (int i = 1; i + 1 <= argc; i += 2) {
    names.push_back(big5upper(argtext(ctx, i)));
    // The empty string only keeps both lists in step; pair 0 takes its value from the copies made
    // below.
    sources.push_back(i == 1 ? std::string() : argtext(ctx, i + 1));
  }
  const void* first = argc >= 2 ? argv(ctx)[2] : nullptr;
  char firsttype = argc >= 2 ? argt(ctx, 2) : 'U';
  std::string firstcopy = firsttype == 'C' || firsttype == 'D' || firsttype == 'L' ? argtext(ctx, 2) : "";
  double firstnum = argnum(ctx, 2);
  // a refused pair does not stop the next: each pair runs and reports at this statement
  const uint16_t here = ctx->stmtindex;
  // The loop watches abortstate, not stmtindex: an error in one pair raises stmtindex to ABORT or
  // above, and that must not end the loop.
  for (size_t k = 0; k < names.size() && ctx->abortstate < ABORT; k++) {
    uint16_t state = ctx->stmtindex;
    // Takes back an error mark left by an earlier pair, so that this pair is evaluated and
    // reported as if it were the first.
    ctx->stmtindex = here;
    const void* v = nullptr;
    char vt = 'U';
    if (k == 0) {
      vt = firsttype;
      v = vt == 'N' ? static_cast<const void*>(&firstnum)
                    : (vt == 'C' || vt == 'D' || vt == 'L') ? firstcopy.c_str() : first;
    } else {
      int32_t pos = exprunany(ctx, sources[k].c_str(), '&');
      if (pos) varvalue(ctx, pos, &v, &vt);
    }
    // Field types are folded to the value types they accept: a memo takes a character value and an
    // F field takes a number. Without this the comparison with vt below would refuse both.
    char ft = areafieldtype(ctx, names[k]);
    if (ft == 'M') ft = 'C';
    if (ft == 'F') ft = 'N';
    if (ft == 'U') report(ctx, TVM_NOFIELD, names[k]);
    else if (vt == 'U' && ctx->stmtindex >= ABORT) {}   // the value's own error was reported
    else if (ft != vt) report(ctx, TVM_TYPEMISMATCH, names[k]);
    else dbfieldwrite(ctx, vt, names[k], v);
    // If an earlier pair failed and this one did not, the earlier mark is put back. Pair 1 refused
    // and pair 2 written therefore still leaves the statement marked as failed.
    if (state >= ABORT && ctx->stmtindex < ABORT) ctx->stmtindex = state;
  }
  m->slots.next = top;
}

}  // namespace

// Deletes (with the owner text into a character field OWNER) or recalls the current record.
void delrecone(THREADCTX* ctx, bool recall, bool deletedoff) {
  if (!dbcmdarea(ctx)) return;
  if (recall) {
    // The deleted setting is read with -1, switched off for the recall alone if the caller asks,
    // and then restored, so the user's setting outlives the command.
    int saved = setdele(ctx, -1);
    if (deletedoff) setdele(ctx, 0);
    arearecall(ctx);
    setdele(ctx, saved);
    return;
  }
  areadelete(ctx);
  // The type test also covers tables without such a field: they do not answer 'C', so the delete
  // stands without an owner being written.
  if (areafieldtype(ctx, "OWNER") == 'C') {
    std::string owner = ownertext(ctx);
    areafieldset(ctx, "OWNER", owner.c_str());
  }
}

namespace {

void h_delreca(THREADCTX* ctx) {
  // Only the low byte counts: 0 deletes, 1 recalls, and 256 deletes again because its low byte is
  // 0.
  int n = int(argnum(ctx, 1)) & 0xFF;
  delrecone(ctx, n != 0, false);
}
void h_zap(THREADCTX* ctx) { areazap(ctx); }
void h_edit(THREADCTX* ctx) {
  // The comma makes hostsync run before dbarea fetches the handle, and a null handle answers F
  // without reaching hostedit. h_post keeps the same order.
  TVHANDLE a = (TV_CALL(ctx, hostsync)(ctx), dbarea(ctx));
  setl(ctx, a && TV_CALL(ctx, hostedit)(ctx, a) != 0);
}
void h_post(THREADCTX* ctx) {
  TVHANDLE a = (TV_CALL(ctx, hostsync)(ctx), dbarea(ctx));
  setl(ctx, a && TV_CALL(ctx, hostpost)(ctx, a) != 0);
}
void h_cancel(THREADCTX* ctx) { areacancel(ctx); }
void h_enable(THREADCTX* ctx) { areaenable(ctx); }
void h_disable(THREADCTX* ctx) { areadisable(ctx); }
void h_browse(THREADCTX* ctx) { areabrowse(ctx); }

// ---------------------------------------------------------------- locks

void h_flock(THREADCTX* ctx) { setl(ctx, areaflock(ctx, int(argnum(ctx, 1, TVLOCKWAIT)) & 0xFF)); }
// Without an argument the wait is TVLOCKWAIT; as in FLOCK, only the low byte of the value is
// passed on.
void h_rlock(THREADCTX* ctx) { setl(ctx, arearlock(ctx, int(argnum(ctx, 1, TVLOCKWAIT)) & 0xFF)); }
void h_unlock(THREADCTX* ctx) { areaunlock(ctx); }

// ---------------------------------------------------------------- fields, orders, conditions

void h_fieldtype(THREADCTX* ctx) {
  setc(ctx, std::string(1, areafieldtype(ctx, big5upper(argtext(ctx, 1)))));
}
void h_fieldlen(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "FIELDLEN")) return setn(ctx, 0);
  setn(ctx, areafieldlen(ctx, big5upper(argtext(ctx, 1))));
}
void h_indexord(THREADCTX* ctx) { setn(ctx, areaorder(ctx)); }
void h_indexkey(THREADCTX* ctx) {
  std::string k = areaindexkey(ctx, int(argnum(ctx, 1, 0)));
  // An area without a key answers two quote characters, which is an empty text written as an
  // expression. The result is thus two characters long, not empty.
  setc(ctx, k.empty() ? "\"\"" : k);
}
void h_indextag(THREADCTX* ctx) { setc(ctx, areaindextag(ctx, int(argnum(ctx, 1, 0)))); }

// Drops the current WHILE condition, if there is one, before the index order changes. h_setorder
// and h_setindex call it only when the order or index really differs, so choosing the current one
// again keeps the condition.
void clearcond(THREADCTX* ctx) {
  if (!areagetwhile(ctx, 1).empty()) areasetcond(ctx, "", "");
}
void h_setorder(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "SETORDER")) return;
  int n = int(argnum(ctx, 1));
  if (n != areaorder(ctx)) clearcond(ctx);
  areasetorder(ctx, n);
}
void h_setindex(THREADCTX* ctx) {
  std::string files = big5upper(argtext(ctx, 1));
  // The given names are upper-cased before this comparison; a tag held in upper case would
  // otherwise look different and the condition would be lost for nothing.
  if (files != areaindextag(ctx, 0)) clearcond(ctx);
  areasetindex(ctx, files);
}
// A missing argument counts as 1, and every number other than 1 asks for the second text.
void h_getwhile(THREADCTX* ctx) { setc(ctx, areagetwhile(ctx, argnum(ctx, 1, 1) == 1 ? 1 : 2)); }
void h_getfilter(THREADCTX* ctx) { setc(ctx, areagetfilter(ctx)); }

// ---------------------------------------------------------------- queries and settings

void h_lastrec(THREADCTX* ctx) { setn(ctx, areareccount(ctx)); }
void h_gotop(THREADCTX* ctx) { moved(ctx, areagotop(ctx)); }
void h_gobottom(THREADCTX* ctx) { moved(ctx, areagobottom(ctx)); }
void h_indexqty(THREADCTX* ctx) { setn(ctx, areaindexqty(ctx)); }
void h_mtxexist(THREADCTX* ctx) { setl(ctx, areaindexed(ctx)); }
void h_pack(THREADCTX* ctx) { areapack(ctx); }
void h_path(THREADCTX* ctx) {
  char buf[4096];
  // getcwd answers null when it fails or the path does not fit the buffer; the result is then an
  // empty text.
  setc(ctx, getcwd(buf, sizeof buf) ? buf : "");
}

// One body for the on/off settings, with the setting's own function as the template argument. A
// given value is rounded and stored without setting a result; without one, -1 asks for the present
// value, answered as T or F.
template <int (*F)(THREADCTX*, int)>
void h_setting(THREADCTX* ctx) {
  if (dbgiven(ctx, 1)) {
    F(ctx, int(std::lround(argnum(ctx, 1))));
    return;
  }
  setl(ctx, F(ctx, -1) != 0);
}

void h_closeall(THREADCTX* ctx) {
  // closearea works on the current area, so each one is selected first. An error ends the walk
  // early, but area 1 is selected afterwards in either case; the former area is not restored.
  for (int i = 1; i <= 50 && ctx->stmtindex < ABORT; i++) {
    areaselect(ctx, i);
    closearea(ctx);
  }
  areaselect(ctx, 1);
}

void h_used(THREADCTX* ctx) {
  std::string alias = argtext(ctx, 1);
  // A named alias is looked up within the current alias scope, or an empty one when none is set. A
  // blank name asks about the current area instead, which is in use when it has an alias.
  if (!trim(alias).empty()) return setl(ctx, areaused(ctx, alias, ctx->curalias ? ctx->curalias : ""));
  setl(ctx, !trim(areaalias(ctx)).empty());
}

void say(THREADCTX* ctx, const std::string& line) { TV_CALL(ctx, hostsay)(ctx, line.c_str()); }

void h_liststru(THREADCTX* ctx) {
  std::string alias = areaalias(ctx);
  if (alias.empty()) return;
  std::string stru = areastructure(ctx);
  say(ctx, "File Name: " + alias);
  say(ctx, "Field Name,Type,Length,Decimal");
  say(ctx, std::string(45, '-'));
  say(ctx, stru);
}

void h_listmem(THREADCTX* ctx) {
  Memvar* m = memvarof(ctx);
  say(ctx, "Varable Name  Type  Content");
  say(ctx, std::string(37, '-'));
  // names holds entries of 11 bytes, and entry 0 is not listed: 44 bytes give last = 3, so
  // variables 1 to 3 are shown. The quotient becomes a long before 1 is taken off, so an empty
  // table gives -1 and the loop does not run.
  long last = long(m->names.size() / 11) - 1;
  for (long pos = 1; pos <= last; pos++) {
    const void* v;
    char t;
    varvalue(ctx, int32_t(pos), &v, &t);
    say(ctx, m->names.substr(size_t(pos) * 11, 10) + "    " + std::string(1, t) + "     " +
                 valuetext(ctx, int32_t(pos)));
  }
}

void h_liststat(THREADCTX* ctx) {
  say(ctx, "Area  Alias           Currenct   Records   Key Valid");
  say(ctx, std::string(72, '-'));
  int32_t former = areacurno(ctx);
  Memvar* m = memvarof(ctx);
  for (int i = 1; i <= 50 && ctx->stmtindex < ABORT; i++) {
    areaselect(ctx, i);
    std::string alias = areaalias(ctx);
    // Unused areas have no alias; those whose alias starts with SQL are left out of the listing
    // too.
    if (alias.empty() || alias.rfind("SQL", 0) == 0) continue;
    char num[48];
    std::string line = width2(i) + "    ";
    std::string a = alias.substr(0, 15);
    // Cut to 15 and then padded to 15, so the number columns line up whatever the alias length.
    a.resize(15, ' ');
    line += a + " ";
    std::snprintf(num, sizeof num, "%7d    %7d   ", int(arearecno(ctx)), int(areareccount(ctx)));
    line += num;
    std::string key = areaindexkey(ctx, 0);
    if (!key.empty()) {
      int top = m->slots.next;
      // The key expression runs while its own area is selected, so the text shown is the key of
      // that area's current record. The slots it took are released before the next area.
      int32_t pos = exprunany(ctx, key.c_str(), '&');
      if (pos) line += valuetext(ctx, pos);
      m->slots.next = top;
    }
    say(ctx, line);
  }
  // Reached after an early stop as well, so the listing leaves the user in the area where it
  // began.
  areaselect(ctx, former);
}

// ---------------------------------------------------------------- users, rights, logins

void h_accgroup(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "CC", "ACCGROUP")) return setl(ctx, false);
  std::string g = argtext(ctx, 1), r = argtext(ctx, 2);
  // A null second argument tells the host that none was given, which an empty text could not.
  setl(ctx, TV_CALL(ctx, hostaccgroup)(ctx, g.c_str(), dbgiven(ctx, 2) ? r.c_str() : nullptr) != 0);
}
void h_getgroup(THREADCTX* ctx) {
  // Without a name the question is about the context's own owner text.
  std::string user = dbgiven(ctx, 1) ? argtext(ctx, 1) : ownertext(ctx);
  const char* g = TV_CALL(ctx, hostgetgroup)(ctx, user.c_str());
  setc(ctx, g ? g : "");
}
void h_accright(THREADCTX* ctx) { setl(ctx, areaaccright(ctx) != 0); }
void h_getright(THREADCTX* ctx) {
  std::string db = argtext(ctx, 2);
  if (!dbgiven(ctx, 2) || db.empty()) db = copydefault(ctx);
  std::string alias = dbgiven(ctx, 1) ? argtext(ctx, 1) : areaalias(ctx);
  uint8_t level = TV_CALL(ctx, hostgetright)(ctx, db.c_str(), alias.c_str());
  // The level is a single byte, handed back as a text of one character. A level of 0 would read as
  // an empty text, since setc passes a zero-terminated string.
  setc(ctx, std::string(1, char(level)));
}
void h_getuser(THREADCTX* ctx) { setl(ctx, TV_CALL(ctx, hostgetuser)(ctx) != 0); }
void h_loginqm(THREADCTX* ctx) {
  // Missing or wrongly typed arguments answer F without a login being tried; LOGINDB does the same
  // with its three texts.
  if (!checkargs(ctx, 2, "CC", "LOGINQM")) return setl(ctx, false);
  std::string u = argtext(ctx, 1), p = argtext(ctx, 2);
  setl(ctx, TV_CALL(ctx, hostloginqm)(ctx, u.c_str(), p.c_str()) != 0);
}
void h_logoutqm(THREADCTX* ctx) { setl(ctx, TV_CALL(ctx, hostlogoutqm)(ctx) != 0); }
void h_logindb(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "CCC", "LOGINDB")) return setl(ctx, false);
  std::string d = argtext(ctx, 1), u = argtext(ctx, 2), p = argtext(ctx, 3);
  setl(ctx, TV_CALL(ctx, hostlogindb)(ctx, d.c_str(), u.c_str(), p.c_str()) != 0);
}
void h_logoutdb(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "LOGOUTDB")) return setl(ctx, false);
  std::string d = argtext(ctx, 1);
  setl(ctx, TV_CALL(ctx, hostlogoutdb)(ctx, d.c_str()) != 0);
}

}  // namespace

// the scoped commands and key built-ins (tvdbcmd.cpp, tvdbkey.cpp)
void h_copy(THREADCTX*);
void h_total(THREADCTX*);
void h_appendsdf(THREADCTX*);
void h_delrecall(THREADCTX*);
void h_replall(THREADCTX*);
void h_sum(THREADCTX*);
void h_display(THREADCTX*);
void h_getrecn(THREADCTX*);
void h_filter(THREADCTX*);
void h_while(THREADCTX*);
void h_indexon(THREADCTX*);
void h_autono(THREADCTX*);
void h_changekey(THREADCTX*);
void h_toseek(THREADCTX*);
void h_statist(THREADCTX*);
void h_getline(THREADCTX*);
void h_getpara(THREADCTX*);
void h_dlock(THREADCTX*);
void h_dunlock(THREADCTX*);
void h_memosum(THREADCTX*);

// Finds the handler for a built-in's name. The comparison is exact, so the caller must pass the
// name in upper case, and a name not in the table gives null. The handlers in the unnamed
// namespace can be reached from other files only through this table, so a new one needs an entry
// here.
Handler dbhandlerfor(const char* n) {
  struct H {
    const char* name;
    Handler h;
  };
  static const H table[] = {
      {"SELECT", h_select},     {"ALIAS", h_alias},         {"USE", h_use},
      {"CLOSE", h_close},       {"SETDBASE", h_setdbase},   {"GOTO", h_goto},
      {"SKIP", h_skip},         {"SEEK", h_seek},           {"SOFTSEEK", h_softseek},
      {"RECNO", h_recno},       {"BOF", h_bof},             {"EOF", h_eof},
      {"FOUND", h_found},       {"DELETED", h_deleted},     {"STATE", h_state},
      {"SERVER", h_server},     {"APPEND", h_append},       {"REPLACE", h_replace},
      {"DEL_RECA", h_delreca},  {"ZAP", h_zap},             {"EDIT", h_edit},
      {"POST", h_post},         {"CANCEL", h_cancel},       {"ENABLE", h_enable},
      {"DISABLE", h_disable},   {"BROWSE", h_browse},       {"FLOCK", h_flock},
      {"RLOCK", h_rlock},       {"UNLOCK", h_unlock},       {"FIELDTYPE", h_fieldtype},
      {"FIELDLEN", h_fieldlen}, {"INDEXORD", h_indexord},   {"INDEXKEY", h_indexkey},
      {"INDEXTAG", h_indextag}, {"SETORDER", h_setorder},   {"SETINDEX", h_setindex},
      {"GETWHILE", h_getwhile}, {"GETFILTER", h_getfilter}, {"LASTREC", h_lastrec},
      {"RECCOUNT", h_lastrec},  {"GOTOP", h_gotop},         {"GOBOTTOM", h_gobottom},
      {"INDEXQTY", h_indexqty}, {"MTXEXIST", h_mtxexist},   {"PACK", h_pack},
      {"PATH", h_path},         {"SETEXCL", h_setting<setexcl>},
      {"SETDELE", h_setting<setdele>},                      {"SETTALK", h_setting<settalk>},
      {"CLOSEALL", h_closeall}, {"USED", h_used},           {"LISTSTRU", h_liststru},
      {"LISTMEM", h_listmem},   {"LISTSTAT", h_liststat},   {"ACCGROUP", h_accgroup},
      {"GETGROUP", h_getgroup}, {"ACCRIGHT", h_accright},   {"GETRIGHT", h_getright},
      {"GETUSER", h_getuser},   {"LOGINQM", h_loginqm},     {"LOGOUTQM", h_logoutqm},
      {"LOGINDB", h_logindb},   {"LOGOUTDB", h_logoutdb},   {"COPY", h_copy},
      {"TOTAL", h_total},       {"APPENDSDF", h_appendsdf}, {"DEL_RECALL", h_delrecall},
      {"REPLALL", h_replall},   {"SUM", h_sum},             {"DISPLAY", h_display},
      {"GETRECN", h_getrecn},   {"FILTER", h_filter},       {"WHILE", h_while},
      {"INDEXON", h_indexon},   {"AUTONO", h_autono},       {"CHANGEKEY", h_changekey},
      {"TOSEEK", h_toseek},     {"STATIST", h_statist},
      {"GETLINE", h_getline},   {"GETPARA", h_getpara},     {"DLOCK", h_dlock},
      {"DUNLOCK", h_dunlock},   {"MEMOSUM", h_memosum},
  };
  // A linear search where the first match wins, so a second entry with the same name would never
  // be reached. Two names may share one handler, as LASTREC and RECCOUNT do.
  for (const H& h : table)
    if (!std::strcmp(h.name, n)) return h.h;
  return nullptr;
}

}  // namespace tv
