// The store path of REPLACE and edited values: the field's area and lock, its rules around the
// change.
#include "table/fieldstore.h"

#include <cctype>
#include <optional>
#include <string>

#include "langcore/msgno.h"
#include "langcore/textrules.h"
#include "core/mem.h"
#include "core/report.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/tableerr.h"

namespace {

// Puts the record lock the table held before back after a lock of the rule's own.
void relock(WORKAREA* w, int32_t before) {
  if (before < 0 || w->tablelocked || w->lockedrec == before) return;
  uint32_t here = w->recno;
  dbfgoto(w, before);
  dbfrlock(w, LOCKWAIT);
  dbfgoto(w, int32_t(here));
}

}  // namespace

RULELOCK::RULELOCK(bool table, int wait, bool report) : whole(table) {
  WORKAREA* t = arealist.cur;
  if (!t || t->tablelocked) return;
  if (!whole && (t->exclusive || dbfnorecord(t) || dbfreclocked(t))) return;
  w = t;
  before = t->lockedrec;
  ok = whole ? curflock(wait) : currlock(wait) && dbfreclocked(t);
  if (!ok && report && wait <= 0) errorreport(MSG_LOCKREFUSED, curaliastext());
}

RULELOCK::~RULELOCK() {
  if (!w) return;
  if (ok) whole ? dbfunlock(w) : dbfrunlock(w);
  relock(w, before);
}

namespace {

// A field's bytes as the record holds them (a memo's text).
std::string fieldrawbytes(const char* name) {
  char* v = nullptr;
  char type = 'U';
  int n = fieldvalue(name, &v, &type);
  std::string out = v && n > 0 ? std::string(v, size_t(n)) : std::string();
  if (type == 'M' && v) memfree(v);
  return out;
}

// The field's area selected for the change and its record locked when it is not; undone on
// leaving.
struct FIELDAREA {
  int home;
  bool moved = false;
  bool ok = true;
  std::string name;
  std::optional<RULELOCK> lock;
  // With here the record is locked (wait, refusal reported) in the current area as well.
  explicit FIELDAREA(const char* ref, bool here = false, int wait = LOCKWAIT) : home(areanum()) {
    std::string r = ref ? ref : "";
    size_t arrow = r.find("->");
    name = arrow == std::string::npos ? r : r.substr(arrow + 2);
    int a = home;
    if (arrow != std::string::npos) {
      std::string alias(textalltrim(std::string_view(r).substr(0, arrow)));
      a = alias.size() == 1 && std::isupper(static_cast<unsigned char>(alias[0])) ? alias[0] - 'A' + 1
                                                                                  : arealookup(alias.c_str());
      if (a == 0) a = home;
    }
    if (a != home) {
      areaselect(a);
      moved = true;
    }
    if (!moved && !here) return;
    lock.emplace(false, here ? wait : LOCKWAIT, here);
    ok = lock->ok;
  }
  ~FIELDAREA() {
    lock.reset();
    if (moved) areaselect(home);
  }
};

}  // namespace

bool rulereplace(const RULEVALUE& v, const char* ref, int mode) {
  if (v.type == 'U') {
    errorreport(MSG_NOVAR, ref);
    return false;
  }
  FIELDAREA f(ref);
  if (!f.ok) return false;
  bool rules = rulefieldused(f.name.c_str());
  std::string before = rules ? fieldrawbytes(f.name.c_str()) : std::string();
  if (rules) rulefieldchange(f.name.c_str(), 0);
  if (v.type == 'N') {
    double x = mode == 1 ? rulehooks.number(v.text.c_str()) : v.num;
    if (mode == 'I') x = rulehooks.fieldnum(f.name.c_str()) + v.num;
    else if (mode == 'D') x = rulehooks.fieldnum(f.name.c_str()) - v.num;
    curreplacenum(f.name.c_str(), x);
  } else {
    std::string t = mode == 1 ? ruleeval(v.text).text : v.text;
    curreplace(f.name.c_str(), t.c_str());
  }
  bool written = lasterror == 0;
  if (rules && rulefieldchange(f.name.c_str(), 1) && written) {
    // a post's parent missing and not added: the value is refused, the field and its posts
    // as they were (a refused lock keeps the value, its post not made)
    rulefieldchange(f.name.c_str(), 0);
    curreplace(f.name.c_str(), before.c_str());
    rulefieldchange(f.name.c_str(), 1);
    written = false;
  }
  return written;
}

bool rulereplaceat(const RULEVALUE& v, const FIELDHANDLE& h) {
  if (!fieldhandleok(h)) {
    errorset(MSG_NOFIELD);
    return false;
  }
  const char* name = h.w->fields[h.field].name;
  if (v.type == 'U') {
    errorreport(MSG_NOVAR, name);
    return false;
  }
  bool rules = rulefieldused(name);
  if (rules) rulefieldchange(name, 0);
  if (v.type == 'N') curreplacenumat(h, v.num);
  else curreplaceat(h, v.text.c_str());
  bool written = lasterror == 0;
  if (rules) rulefieldchange(name, 1);
  return written;
}

bool fieldstore(const char* ref, const RULEVALUE& v, int wait) {
  char ft = fieldtypeof(ref ? ref : "");
  if (ft == 'B') return true;
  if (ft == 'M') ft = 'C';
  if (ft != v.type) {
    errorreport(MSG_BADARG, ref ? ref : "");
    return false;
  }
  FIELDAREA f(ref, true, wait);
  return f.ok && rulereplace(v, f.name.c_str(), 0);
}

FIELDHOLD::FIELDHOLD(int wait) : m_lock(std::make_unique<RULELOCK>(false, wait, true)) {}
FIELDHOLD::~FIELDHOLD() = default;
bool FIELDHOLD::ok() const { return m_lock->ok; }

void rulereplacenum(const char* ref, double value, char mode) {
  RULEVALUE v;
  v.type = 'N';
  v.num = value;
  rulereplace(v, ref, mode);
}

void rulereplacetext(const char* ref, const char* text) {
  RULEVALUE v;
  v.type = 'C';
  v.text = text ? text : "";
  rulereplace(v, ref, 0);
}
