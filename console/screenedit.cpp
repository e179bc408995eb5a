// Screen items shown for the current record and edited in place; READ over a window's items and
// the record commands built on it (ADD, SCRCOPY, CHANGE, ERASE).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/editslots.h"
#include "console/getedit.h"
#include "console/getread.h"
#include "console/hotkeys.h"
#include "console/itemframe.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/sysinit.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "langcore/dates.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/scramble.h"
#include "lang/picture.h"
#include "lang/appexit.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"
#include "table/fieldstore.h"
#include "table/rules.h"

namespace {

int viewline(const CTextScreenWnd* w) {
  return w->m_mode == 1 ? static_cast<const CTextViewWnd*>(w)->m_firstLine : 0;
}
int viewcol(const CTextScreenWnd* w) {
  return w->m_mode == 1 ? static_cast<const CTextViewWnd*>(w)->m_firstCol : 0;
}
void setfirst(CTextScreenWnd* w, int line, int col) {
  if (w->m_mode != 1) return;
  auto* v = static_cast<CTextViewWnd*>(w);
  v->m_firstLine = std::max(0, line);
  v->m_firstCol = std::max(0, col);
}

// A window on the module catalogue's records (SYSTEM): it shows the generator's record.
bool onsystem(CTextScreenWnd* w) {
  return w->hastable() && arealookup(ctypetext(w->m_alias)) == CATAREA;
}

// The status bar shows the area's status.
void showareastatus(CTextScreenWnd* w, int code = 0, int key = 0) { w->UpdateScrollBars(code, key, 0, 0); }

// An item's value: its position, type and contents.
struct ITEMVALUE {
  int32_t pos = 0;
  char type = 'U';
  std::string text;   // C, D (digits), L ("T"/"F")
  double num = 0;
  bool slot = false;  // held in the item's value slot
  int sysrow = 0;     // a system variable's row
  std::string array;  // an array element: the array's name and the element's index
  uint32_t elem = 0;
  int winvar = 0;     // a window variable "%n": n
};

void valuefrom(ITEMVALUE& v, char type, const void* p) {
  v.type = type;
  if (type == 'N') v.num = *static_cast<const double*>(p);
  else if (type == 'C' || type == 'D' || type == 'L') v.text = static_cast<const char*>(p);
}

// The array a memory variable holds, null for another value.
ARRAY* arrayvariable(const std::string& name) {
  int32_t pos = varresolve(name.c_str());
  if (pos <= 0 || pos >= memvarcount() || arraytype(memvar.values, uint32_t(pos)) != 'A') return nullptr;
  return &arraynest(memvar.values, uint32_t(pos));
}

// An array element item: the array's name and the element's index expression, from the item's
// compiled reference (its first step holds them in cells 2 and 3) or from "NAME[index]".
bool arrayelement(CTextScreenWnd* w, int i, ITEMVALUE& v) {
  ARRAY& row = arraynest(w->m_items, uint32_t(i));
  std::string name, index;
  if (arraytype(row, IC_NAME) == 'A') {
    ARRAY& ref = arraynest(row, IC_NAME);
    ARRAY& step = arraytype(ref, 0) == 'A' ? arraynest(ref, 0) : ref;
    name = itemtrim(arraytext(step, 2));
    index = itemtrim(arraytext(step, 3));
  } else {
    std::string t = itemtrim(arraytext(row, IC_NAME));
    size_t open = t.find('[');
    if (open == std::string::npos || open == 0 || t.back() != ']') return false;
    name = itemtrim(t.substr(0, open).c_str());
    index = t.substr(open + 1, t.size() - open - 2);
  }
  if (name.empty() || index.empty()) return false;
  ARRAY* a = arrayvariable(name);
  if (!a) return true;
  auto n = int64_t(evalnumber(index.c_str(), '&'));
  if (n < 1 || n > int64_t(a->count)) {
    errorreport(MSG_BADELEMENT, name.c_str());
    return true;
  }
  v.array = name;
  v.elem = uint32_t(n - 1);
  v.pos = varresolve(name.c_str());
  char t = arraytype(*a, v.elem);
  if (t == 'C' || t == 'P') valuefrom(v, 'C', arraytext(*a, v.elem));
  else if (t == 'N' || t == 'D' || t == 'L') valuefrom(v, t, arrayelem(*a, v.elem));
  return true;
}

// A window variable "%n": element n of the window's variable list, as a text of at least the
// item's width.
bool windowvariable(CTextScreenWnd* w, const std::string& name, int width, ITEMVALUE& v) {
  if (name.size() < 2 || name[0] != '%' || name.find_first_not_of("0123456789", 1) != std::string::npos) return false;
  int n = std::atoi(name.c_str() + 1);
  if (n < 1) return false;
  v.winvar = n;
  v.pos = 1;   // not a variable's position: the value lives in the window
  v.type = 'C';
  v.text = uint32_t(n) <= w->m_vars.count ? arraytext(w->m_vars, uint32_t(n - 1)) : "";
  if (v.text.size() < size_t(width)) v.text.resize(size_t(width), ' ');
  return true;
}

ITEMVALUE itemvalue(CTextScreenWnd* w, int i) {
  ITEMVALUE v;
  int32_t slot = itemslotpos(w->m_items, i);
  if (w->m_editState >= 1 && slot) {
    v.pos = slot;
    v.slot = true;
  } else if (itemkind(w->m_items, i) == '3' && arrayelement(w, i, v)) {
    return v;
  } else {
    std::string name = itemtrim(itemcell(w->m_items, i, IC_NAME));
    if (windowvariable(w, name, std::max(1, std::atoi(itemcell(w->m_items, i, IC_WIDTH))), v)) return v;
    if (!name.empty() && name[0] == '_') v.sysrow = sysvarget(name.c_str() + 1, &v.pos);
    else if (!name.empty()) v.pos = varresolve(name.c_str());
  }
  if (!v.pos) return v;
  void* p = nullptr;
  char t = varvalue(v.pos, &p);
  valuefrom(v, t, p);
  return v;
}

// Writes the value of an item that is no field: its slot, a system variable, a window
// variable (trailing blanks removed), an array element or a memory variable.
void storevariable(CTextScreenWnd* w, const ITEMVALUE& v) {
  const void* value = v.type == 'N' ? static_cast<const void*>(&v.num) : v.text.c_str();
  if (v.winvar) {
    std::string t = v.text;
    t.erase(t.find_last_not_of(' ') + 1);
    arraysetstr(w->m_vars, t.c_str(), uint32_t(v.winvar - 1));
  } else if (!v.array.empty()) {   // found again: an action may have remade the array
    ARRAY* a = arrayvariable(v.array);
    if (!a || v.elem >= a->count) return;
    if (v.type == 'C') arraysetstr(*a, v.text.c_str(), v.elem);
    else arrayset(*a, v.type, value, v.elem);
  } else if (v.sysrow && !v.slot) {
    sysvarset(v.sysrow, value, v.type);
  } else {
    varset(v.type, value, v.pos);
  }
}

bool isfield(const char* name) {
  char t = fieldtypeof(itemtrim(name).c_str());
  return t != 'U' && t != 0;
}

// A field whose bytes are all blank (a new record's).
bool fieldblank(const char* name) { return fieldbytes(name).find_first_not_of(' ') == std::string::npos; }

// Writes a field through the one store of edited values.
bool storefield(const std::string& name, const ITEMVALUE& v) {
  RULEVALUE rv;
  rv.type = v.type;
  rv.num = v.num;
  rv.text = v.text;
  return fieldstore(name.c_str(), rv, LOCKWAIT);
}

// The screen cell of an item, false when it lies outside the viewport.
bool itemcell(CTextScreenWnd* w, int i, int& row, int& col) {
  row = std::atoi(itemcell(w->m_items, i, IC_ROW)) - 1 - viewline(w);
  col = std::atoi(itemcell(w->m_items, i, IC_COL)) - 1 - viewcol(w);
  return row >= 0 && row < w->textrows() && col >= 0 && col < w->textcols();
}

int itemwidth(CTextScreenWnd* w, int i) { return std::max(1, std::atoi(itemcell(w->m_items, i, IC_WIDTH))); }

// The page rows an item covers: the height of an "@M", "@P", "@V" or "@W" area, else one.
int itemrows(CTextScreenWnd* w, int i) {
  std::string pic = itemeval(w->m_items, i, IC_PICTURE);
  if (pic.size() < 2 || pic[0] != '@' || !std::strchr("MPVW", std::toupper(uint8_t(pic[1])))) return 1;
  int rows = 0, cols = 0;
  itemctlspan(pic, rows, cols);
  return std::max(1, rows);
}

// Draws the value of an item at its cell; hide shows the shape without the value.
// Places a picture, video or wave control over the item's cells: false when the item has none
// or nothing could be shown.
bool showcontrol(CTextScreenWnd* w, int i, int row, int col, int width) {
  char ctl = itemcell(w->m_items, i, IC_CTLKIND)[0];
  if (ctl == 'B') {   // an image button: "@P" pieces give its rows and columns, else one row
    if (!itembuttonhooks.show) return false;
    std::string pic = itemeval(w->m_items, i, IC_PICTURE);
    int rows = 1, cols = width;
    if (pic.rfind("@P", 0) == 0) {
      itemctlspan(pic, rows, cols);
      rows = std::max(1, rows);
      cols = cols > 0 ? cols : width;
    }
    PRECT r;
    r.left = col * w->m_cellWidth;
    r.top = row * w->m_cellHeight;
    r.right = r.left + cols * w->m_cellWidth;
    r.bottom = r.top + rows * w->m_cellHeight;
    const char* label = itemcell(w->m_items, i, IC_NAME);
    std::string text = *label ? evaltext(label, '&') : "";
    return itembuttonhooks.show(w, i, r, text, itemeval(w->m_items, i, IC_LIST));
  }
  if ((ctl != 'P' && ctl != 'V' && ctl != 'W') || !itemctlhooks.show) return false;
  std::string pic = itemeval(w->m_items, i, IC_PICTURE);
  int rows = 0, cols = 0;
  itemctlspan(pic, rows, cols);
  rows = std::clamp(rows, 1, std::max(1, w->textrows() - row));
  PRECT r;
  r.left = col * w->m_cellWidth;
  r.top = row * w->m_cellHeight;
  r.right = r.left + width * w->m_cellWidth;
  r.bottom = r.top + rows * w->m_cellHeight;
  std::string name = itemtrim(itemcell(w->m_items, i, IC_NAME));
  if (ctl == 'P' && fieldtypeof(name.c_str()) == 'B') return itemctlhooks.show(w, i, ctl, r, pic, name.c_str(), "");
  ITEMVALUE v = itemvalue(w, i);
  return itemctlhooks.show(w, i, ctl, r, pic, nullptr, v.type == 'C' ? v.text : std::string());
}

void hidecontrol(CTextScreenWnd* w, int i) {
  char ctl = itemcell(w->m_items, i, IC_CTLKIND)[0];
  if (ctl == 'B') {
    if (itembuttonhooks.hide) itembuttonhooks.hide(w, i);
  } else if (ctl && itemctlhooks.hide) {
    itemctlhooks.hide(w, i);
  }
}

bool memofield(const std::string& name) { return fieldtypeof(name.c_str()) == 'M'; }

// A memo item's cells: its first line, or under an "@M" picture the mark "MEMO" ("memo" when
// it is empty).
std::string memoshown(const std::string& text, const std::string& pic, int width) {
  bool empty = text.find_first_not_of(" \r\n") == std::string::npos;
  std::string t = getismemo(pic.c_str()) ? (empty ? "memo" : "MEMO") : text.substr(0, text.find_first_of("\r\n"));
  t.resize(big5cut(t.c_str(), std::min(t.size(), size_t(width))));
  t.resize(size_t(width), ' ');
  return t;
}

// A value under the item's picture (a text without one cut to the width).
void sayitem(int row, int col, int width, const ITEMVALUE& v, const std::string& pic) {
  if (v.type == 'C' && pic.empty()) {
    std::string t = v.text.substr(0, big5cut(v.text.c_str(), size_t(width)));
    t.resize(size_t(width), ' ');
    putchars(row, col, t.c_str(), width, 0);
    return;
  }
  if (v.type == 'N') sayvalue(row, col, 'N', &v.num, pic.c_str(), 0, 0);
  else sayvalue(row, col, v.type, v.text.c_str(), pic.empty() ? nullptr : pic.c_str(), 0, 0);
}

// The login's password (the system variable USER_PASS): masked as a password item is, whatever
// kind of item the application's screen gives it.
bool loginpassword(const std::string& name) { return strcasecmp(name.c_str(), "_USER_PASS") == 0; }

void drawitem(CTextScreenWnd* w, int i, bool hide) {
  RUNKIND runs(RUN_SCREEN);
  STEPAT at(i);   // an error names the item
  int row = 0, col = 0;
  if (!itemcell(w, i, row, col)) {
    hidecontrol(w, i);
    return;
  }
  int width = std::min(itemwidth(w, i), w->textcols() - col);
  char kind = itemkind(w->m_items, i);
  std::string blank(size_t(width), ' ');
  if (kind == '*' || !itemcond(w->m_items, i, IC_SHOW)) {
    hidecontrol(w, i);
    putchars(row, col, blank.c_str(), width, 0);
    return;
  }
  if (*itemcell(w->m_items, i, IC_CTLKIND)) {
    // The control covers the item's cells; buttons and what cannot be shown: an empty frame.
    if (showcontrol(w, i, row, col, width)) {
      putchars(row, col, blank.c_str(), width, 0);
      return;
    }
    hidecontrol(w, i);
    std::string frame = width >= 2 ? "[" + std::string(size_t(width - 2), ' ') + "]" : blank;
    putchars(row, col, frame.c_str(), width, 0);
    return;
  }
  ITEMVALUE v = itemvalue(w, i);
  std::string pic = itemeval(w->m_items, i, IC_PICTURE);
  if (v.type == 'N' && kind != '3') pic = fieldpicture(itemtrim(itemcell(w->m_items, i, IC_NAME)), pic);
  if (kind == '2' || loginpassword(itemtrim(itemcell(w->m_items, i, IC_NAME)))) {
    // a password is never shown: a mask of its width when it holds one
    bool empty = v.text.find_first_not_of(' ') == std::string::npos;
    std::string mask = hide || empty ? blank : std::string(size_t(width), '*');
    putchars(row, col, mask.c_str(), width, 0);
    return;
  }
  if (kind == '1' && v.type == 'U') {   // a text item of no variable: its own text
    std::string t = itemtrim(itemcell(w->m_items, i, IC_NAME));
    t.resize(big5cut(t.c_str(), size_t(width)));
    putchars(row, col, t.c_str(), int(t.size()), 0);
    return;
  }
  if (hide || v.type == 'U') {
    putchars(row, col, blank.c_str(), width, 0);
    return;
  }
  std::string name = itemtrim(itemcell(w->m_items, i, IC_NAME));
  if (v.type == 'C' && kind != '3' && memofield(name)) {
    putchars(row, col, memoshown(v.text, pic, width).c_str(), width, 0);
    return;
  }
  sayitem(row, col, width, v, pic);
}

// The value list of an item being edited, shown in the item frame below it: in query by form
// an option of 4 or 5 takes its piece of message 66, else the list text of the item ("#"
// breaks its lines). A list that calls HLP becomes the window's help for the item instead.
void showlist(CTextScreenWnd* w, int i, int row, int col, const std::string& pic) {
  std::string list;
  char option = itemcell(w->m_items, i, IC_OPTION)[0];
  if (w->m_editState == 2 && option > '3' && option <= '9') {
    std::vector<std::string> pieces = itempieces(msgtext(MSG_QBFLISTS), ',');
    size_t n = size_t(option - '4');
    if (n < pieces.size()) list = pieces[n];
  } else if (arraytype(arraynest(w->m_items, uint32_t(i)), IC_LIST) == 'C' &&
             itemhelpcall(itemcell(w->m_items, i, IC_LIST))) {
    w->m_itemHelp = itemcell(w->m_items, i, IC_LIST);
    errorstatus(0, MSG_ITEMHELPLINE, "");
    return;
  } else if (itemhascode(w->m_items, i, IC_LIST)) {
    list = itemeval(w->m_items, i, IC_LIST);
  }
  if (list.find_first_not_of(' ') == std::string::npos) return;
  std::replace(list.begin(), list.end(), '#', '\n');
  int lines = 1, longest = 0, at = 0;
  for (char c : list) {
    if (c == '\n') {
      lines++;
      at = 0;
    } else {
      longest = std::max(longest, ++at);
    }
  }
  // below the item, or below its memo area
  int top = row + 2;
  if (pic.size() > 2 && pic[0] == '@' && pic[1] == 'M') {
    if (pic[2] == 'A') top = w->textrows() + 1;
    else top = row + std::max(1, std::atoi(pic.c_str() + (pic[2] == ',' ? 3 : 2))) + 1;
  }
  itemframeclose(nullptr);
  itemframe = new CItemFrameWnd;
  if (!itemframe->Create(top, col, top + lines, col + longest + 1, list, w)) itemframeclose(nullptr);
}

// The exit code an action's last key stands for.
uint8_t lastkeycode() {
  int k = keys.lastkey;
  const int* slots = syssettings.editkeys;
  if (k == slots[EK_UP]) return 1;
  if (k == slots[EK_DOWN]) return 2;
  if (k == 27 || k == slots[EK_ESC]) {
    win.keytext[0] = 0;
    return 6;
  }
  if (k == 23 || k == slots[EK_ACCEPT]) return 5;
  if (k == KEYMOUSE) return 7;
  return 0;
}

// A custom GET action (a picker) in place of the editor: its result becomes the value when it
// has the value's type (message 91 "GETTING" and false otherwise); run again while the picker
// asks for it.
bool rungetaction(CTextScreenWnd* w, int i, int row, int col, const std::string& pic, ITEMVALUE& v, uint8_t& code) {
  std::string action = itemtrim(itemcell(w->m_items, i, IC_GETACT));
  do {
    screenstate.editagain = 0;
    if (v.type == 'C') {
      screenstate.pickerlen = int(v.text.size());
      screenstate.pickerpicture = pic;
    }
    setcursor(row, col);
    int32_t level = memvar.slots.nextfree;
    int32_t pos = exprun(action.c_str(), '&');
    void* p = nullptr;
    char t = pos ? varvalue(pos, &p) : 'U';
    if (t != v.type) {
      membuffclear(level);
      errorreport(MSG_INITVALUE, "GETTING");
      code = 0;
      return false;
    }
    if (t == 'N') v.num = *static_cast<const double*>(p);
    else v.text = static_cast<const char*>(p);
    membuffclear(level);
    code = lastkeycode();
  } while (screenstate.editagain && code != 6);
  return true;
}

// The picker cells and EDIT_GET, cleared for an item's edit and put back after it.
struct PICKERSAVE {
  int len = screenstate.pickerlen;
  std::string picture = screenstate.pickerpicture;
  uint8_t editget = sysvar.editget;
  PICKERSAVE() {
    screenstate.pickerlen = 0;
    sysvar.editget = 0;
  }
  ~PICKERSAVE() {
    screenstate.pickerlen = len;
    screenstate.pickerpicture = picture;
    sysvar.editget = editget;
  }
};

// A key typed at a memo item goes into its memo window.
void retype(int k) {
  std::string t(1, char(k));
  t += win.keytext;
  keyboardput(t.c_str());
}

// A memo item waits at its cell for a key: Enter, a click on it or a typed character (typed
// into it) opens the memo window over the item (its "@M" picture's, else from the item to the
// window's right edge and bottom: room to type in, however narrow the item); another key ends
// it as it ends a field. The exit code.
uint8_t memoitem(int row, int col, int width, const std::string& pic, std::string& text, int bottom) {
  GETENV env = geteditenv();
  int caret = caretshape(1);
  int end = GETGOON, k = 0;   // end: the exit code of a key that leaves the item unopened
  bool open = screenstate.loneread;   // nothing else to go to: the window at once
  win.editing++;
  while (!open && end == GETGOON) {
    setcursor(row, col);
    k = win.closeinedit == 2 ? KEYCLOSE : getkey(0);
    int slot = k == KEYCLOSE || k == KEYMOUSE ? -1 : getslot(env, k);
    bool typed = slot < 0 && k >= 32 && k <= 255;
    if (k == KEYCLOSE) end = 5;
    else if (k == KEYMOUSE && (sysvar.mousemode == MM_RELEASED || !keys.mouseonpane)) continue;   // a release, another window's
    else if (k == KEYMOUSE && keys.mouserow == row && keys.mousecol >= col && keys.mousecol < col + width) open = true;
    else if (k == KEYMOUSE) end = 7;
    else if (slot == EK_ENTER || typed) open = true;
    else if (slot >= 0) end = getslotend(slot);
    else if (k > 0 && k <= 340) hotkeyrun(k);
  }
  win.editing--;
  caretshape(caret);
  if (!open) return uint8_t(end);
  if (k > 0 && k != KEYMOUSE && getslot(env, k) < 0) retype(k);   // typed into the window
  std::string mpic = getismemo(pic.c_str()) ? pic : "@M," + std::to_string(std::max(1, bottom - row + 1));
  double none = 0;
  return editvalue(row, col, 'C', text, none, mpic.c_str(), bottom);
}

// One item's edit: the item, its value as it goes and what the edit started from.
struct ITEMEDIT {
  CTextScreenWnd* w;
  int i, row, col, room;
  int width = 0, bottom = 0;
  char kind = 0;
  std::string name{}, pic{};
  ITEMVALUE v{};
  bool readonly = false, password = false, field = false, initial = false;
  std::string before{};             // the value before the edit
  double beforenum = 0;
  bool blankfield = false;
  uint8_t typedmark = 0;            // win.editchanged before the edit
};

// The item and its value: false for an item that is not edited.
bool itemload(ITEMEDIT& e) {
  e.kind = itemkind(e.w->m_items, e.i);
  if (e.kind == '1' || e.kind == '6') return false;
  e.name = itemtrim(itemcell(e.w->m_items, e.i, IC_NAME));
  e.v = itemvalue(e.w, e.i);
  return e.v.pos != 0;
}

// The picture for the room the item has; a password decoded: false when it is no text.
bool itemshape(ITEMEDIT& e) {
  CTextScreenWnd* w = e.w;
  ITEMVALUE& v = e.v;
  e.pic = itemeval(w->m_items, e.i, IC_PICTURE);
  // a room of -1 (a browse cell): the item's full width, the item one column narrower
  e.width = itemwidth(w, e.i);
  if (e.room < 0) {
    e.room = e.width;
    e.width = std::max(1, e.width - 1);
  }
  if (e.room < e.width) e.pic = itemnarrow(v.type, e.pic, e.width, e.room, v.num, e.readonly);
  e.password = e.kind == '2';
  if (e.password && v.type != 'C') {
    errorreport(MSG_NOTTEXT, e.name.c_str());
    return false;
  }
  if (e.password && w->m_editState == 0) {
    std::vector<char> b(v.text.begin(), v.text.end());
    b.push_back(0);
    fielddecode(b.data());
    v.text = b.data();
  }
  return true;
}

// The initial value, given to an array element or an empty variable.
void initialvalue(ITEMEDIT& e) {
  ITEMVALUE& v = e.v;
  bool empty = v.type == 'N' ? v.num == 0 : v.text.find_first_not_of(' ') == std::string::npos;
  e.field = e.kind != '3' && isfield(e.name.c_str());
  if (!itemhascode(e.w->m_items, e.i, IC_INIT) || (v.array.empty() && !empty && !e.readonly)) return;
  int32_t level = memvar.slots.nextfree;
  char t = 0;
  std::string text;
  double num = 0;
  int32_t pos = 0;
  {
    ARRAY& r = arraynest(e.w->m_items, uint32_t(e.i));
    if (arraytype(r, IC_INIT) == 'A') pos = exprun(arraynest(r, IC_INIT), 'A');
    else pos = exprun(arraytext(r, IC_INIT), 'C');
  }
  void* p = nullptr;
  t = pos ? varvalue(pos, &p) : 'U';
  if (t == 'N') num = *static_cast<const double*>(p);
  else if (t != 'U') text = static_cast<const char*>(p);
  membuffclear(level);
  if (t == v.type) {
    // padded to the field's width, or the item's for a name that is no field
    size_t pad = e.field ? v.text.size() : size_t(e.width);
    if (t == 'C' && text.size() < pad) text.resize(pad, ' ');
    v.text = text;
    v.num = num;
    e.initial = true;
  } else {
    errorreport(MSG_INITVALUE, e.name.c_str());
    e.readonly = true;
  }
}

// OLDVALUE() and the value the edit is measured against.
void keepbefore(ITEMEDIT& e) {
  const ITEMVALUE& v = e.v;
  if (e.w->m_editState != 2 && e.kind != '3') {
    screenstate.oldtype = v.type;
    screenstate.oldtext = v.type == 'N' ? std::string() : v.text;
    screenstate.oldnum = v.num;
  }
  e.before = v.text;
  e.beforenum = v.num;
  // a blank field reads as its type's empty value ("F", 0): what is typed into it is stored
  // even when it reads the same
  e.blankfield = e.field && !v.slot && v.type != 'C' && fieldblank(e.name.c_str());
  e.typedmark = win.editchanged;
  win.editchanged = 0;
}

// The value edited by its picker, the memo window or the editor: false when the picker gave
// no value of the type.
bool editby(ITEMEDIT& e, bool custom, bool& editable, uint8_t& code) {
  ITEMVALUE& v = e.v;
  if (custom) {
    sysvar.editget = 0;
    if (!rungetaction(e.w, e.i, e.row, e.col, e.pic, v, code)) return false;
    if (!sysvar.editget) editable = false;   // the picker did not ask to stay in the item
    if (!e.password && !loginpassword(e.name)) sayitem(e.row, e.col, std::min(e.width, e.room), v, e.pic);
  } else if (v.type == 'C' && e.kind != '3' && e.w->m_editState != 2 && memofield(e.name)) {
    code = memoitem(e.row, e.col, std::min(e.width, e.room), e.pic, v.text, e.bottom);
  } else {
    std::string epic = v.type == 'N' && e.field ? fieldpicture(e.name, e.pic) : e.pic;
    code = editvalue(e.row, e.col, v.type, v.text, v.num, epic.c_str(), e.bottom);
  }
  return true;
}

// One edit of the value, a password masked (the login's too) and a memo field whole while it
// lasts, however it ends: false when the picker gave no value of the type.
bool editonce(ITEMEDIT& e, bool custom, bool& editable, uint8_t& code) {
  getstate.secret = getstate.mask = e.password || loginpassword(e.name);
  getstate.wholememo = e.kind != '3' && fieldtypeof(e.name.c_str()) == 'M';
  const bool edited = editby(e, custom, editable, code);
  getstate.secret = getstate.mask = getstate.wholememo = false;
  return edited;
}

// VALID: true when the value is taken, false when the item is edited again.
bool itemvalid(ITEMEDIT& e, uint8_t code) {
  CTextScreenWnd* w = e.w;
  int i = e.i;
  if (w->m_editState == 2 || (!itemhascode(w->m_items, i, IC_VALID) && !itemhascode(w->m_items, i, IC_VALIDMSG)))
    return true;
  if (!itemhascode(w->m_items, i, IC_VALID)) {
    std::string msg = itemeval(w->m_items, i, IC_VALIDMSG);
    if (code != 1 && msg.find_first_not_of(' ') != std::string::npos) warnbox(msg.c_str());
    return true;
  }
  // the value typed is the one judged: through its variable, or in its field's record buffer
  // while the condition reads it
  if (e.v.slot || e.kind == '3') storevariable(w, e.v);
  std::optional<FIELDPEEK> typed;
  if (e.field && !e.v.slot && !e.password)
    typed.emplace(e.name.c_str(), e.v.type, e.v.text.c_str(), e.v.num);
  bool taken = itemcond(w->m_items, i, IC_VALID);
  typed.reset();
  if (taken) return true;
  closerefused();   // refused: the window stays, the item edited again
  std::string msg = itemeval(w->m_items, i, IC_VALIDMSG);
  if (msg.find_first_not_of(' ') == std::string::npos) bell();
  else warnbox(msg.c_str());
  return false;
}

// The value edited until its VALID takes it or the edit is left: the exit code.
uint8_t edititem(ITEMEDIT& e) {
  CTextScreenWnd* w = e.w;
  uint8_t code = 0;
  e.bottom = w->m_viewBottom;
  bool custom = itemhascode(w->m_items, e.i, IC_GETACT) && (w->m_editState != 2 || sysvar.inqgetting);
  bool editable = true;
  uint8_t context = win.inputcontext;
  win.inputcontext = 3;   // a GET item is edited: hot keys and pickers see it
  bool ime = itemcell(w->m_items, e.i, IC_IME)[0] == '1';   // the input method on for the edit
  for (;;) {
    if (e.readonly || !editable) break;
    if (ime) imeswitch(1);
    if (!editonce(e, custom, editable, code)) break;
    if (code == 6) break;
    if (itemvalid(e, code)) break;
  }
  win.inputcontext = context;
  if (ime && !e.readonly) imeswitch(0);
  return code;
}

// The edited value into its field (a password encoded) or variable: 1 stored, 0 nothing to
// store, -1 refused by its field (a post's rule, the lock).
int storeitem(ITEMEDIT& e, uint8_t code) {
  ITEMVALUE& v = e.v;
  bool typed = win.editchanged == 1;
  if (!typed) win.editchanged = e.typedmark;
  bool differs = v.type == 'N' ? v.num != e.beforenum : v.text != e.before;
  if (e.blankfield && typed) differs = true;
  if (code == 6 || (!e.initial && !differs)) return 0;
  if (!v.slot && e.field) {
    ITEMVALUE stored = v;
    if (e.password) {
      std::vector<char> b(v.text.begin(), v.text.end());
      b.push_back(0);
      fieldencode(b.data());
      stored.text = b.data();
    }
    if (!storefield(e.name, stored)) return -1;
  } else {
    storevariable(e.w, v);
  }
  return 1;
}

// The item drawn again after its edit, and its action run.
void closeitem(ITEMEDIT& e, uint8_t code) {
  CTextScreenWnd* w = e.w;
  // a decoded password leaves no copy behind
  if (e.password) std::fill(e.v.text.begin(), e.v.text.end(), ' ');
  itemframeclose(w);
  if (w->m_itemHelp) {
    w->m_itemHelp = nullptr;
    errorstatus(0, 0, nullptr);
  }
  drawitem(w, e.i, false);
  bool acts = w->m_editState != 2 && (e.readonly ? code == 5 : code != 6 && code != 8 && (code != 1 || w->m_mode == 2));
  if (acts && itemhascode(w->m_items, e.i, IC_ACTION)) {
    uint8_t mark = win.editchanged;
    itemrun(w->m_items, e.i, IC_ACTION);
    if (keys.lastkey == 27 || keys.lastkey == 23) keys.lastkey = 0;
    win.editchanged = mark;
  }
}

}  // namespace

// Edits one item in place: the exit code; changed when a value was stored.
uint8_t editscreenget(CTextScreenWnd* w, int i, int row, int col, int room, bool& changed) {
  changed = false;
  ITEMEDIT e{w, i, row, col, room};
  if (!itemload(e)) return 0;
  PICKERSAVE saved;
  if (!itemshape(e)) return 0;
  initialvalue(e);
  if (!e.readonly) showlist(w, i, row, col, e.pic);
  keepbefore(e);
  uint8_t code = 0;
  for (;;) {
    code = edititem(e);
    int stored = storeitem(e, code);
    if (stored > 0) changed = true;
    if (stored >= 0) break;
    closerefused();   // refused by its field: the window stays, the item edited again
  }
  closeitem(e, code);
  return code;
}

namespace {

// Items READ edits in the window's edit state.
bool readedits(CTextScreenWnd* w, int i) {
  char kind = itemkind(w->m_items, i);
  if (kind == '6' || kind == '*' || *itemcell(w->m_items, i, IC_CTLKIND)) return false;
  bool key = itemcell(w->m_items, i, IC_KEY)[0] == '1';
  if (w->m_editState == 1 || w->m_editState == 2) return key && kind != '3';
  return !key;
}

}  // namespace

// --- showing ---------------------------------------------------------------------------------

void CTextScreenWnd::ShowItems(bool refresh) {
  if (lang.modstep == 65530 || m_items.count == 0) return;
  CURRENTAS as(this);
  RUNKIND kind(RUN_SCREEN);
  int32_t level = memvar.slots.nextfree;
  int item = screenstate.item;
  bool hide = false;
  if (hastable() && aliasarea(ctypetext(m_alias))) {
    areaselectalias(ctypetext(m_alias));
    if (onsystem(this)) curgoto(sysvar.genrecn);
    relationsync(false, 0, true);
    m_openRecno = int32_t(currecno());
    hide = !cureof() && !ownercheck();
  }
  for (uint32_t i = 0; i < m_items.count; i++) {
    screenstate.item = int(i);
    drawitem(this, int(i), hide);
    if (memvar.slots.nextfree > level) membuffclear(level);
  }
  screenstate.item = item;
  if (refresh) RefreshChildren();
}

bool CTextScreenWnd::EditItem(int item, uint8_t& editable, uint8_t& code, bool goon, bool scroll) {
  CURRENTAS as(this);
  RUNKIND runs(RUN_SCREEN);
  STEPAT at(item);   // an error names the item
  int32_t level = memvar.slots.nextfree;
  int saveditem = screenstate.item;
  screenstate.item = item;
  auto done = [&](bool changed) {
    if (memvar.slots.nextfree > level) membuffclear(level);
    screenstate.item = saveditem;
    return changed;
  };
  if (!goon || (m_editState != 2 && !itemcond(m_items, item, IC_WHEN))) {
    drawitem(this, item, false);
    editable = 0;
    return done(false);
  }
  int row = 0, col = 0;
  bool inside = itemcell(this, item, row, col);
  char kind = itemkind(m_items, item);
  if (scroll && kind != '1' && kind != '6') {
    // rows: the item's row becomes the first or the last in view; columns: the item comes in
    // with up to TITLE_WIDTH columns (at most the room beside it) kept to its left
    int prow = std::atoi(itemcell(m_items, item, IC_ROW)), c0 = std::atoi(itemcell(m_items, item, IC_COL)) - 1;
    int width = itemwidth(this, item), rows = textrows(), cols = textcols(), keep = sysvar.titlewidth;
    int line = viewline(this), first = viewcol(this), nline = line, nfirst = first;
    if (prow - 1 < line) nline = prow - 1;
    else if (prow - 1 >= line + rows) nline = prow - rows;
    if (c0 < first || (first > 0 && c0 < first + keep) || c0 + width > first + cols)
      nfirst = std::max(0, c0 - std::min(keep, std::max(0, cols - width)));
    if (nline != line || nfirst != first) {
      setfirst(this, nline, nfirst);
      RedrawContent(true);
      ShowItems(false);
      inside = itemcell(this, item, row, col);
    }
  }
  if (!inside) {
    editable = 0;
    return done(false);
  }
  m_curItem = item;
  // the debugger first, in step mode or at its break row
  debugbefore(item);
  bool changed = false;
  code = editscreenget(this, item, row, col, textcols() - col, changed);
  editable = 1;
  if (changed) win.editchanged = 1;
  return done(changed);
}

namespace {

// The form's table made current: its own, else (a form without one) the current table.
bool formarea(CTextScreenWnd* w) {
  if (!w->hastable()) return w->m_source == 0 && arealist.cur;
  if (!aliasarea(ctypetext(w->m_alias))) return false;
  areaselectalias(ctypetext(w->m_alias));
  return true;
}

}  // namespace

void CTextScreenWnd::SkipNextRecord() {
  if (!formarea(this)) return;
  bool filtered = *curfiltertext() != 0;
  if (filtered) errorstatus(0, MSG_FILTERMOVE, "");
  uint32_t from = currecno();
  StepRecord(1);
  if (filtered) errorstatus(0, 0, nullptr);
  if (cureof()) {
    curgoto(int32_t(from));
    warnmsg(MSG_ENDOFTABLE, "");
    if (curdeleted()) {
      curskip(-1);
      ShowItems(true);
    }
    return;
  }
  ShowItems(true);
}

void CTextScreenWnd::SkipPrevRecord() {
  if (!formarea(this)) return;
  bool filtered = *curfiltertext() != 0;
  if (filtered) errorstatus(0, MSG_FILTERMOVE, "");
  uint32_t from = currecno();
  StepRecord(-1);
  if (filtered) errorstatus(0, 0, nullptr);
  if (curbof()) {
    curgoto(int32_t(from));
    warnmsg(MSG_TOPOFTABLE, "");
    return;
  }
  ShowItems(true);
}

void CTextScreenWnd::ItemMouseUp(int item) {
  if (item < 0 || uint32_t(item) >= m_items.count) return;
  RUNKIND runs(RUN_SCREEN);
  STEPAT at(item);   // an error names the item
  int saved = screenstate.item;
  screenstate.item = item;
  if (!itemcond(m_items, item, IC_VALID)) {
    std::string msg = itemhascode(m_items, item, IC_VALIDMSG) ? itemeval(m_items, item, IC_VALIDMSG) : "";
    if (msg.find_first_not_of(' ') == std::string::npos) bell();
    else warnbox(msg.c_str());
  } else if (itemhascode(m_items, item, IC_ACTION)) {
    itemrun(m_items, item, IC_ACTION);
  }
  screenstate.item = saved;
}

// --- READ ------------------------------------------------------------------------------------

namespace {

// READ's walk over its items: the items read, the one at hand and the way it goes.
struct READWALK {
  int count = 0;          // the window's items
  int a = 0, b = -1;      // the first and the last item read
  int cur = 0, dir = 1;   // the item at hand; 1 forward, -1 back
  uint8_t editable = 1;
  bool esc = false, changed = false;
};

// The items read: the range asked for, else those whose rows are in view.
void readrange(CTextScreenWnd* w, READWALK& r, bool range, int first, int last) {
  int count = r.count;
  r.a = 0;
  r.b = count - 1;
  if (range) {
    r.a = std::max(0, first);
    r.b = std::min(last, count - 1);
    return;
  }
  int top = viewline(w), rows = w->textrows();
  r.a = count;
  r.b = -1;
  for (int i = 0; i < count; i++) {
    int row = std::atoi(itemcell(w->m_items, i, IC_ROW)) - 1;
    if (row >= top && r.a == count) r.a = i;
    if (row >= top && row < top + rows) r.b = i;
  }
}

// The items the edit state reads from variables of their own are bound to them.
void bindreaditems(CTextScreenWnd* w, int count) {
  if (w->m_editState == 1 || w->m_editState == 2) {
    for (int i = 0; i < count; i++) {
      char kind = itemkind(w->m_items, i);
      if (itemcell(w->m_items, i, IC_KEY)[0] == '1' && kind != '3' && kind != '6' && !itemslotpos(w->m_items, i))
        w->BindItemVariable(i);
    }
    if (*curscopetop()) w->LoadItemValues();
  } else if (w->m_editState == 3) {
    for (int i = 0; i < count; i++) {
      char kind = itemkind(w->m_items, i);
      if ((kind == '0' || kind == '2') && itemcell(w->m_items, i, IC_KEY)[0] != '1' && !itemslotpos(w->m_items, i))
        w->BindItemVariable(i);
    }
  }
}

// A click: the item under the mouse is the next one.
void readmouse(CTextScreenWnd* w, READWALK& r) {
  showareastatus(w, 3, keys.lastkey);
  int hit = -1;
  int mrow = keys.mouserow + viewline(w) + 1, mcol = keys.mousecol + viewcol(w) + 1;
  for (int i = r.a; i <= r.b && hit < 0; i++) {
    int row = std::atoi(itemcell(w->m_items, i, IC_ROW)), c = std::atoi(itemcell(w->m_items, i, IC_COL));
    if (mrow >= row && mrow < row + itemrows(w, i) && mcol >= c && mcol < c + itemwidth(w, i)) hit = i;
  }
  if (hit >= 0) r.cur = hit;
  r.dir = 1;
}

// PgUp (8) and PgDn (9): the view moves a page, the next item is the first in it.
void readpage(CTextScreenWnd* w, READWALK& r, uint8_t code) {
  int rows = std::max(1, w->textrows()), line = viewline(w);
  int pagerows = w->m_mode == 1 ? int(static_cast<CTextViewWnd*>(w)->m_lines.count) : 0;
  for (int i = 0; i < r.count; i++) pagerows = std::max(pagerows, std::atoi(itemcell(w->m_items, i, IC_ROW)));
  int moved = code == 8 ? std::max(0, line - rows) : std::min(std::max(0, pagerows - rows), line + rows);
  if (moved != line) {
    setfirst(w, moved, viewcol(w));
    w->RedrawContent(true);
    w->ShowItems(false);
  }
  r.dir = 1;
  for (int i = r.a; i <= r.b; i++)
    if (std::atoi(itemcell(w->m_items, i, IC_ROW)) - 1 >= moved) {
      r.cur = i;
      break;
    }
}

// Where an item's exit code leads; goon false when the items after it are only shown.
void readmove(CTextScreenWnd* w, READWALK& r, uint8_t code, bool edited, bool& goon) {
  int &a = r.a, &b = r.b, &cur = r.cur, &dir = r.dir;
  switch (code) {
    case 1:
      if (cur == a) {
        dir = 1;
        if (!edited) cur++;
      } else {
        dir = -1;
        cur--;
      }
      break;
    case 3:
      dir = 1;
      cur = a;
      if (!edited && cur == a) cur++;
      break;
    case 4: case 5:
      goon = false;
      cur++;
      break;
    case 6:
      if (w->m_editState == 3 && r.changed && suremsg(MSG_DROPEDITS, 0, "") != 1) break;
      r.esc = true;
      cur = b + 1;
      break;
    case 7: readmouse(w, r); break;
    case 8: case 9: readpage(w, r, code); break;
    default:
      dir = 1;
      cur++;
      break;
  }
}

// One pass over the items, each edited in turn until one leaves the range.
void readpass(CTextScreenWnd* w, READWALK& r) {
  bool goon = true;
  while (r.cur >= r.a && r.cur <= r.b) {
    int cur = r.cur;
    uint8_t code = r.dir > 0 ? 0 : 1;
    bool edited = false;
    if (goon && readedits(w, cur)) {
      screenstate.item = cur;
      w->m_curItem = cur;   // an action of the item may name another one to go on with
      if (w->EditItem(cur, r.editable, code, true, true)) r.changed = true;
      edited = r.editable != 0;
      if (w->m_curItem != cur && w->m_curItem >= r.a && w->m_curItem <= r.b) {   // an action moved on
        r.cur = w->m_curItem;
        continue;
      }
    } else {
      if (!goon) drawitem(w, cur, false);
      code = r.dir > 0 || !goon ? 0 : 1;
    }
    if (!goon) {
      r.cur++;
      continue;
    }
    readmove(w, r, code, edited, goon);
  }
}

// READ's own VALID after a pass: true when the read ends (esc set when the user left it).
bool readvalid(CTextScreenWnd* w, READWALK& r) {
  if (r.esc || (w->m_editState != 0 && w->m_editState != 3) || !w->m_readValid.text || !*w->m_readValid.text)
    return true;
  if (evallogical(w->m_readValid.text, '&') == 'T') return true;
  closerefused();   // refused: the window stays
  int k = warnbox(ctypetext(w->m_readValidMsg));
  if (k == 27) {
    r.esc = true;
    return true;
  }
  return false;
}

void readwalk(CTextScreenWnd* w, READWALK& r) {
  r.cur = r.a;
  r.dir = 1;
  while (r.a <= r.b) {
    readpass(w, r);
    if (readvalid(w, r)) break;
    r.cur = r.a;
    r.dir = 1;
  }
}

// A batch edit's end: its values stored as the window's batch setting says; true when stored.
bool batchend(CTextScreenWnd* w, bool esc) {
  w->m_editState = 0;
  bool store = w->m_batchSave == 0 ? false : w->m_batchSave == 1 ? true : !esc;
  if (store) w->StoreItemValues();
  else w->ShowItems(false);
  w->ClearItemSlots();
  return store;
}

// The record read is stamped (the generator's) or runs its append rules.
void readstamp(CTextScreenWnd* w) {
  if (!w->hastable() || !aliasarea(ctypetext(w->m_alias))) return;
  areaselectalias(ctypetext(w->m_alias));
  if (!cureof() && w->m_editState == 0) {
    currlock(LOCKWAIT);
    // the generator's own records are stamped instead of running the rules
    if (sysvar.genswt && areanum() == CATAREA && modseam.recordstamp) modseam.recordstamp();
    else ruleappend(0);
    curunlock();
    w->m_openRecno = int32_t(currecno());
  }
}

}  // namespace

bool CTextScreenWnd::ReadScreen(bool range, int first, int last) {
  int count = int(m_items.count);
  if (count == 0 || CheckNoRecord(2)) return false;
  if (!ClaimRecord()) return false;
  CURRENTAS as(this);
  uint8_t changedmark = win.editchanged;
  win.editchanged = 0;
  // the OK/CANCEL/HELP bar, unless a pull-down menu without menu rows stands for the window
  bool bar = m_editState == 0 && !sysvar.genswt && sysvar.editok != 0 && !m_buttonMenuOn &&
             !(m_userMenu && m_textBottom == m_bottom);
  if (bar) BuildButtonBar(true);
  bool batch = false;
  if (sysvar.batchmode && hastable() && m_editState == 0) {
    m_editState = 3;
    batch = true;
    ClearItemSlots();
  }
  int32_t level = memvar.slots.nextfree;
  int savedline = viewline(this), savedcol = viewcol(this);
  READWALK r;
  r.count = count;
  readrange(this, r, range, first, last);
  if (onsystem(this) && areaselectalias(ctypetext(m_alias)) == 0) curgoto(sysvar.genrecn);
  memvar.breakrow = -1;
  showareastatus(this);
  bindreaditems(this, count);
  int saveditem = screenstate.item;
  bool lone = screenstate.loneread;
  screenstate.loneread = range && r.a == r.b;
  readwalk(this, r);
  screenstate.item = saveditem;
  screenstate.loneread = lone;
  showareastatus(this);
  bool result = !r.esc;
  if (batch) result = batchend(this, r.esc);
  if (m_editState == 0 && memvar.slots.nextfree > level) membuffclear(level);
  if (!r.esc) readstamp(this);
  ReleaseRecord();
  if (bar) BuildButtonBar(false);
  if (range && (viewline(this) != savedline || viewcol(this) != savedcol)) {
    setfirst(this, savedline, savedcol);
    RedrawContent(true);
    ShowItems(false);
  }
  if (m_editState == 1 || m_editState == 2) RefreshChildren();
  win.editchanged = changedmark;
  return result;
}

// --- record commands -------------------------------------------------------------------------

namespace {

// The window's filter lifted for a command and put back after it.
struct FILTERLIFT {
  std::string text;
  bool lifted = false;
  explicit FILTERLIFT(CTextScreenWnd* w) {
    if (!w->hastable() || !aliasarea(ctypetext(w->m_alias))) return;
    areaselectalias(ctypetext(w->m_alias));
    text = curfiltertext();
    if (!text.empty()) {
      curfilter("");
      lifted = true;
    }
  }
  ~FILTERLIFT() {
    if (lifted) curfilter(text.c_str());
  }
};

}  // namespace

namespace {

// The record of entry a window keeps while a record command runs (CARRY reads it).
struct ENTRYREC {
  CTextScreenWnd* w;
  explicit ENTRYREC(CTextScreenWnd* win) : w(win) {}
  void set(int32_t recno) { w->m_entryRecno = recno; }
  ~ENTRYREC() { w->m_entryRecno = 0; }
};

// The form's current record deleted with its rules and the window's erase action (asked first
// when ask is set); the window stays on it.
bool eraserecord(CTextScreenWnd* w, bool ask) {
  if (!formarea(w)) return false;
  if (curdeleted() || w->CheckNoRecord(2)) return false;
  if (ask && suremsg(MSG_ASKDELETE, 0, "") != 1) return false;
  if (!w->ClaimRecord()) return false;
  uint32_t rec = currecno();
  ruledelete();
  curgoto(int32_t(rec));
  w->ReleaseRecord();
  if (w->m_eraseAction.text && *w->m_eraseAction.text) evaltext(w->m_eraseAction.text, '&');
  return true;
}

}  // namespace

bool CTextScreenWnd::AddRecordCmd(uint8_t kind, uint8_t option) {
  if (CheckNoRecord(1)) return false;
  if (hastable() && aliasarea(ctypetext(m_alias))) areaselectalias(ctypetext(m_alias));
  uint8_t add = sysvar.add;
  sysvar.add = 1;
  int made = 0;
  ENTRYREC entryrec(this);
  // READ over the new record; false after Esc, the record then deleted again and the window
  // back on the record of entry
  auto readnew = [&](int32_t entry) {
    int32_t fresh = screenstate.appendedrec;
    if (ReadScreen(false, 0, 255)) return true;
    curgoto(fresh);
    eraserecord(this, false);   // dropped: no move past it, no end-of-table warning
    curgoto(entry);
    ShowItems(false);
    return false;
  };
  if (m_keyMode != 0) {
    FILTERLIFT lift(this);
    int32_t entry = int32_t(currecno());
    for (;;) {
      entryrec.set(entry);
      m_appended = 0;
      screenstate.appendedrec = 0;
      int32_t level = memvar.slots.nextfree;
      bool refused = false, esc = false;
      do {
        ClearItemSlots();
        curgoto(0);
        ShowItems(false);
        m_editState = 1;
        if (!ReadScreen(false, 0, 255)) {
          esc = true;
          break;
        }
        refused = CheckDuplicateKey(kind == 2 ? entry : 0, kind == 2 ? 0 : kind);
      } while (refused && (option == 0 || kind == 1 || kind == 2));
      m_editState = 0;
      ClearItemSlots();
      if (memvar.slots.nextfree > level) membuffclear(level);
      if (!m_appended) {
        if (!(refused && option != 0 && !curbof())) curgoto(entry);
        ShowItems(false);
        break;
      }
      (void)esc;
      curgoto(screenstate.appendedrec);
      ShowItems(false);
      if (!readnew(entry)) break;
      made++;
      if (kind != 1 || win.closeinedit) break;   // closed: no further record
      entry = int32_t(currecno());
    }
  } else {
    for (;;) {
      int32_t entry = int32_t(currecno());
      entryrec.set(entry);
      curgoto(0);
      ShowItems(false);
      m_appended = 0;
      curflock(LOCKWAIT);
      WriteItemFields("", kind == 2 ? entry : 0);
      ShowItems(false);
      if (!readnew(entry)) break;
      made++;
      if (kind != 1 || win.closeinedit) break;
    }
  }
  m_appended = 0;
  screenstate.appendedrec = 0;
  sysvar.add = add;
  return made > 0;
}

void CTextScreenWnd::StepRecord(int dir) {
  if (m_keyGroup > 0 && arealist.cur) skipkeygroup(arealist.cur, m_keyGroup, dir < 0 ? 0x80 : 0);
  else curskip(dir);
}

bool CTextScreenWnd::ChangeRecordCmd() {
  if (CheckNoRecord(2) || m_keyMode == 0) return false;
  FILTERLIFT lift(this);
  int32_t entry = int32_t(currecno());
  ENTRYREC entryrec(this);
  entryrec.set(entry);
  int32_t level = memvar.slots.nextfree;
  ClearItemSlots();
  m_appended = 1;   // the key goes into the record of entry: nothing is appended
  screenstate.appendedrec = 0;
  bool result = false;
  for (;;) {
    m_editState = 1;
    if (!ReadScreen(false, 0, 255)) break;
    if (!CheckDuplicateKey(entry, 2)) {
      result = true;
      break;
    }
    curgoto(entry);
    ShowItems(false);
  }
  m_editState = 0;
  m_appended = 0;
  ClearItemSlots();
  if (memvar.slots.nextfree > level) membuffclear(level);
  curgoto(entry);
  ShowItems(false);
  return result;
}

bool CTextScreenWnd::DeleteRecordCmd(bool ask) {
  if (!eraserecord(this, ask)) return false;
  if (ask) bell();
  SkipNextRecord();
  return true;
}
