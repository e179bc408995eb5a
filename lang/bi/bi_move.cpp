// The built-ins that move the record pointer, seek by key or by condition, and report the
// position and the counts of a table.
#include "lang/bi/bi_move.h"

#include <charconv>
#include <cstring>
#include <string>

#include "langcore/big5text.h"
#include "langcore/dates.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"
#include "table/rules.h"
#include "table/tableerr.h"

// Moves and seeks in the current table area, and answers its position and counts. The plain moves,
// seeks and conditional moves end in follow(), so related areas come along. A conditional move
// lends the table its condition as a filter for that move alone; LOCATE keeps the condition per
// area in movestate, where CONTINUE picks it up, so CONTINUE does nothing until a LOCATE has
// stored one for the same area. Counts by table name may switch areas or open a table for a
// moment, and counts got by opening one stay in movestate.countcache until cleared.
MOVESTATE movestate;

namespace {

// Related areas follow a move the user asked for.
void follow() { relationsync(false, 0, true); }

// Selects the remembered area again, a system area (above 50) included.
void areaback(int n) {
  if (n == areanum()) return;
  // The area limit is widened for this one selection and put back at once, so later selections
  // meet the limit that was in force before.
  bool wide = areamaxget();
  if (n > 50) areamaxset(1);
  selectno(n);
  areamaxset(wide);
}

bool istextarg(uint32_t i) { return argtype(i) == 'C' || argtype(i) == 'P'; }

// ---- the count cache: entries NAME,rrrrrr.dddddd.

std::string countfield(uint32_t n) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  std::string s(buf, r.ptr);
  // Padding only widens: 42 becomes four blanks and "42", while a seven-digit count keeps all its
  // digits. Readers must therefore look for the dots and not rely on fixed offsets.
  if (s.size() < 6) s.insert(0, 6 - s.size(), ' ');
  return s;
}

uint32_t countread(const std::string& s) {
  // std::from_chars accepts no leading blanks, so the padding is skipped first; a field of blanks
  // alone reads as 0.
  size_t i = s.find_first_not_of(' ');
  uint32_t n = 0;
  if (i != std::string::npos) std::from_chars(s.data() + i, s.data() + s.size(), n);
  return n;
}

// Walks the entries; true with the counts when one is the name's (whole names compared, so one
// name never matches inside another).
bool cachefind(const std::string& name, uint32_t* records, uint32_t* deleted, size_t* at = nullptr,
               size_t* len = nullptr) {
  const std::string& c = movestate.countcache;
  size_t p = 0;
  while (p < c.size()) {
    // With "CUST" and two six-wide counts the comma is at 4 and the dots at 11 and 18, so the next
    // entry starts at 19. An entry that lacks a separator ends the search as not found.
    size_t comma = c.find(',', p);
    if (comma == std::string::npos) return false;
    size_t dot1 = c.find('.', comma + 1);
    if (dot1 == std::string::npos) return false;
    size_t dot2 = c.find('.', dot1 + 1);
    if (dot2 == std::string::npos) return false;
    if (c.compare(p, comma - p, name) == 0) {
      *records = countread(c.substr(comma + 1, dot1 - comma - 1));
      *deleted = countread(c.substr(dot1 + 1, dot2 - dot1 - 1));
      if (at) *at = p;
      // The length takes in the closing dot, so erasing that many characters leaves the
      // neighbouring entries joined correctly.
      if (len) *len = dot2 + 1 - p;
      return true;
    }
    p = dot2 + 1;
  }
  return false;
}

// Cuts the trailing blanks of text argument i in its own storage (a variable takes the cut
// text too); answers the cut text.
std::string cutargument(uint32_t i, const char* s) {
  size_t n = std::strlen(s);
  size_t keep = n;
  while (keep > 0 && s[keep - 1] == ' ') keep--;
  // The copy is taken before anything is written back, so the answer does not depend on what
  // varset does with the variable's old text.
  std::string cut(s, keep);
  if (keep == n) return cut;
  // Only a 'C' argument is shortened in place; the text of a 'P' argument is left as it is.
  if (argtype(i) == 'C') const_cast<char*>(s)[keep] = 0;
  if (int32_t pos = argvariable(i)) {
    void* v = nullptr;
    if (varvalue(pos, &v) == 'C') varset('C', cut.c_str(), pos);
  }
  return cut;
}

// The record count (or deleted count) of the table a name or alias names.
uint32_t tablecount(const std::string& name, bool deleted) {
  auto countnow = [deleted]() -> uint32_t {
    return deleted ? curdelcount() : uint32_t(curreccount());
  };
  int keep = areanum();
  uint32_t answer = 0;
  // An open table is counted live and the cache is not consulted, so cached figures serve only
  // names that no open area answers to.
  if (int a = arealookup(name.c_str())) {
    areaback(a);
    answer = countnow();
  } else {
    std::string key = big5upper(name);
    uint32_t records = 0, marked = 0;
    if (cachefind(key, &records, &marked)) {
      answer = deleted ? marked : records;
    } else if (selectno(0) == 0) {
      int freearea = areanum();
      CTYPE path = resolvefile(name, "DBF", false);
      if (path.length && pfexists(ctypetext(path)) && curuse(ctypetext(path)) == 0) {
        records = uint32_t(curreccount());
        marked = curdelcount();
        // Both counts are stored although one was asked for, so the other question about the same
        // name needs no second opening.
        movestate.countcache += key + "," + countfield(records) + "." + countfield(marked) + ".";
        answer = deleted ? marked : records;
        // A table that another area holds already (under another alias) stays open there.
        if (areanum() == freearea) curclose();
      }
    }
  }
  // Reached on every path, found or not, so the caller's area is current again.
  areaback(keep);
  return answer;
}

void countbuiltin(bool deleted) {
  const char* s;
  if (!argstr(1, s, "")) return;
  std::string name = istextarg(1) ? cutargument(1, s) : std::string();
  // An empty or blank name, or an argument that is not text, means the current table.
  if (name.empty()) {
    resultnum(deleted ? double(curdelcount()) : double(curreccount()));
    return;
  }
  resultnum(double(tablecount(name, deleted)));
}

// SEEK and SOFTSEEK by the key's type; any other type searches nothing.
void seekby(bool soft) {
  switch (argtype(1)) {
    case 'C':
    case 'P': {
      const char* s = argtext(1);
      if (soft) cursoftseek(s);
      else curseek(s);
      break;
    }
    case 'D': {
      DTYPE d = datecopy(argtext(1));
      if (soft) cursoftseek(d.d);
      else curseek(d.d);
      break;
    }
    case 'N': {
      double x = argnum(1);
      if (soft) cursoftseeknum(x);
      else curseeknum(x);
      break;
    }
    default: break;
  }
  // Runs after every type, even one that searched nothing.
  follow();
}

// The condition lent to the table as its filter for one move.
template <typename MOVE>
void movewithcondition(const std::string& condition, MOVE move) {
  CMDSCOPE scope;
  cmdscopeinit(scope);
  cmdscopefor(scope, condition.c_str());
  move();
  // The related areas follow while the condition is still in force; cmdscopeend must come after
  // both the move and this step.
  follow();
  cmdscopeend(scope);
}

// Guards the index into movestate.locate, which has RULEAREAS entries; entry 0 is not used.
bool holdsarea(int a) { return a >= 1 && a < RULEAREAS; }

}  // namespace

bool conditiontry(const std::string& condition) {
  if (condition.empty()) return !stepstopped();
  ARRAY steps;
  // exprcompile gets a writable buffer, so it works on a copy and the caller's condition stays
  // intact.
  std::string work = condition;
  // The value itself is dropped: a condition that is false here still passes, and only a stopped
  // statement makes the answer false.
  if (exprcompile(work.data(), steps)) evallogical(steps, 'A');
  arrayfree(steps);
  return !stepstopped();
}

void movereset() {
  for (std::string& s : movestate.locate) s.clear();
  movestate.countcache.clear();
  movestate.countcache.shrink_to_fit();
}

void countcacheclear() { movestate.countcache.clear(); }

void countcacheremove(const char* name) {
  // Brought to the form of the stored keys, upper case without trailing blanks, so "cust  "
  // removes the entry CUST. A null name counts as empty.
  std::string key = big5upper(name ? name : "");
  while (!key.empty() && key.back() == ' ') key.pop_back();
  uint32_t r = 0, d = 0;
  size_t at = 0, len = 0;
  if (cachefind(key, &r, &d, &at, &len)) movestate.countcache.erase(at, len);
}

void bigoto() {
  int32_t n;
  if (!argint(1, n)) return;
  curgoto(n);
  follow();
}

void bigotop() {
  curgotop();
  follow();
}

void bigobottom() {
  curgobottom();
  follow();
}

void biskip() {
  int32_t n;
  if (!argint(1, n, 1)) return;
  curskip(n);
  follow();
}

void biseek() { seekby(false); }

void bisoftseek() { seekby(true); }

void bitoseek() {
  if (!lang.errordisplay && sysvar.genswt) return;
  const char *alias, *key, *expr, *append, *stay;
  if (!argstr(1, alias) || !argstr(2, key) || !argstr(3, expr, "") || !argstr(4, append, "F") ||
      !argstr(5, stay, "F"))
    return;
  std::string keytext(key), exprtext(expr);
  // One argument drives two flags: 'T' returns to the old record at the end, 'F' brings the
  // related areas along, and any other first letter does neither.
  bool appendflag = append[0] == 'T', stayflag = stay[0] == 'T', followflag = stay[0] == 'F';
  int calling = areanum();
  // An alias that names no open table stops here: the calling area stays current and
  // untouched.
  if (selectalias(alias) != 0 || !arealist.cur) {
    // An error that selectalias has already set is kept; the general one is set only when there is
    // none.
    if (lasterror == 0) errorset(MSG_NOTABLE, alias);
    areaback(calling);
    resultlog(false);
    return;
  }
  uint32_t recno = currecno();
  curseek(keytext.c_str());
  bool blank = keytext.find_first_not_of(' ') == std::string::npos;
  // The tests run left to right, so the user is asked only when the seek ended at end of file,
  // appending was requested and the key is not blank.
  if (cureof() && appendflag && !blank &&
      (!sysvar.postconfirm || suremsg(MSG_MODCREATE, 1, keytext.c_str()) == 1))
    appendbykey(keytext.c_str());
  // A record that fails ownercheck is left for record 0, and the related areas are then not moved.
  if (!ownercheck()) curgoto(0);
  else if (followflag) relationsync(false, calling, true);
  if (!exprtext.empty()) {
    // The slot is read before exprun so that the returned position can be compared with it: a
    // match means the value is already the result and nothing is copied.
    int32_t slot = callframe.resultslot;
    int32_t pos = exprun(exprtext.c_str(), '&');
    if (!pos) {
      setresult(nullptr, 'U');
    } else if (pos != -slot) {
      void* v = nullptr;
      char t = varvalue(pos, &v);
      if (t == 'P') t = 'C';
      if (t == 'A' && !arrayvalue(v)) t = 'U';
      setresult(t == 'U' ? nullptr : v, t);
    }
  } else {
    // Without an expression the answer is whether the pointer stands on a record, a newly appended
    // one included.
    resultlog(!cureof() && !curbof());
  }
  // Only now, since the expression had to see the found record; and before areaback, because
  // curgoto acts on the current area.
  if (stayflag) curgoto(int32_t(recno));
  areaback(calling);
}

void bilocate() {
  const char* s;
  if (!argstr(1, s)) return;
  std::string condition(s);
  // Tried before it is stored, so a condition that stops the statement leaves the earlier one for
  // CONTINUE.
  if (!conditiontry(condition)) return;
  int area = areanum();
  if (holdsarea(area)) movestate.locate[area] = condition;
  movewithcondition(condition, [] { curgotop(); });
}

void bicontinue() {
  int area = areanum();
  if (!holdsarea(area) || movestate.locate[area].empty()) return;
  std::string condition = movestate.locate[area];
  movewithcondition(condition, [] { curskip(1); });
}

// Nothing is remembered from the last search: the answer comes from the present position, so a
// later move can change it.
void bifound() { resultlog(!cureof()); }

void bieof() { resultlog(cureof()); }

void bibof() { resultlog(curbof()); }

void bideleted() { resultlog(curdeleted()); }

void birecno() { resultnum(double(currecno())); }

void bilastrec() { countbuiltin(false); }

void bidelcount() { countbuiltin(true); }

void bidbfsize() { resultnum(double(curfilesize())); }

void bigetrecn() {
  const char *first, *last;
  if (!argstr(1, first)) return;
  // The last key defaults to the first, so a single argument counts the records of that one key.
  if (!argstr(2, last, first)) return;
  std::string top(first), bottom(last);
  uint32_t recno = currecno();
  CMDSCOPE scope;
  cmdscopeinit(scope);
  cmdscopekeys(scope, top.c_str(), bottom.c_str());
  curgotop();
  double n = 0;
  while (arealist.cur && lasterror == 0 && !cureof()) {
    uint32_t at = currecno();
    n++;
    curskip(1);
    // A skip that leaves the pointer on the same record ends the count, which would otherwise
    // never finish.
    if (currecno() == at) break;
  }
  if (arealist.cur) curgoto(int32_t(recno));
  follow();
  cmdscopeend(scope);
  resultnum(n);
}
