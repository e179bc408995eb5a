// Query by form: the user fills a screen's items and gets a filter of the filled ones, or the
// record of the key they make. The hooks that bind screen items to the window layer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/scramble.h"
#include "lang/bi/bi_change.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

std::string trimmedright(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

std::string qbfcondition(const char* name, char option, char type, const std::string& value) {
  std::string op = option == '4' ? ">=" : option == '5' ? "<=" : "=";
  std::string n = name ? name : "";
  switch (type) {
    case 'C': {
      std::string q = textliteral(trimmedright(value));
      if (option == '1' || option == '2') return q + "$" + n;
      return n + op + q;
    }
    case 'D': return n + op + "\"" + value + "\"";
    case 'L': return !value.empty() && (value[0] == 'T' || value[0] == 'Y') ? n : "!" + n;
    default: return n + op + itemtrim(value.c_str());
  }
}

namespace {

struct ENTRY {
  int item = 0;
  char option = 0;     // '1' to '5'; 0 in a locate query
  int32_t pos = 0;     // a range entry's own value slot
};

// The entry's value as the filter takes it: its type and text (a number's shortest text).
char entryvalue(int32_t pos, std::string& text) {
  void* v = nullptr;
  char t = varvalue(pos, &v);
  if (t == 'N') {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", *static_cast<const double*>(v));
    text = buf;
  } else if (t == 'C' || t == 'D' || t == 'L') {
    text = static_cast<const char*>(v);
  }
  return t;
}

}  // namespace

int qbfseek(std::string& key) {
  key = trimmedright(key);
  if (!key.empty() && key.back() == '?') key.pop_back();
  if (key.find_first_not_of(' ') == std::string::npos) return -1;
  if (key == "*" || key.rfind("* ", 0) == 0) {
    curgotop();
  } else if (key == "#" || key.rfind("# ", 0) == 0) {
    curgobottom();
  } else if (curseek(key.c_str()) != 0 || cureof()) {
    warnmsg(MSG_NOTFNDTEXT, key.c_str());
    return 0;
  }
  return 1;
}

bool qbforder(int8_t order) {
  if (order < 1 || order > 125) return true;
  if (order > curtagcount()) {
    warnmsg(MSG_BADARG, "ORDER");
    return false;
  }
  if (*curscopetop() && order != curordernum()) {
    warnmsg(MSG_SCOPEDORDER, "");
    return false;
  }
  if (order != curordernum()) curorderset(order);
  return true;
}

namespace {

// The entries a query asks for: the items with a query option (a range as two entries, from
// and to), or for a locate the items of the order's key.
std::vector<ENTRY> qbfentries(CTextScreenWnd& w, bool locate, int tag) {
  std::vector<ENTRY> entries;
  if (locate) {
    ARRAY& list = arraynest(w.m_keyLists, uint32_t(tag - 1));
    for (uint32_t p = 1; p + 1 < list.count; p += 2)
      if (arraytype(list, p) == 'I') entries.push_back({arrayint(list, p), 0, 0});
    return entries;
  }
  for (uint32_t i = 0; i < w.m_items.count; i++) {
    char opt = itemcell(w.m_items, int(i), IC_OPTION)[0];
    if (opt == '5') {
      arraysubsetstr(w.m_items, "4", i, IC_OPTION);
      opt = '4';
    }
    if (opt < '1' || opt > '4') continue;
    entries.push_back({int(i), opt, 0});
    if (opt == '4') entries.push_back({int(i), '5', 0});
  }
  return entries;
}

// The entries edited in turn (Up back one, Enter on): false when left with Esc.
bool qbfedit(CTextScreenWnd& w, std::vector<ENTRY>& entries) {
  uint8_t editable = 1;
  size_t e = 0;
  while (e < entries.size()) {
    ENTRY& en = entries[e];
    screenstate.item = en.item;
    bool range = en.option == '4' || en.option == '5';
    if (range) {   // a range entry's own option and value slot on its item while it is edited
      arraysubsetstr(w.m_items, en.option == '4' ? "4" : "5", uint32_t(en.item), IC_OPTION);
      if (en.pos) itemslotset(w.m_items, en.item, en.pos, 4);
      else arraysubsetstr(w.m_items, "", uint32_t(en.item), IC_SLOT);
    }
    if (!itemslotpos(w.m_items, en.item)) w.BindItemVariable(en.item);
    uint8_t code = 0;
    w.EditItem(en.item, editable, code, true, true);
    editable = code == 5 ? 0 : 1;
    if (range) {
      en.pos = itemslotpos(w.m_items, en.item);
      arraysubsetstr(w.m_items, "4", uint32_t(en.item), IC_OPTION);
    }
    if (code == 6) return false;
    if (code == 1) {
      if (e > 0) e--;
    } else if (code != 7 && code != 255) {
      e++;
    }
  }
  return true;
}

// Typed passwords compare with the scrambled fields.
void qbfpasswords(CTextScreenWnd& w, const std::vector<ENTRY>& entries) {
  for (const ENTRY& en : entries) {
    int32_t pos = en.pos ? en.pos : itemslotpos(w.m_items, en.item);
    if (itemkind(w.m_items, en.item) != '2' || !pos || membufftype(-pos) != 'C') continue;
    char* v = static_cast<char*>(membuffvalue(-pos));
    std::string t = trimmedright(v);
    fieldencode(t.data());
    std::copy(t.begin(), t.end(), v);
  }
}

// What one round of a query came to: nothing (the query ends), another round, or a record.
enum QBFROUND { QBFNONE, QBFAGAIN, QBFFOUND };

// A filter query: the entries given become conditions added to the window's own filter; a
// filter no record passes is taken back for another round.
QBFROUND qbffilter(CTextScreenWnd& w, std::vector<ENTRY>& entries) {
  std::string filter = ctypetext(w.m_baseFilter);
  for (const ENTRY& en : entries) {
    int32_t pos = en.pos ? en.pos : itemslotpos(w.m_items, en.item);
    if (!pos || membuffempty(-pos)) continue;
    std::string value;
    char type = entryvalue(pos, value);
    std::string name = itemtrim(itemcell(w.m_items, en.item, en.option == '2' ? IC_SECOND : IC_NAME));
    if (!filter.empty()) filter += ".AND.";
    filter += qbfcondition(name.c_str(), en.option, type, value);
  }
  if (filter.size() <= std::string(ctypetext(w.m_baseFilter)).size()) return QBFNONE;
  curfilter(filter.c_str());
  errorstatus(0, MSG_FILTERMOVE, "");
  curgotop();
  errorstatus(0, 0, nullptr);
  if (!cureof()) return QBFFOUND;
  curfilter(ctypetext(w.m_baseFilter));
  warnmsg(MSG_QBFNONE, "");
  w.ClearItemSlots();
  for (ENTRY& en : entries) en.pos = 0;
  curgoto(0);
  return QBFAGAIN;
}

// A locate: the key the entries build sought in the order ("*" the top, "#" the bottom); a key
// not found is another round. A scope the query cleared becomes the key found.
QBFROUND qbflocate(CTextScreenWnd& w, int tag, bool& scopecleared) {
  if (std::string(curfiltertext()).size() > std::string(ctypetext(w.m_baseFilter)).size())
    curfilter(ctypetext(w.m_baseFilter));
  CTYPE k = w.BuildItemKey(tag);
  std::string key = ctypetext(k);
  int sought = qbfseek(key);
  if (sought < 0) return QBFNONE;
  if (sought == 0) {
    w.ClearItemSlots();
    curgoto(0);
    return QBFAGAIN;
  }
  if (scopecleared) {
    curscope(key.c_str(), key.c_str());
    scopecleared = false;
  }
  return QBFFOUND;
}

}  // namespace

bool CTextScreenWnd::QueryByForm(int8_t order) {
  if (!hastable() || !aliasarea(ctypetext(m_alias))) return false;
  areaselectalias(ctypetext(m_alias));
  bool locate = order > 0;
  if (!qbforder(order)) return false;
  int tag = curordernum();
  if (locate && (tag <= 0 || uint32_t(tag) > m_keyLists.count)) return false;
  ClearItemSlots();
  int32_t level = memvar.slots.nextfree;
  int saveditem = screenstate.item;
  uint8_t mode = screenstate.dispmode;
  screenstate.dispmode = 1;
  int32_t entryrec = int32_t(currecno());
  std::string scopetop = curscopetop(), scopebot = curscopebot();
  bool scopecleared = false;
  if (order == 127 && tag > 0 && (!scopetop.empty() || !scopebot.empty())) {
    curscope("", "");
    scopecleared = true;
  }
  curgoto(0);
  uint8_t add = sysvar.add;
  sysvar.add = 2;
  m_editState = 2;

  std::vector<ENTRY> entries = qbfentries(*this, locate, tag);
  QBFROUND round = entries.empty() ? QBFNONE : QBFAGAIN;
  while (round == QBFAGAIN) {
    ShowItems(false);
    errorstatus(0, locate ? MSG_QBFLOCATE : MSG_QBFFILTER, "");
    bool edited = qbfedit(*this, entries);
    errorstatus(0, 0, nullptr);
    if (!edited) {
      round = QBFNONE;
      break;
    }
    qbfpasswords(*this, entries);
    round = locate ? qbflocate(*this, tag, scopecleared) : qbffilter(*this, entries);
  }
  bool result = round == QBFFOUND;

  if (!sysvar.batchmode) ClearItemSlots();
  m_editState = 0;
  sysvar.add = add;
  screenstate.item = saveditem;
  if (memvar.slots.nextfree > level) membuffclear(level);
  if (scopecleared) curscope(scopetop.c_str(), scopebot.c_str());
  if (!result) curgoto(entryrec);
  ShowItems(true);
  screenstate.dispmode = mode;
  return result;
}

// --- hooks -----------------------------------------------------------------------------------

namespace {

// OLDVALUE(): the value the item being edited had before its edit.
void bioldvalue() {
  const std::string& t = screenstate.oldtext;
  switch (screenstate.oldtype) {
    case 'N': setresult(&screenstate.oldnum, 'N'); return;
    case 'C': case 'D': setresult(t.c_str(), screenstate.oldtype); return;
    case 'L': setresult(t == "T" ? "T" : "F", 'L'); return;
    default: setresult(nullptr, 'U'); return;
  }
}

// CARRY's and AUTONO's view of the current screen window: the window, its query state, the
// record it holds as previous (the record of entry of a running record command, else the one
// shown), and the item being processed.
CTextScreenWnd* screenwindow() {
  CTextScreenWnd* w = win.current;
  return w && w->m_mode == 1 && w->m_items.count ? w : nullptr;
}

int currentitem(CTextScreenWnd* w) {
  int i = screenstate.item;
  return w && i >= 0 && uint32_t(i) < w->m_items.count ? i : -1;
}

std::string carryitemname() {
  CTextScreenWnd* w = screenwindow();
  int i = currentitem(w);
  return i < 0 ? std::string() : itemtrim(itemcell(w->m_items, i, IC_NAME));
}

// The value the current item's screen variable holds (its value slot, else its name), as the
// call's result.
bool carryitemvalue() {
  CTextScreenWnd* w = screenwindow();
  int i = currentitem(w);
  if (i < 0) return false;
  int32_t pos = itemslotpos(w->m_items, i);
  if (!pos) pos = varresolve(itemtrim(itemcell(w->m_items, i, IC_NAME)).c_str());
  void* v = nullptr;
  char t = pos ? varvalue(pos, &v) : 'U';
  if (!v || t == 'U') return false;
  setresult(v, t == 'M' ? 'C' : t);
  return true;
}

}  // namespace

void screeninstall() {
  curwindowobject = [] { return static_cast<const void*>(win.current); };
  screenseam.window = [] { return screenwindow() != nullptr; };
  screenseam.query = [] {
    CTextScreenWnd* w = screenwindow();
    return w && w->m_editState == 2;
  };
  screenseam.previous = [] {
    CTextScreenWnd* w = screenwindow();
    return !w ? 0 : w->m_entryRecno ? w->m_entryRecno : w->m_openRecno;
  };
  screenseam.itemexpr = carryitemname;
  screenseam.itemvalue = carryitemvalue;
  winhooks.readscreen = [](CTextScreenWnd* w, int mode, int first, int last) {
    return w->ReadScreen(mode != 0, first, last) ? 1 : 0;
  };
  winhooks.showitems = [](CTextScreenWnd* w, bool refresh) { w->ShowItems(refresh); };
  winhooks.applyfilter = [](CTextScreenWnd* w, bool keep) { w->ApplyWindowFilter(keep); };
  viewhooks.loaditems = [](CTextViewWnd* w, CTYPE* text) {
    if (text) w->LoadItems(*text);
  };
  viewhooks.createitemcontrols = [](CTextViewWnd* w) { w->CreateItemControls(); };
  app.releaseclaims = screenclaimsrelease;
  if (int i = keywordfind("OLDVALUE"); i > 0) kwtable.rows[i].handler = bioldvalue;
}
