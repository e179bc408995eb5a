// The key-event reader, getkey, KEYBOARD and the key macro file.
#include "console/keys.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <strings.h>

#include "console/textscreen.h"
#include "console/winstate.h"
#include "core/fileopen.h"
#include "lang/appexit.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pwin.h"

KEYSTATE keys;

namespace {

uint32_t pressedon = 0;   // platform window the left button went down on (0: none)

// Scan codes of the keys the reader turns into codes without a character.
struct NAVKEY {
  int vk, scan, ctrlscan;
};
const NAVKEY navkeys[] = {
    {PVK_HOME, 0x47, 0x77}, {PVK_UP, 0x48, 0x48},    {PVK_PRIOR, 0x49, 0x84},
    {PVK_LEFT, 0x4B, 0x73}, {PVK_RIGHT, 0x4D, 0x74}, {PVK_END, 0x4F, 0x75},
    {PVK_DOWN, 0x50, 0x50}, {PVK_NEXT, 0x51, 0x76},  {PVK_INSERT, 0x52, 0x52},
    {PVK_DELETE, 0x53, 0x53},
};

bool fkey(int vk) { return vk >= PVK_F1 && vk <= PVK_F1 + 9; }
int fscan(int vk) { return 0x3B + vk - PVK_F1; }
// A function key's scan code with Ctrl or Alt held: moved on by these (F1 0x3B, Ctrl 0x5E,
// Alt 0x68).
constexpr int SCAN_CTRL = 35, SCAN_ALT = 45;

uint8_t cellbyte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// The cell of a mouse message in the current window's cells.
void mousecell(const PMSG& m, uint8_t* row, uint8_t* col) {
  CTextScreenWnd* w = win.current;
  int ch = w && w->m_cellHeight > 0 ? w->m_cellHeight : 17;
  int cw = w && w->m_cellWidth > 0 ? w->m_cellWidth : 8;
  *row = cellbyte(m.y < 0 ? 0 : m.y / ch);
  *col = cellbyte(m.x < 0 ? 0 : m.x / cw);
  keys.mouseabove = m.y < 0;
  keys.mouseleft = m.x < 0;
}

bool onpane(const PMSG& m) {
  CTextScreenWnd* w = win.current;
  return w && w->paneid() && m.window == w->paneid();
}

void setpending(int code, int repeat) {
  keys.pending = uint16_t(code);
  keys.repeat = uint16_t(std::max(1, repeat));
}

// A press outside the current window's pane, handed to the windows. When it made its window
// current (switching allowed) it is that window's press: the running loop sees the switch at
// once instead of at the next key, and the window that runs next finds the cell pressed.
int activatingclick(const PMSG& m) {
  CTextScreenWnd* before = win.current;
  consoledispatch(m);
  CTextScreenWnd* w = win.current;
  if (!w || w == before || win.switchtarget != w || CTextScreenWnd::fromplatform(m.window) != w) return -1;
  sysvar.mousemode = MM_PRESSED;
  keys.mouseonpane = onpane(m);
  pressedon = m.window;
  mousecell(m, &keys.mouserow, &keys.mousecol);
  return KEYMOUSE;
}

// One message: 341 for a mouse event answered at once, else -1 (what is pending, if anything,
// is delivered by the caller).
int readmessage(const PMSG& m) {
  if (m.kind == PM_MOUSEMOVE && keys.hover && m.window != keys.hover) {
    keys.hover = 0;
    if (keys.hoverleave) keys.hoverleave();
  }
  switch (m.kind) {
    case PM_SYSKEYDOWN: {
      int scan;
      if (m.key == PVK_F1 + 9)
        scan = fscan(m.key) + ((m.mods & PMOD_ALT) ? SCAN_ALT : (m.mods & PMOD_CTRL) ? SCAN_CTRL : 0);
      else if (fkey(m.key))
        scan = fscan(m.key) + SCAN_ALT;
      else if (m.key >= 'A' && m.key <= 'Z')
        scan = m.scan;
      else {
        consoledispatch(m);
        return -1;
      }
      setpending(scan << 8, m.repeat);
      return -1;
    }
    case PM_KEYDOWN: {
      PMSG next;
      if (pmsgpeek(next) && next.kind == PM_CHAR) return -1;   // the character comes next
      bool ctrl = m.mods & PMOD_CTRL;
      if (fkey(m.key)) {
        setpending((fscan(m.key) + (ctrl ? SCAN_CTRL : 0)) << 8, m.repeat);
        return -1;
      }
      for (auto& k : navkeys)
        if (k.vk == m.key) {
          setpending((ctrl ? k.ctrlscan : k.scan) << 8, m.repeat);
          return -1;
        }
      consoledispatch(m);
      return -1;
    }
    case PM_CHAR:
      setpending(((m.scan & 255) << 8) | (m.ch & 255), m.repeat);
      return -1;
    case PM_RBUTTONDOWN:
      setpending(27, 1);
      return -1;
    case PM_LBUTTONDOWN: {
      if (CTextScreenWnd* t = CTextScreenWnd::fromplatform(m.window); t && t->OnLButtonDown()) return -1;
      CTextScreenWnd* w = win.current;
      bool takes = w && w->m_mode != 0 && onpane(m);
      if (!takes && !keys.outsideclick) return activatingclick(m);
      sysvar.mousemode = MM_PRESSED;
      keys.mouseonpane = takes;
      pressedon = takes ? m.window : 0;
      mousecell(m, &keys.mouserow, &keys.mousecol);
      if (keys.outsideclick) {
        sysvar.mousemode = MM_DOUBLE;
        consoledispatch(m);
      }
      return KEYMOUSE;
    }
    case PM_LBUTTONUP: {
      if (sysvar.mousemode == MM_RELEASED) break;
      sysvar.mousemode = MM_RELEASED;
      // the release of a click that closed its window belongs to that window
      uint32_t on = pressedon;
      pressedon = 0;
      if (on && !CTextScreenWnd::fromplatform(on)) return -1;
      mousecell(m, &keys.mouserow, &keys.mousecol);
      return KEYMOUSE;
    }
    case PM_MOUSEMOVE: {
      if (!onpane(m) || (sysvar.mousemode != MM_PRESSED && sysvar.mousemode != MM_DRAGGED)) break;
      uint8_t row, col;
      mousecell(m, &row, &col);
      if (row == keys.mouserow && col == keys.mousecol) return -1;
      if (sysvar.mousemode == MM_PRESSED) {
        keys.dragrow = keys.mouserow;
        keys.dragcol = keys.mousecol;
      }
      sysvar.mousemode = MM_DRAGGED;
      keys.mouserow = row;
      keys.mousecol = col;
      return KEYMOUSE;
    }
    case PM_LBUTTONDBL: {
      CTextScreenWnd* w = win.current;
      if (!(w && w->m_mode != 0 && onpane(m))) break;
      sysvar.mousemode = MM_DOUBLE;
      pressedon = m.window;
      mousecell(m, &keys.mouserow, &keys.mousecol);
      return KEYMOUSE;
    }
    default:
      break;
  }
  consoledispatch(m);
  return -1;
}

[[noreturn]] void altqexit() {
  keymacroclose();
  appexit(0);
}

// Replay: wait for the next record (a live key cuts the wait short, Alt+Q ends the program),
// then read it. Between looks the backend waits for an event or the rest of the time.
int replaynext() {
  int64_t start = pfmonotonicms();
  double wait = double(keys.macrowait) * 1000.0;
  for (;;) {
    int c = ReadKeyEvent(1);
    if (c) {
      int v = c == KEYMOUSE ? KEYMOUSE : inkeycode(KEYCODE(ReadKeyEvent(0)), 0);
      if (v == KEYALTQ) altqexit();
      break;
    }
    double left = wait - double(pfmonotonicms() - start);
    if (left <= 0) break;
    if (pmsgcount() == 0 && !win.keytext[0]) pui().waitms(int(std::min(left, 1e9)));
  }
  uint8_t rec[2];
  if (pfread(keys.macrofile, rec, 2) != 2) {
    pfseek(keys.macrofile, 0, 0);
    return 0;
  }
  if (rec[0] & 0x10) {
    keys.dragrow = keys.mouserow;
    keys.dragcol = keys.mousecol;
    sysvar.mousemode = uint8_t(rec[0] >> 5);
    keys.mouserow = uint8_t((rec[0] & 0x0F) << 1 | rec[1] >> 7);
    keys.mousecol = uint8_t(rec[1] & 0x7F);
    keys.lastkey = KEYMOUSE;
    return KEYMOUSE;
  }
  int v = rec[0] << 8 | rec[1];
  if (v > 512) v = 512 - v;
  keys.lastkey = v;
  return v;
}

void record(int v, bool mouse) {
  if (v == KEYALTQ) altqexit();
  uint8_t rec[2];
  if (mouse && sysvar.mousemode < 8 && keys.mouserow < 32 && keys.mousecol < 128) {
    rec[0] = uint8_t(0x10 + sysvar.mousemode * 32 + keys.mouserow / 2);
    rec[1] = uint8_t((keys.mouserow % 2) * 128 + keys.mousecol);
  } else {
    int s = v < 0 ? 512 - v : v;
    rec[0] = uint8_t(s >> 8);
    rec[1] = uint8_t(s);
  }
  if (pfwrite(keys.macrofile, rec, 2) == 2) return;
  int err = errno ? errno : EIO;
  std::string name = keys.macroname;
  keymacroclose();   // recording stops for good
  errno = err;
  fileerror(name.c_str());
}

}  // namespace

void keysreset() {
  keymacroclose();
  keys = KEYSTATE();
  pressedon = 0;
}

int ReadKeyEvent(int mode) {
  if (mode == 2) return 0;
  if (keys.repeat == 0) {
    if (win.keytext[0]) return 0;   // the input block
    keys.pending = 0;
    PMSG m;
    if (pmsgpoll(m, sysvar.sleep)) {
      int r = readmessage(m);
      if (r >= 0) return r;
    }
  }
  if (keys.repeat > 0 && mode == 0) {
    if (--keys.repeat == 0) {
      int code = keys.pending;
      keys.pending = 0;
      return code;
    }
  }
  return keys.pending;
}

int inkeycode(KEYCODE code, int) {
  int ch = code & 255, s = code >> 8;
  if (ch) return ch;
  switch (s) {
    case 0x47: return 17;
    case 0x48: return 5;
    case 0x49: return 18;
    case 0x4B: return 19;
    case 0x4D: return 4;
    case 0x4F: return 26;
    case 0x50: return 24;
    case 0x51: return 3;
    case 0x52: return 22;
    case 0x53: return 7;
    case 0x3B: return 28;
    case 0x73: return 1;
    case 0x74: return 6;
    case 0x75: return 23;
    case 0x76: return 30;
    case 0x77: return 29;
    case 0x84: return 31;
    default: break;
  }
  if (s >= 2 && s <= 0x32) return 256 + s;
  if (s >= 0x3C && s <= 0x44) return 59 - s;
  if (s >= 0x54 && s <= 0x71) return 74 - s;
  if (s >= 0x78 && s <= 0x81) return 256 + s;
  return 0;
}

namespace {

// A close during a field edit: the field takes it as KEYCLOSE, then the first key read outside
// an edit is Esc, which closes the window. take false only looks.
int closekey(bool take = true) {
  if (win.closeinedit == 1 && win.editing) {
    if (take) win.closeinedit = 2;
    return KEYCLOSE;
  }
  if (win.closeinedit == 2 && !win.editing) {
    if (take) {
      win.closeinedit = 0;
      win.closing = nullptr;
    }
    return 27;
  }
  return 0;
}

}  // namespace

int getkey(int n) {
  if (sysvar.genswt == 2) {
    keys.lastkey = 27;
    return 27;
  }
  int64_t start = pfmonotonicms();
  for (;;) {
    if (int k = closekey(); k) {
      keys.lastkey = k;
      return k;
    }
    if (win.keytext[0]) {
      int k = uint8_t(win.keytext[0]);
      std::memmove(win.keytext, win.keytext + 1, sizeof win.keytext - 1);
      win.keytext[sizeof win.keytext - 1] = 0;
      keys.lastkey = k;
      return k;
    }
    if (keys.macromode == MACROREPLAY && keys.macrofile >= 0) return replaynext();

    int c = ReadKeyEvent(1);
    if (!c) {
      if (n < 0) return 0;
      if (n > 0 && pfmonotonicms() - start >= int64_t(n) * 1000) return 0;
      // Nothing came: without a limit, wait for the platform (a headless test with an empty
      // script fails here instead of hanging).
      if (n == 0 && pmsgcount() == 0 && !win.keytext[0] && !closekey(false)) pui().waitms(-1);
      continue;
    }
    int v = c == KEYMOUSE ? KEYMOUSE : inkeycode(KEYCODE(ReadKeyEvent(0)), 0);
    if (keys.macromode == MACRORECORD && keys.macrofile >= 0) record(v, c == KEYMOUSE && n >= 0);
    // a character is text the program reads, never the debug key (DEBUG_KEY 48 would take
    // every "0" typed while DEBUG is on)
    bool character = v >= 32 && v <= 255;
    if (v == sysvar.debugkey && sysvar.debugkey != 0 && !character && sysvar.debug && errorstate.debugrun) {
      errorstate.debugrun();
      v = 0;
    }
    keys.lastkey = v;
    return v;
  }
}

int peekkey() {
  if (int k = closekey(false); k) return k;
  if (win.keytext[0]) return uint8_t(win.keytext[0]);
  int c = ReadKeyEvent(1);
  return c == KEYMOUSE ? KEYMOUSE : c ? inkeycode(KEYCODE(c), 0) : 0;
}

void keyboardput(const char* text) {
  if (!text) return;
  size_t n = strnlen(text, KEYTEXTMAX);
  std::memcpy(win.keytext, text, n);
  std::memset(win.keytext + n, 0, sizeof win.keytext - n);
  keys.editflag = 0;
}

bool keymacroword(const char* word) {
  if (!word || std::strlen(word) < 3) return false;
  bool record = strncasecmp(word, "AS", 2) == 0, replay = strncasecmp(word, "AR", 2) == 0;
  if ((!record && !replay) || (word[2] != '=' && word[2] != ':')) return false;
  std::string name = word + 3;
  if (record) {
    keys.macromode = MACRORECORD;
  } else {
    keys.macromode = MACROREPLAY;
    size_t comma = name.find(',');
    if (comma != std::string::npos) {
      std::string secs = name.substr(comma + 1);
      name.erase(comma);
      double v = 0;
      const char* b = secs.data();
      while (*b == ' ') b++;
      std::from_chars(b, secs.data() + secs.size(), v);
      keys.macrowait = float(std::clamp(v, 0.0, 1e6));
    }
  }
  keys.macroname = name;
  return true;
}

int keymacroopen() {
  if (keys.macromode == MACRONONE) return 0;
  if (keys.macrofile >= 0) return 0;
  const char* name = keys.macroname.c_str();
  int h;
  if (keys.macromode == MACRORECORD) {
    h = pfcreateown(name, PF_DENYWRITE);   // typed passwords land in it
  } else {
    h = pfopen(name, PF_RDONLY, PF_DENYNONE);
  }
  if (h < 0) {
    keys.macromode = MACRONONE;
    fileerror(name);
    return -1;
  }
  keys.macrofile = h;
  return 0;
}

void keymacroclose() {
  if (keys.macrofile >= 0) pfclose(keys.macrofile);
  keys.macrofile = -1;
  keys.macromode = MACRONONE;
}
