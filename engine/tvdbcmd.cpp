// Data commands over many records of the current work area or its index scope: COPY, TOTAL,
// APPENDSDF, DEL_RECALL, REPLALL, SUM, DISPLAY, GETRECN, FILTER, WHILE, INDEXON, AUTONO and
// CHANGEKEY. The host does the table work; the engine gives the arguments, the FOR and WHILE
// conditions, the record loop, the progress reports and the key arithmetic.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/tvdb.h"
#include "langcore/keyrules.h"
#include "langcore/opwords.h"

namespace tv {

// keyfields and keystore (tvdbkey.cpp)
void keystore(THREADCTX* ctx, const std::string& key);
std::vector<std::pair<std::string, int>> keyfields(THREADCTX* ctx, int order);
void fieldsfromtext(THREADCTX* ctx, const std::vector<std::pair<std::string, int>>& list,
                    const std::string& text);

namespace {

void setn(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }
void setc(THREADCTX* ctx, const std::string& s) { setresult(ctx, s.c_str(), 'C'); }
std::string copydefault(THREADCTX* ctx) {
  const char* d = reinterpret_cast<const char*>(ctx->copydefault);
  // The setting is a fixed-size field that may be filled to its last byte, so strnlen bounds the
  // read when there is no terminator.
  return std::string(d, strnlen(d, sizeof ctx->copydefault));
}
std::string database(THREADCTX* ctx, int i) {
  std::string db = argtext(ctx, i);
  return db.empty() ? copydefault(ctx) : db;
}

// The progress reports of a record loop, while SET TALK is on.
struct PROGRESS {
  THREADCTX* ctx;
  bool on;
  double n = 0;
  // SET TALK is asked once and kept, so the start, step and end reports stay paired even if an
  // expression changes the setting during the loop. The start is sent as 0 with a message text,
  // steps as 1, 2, 3 and the end as -1.
  explicit PROGRESS(THREADCTX* c) : ctx(c), on(settalk(c, -1) != 0) {
    if (on) TV_CALL(ctx, hostprogress)(ctx, 0, TV_CALL(ctx, hostmsgtext)(ctx, 60), 0, 0);
  }
  void step() {
    if (on) TV_CALL(ctx, hostprogress)(ctx, ++n, nullptr, 0, 0);
  }
  // The end report is in the destructor, so it is also sent when a handler leaves early, as
  // CHANGEKEY does when the lock fails.
  ~PROGRESS() {
    if (on) TV_CALL(ctx, hostprogress)(ctx, -1, nullptr, 0, 0);
  }
};

}  // namespace

// A WHILE condition turned into the condition pair of the controlling order (the language's
// rule, langcore/keyrules.h): false when it is refused (reported).
bool dbscopeloop(THREADCTX* ctx, const std::string& text) {
  // Order -1, the answer without an area, is refused here together with 0.
  if (areaorder(ctx) <= 0) {
    report(ctx, TVM_NOORDER, text);
    return false;
  }
  // At the end of the table the condition is not evaluated at all; a fixed pair is set and the
  // scope counts as accepted.
  if (areaeof(ctx)) {
    areasetcond(ctx, "\n", "\n");
    return true;
  }
  std::string s = text;
  opwords(s.data());
  // opwords rewrites the buffer in place as a C string, which may end earlier than before; the
  // std::string length is brought back in line with the terminator.
  s.resize(std::strlen(s.c_str()));
  WHILEPARTS parts;
  std::string low, high;
  if (whilesplit(s, parts)) {
    // Both sides are evaluated once, here, and become fixed keys; the condition is not tested
    // again for each record. A missing right side counts as an empty text.
    std::string left = TV_CALL(ctx, evaltext)(ctx, parts.left.c_str(), '&');
    std::string right = parts.right.empty() ? "" : TV_CALL(ctx, evaltext)(ctx, parts.right.c_str(), '&');
    if (dbrunning(ctx) && whilekeys(parts.op, left, right, low, high)) {
      areasetcond(ctx, low, high);
      return true;
    }
  }
  // If evaluating a side has already raised an error, dbrunning is false and no second message is
  // added.
  if (dbrunning(ctx)) report(ctx, TVM_BADARG, text);
  return false;
}

namespace {

// The loop's start: all records from the top for a negative count without a WHILE text.
void loopstart(THREADCTX* ctx, int32_t count, bool haswhile, bool notify) {
  // With a count or a WHILE range the area stays where it is and the loop starts there. The move
  // is notified only when there was an area to move in.
  if (count < 0 && !haswhile && areagotop(ctx) && notify) areamoved(ctx);
}

}  // namespace

// The arguments of COPY and TOTAL, read before any condition runs (a run reuses the frame).
struct COPYARGS {
  std::string target, db, fortext, whiletext;
  std::vector<std::string> fields;
};
bool copyargs(THREADCTX* ctx, const char* sig, const char* name, COPYARGS& a) {
  if (!checkargs(ctx, 3, sig, name)) return false;
  a.target = trim(argtext(ctx, 3));
  if (a.target.empty()) {
    report(ctx, TVM_BADARG, name);
    return false;
  }
  a.db = database(ctx, 4);
  a.fortext = argtext(ctx, 5);
  a.whiletext = argtext(ctx, 6);
  for (int i = 7; i <= ctx->argc; i++) a.fields.push_back(big5upper(argtext(ctx, i)));
  return true;
}
// The WHILE range and the FOR filter of COPY and TOTAL: false when the WHILE text is refused.
bool copyscope(THREADCTX* ctx, const COPYARGS& a) {
  // The index range is set before the filter. Both replace settings of the area, so the caller
  // must already hold a DBFENV to have them put back.
  if (!a.whiletext.empty() && !dbscopeloop(ctx, a.whiletext)) return false;
  if (!a.fortext.empty()) areafilterset(ctx, "@" + a.fortext);
  return true;
}

void h_copy(THREADCTX* ctx) {
  DBFENV env(ctx);
  COPYARGS a;
  if (!copyargs(ctx, "NNC", "COPY", a)) return;
  // Both numbers are read before copyscope, because evaluating the WHILE text there can reuse the
  // argument frame.
  int mode = int(std::lround(argnum(ctx, 1)));
  int32_t count = int32_t(argnum(ctx, 2));
  if (!copyscope(ctx, a)) return;
  // The fields have to be named to the host before the copy command that uses them.
  for (const std::string& f : a.fields) areacopyfields(ctx, f.c_str());
  // Mode 0 copies to a table with a count, mode 1 to a text file with a count and no database, and
  // mode 2 to a table without a count. Other modes copy nothing and report nothing.
  switch (mode) {
    case 0: areacopyto(ctx, count, dbtablepath(ctx, a.target, "DBF"), a.db); break;
    case 1: areacopyto3(ctx, count, dbtablepath(ctx, a.target, "TXT")); break;
    case 2: areacopyto2(ctx, dbtablepath(ctx, a.target, "DBF"), a.db); break;
    default: break;
  }
}

void h_total(THREADCTX* ctx) {
  DBFENV env(ctx);
  COPYARGS a;
  if (!copyargs(ctx, "NCC", "TOTAL", a)) return;
  int32_t count = int32_t(argnum(ctx, 1));
  std::string key = argtext(ctx, 2);
  if (!copyscope(ctx, a)) return;
  // TOTAL makes a call with null when no field was named, whereas COPY makes no field call at all
  // then.
  if (a.fields.empty()) areacopyfields(ctx, nullptr);
  for (const std::string& f : a.fields) areacopyfields(ctx, f.c_str());
  areatotal(ctx, count, dbtablepath(ctx, a.target, "DBF"), a.db, key);
}

void h_appendsdf(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "APPENDSDF")) return;
  areaappendsdf(ctx, dbtablepath(ctx, argtext(ctx, 1), "TXT"));
}

void h_delrecall(THREADCTX* ctx) {
  DBFENV env(ctx);
  if (!checkargs(ctx, 2, "NN", "DEL_RECALL")) return;
  bool recall = std::lround(argnum(ctx, 1)) != 0;
  int32_t count = int32_t(argnum(ctx, 2));
  int deleted = setdele(ctx, -1);
  // Recalling needs the deleted records to be visible, which SET DELETED would prevent. The former
  // setting is put back on the refusal path as well as at the end, so a new return in between must
  // do the same.
  if (recall) setdele(ctx, 0);
  DBEXPR cond;
  std::string fortext = argtext(ctx, 3), whiletext = argtext(ctx, 4);
  if (!cond.compile(ctx, fortext) || (!whiletext.empty() && !dbscopeloop(ctx, whiletext))) {
    setdele(ctx, deleted);
    return;
  }
  loopstart(ctx, count, !whiletext.empty(), false);
  {
    // The inner block ends the progress reports before SET DELETED is put back.
    PROGRESS progress(ctx);
    // A negative count means no limit: it only moves further from 0, so the loop runs to the end
    // of the table or range. A count of 0 touches no record.
    while (dbrunning(ctx) && count != 0 && !areaeof(ctx)) {
      progress.step();
      if (cond.holds(ctx)) delrecone(ctx, recall, true);
      areaskip(ctx, 1);
      count--;
    }
  }
  setdele(ctx, deleted);
}

void h_replall(THREADCTX* ctx) {
  DBFENV env(ctx);
  if (!checkargs(ctx, 3, "NCX", "REPLALL")) return;
  int32_t count = int32_t(argnum(ctx, 1));
  std::string field = big5upper(argtext(ctx, 2));
  std::string valsrc = argtext(ctx, 3), fortext = argtext(ctx, 4), whiletext = argtext(ctx, 5);
  DBEXPR value, cond;
  if (!value.compile(ctx, valsrc)) return;
  if (!whiletext.empty() && !dbscopeloop(ctx, whiletext)) return;
  if (!cond.compile(ctx, fortext)) return;
  // The field is checked once before the loop, so an unknown name gives one message and no record
  // is touched.
  if (areafieldtype(ctx, field) == 'U') return report(ctx, TVM_UNDEFINED, field);
  loopstart(ctx, count, !whiletext.empty(), false);
  Memvar* m = memvarof(ctx);
  while (dbrunning(ctx) && count != 0 && !areaeof(ctx)) {
    if (cond.holds(ctx)) {
      int top = m->slots.next;
      // The value is worked out before the record is put into edit state, and a run that fails
      // leaves the record alone. The type letter written is the value's, not the field's.
      int32_t pos = value.run(ctx);
      if (pos) {
        const void* v;
        char t;
        varvalue(ctx, pos, &v, &t);
        areaedit(ctx);
        dbfieldwrite(ctx, t, field, v);
        areapost(ctx);
      }
      // The slots are released only after the write, since v may point into them.
      m->slots.next = top;
    }
    areaskip(ctx, 1);
    count--;
  }
}

void h_sum(THREADCTX* ctx) {
  if (!dbcmdarea(ctx)) return setn(ctx, 0);
  DBFENV env(ctx);
  double total = 0;
  if (!checkargs(ctx, 2, "NC", "SUM")) return setn(ctx, 0);
  int32_t count = int32_t(argnum(ctx, 1));
  std::string exprtext = argtext(ctx, 2), fortext = argtext(ctx, 3), whiletext = argtext(ctx, 4);
  DBEXPR expr, cond;
  if (!expr.compile(ctx, exprtext) || !cond.compile(ctx, fortext) ||
      (!whiletext.empty() && !dbscopeloop(ctx, whiletext)))
    return setn(ctx, 0);
  // The fast pass is tried only for a whole table, without count or WHILE. If it declines,
  // loopstart goes back to the top, which matters because the attempt may have moved the area.
  if (count < 0 && whiletext.empty() && dbsumruns(ctx, expr, cond, total)) {
    areamoved(ctx);
    return setn(ctx, total);
  }
  loopstart(ctx, count, !whiletext.empty(), true);
  while (dbrunning(ctx) && count != 0 && !areaeof(ctx)) {
    if (cond.holds(ctx)) total += expr.number(ctx);
    areaskip(ctx, 1);
    areamoved(ctx);
    count--;
  }
  // If the loop is stopped by an error, the result is the total reached so far.
  setn(ctx, total);
}

void h_display(THREADCTX* ctx) {
  if (!dbcmdarea(ctx)) return;
  if (!checkargs(ctx, 1, "N", "DISPLAY")) return;
  int32_t count = int32_t(argnum(ctx, 1));
  std::vector<std::string> refs;
  for (int i = 2; i <= ctx->argc; i++) refs.push_back(argtext(ctx, i));
  if (count < 0) areagotop(ctx);
  bool last = false;
  while (dbrunning(ctx) && !last && count != 0 && !areaeof(ctx)) {
    std::string line;
    for (const std::string& ref : refs) {
      const void* v;
      char t;
      int width = dbfieldread(ctx, ref, &v, &t);
      if (t == 'C' || t == 'D' || t == 'M') {
        line += " " + std::string(v ? static_cast<const char*>(v) : "", size_t(width));
      } else if (t == 'N' || t == 'F') {
        double x = 0;
        if (v) std::memcpy(&x, v, sizeof x);
        char num[64];
        // The number is right-aligned in the field's width with up to 10 significant digits: 12.5
        // in width 8 becomes four blanks and "12.5", after the separating blank.
        std::snprintf(num, sizeof num, "%*.10g", width, x);
        line += std::string(" ") + num;
      } else if (t == 'L') {
        char c = v ? *static_cast<const char*>(v) : 'F';
        line += (c == 'T' || c == 'Y') ? " T" : " F";
      } else {
        report(ctx, TVM_UNDEFINED, ref);
        // This ends the record loop, but the columns gathered so far are still shown below before
        // it stops.
        last = true;
        break;
      }
    }
    TV_CALL(ctx, hostsay)(ctx, line.c_str());
    areaskip(ctx, 1);
    // Only a positive count is used up; a negative one stays as it is and means all records.
    if (count > 0) count--;
  }
}

void h_getrecn(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "CC", "GETRECN")) return setn(ctx, 0);
  int32_t recno = arearecno(ctx);
  int order = areaorder(ctx);
  // Only 0 is reported as a missing order. -1 means there is no area, and that is left for
  // dbcmdarea below to report.
  if (order == 0) {
    report(ctx, TVM_NOORDER, "");
    return setn(ctx, 0);
  }
  if (!dbcmdarea(ctx)) return setn(ctx, 0);
  double n = 0;
  {
    // The block makes the guard restore the former range and filter before areagoto returns to the
    // saved record, so the return does not run under the counting range.
    DBFENV env(ctx);
    std::string low = argtext(ctx, 1);
    // With one argument the range runs from low to low, so records with that key are counted.
    areasetcond(ctx, low, dbgiven(ctx, 2) ? argtext(ctx, 2) : low);
    areagotop(ctx);
    while (dbrunning(ctx) && !areaeof(ctx)) {
      n++;
      areaskip(ctx, 1);
    }
    areamoved(ctx);
  }
  areagoto(ctx, recno);
  setn(ctx, n);
}

void h_filter(THREADCTX* ctx) {
  if (!dbgiven(ctx, 1)) return setc(ctx, areagetfilter(ctx));
  std::string text = argtext(ctx, 1);
  if (trim(text).empty()) {
    areafilterset(ctx, "");
  } else {
    DBEXPR cond;
    if (cond.compile(ctx, text)) {
      // A trial run on the current record whose answer is dropped. If it raises an error,
      // dbrunning is false and the old filter stays in force.
      cond.holds(ctx);
      if (dbrunning(ctx)) areafilterset(ctx, text);
    }
  }
  setc(ctx, "");
}

void h_while(THREADCTX* ctx) {
  if (!dbgiven(ctx, 1)) return setc(ctx, areagetwhile(ctx, 1));
  if (areaorder(ctx) > 0) {
    std::string low = argtext(ctx, 1);
    areasetcond(ctx, low, dbgiven(ctx, 2) ? argtext(ctx, 2) : low);
  } else {
    report(ctx, TVM_NOORDER, "");
  }
  setc(ctx, "");
}

// The tag-list text: one line per tag, "NAME\tKEY\tdescending\tunique\n".
std::string indexontext(const std::vector<std::string>& args) {
  std::string out;
  size_t i = 0;
  while (i < args.size()) {
    std::string key = big5upper(args[i]);
    std::string tag = i + 1 < args.size() ? big5upper(args[i + 1]) : "";
    i += 2;
    bool desc = false, uniq = false;
    while (i < args.size()) {
      std::string w = big5upper(args[i]);
      if (w.rfind("DESC", 0) == 0) desc = true;
      else if (w.rfind("UNIQ", 0) == 0) uniq = true;
      else break;
      i++;
    }
    out += tag + "\t" + key + "\t" + (desc ? "1" : "0") + "\t" + (uniq ? "1" : "0") + "\n";
  }
  return out;
}

void h_indexon(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "INDEXON")) return;
  // A range still set on the old order is cleared before the tags are built.
  if (!areagetwhile(ctx, 1).empty()) areasetcond(ctx, "", "");
  std::vector<std::string> args;
  for (int i = 1; i <= ctx->argc; i++) args.push_back(argtext(ctx, i));
  if (areaindexon(ctx, indexontext(args))) areagotop(ctx);
}

void h_autono(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CNLNN", "AUTONO")) return setc(ctx, "");
  std::string prefix = argtext(ctx, 1);
  int width = int(argnum(ctx, 2));
  // Storing is the default; an argument given must be "T" to keep it on.
  bool store = !dbgiven(ctx, 3) || argtext(ctx, 3) == "T";
  double start = argnum(ctx, 4, 1), step = argnum(ctx, 5, 1);
  int32_t recno = arearecno(ctx);
  // without the table lock two stations would hand out the same number
  if (!areaflock(ctx, TVLOCKWAIT)) {
    // The lock wrapper also answers false when the context is stopping, and then no lock message
    // is added.
    if (dbrunning(ctx)) report(ctx, TVM_LOCKFAIL, areaalias(ctx));
    return setc(ctx, "");
  }
  double value = start;
  areaseek(ctx, prefix);
  if (!areaeof(ctx)) {
    if (prefix.empty()) {
      areagobottom(ctx);
    } else {
      std::string next = prefix;
      // Raising the last byte gives the first possible key after the prefix group. For prefix "A"
      // the soft seek goes to "B" or beyond, and one step back lands on the last "A" key, such as
      // "A0007". With width 4, "0007" is parsed and the step added, giving 8. If the first seek
      // found nothing, start is used.
      next.back() = char(next.back() + 1);
      areasoftseek(ctx, next);
      areaskip(ctx, -1);
    }
    std::string keyexpr = areaindexkey(ctx, 0);
    std::string key = keyexpr.empty() ? "" : TV_CALL(ctx, evaltext)(ctx, keyexpr.c_str(), '&');
    std::string part = key.size() > prefix.size() ? key.substr(prefix.size(), size_t(width)) : "";
    value = autonoparse(part) + step;
  }
  std::string result = prefix + autonoformat(value, width);
  // The key is stored while the lock is still held; unlocking first would let another station work
  // out the same number.
  if (store) keystore(ctx, result);
  areaunlock(ctx);
  areagoto(ctx, recno);
  setc(ctx, result);
}

void h_changekey(THREADCTX* ctx) {
  std::string oldp = argtext(ctx, 1), newkey = argtext(ctx, 2);
  // Leaves without a message when there is no table or no controlling order.
  if (areaalias(ctx).empty() || areaorder(ctx) <= 0) return;
  PROGRESS progress(ctx);
  if (!areaflock(ctx, TVLOCKWAIT)) {
    if (dbrunning(ctx)) report(ctx, TVM_LOCKFAIL, areaalias(ctx));
    return;
  }
  areaseek(ctx, oldp);
  auto list = keyfields(ctx, -1);
  std::string keyexpr = areaindexkey(ctx, 0);
  while (dbrunning(ctx) && !areaeof(ctx)) {
    std::string key = TV_CALL(ctx, evaltext)(ctx, keyexpr.c_str(), '&');
    // The index keeps equal prefixes together, so the first key that does not start with oldp ends
    // the work. A key shorter than oldp compares as different too.
    if (key.compare(0, oldp.size(), oldp) != 0) break;
    progress.step();
    int32_t here = arearecno(ctx);
    areaskip(ctx, 1);
    // The following record is noted before the key is changed, because the change moves the
    // current record within the index and a skip afterwards would continue from its new place. At
    // the end of the range there is no following record, so end is kept and the loop stops after
    // this change.
    int32_t next = arearecno(ctx);
    bool end = areaeof(ctx);
    areagoto(ctx, here);
    fieldsfromtext(ctx, list, newkey);
    if (end) break;
    areagoto(ctx, next);
  }
  areaunlock(ctx);
}

}  // namespace tv
