// The pop-up calculator (see appbi/calc.h). Its window shows on row 0 "M" in column 0 while
// the memory register is not 0, the pending operator in column 2 and the display right-aligned
// with the keys (ending in the last column an item covers, at least in column 21); the module's
// items are its keys: a click on one acts as the key its text names by its
// second character (I Ins, D Del, H Home, E End, any other that character).
#include "appbi/calc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "console/colour.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screenitem.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/coreset.h"
#include "core/machine.h"
#include "langcore/numtext.h"
#include "lang/listout.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "appbi/calcwin.h"

// The accumulator and memory register live here rather than in CALC, so they outlast the window: a
// reopened calculator shows the last result, and an operator pressed first goes on from it.
CALCSTATE calcstate;

namespace {
bool blankline(const char* s) { return std::strspn(s, " ") == std::strlen(s); }
}  // namespace

// Formats into 26 characters with 8 decimals, so the point sits at index 17 and the units digit at
// 16; trailing zeros are then passed over. A text with no blank at index 0 is too wide and gives
// ERROR.
std::string calcdisplay(double x) {
  char s[NUMTEXTMAX + 1] = {};
  numtextinto(s, x, 26, 8, coreset);
  std::string t = s;
  if (t.size() != 26 || t[0] != ' ') return "ERROR" + std::string(13, ' ');
  int p = 25;
  while (p > 16 && t[size_t(p)] == '0') p--;
  if (p > 17) {
    // Takes the 18 characters that end at the last decimal kept: 2.5 has p 18 and takes indexes 1
    // to 18. If digits begin before p - 17, the cut moves left to the blank in front of them, so
    // decimals are lost and not leading digits.
    size_t start = t.find_last_of(' ', size_t(p - 17));
    return t.substr(start, CALCWIDTH);
  }
  // For a whole number the added blank shifts the text, so the cut ends at the units digit and
  // leaves the point out.
  return (" " + t.substr(0, 25)).substr(0, CALCWIDTH);
}

// Each value is copied before it is overwritten and the destructor puts it back, so a tool must
// keep its TOOLSAVE alive for the whole run.
TOOLSAVE::TOOLSAVE() {
  window = win.current;
  row = window ? window->m_cursorRow : 0;
  col = window ? window->m_cursorCol : 0;
  colour = win.colorno;
  stdmode = sysvar.stdmode;
  device = outscreen.device;
  changed = win.colourchanged;
  keyloop = win.keyloop;
  win.keyloop = 1;
  outside = keys.outsideclick;
  keys.outsideclick = 0;
  sysvar.stdmode = 0;
  outscreen.device = 0;
  win.colourchanged = 0;
}

TOOLSAVE::~TOOLSAVE() {
  sysvar.stdmode = stdmode;
  outscreen.device = device;
  win.colourchanged = changed;
  win.keyloop = keyloop;
  keys.outsideclick = outside;
  setcolorno(colour);
  if (window && CTextScreenWnd::fromplatform(window->frameid()) == window) {
    window->m_cursorRow = row;
    window->m_cursorCol = col;
  }
}

bool toolfromhotkey() { return hotkeyhead && hotkeyhead->nesting > 0 && hotkeyhead->context != 0; }

// Display texts are padded to a fixed width, so the blanks at both ends go before at most 128
// characters are passed on.
void tooltype(const std::string& text) {
  std::string t = text;
  size_t a = t.find_first_not_of(' ');
  t = a == std::string::npos ? "" : t.substr(a);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.size() > 128) t.resize(128);
  keyboardput(t.c_str());
}

// Frees row 0 for the display. Emptying the first line also marks the job as done: a later call
// finds it blank and does not shift the items again.
void toolitemsdown(CTextViewWnd* w) {
  if (w->m_lines.count == 0 || blankline(arraytext(w->m_lines, 0))) return;
  arraysetstr(w->m_lines, "", 0);
  for (uint32_t i = 0; i < w->m_items.count; i++) {
    std::string row = std::to_string(std::atoi(itemcell(w->m_items, int(i), IC_ROW)) + 1);
    arraysubsetstr(w->m_items, row.c_str(), i, IC_ROW);
  }
  w->RedrawTextView();
  w->ShowItems(false);
}

std::string itemlabel(CTextViewWnd* w, int i) { return itemtrim(itemcell(w->m_items, i, IC_NAME)); }

void toolevents(CTextViewWnd* w) {
  if (!win.eventflag) return;
  win.eventflag = 0;
  SCREENREGION r = w->SaveScreenRegion();
  scrregionfree(r);
}

namespace {

// Doubles as the mark of no entry: show() puts the accumulator on display while disp equals it.
const std::string START = std::string(CALCWIDTH - 1, ' ') + "0";
const std::string ERRORTEXT = "ERROR" + std::string(CALCWIDTH - 5, ' ');

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

double valueof(const std::string& s) { return numread(s.c_str(), s.size()); }

struct CALC {
  CTextViewWnd* w = nullptr;
  std::string disp = START;
  int entered = 0;      // characters of the entry typed
  char op = 0;          // pending operator: + - * / = or 13 for Enter; 0 none

  void show() {
    std::string shown = disp == START && !calcstate.acc.empty() && !blank(calcstate.acc) ? calcstate.acc : disp;
    shown.resize(CALCWIDTH, ' ');
    std::string row = {calcstate.memory != 0 ? 'M' : ' ', ' ', op == 13 ? '=' : op ? op : ' ', ' '};
    // Four status characters, this padding and the display make keysright() + 1 in all.
    // keysright() is at least 21, so the count cannot fall below 0 before the cast.
    row.append(size_t(keysright() + 1 - CALCWIDTH - 4), ' ');
    row += shown;
    puttext(0, 0, row.c_str(), nullptr, int(row.size()));
  }

  // The last column the keys cover (an item at column c, w wide, covers c - 1 to c + w - 2).
  int keysright() const {
    int right = 4 + CALCWIDTH - 1;
    for (uint32_t i = 0; i < w->m_items.count; i++) {
      int c = std::atoi(itemcell(w->m_items, int(i), IC_COL)), width = std::atoi(itemcell(w->m_items, int(i), IC_WIDTH));
      right = std::max(right, c + width - 2);
    }
    return std::min(right, std::max(4 + CALCWIDTH - 1, w->textcols() - 1));
  }

  // The first character replaces the last place and later ones push the text left: 1 then 2 shows
  // 1, then 12.
  void digit(char k) {
    if (entered >= CALCWIDTH - 1) {
      // A full entry with a blank or 0 in front gives way to a new one starting with k, which is
      // how a digit replaces a recalled value.
      if (disp[0] != ' ' && disp[0] != '0') {
        bell();
        return;
      }
      disp = START;
      entered = 0;
    }
    disp = entered == 0 ? disp.substr(0, CALCWIDTH - 1) + k : disp.substr(1) + k;
    entered++;
    show();
  }

  // Takes back typed characters first, then the pending operator; with neither left it rings.
  void backspace() {
    if (entered > 0) {
      disp = " " + disp.substr(0, CALCWIDTH - 1);
      entered--;
    } else if (op) {
      op = 0;
    } else {
      bell();
    }
    show();
  }

  // An operator key, Enter, Ins or Del; true when the calculator ends.
  bool operate(int k) {
    // The pending operator is applied before the new key is stored, strictly left to right: 2 + 3
    // * 4 = makes 5 at the * and 20 at the =. With an empty accumulator there is no left operand
    // yet, so the entry becomes it.
    if (!calcstate.acc.empty()) {
      double a = valueof(calcstate.acc), d = valueof(disp);
      switch (op) {
        case '*': disp = calcdisplay(a * d); break;
        case '+': disp = calcdisplay(a + d); break;
        case '-': disp = calcdisplay(a - d); break;
        case '/': disp = d == 0 ? ERRORTEXT : calcdisplay(a / d); break;
        default:
          // No arithmetic is pending and nothing was typed, so the last result stays the operand.
          if (entered == 0) disp = calcstate.acc;
          // The first Enter stored the result in the accumulator, so the second types that, if a
          // hotkey called the calculator up, and ends the run.
          if (k == 13 && op == 13) {
            if (toolfromhotkey()) tooltype(calcstate.acc);
            return true;
          }
      }
    }
    // Ins and Del add the result to the memory or subtract it, and leave op as it was.
    if (k == 22) calcstate.memory += valueof(disp);
    else if (k == 7) calcstate.memory -= valueof(disp);
    else op = char(k);
    calcstate.acc = disp;
    disp = START;
    entered = 0;
    show();
    return false;
  }

  void clear() {
    disp = START;
    // A typed entry is cleared alone; pressing again drops the accumulator and operator too. The
    // memory stays.
    if (entered == 0) {
      calcstate.acc = std::string(CALCWIDTH, ' ');
      op = 0;
    }
    entered = 0;
    show();
  }

  void recall() {
    if (calcstate.memory == 0) {
      bell();
      return;
    }
    disp = calcdisplay(calcstate.memory);
    // Counts as a full entry, so operate() treats it as typed and the next digit does not extend
    // it.
    entered = CALCWIDTH - 1;
    show();
  }

  // The key a click on an item stands for, 0 for none.
  int clicked() {
    if (sysvar.mousemode != MM_PRESSED) return 0;
    int row = keys.mouserow, col = keys.mousecol;
    if (keys.mouseabove || row < 2 || row >= w->textrows()) return 0;
    for (uint32_t i = 0; i < w->m_items.count; i++) {
      int r = std::atoi(itemcell(w->m_items, int(i), IC_ROW)), c = std::atoi(itemcell(w->m_items, int(i), IC_COL));
      int width = std::atoi(itemcell(w->m_items, int(i), IC_WIDTH));
      // Item cells count from 1, the mouse from 0. One column either side is accepted too: column
      // 5, width 3 covers 4 to 6 and takes 3 to 7. Where margins meet, the first item wins.
      if (r != row + 1 || col < c - 2 || col > c + width - 1) continue;
      std::string text = itemlabel(w, int(i));
      char k = text.size() > 1 ? text[1] : 0;
      switch (k) {
        case 'I': return 22;
        case 'D': return 7;
        case 'H': return 17;
        case 'E': return 26;
        default: return static_cast<unsigned char>(k);
      }
    }
    return 0;
  }
};

}  // namespace

void calculatorrun() {
  // Declared first so that it is destroyed last, after moduleclose, and on the early return as
  // well.
  TOOLSAVE saved;
  CALC c;
  if (scropen("CALCUTOR", nullptr, 0, false, nullptr, &c.w) != 0 || !c.w) return;
  c.w->setviewkind(2);
  toolitemsdown(c.w);
  c.show();
  for (;;) {
    int k = getkey(0);
    toolevents(c.w);
    if (k == 341) {
      if (keys.mouseabove && !keys.mouseleft) {
        c.show();
        continue;
      }
      // The click becomes the key it stands for and passes the same tests as a typed one, without
      // being offered to hotkeyrun.
      k = c.clicked();
      if (k == 0) continue;
    } else if (hotkeyrun(k) > 0) {
      if (CTextScreenWnd::fromplatform(c.w->frameid()) != c.w) break;
      // The hotkey used up the key and may have left another window current, so this one is made
      // current before it draws.
      c.w->MakeCurrent(false);
      c.show();
      continue;
    }
    if (k == 27) break;
    if ((k >= '0' && k <= '9') || k == '.') c.digit(char(k));
    else if (k == 8) c.backspace();
    else if (k == '+' || k == '*' || k == '-' || k == '/' || k == '=' || k == 13 || k == 22 || k == 7) {
      if (c.operate(k == '=' ? '=' : k)) break;
    } else if (k == 'C' || k == 'c') c.clear();
    else if (k == 17) c.recall();
    else if (k == 26) {
      calcstate.memory = 0;
      c.show();
    }
  }
  moduleclose("SCR.CALCUTOR", 0, "");
}
