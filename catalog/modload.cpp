// The module loader: catalogue keys and lookup, modload, modrestore, modstamp, modfromtemplate.
//
// A catalogue with an index seeks its tag on MODULE through the table's index binding. Without
// one the catalogue is read in its order: the lookup compares MODULE over the key's length as
// the seek would, and for a cut key takes the smallest matching MODULE (the seek's first record
// in key order); full keys found are kept in a key map.
#include "catalog/modload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "langcore/big5cut.h"
#include "core/ctext.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/uitext.h"
#include "catalog/catkey.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/workarea.h"

namespace {

bool keymatch(const char* value, int width, const MODKEY& key) {
  for (int i = 0; i < key.len; i++) {
    char c = i < width ? value[i] : ' ';
    if (c != key.text[i]) return false;
  }
  return true;
}

// Orders two MODULE values of one width as the tag orders them (bytes, unsigned).
bool keybefore(const char* a, const char* b, int width) {
  return std::memcmp(a, b, size_t(width)) < 0;
}

void twodigits(char* out, int v) {
  out[0] = char('0' + v / 10 % 10);
  out[1] = char('0' + v % 10);
}

bool catopen() { return areanum() == CATAREA && arearecnoof(CATAREA) >= 0; }

// Full keys found in the catalogue, with their record numbers, valid while the catalogue's
// stamp taken before they were found holds. A hit is checked against the record itself before
// it is taken.
struct KEYMAP {
  TABLESTAMP stamp;
  std::unordered_map<std::string, uint32_t> recnos;
  std::string probe;      // the key looked up (kept: no allocation per look-up)
  FIELDHANDLE module;     // MODULE of the catalogue
};

KEYMAP& keymap() {
  static KEYMAP m;
  return m;
}

// Whether the map still holds for the catalogue fresh was taken of; emptied and kept under
// fresh (taken before the records the caller reads next) when not.
bool keymapvalid(const TABLESTAMP& fresh) {
  KEYMAP& m = keymap();
  if (stampholds(m.stamp, fresh.table)) return true;
  m.recnos.clear();
  m.stamp = fresh;
  return false;
}

// The mapped record of a full key, current and checked: its MODULE is the key and it is not
// deleted. false (the record pointer wherever it went) when the map has no such record.
bool keymapseek(const MODKEY& key, const TABLESTAMP& fresh) {
  if (key.len != MODKEYW || !keymapvalid(fresh)) return false;
  KEYMAP& m = keymap();
  m.probe.assign(key.text, size_t(key.len));
  auto it = m.recnos.find(m.probe);
  if (it == m.recnos.end()) return false;
  curgoto(int32_t(it->second));
  if ((m.module.w != arealist.cur || !fieldhandleok(m.module)) && fieldhandle("MODULE", &m.module) != 0)
    return false;
  char* value = nullptr;
  char type = 'U';
  int width = fieldvalueat(m.module, &value, &type);
  if (cureof() || type != 'C' || !keymatch(value, width, key) || curdeleted()) {
    m.recnos.erase(it);
    return false;
  }
  return true;
}

// The catalogue's tag on MODULE (its number), 0 when the table has no index or no such tag.
int cattag(WORKAREA* w) {
  if (!w || !dbfhasindex(w)) return 0;
  int count = dbftagcount(w);
  lasterror = 0;
  for (int n = 1; n <= count; n++) {
    CTYPE e = dbftagexpr(w, n);
    std::string expr = ctypetext(e);
    expr.erase(0, expr.find_first_not_of(' '));
    expr.erase(expr.find_last_not_of(' ') + 1);
    if (strcasecmp(expr.c_str(), "MODULE") == 0) return n;
  }
  lasterror = 0;
  return 0;
}

// Seeks the key in the MODULE order: true with the first record whose MODULE begins with the
// key current. The table's own order is put back (the record stays).
bool catindexseek(WORKAREA* w, int tag, const MODKEY& key) {
  int before = dbfordernum(w);
  if (before != tag && dbforderset(w, tag) != 0) {
    lasterror = 0;
    return false;
  }
  SEEKKEY k;
  k.text = key.text;
  k.len = uint32_t(key.len);
  int r = dbfseekkey(w, k, SEEKEXACT);
  uint32_t found = 0;
  if (r == 0 && !dbfeof(w)) {
    char* value = nullptr;
    char type = 'U';
    int width = fieldvalue("MODULE", &value, &type);
    if (type == 'C' && keymatch(value, width, key)) found = dbfrecno(w);
  }
  if (before != tag) dbforderset(w, before);
  lasterror = 0;
  curgoto(found ? int32_t(found) : curreccount() + 1);
  return found != 0;
}

uint8_t modmiss(const MODKEY& key, const char* kind, int mode) {
  if (mode == MODMISS_CREATE)
    return suremsg(MSG_MODCREATE, 1, key.text) ? modfromtemplate(key.text, kind) : 1;
  if (mode != MODMISS_REPORT) return 1;
  if (std::strncmp(key.text, "SCR.MAIN", 8) == 0) {
    stepstopall();   // the program module that asked returns, without a message
    return 1;
  }
  if (runkind == 5 && isblanktext(resolveset.dbfname.c_str())) return 1;
  errorreport(MSG_MODMISSING, key.text);
  return 1;
}

}  // namespace

// Keys and lookup.

void modnamecase(char* name, const char* kind) {
  if (!name || (kind && std::strcmp(kind, "HLP") == 0)) return;
  for (char* s = name; *s; s++) {
    if (big5lead(*s)) {
      if (s[1]) s++;
    } else if (*s >= 'a' && *s <= 'z') {
      *s = char(*s - 'a' + 'A');
    }
  }
}

MODKEY modkeymake(const char* kind, const char* name, bool shared) {
  MODKEY key;
  std::memset(key.text, ' ', MODKEYW);
  key.text[MODKEYW] = 0;
  key.len = MODKEYW;
  for (int i = 0; i < 3 && kind && kind[i]; i++) key.text[i] = kind[i];
  key.text[3] = '.';
  int n = 0;   // name bytes that fit, whole characters only
  while (name && name[n]) {
    int step = big5lead(name[n]) && name[n + 1] ? 2 : 1;
    if (n + step > MODNAMEW) break;
    n += step;
  }
  if (n) std::memcpy(key.text + 4, name, size_t(n));
  if (!shared) return key;
  if (std::memcmp(key.text, "TAB.BROWSE", 10) == 0 && static_cast<signed char>(key.text[10]) <= '9')
    key.len = 10;
  else if (std::memcmp(key.text, "SCR.EDIT", 8) == 0 && static_cast<signed char>(key.text[8]) <= '9')
    key.len = 8;
  key.text[key.len] = 0;
  return key;
}

bool catlock() {
  const WORKAREA* w = arealist.cur;
  if (!w || w->tablelocked || w->lockedrec >= 0) return false;
  return curflock(LOCKWAIT);
}

// The catalogue's filter and scope bounds set aside for a look-up and put back after it: a
// module list over the catalogue keeps its own while the modules it opens are looked up.
struct CATUNSCOPED {
  WORKAREA* w;
  FILTEREXPR* filter;
  SCOPEKEY *top, *bottom;
  explicit CATUNSCOPED(WORKAREA* a) : w(a), filter(a ? a->filter : nullptr), top(a ? a->scopetop : nullptr),
                                      bottom(a ? a->scopebot : nullptr) {
    if (w) w->filter = nullptr, w->scopetop = w->scopebot = nullptr;
  }
  ~CATUNSCOPED() {
    if (w) w->filter = filter, w->scopetop = top, w->scopebot = bottom;
  }
  CATUNSCOPED(const CATUNSCOPED&) = delete;
  CATUNSCOPED& operator=(const CATUNSCOPED&) = delete;
};

bool catseek(const MODKEY& key) {
  CATUNSCOPED unscoped(arealist.cur);
  if (int tag = cattag(arealist.cur)) return catindexseek(arealist.cur, tag, key);
  TABLESTAMP stamp;   // taken before the records are read: the key map's
  tablestamp(arealist.cur, stamp);
  bool locked = catlock();
  uint32_t best = 0;
  CTYPE bestvalue;
  for (curgotop(); !cureof(); curskip(1)) {
    char* value = nullptr;
    char type = 'U';
    int width = fieldvalue("MODULE", &value, &type);
    if (type != 'C') break;   // not a catalogue
    if (!keymatch(value, width, key)) continue;
    if (key.len == MODKEYW) {
      best = currecno();
      break;
    }
    if (!best || keybefore(value, ctypetext(bestvalue), width)) {
      best = currecno();
      ctypefree(bestvalue);
      bestvalue = ctypeblank(uint32_t(width));
      std::memcpy(bestvalue.text, value, size_t(width));
    }
  }
  if (locked) curunlock();
  curgoto(best ? int32_t(best) : curreccount() + 1);
  if (best && key.len == MODKEYW && !curdeleted() && keymapvalid(stamp))
    keymap().recnos[std::string(key.text, size_t(key.len))] = best;
  return best != 0;
}

// The loader.

MODSTATE modload(char* name, const char* kind, int mode) {
  MODSTATE state;
  state.area = uint16_t(areanum());
  if (selectno(CATAREA) != 0) {   // system areas not usable: the caller's area stays current
    state.status = 1;
    return state;
  }
  state.recno = currecno();
  if (!name) return state;
  modnamecase(name, kind);
  MODKEY key = modkeymake(kind, name, true);
  tablestamp(arealist.cur, state.stamp);   // before the look-up reads a record
  auto seek = [&](const MODKEY& k) {
    return (!dbfhasindex(arealist.cur) && keymapseek(k, state.stamp)) || catseek(k);
  };
  if (catopen() && seek(key)) {
    // a system module in the language in force: its form "KIND.NAME@n" where one is shipped
    if (uilanguage != 1 && fieldbytes("SWT5") == MODSYSTEM) {
      int32_t found = int32_t(currecno());
      std::string other = name;
      other.erase(other.find_last_not_of(' ') + 1);
      other += "@" + std::to_string(uilanguage);
      MODKEY k = modkeymake(kind, other.c_str(), false);
      if (other.size() > size_t(MODNAMEW) || !seek(k)) curgoto(found);
    }
    return state;
  }
  state.status = modmiss(key, kind, mode);
  return state;
}

namespace {

// modrestore's work, without a MODSTATE to fill on the module runner's way.
void restoreto(int area, uint32_t recno) {
  if (selectno(CATAREA) == 0 && catopen()) curgoto(int32_t(recno));
  selectno(area);
}

}  // namespace

void modrestore(const MODSTATE& state) { restoreto(state.area, state.recno); }

bool modfind(const char* key, int len) {
  if (!key || len <= 0 || len > MODKEYW) return false;
  MODSTATE state = modload(nullptr, nullptr, MODMISS_QUIET);
  bool found = false;
  if (state.status == 0 && catopen()) {
    MODKEY k;
    std::memset(k.text, ' ', MODKEYW);
    std::memcpy(k.text, key, size_t(len));
    k.text[len] = 0;
    k.len = len;
    found = catseek(k);
  }
  modrestore(state);
  return found;
}

void modloadinstall() {
  modseam.find = modfind;
  static TABLESTAMP lookedup;   // the last load's stamp
  modseam.load = [](char* name, const char* kind, int mode) {
    MODSTATE state = modload(name, kind, mode);
    MODPLACE place;
    place.area = int16_t(state.area);
    place.recno = int32_t(state.recno);
    place.missing = state.status;
    lookedup = state.stamp;
    return place;
  };
  modseam.stamp = []() -> const TABLESTAMP& { return lookedup; };
  modseam.recordstamp = modstamp;
  modseam.restore = [](const MODPLACE& place) {
    restoreto(uint16_t(place.area), uint32_t(place.recno));
  };
}

void modstamp() {
  PFTIME t = pfnow();
  char date[9] = {}, time[9] = {};
  twodigits(date, t.year / 100);
  twodigits(date + 2, t.year);
  twodigits(date + 4, t.month);
  twodigits(date + 6, t.day);
  twodigits(time, t.hour);
  time[2] = ':';
  twodigits(time + 3, t.minute);
  time[5] = ':';
  twodigits(time + 6, t.second);
  curreplace("DATE", date);
  curreplace("TIME", time);
  curreplace("OWNER", sysvar.usercode);
}

std::string (*modtemplatepick)(const char* key, const char* kind) = nullptr;

// A new module copies the template picked for it (NAME emptied), else starts blank.
uint8_t modfromtemplate(const char* key, const char* kind) {
  bool help = kind && strcasecmp(kind, "HLP") == 0;
  if (std::strcmp(sysvar.modswt, "2") == 0 && !help) {
    bell();   // with that setting only help modules may be added
    return 1;
  }
  if (!catopen() || isblanktext(key)) return 1;
  uint32_t before = currecno();
  MODKEY full;
  std::memset(full.text, ' ', MODKEYW);
  full.text[MODKEYW] = 0;
  full.len = MODKEYW;
  std::memcpy(full.text, key, std::min(std::strlen(key), size_t(MODKEYW)));
  if (catseek(full)) {   // never a second record with one key
    warnmsg(MSG_MODEXISTS, full.text);
    curgoto(int32_t(before));
    return 1;
  }
  std::string pick = modtemplatepick ? modtemplatepick(full.text, kind) : std::string();
  bool copy = false;
  if (!pick.empty()) {
    char name[MODNAMEW + 2] = {};
    std::snprintf(name, sizeof name, "%s", pick.size() > 4 ? pick.c_str() + 4 : "");
    copy = catseek(modkeymake(pick.substr(0, 3).c_str(), name, false));
  }
  bool locked = catlock();
  if (copy) {
    curappendcopy("");
    if (lasterror == 0) curreplace("NAME", "");
  } else {
    curappend();
  }
  uint8_t status = 1;
  if (lasterror == 0) {
    curreplace("MODULE", full.text);
    curreplace("SWT5", sysvar.modswt);
    if (!copy && kind && strcasecmp(kind, "REP") == 0) {
      // a report made without a template (none picked, or the one picked missing) lists on a
      // page of 80 columns and 66 lines, to the printer chosen then
      const std::pair<const char*, double> page[] = {{"NO3", 80}, {"NO5", 66}, {"NO6", 60}, {"NO8", 1},
                                                     {"NO9", 1},  {"NO11", 1}, {"NO12", 1}};
      for (const auto& [field, value] : page) curreplacenum(field, value);
    }
    modstamp();
    status = 0;
  }
  if (locked) curunlock();
  return status;
}
