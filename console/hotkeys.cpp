// Hot-key tables, hotkeyrun, key names and the keyboard layout switch.
#include "console/hotkeys.h"

#include <cstdlib>
#include <cstring>

#include "console/keys.h"
#include "console/output.h"
#include "console/winstate.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pwin.h"

// Keeps a linked stack of key tables and runs the handler bound to a key or button in the top one.
// hotkeyset fills that table's rows and hotkeyrun picks one, so both do nothing until hotkeyinit
// has pushed a table. Around the handler, hotkeyrun saves the cursor, caret, call frame and
// interpreter switches and puts them back. keynamecode turns a written key name into a key code.
// imeswitch shares no state with the tables and remembers two keyboard layouts of its own.
HOTKEYTABLE* hotkeyhead = nullptr;
HOTKEYHOOKS hotkeyhooks;

namespace {

void buttonclose(CImageButton*& b) {
  if (b && hotkeyhooks.buttonclose) hotkeyhooks.buttonclose(b);
  b = nullptr;
}

HOTKEYROW* rowbyid(HOTKEYTABLE* t, uint32_t id, size_t* index = nullptr) {
  for (size_t i = 0; i < t->rows.size(); i++)
    if (t->rows[i].id == id) {
      if (index) *index = i;
      return &t->rows[i];
    }
  return nullptr;
}

// The argument value, copied out of the pool for the handler.
struct ARGCOPY {
  std::string text;
  VALCELL cell{};
  // Points into this object's own text or cell, except for type 'A', so the object must stay in
  // place until the handler returns.
  void* value = nullptr;
  char type = 'U';
};

// Position 0 gives type 'U' with an empty text, so the handler still gets a readable value.
void argcopy(int32_t pos, ARGCOPY& a) {
  void* v = nullptr;
  a.type = pos ? varvalue(pos, &v) : 'U';
  switch (a.type) {
    case 'N':
      std::memcpy(a.cell.bytes, v, sizeof(double));
      a.value = a.cell.bytes;
      break;
    case 'A':
      a.value = v;
      break;
    default:   // texts, dates and logicals are texts
      a.text = v ? static_cast<const char*>(v) : "";
      a.value = a.text.data();
      break;
  }
}

}  // namespace

HOTKEYTABLE* hotkeyinit() {
  auto* t = new HOTKEYTABLE;
  t->link = hotkeyhead;
  hotkeyhead = t;
  return t;
}

void hotkeypop(HOTKEYTABLE* t) {
  if (!t) return;
  if (hotkeyhead == t) {
    hotkeyhead = t->link;
  } else {
    for (HOTKEYTABLE* p = hotkeyhead; p; p = p->link)
      if (p->link == t) {
        p->link = t->link;
        break;
      }
  }
  // With the link and rows cleared, popping the same table again changes nothing.
  t->link = nullptr;
  for (auto& r : t->rows) buttonclose(r.button);
  t->rows.clear();
}

void hotkeyfree(HOTKEYTABLE* t) {
  if (!t) return;
  hotkeypop(t);
  // hotkeyrun still uses the table after its handler returns, so a table with a running handler is
  // only marked here and deleted there.
  if (t->nesting) t->freed = true;
  else delete t;
}

void hotkeyset(KWHANDLER handler, int key, int keyword, const char* argument, const char* picture,
               const char* tooltip) {
  HOTKEYTABLE* t = hotkeyhead;
  if (!t) return;
  size_t i = 0;
  while (i < t->rows.size() && t->rows[i].key != key) i++;
  bool found = i < t->rows.size();
  if (!handler) {
    if (found) {
      buttonclose(t->rows[i].button);
      t->rows.erase(t->rows.begin() + long(i));
    }
    return;
  }
  if (!found) {
    HOTKEYROW r;
    // Ids are not reused within a table: a row removed and added again under the same key gets a
    // new one, and hotkeyrun cannot take it for the old row.
    r.id = t->nextid++;
    r.key = key;
    t->rows.push_back(r);
  }
  // Taken only after push_back, which may move the rows. A replaced row keeps its id and running
  // flag, so a handler that rebinds its own key stays out of service until it returns.
  HOTKEYROW& r = t->rows[i];
  r.handler = handler;
  r.keyword = keyword;
  r.argument = argument ? argument : "";
  if (picture && *picture && !r.button && hotkeyhooks.buttonmake) {
    r.button = hotkeyhooks.buttonmake(picture, tooltip ? tooltip : "");
    if (r.button) r.tooltip = tooltip ? tooltip : "";
  }
}

// A given button decides the match alone; the key is then ignored.
int hotkeyrun(int key, CImageButton* button) {
  HOTKEYTABLE* t = hotkeyhead;
  if (!t || (!key && !button)) return 0;
  size_t i = 0;
  for (; i < t->rows.size(); i++) {
    const HOTKEYROW& r = t->rows[i];
    if (r.running) continue;
    if (button ? r.button == button : r.key == key) break;
  }
  if (i == t->rows.size()) return 0;
  HOTKEYROW& row = t->rows[i];
  row.running = true;   // out of service until the handler returns
  // Copied out because the handler may add or remove rows, which would leave the row reference
  // dangling.
  uint32_t id = row.id;
  KWHANDLER handler = row.handler;
  std::string argument = row.argument;
  int keyword = row.keyword;

  uint8_t stdmode = sysvar.stdmode;
  sysvar.stdmode = 0;
  int currow = cursorrow(), curcol = cursorcol();
  int caret = caretshape(0);
  uint8_t editflag = keys.editflag;
  keys.editflag = 0;
  CALLFRAME frame = callframe;
  uint8_t stepmode = intpstate.stepmode, keep = keepswitch;
  intpstate.stepmode = 0;
  keepswitch = 1;
  uint8_t context = t->context;
  t->context = win.inputcontext;
  t->nesting++;

  // The argument is evaluated above this mark, and setting nextfree back to it afterwards drops
  // whatever the run left in the slots.
  int32_t mark = memvar.slots.nextfree;
  callframe.resultslot = mark;
  ARGCOPY arg;
  void* argv[2] = {nullptr, nullptr};
  char argt[2] = {0, 'U'};
  callframe.argc = 0;
  if (!argument.empty()) {
    argcopy(exprun(argument.c_str(), '&'), arg);
    argv[1] = arg.value;
    argt[1] = arg.type;
    callframe.argc = 1;
  }
  callframe.argv = argv;
  callframe.argt = argt;
  if (keyword > 0) callframe.keyword = keyword;   // stays after the run
  if (handler) handler();

  memvar.slots.nextfree = mark;
  // Restored field by field, not as a whole, so that keyword survives. argv and argt must go back
  // because they point at arrays local to this call.
  callframe.argc = frame.argc;
  callframe.argv = frame.argv;
  callframe.argt = frame.argt;
  callframe.declared = frame.declared;
  callframe.resultslot = frame.resultslot;
  intpstate.stepmode = stepmode;
  keepswitch = keep;
  keys.editflag = editflag;
  setcursor(currow, curcol);
  sysvar.stdmode = stdmode;
  t->nesting--;
  t->context = context;
  if (HOTKEYROW* r = rowbyid(t, id)) r->running = false;   // unless the handler removed it
  caretshape(caret);
  if (t->freed && t->nesting == 0) delete t;
  return int(i) + 1;
}

int keynamecode(const char* name) {
  if (!name || !*name) return 0;
  std::string n(name);
  for (size_t i = 0; i < n.size();) {
    size_t len = big5charlen(n, i);
    // A Big5 trail byte can fall in a to z, so only single-byte letters are raised.
    if (len == 1 && n[i] >= 'a' && n[i] <= 'z') n[i] = char(n[i] - 32);
    i += len;
  }
  if (n.size() < 2 || n.front() != '<' || n.back() != '>') return 0;
  std::string text = n.substr(1, n.size() - 2);
  enum { NONE, CTRL, ALT, SHIFT } prefix = NONE;
  size_t dash = text.find('-');
  std::string key = text;
  // A dash in first place is the key itself: "<->" gives 45, the code of '-'.
  if (dash != std::string::npos && dash > 0) {
    std::string p = text.substr(0, dash);
    if (p.compare(0, 4, "CTRL") == 0) prefix = CTRL;
    else if (p.compare(0, 3, "ALT") == 0) prefix = ALT;
    else if (p.compare(0, 5, "SHIFT") == 0) prefix = SHIFT;
    else return 0;
    key = text.substr(dash + 1);
  }
  // Compares only the start of the key, so BACKSPACE counts as BACK and DELETE as DEL.
  auto is = [&](const char* w) { return key.compare(0, std::strlen(w), w) == 0; };
  auto pick = [&](int none, int ctrl, int alt, int shift) {
    return prefix == NONE ? none : prefix == CTRL ? ctrl : prefix == ALT ? alt : shift;
  };
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    int f = std::atoi(key.c_str() + 1);
    if (f > 10) return 0;   // F11 and up would alias other keys' codes
    // Plain F2 to F10 give -1 to -9, Shift starts at -10, Ctrl at -20 and Alt at -30: "<CTRL-F3>"
    // is -22. F11 would give -10, the code of Shift-F1.
    return pick(f == 1 ? 28 : 1 - f, -19 - f, -29 - f, -9 - f);
  }
  if (is("TAB")) return pick(9, 0, 0, 271);
  if (is("ENTER") || is("RETURN")) return pick(13, 10, 0, 0);
  if (is("BACK")) return pick(8, 127, 0, 0);
  if (is("HOME")) return pick(17, 29, 0, 0);
  if (is("END")) return pick(26, 23, 0, 0);
  if (is("PGUP")) return pick(18, 31, 0, 0);
  if (is("PGDN")) return pick(3, 30, 0, 0);
  if (is("LEFT")) return pick(19, 1, 0, 0);
  if (is("RIGHT")) return pick(4, 6, 0, 0);
  if (is("UP")) return pick(5, 0, 0, 0);
  if (is("DOWN")) return pick(24, 0, 0, 0);
  if (is("ESC")) return pick(27, 0, 0, 0);
  if (is("INS")) return pick(22, 0, 0, 0);
  if (is("DEL")) return pick(7, 0, 0, 0);
  if (is("SPACE")) return pick(32, 0, 0, 0);
  int c = key.empty() ? 0 : uint8_t(key[0]);
  if (c >= 'A' && c <= 'Z') {
    // A letter's place in this string is added to 271 for Alt, so the blanks count: Q is at 1 and
    // gives 272, A at 15 gives 286, Z at 29 gives 300.
    static const char qwerty[] = " QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
    return pick(c, c - 64, 271 + int(std::strchr(qwerty, c) - qwerty), c);
  }
  // Alt-1 to Alt-9 give 376 to 384, and Alt-0 follows them at 385.
  if (c >= '0' && c <= '9') return pick(c, 0, c == '0' ? 385 : 375 + (c - '0'), c);
  return pick(c, 0, 0, c);
}

namespace {
uint32_t imelayout = 0, plainlayout = 0;   // remembered for the whole process
}

void imeswitchreset() { imelayout = plainlayout = 0; }

void imeswitch(int mode) {
  if (!sysvar.chinese) return;
  uint32_t list[20];
  if (mode == 1) {
    // Zero means none found yet, so a failed search is repeated at the next call.
    if (!imelayout) {
      int n = pui().kblayouts(list, 20);
      for (int i = 0; i < n && !imelayout; i++)
        if (pui().kblayoutime(list[i])) imelayout = list[i];
    }
    if (imelayout) pui().kblayoutactivate(imelayout);
    return;
  }
  uint32_t active = pui().kblayoutactive();
  // Remembers the input method being left, so that mode 1 returns to it and not to the first one
  // in the list.
  if (active && pui().kblayoutime(active)) imelayout = active;
  if (!plainlayout) {
    int n = pui().kblayouts(list, 20);
    for (int i = 0; i < n && !plainlayout; i++)
      if (!pui().kblayoutime(list[i])) plainlayout = list[i];
  }
  if (plainlayout) pui().kblayoutactivate(plainlayout);
}
