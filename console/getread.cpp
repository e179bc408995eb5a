// GET and READ in the current window (see getread.h).
#include "console/getread.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/app.h"
#include "console/editrules.h"
#include "console/getedit.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/output.h"
#include "console/statusbar.h"
#include "console/sysinit.h"
#include "console/textscreen.h"
#include "console/texteditor.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "langcore/coreset.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "langcore/picture.h"
#include "lang/errors.h"
#include "lang/getlist.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"

GETSTATE getstate;

GETPICKERS getpickers;

namespace {

// A password field shows "*" for every byte but a blank.
std::string masked(std::string shown) {
  if (getstate.mask)
    for (char& c : shown)
      if (c != ' ') c = '*';
  return shown;
}

// Draws shown[from, to) widened to whole characters.
void drawpart(int row, int col, const std::string& text, int from, int to) {
  std::string shown = masked(text);
  int p = 0, start = 0, end = int(shown.size());
  while (p < int(shown.size())) {
    int n = big5lead(shown[size_t(p)]) && p + 1 < int(shown.size()) ? 2 : 1;
    if (p <= from) start = p;
    if (p < to) end = p + n;
    p += n;
  }
  if (end <= start) return;
  putchars(row, col + start, shown.c_str() + start, end - start, 0);
}

// "@ES": the items in the standard pair, the current one in the enhanced pair.
void drawfield(int row, int col, const GETFIELD& f) {
  std::string shown = masked(getshown(f));
  if (f.choice != 'S' || f.items.empty()) {
    putchars(row, col, shown.c_str(), int(shown.size()), 0);
    return;
  }
  uint8_t mode = sysvar.stdmode;
  sysvar.stdmode = 0;
  putchars(row, col, shown.c_str(), int(shown.size()), 0);
  sysvar.stdmode = 1;
  int at = getcaret(f);
  const std::string& item = f.items[size_t(f.item)];
  int n = at < f.width ? int(big5cut(item.c_str(), size_t(std::min(int(item.size()), f.width - at)))) : 0;
  if (n > 0) putchars(row, col + at, item.c_str(), n, 0);   // whole characters up to the edge
  sysvar.stdmode = mode;
}

void placecaret(int row, int col, const GETFIELD& f) { setcursor(row, col + getcaret(f)); }

// The field whose keys are being read, for a repaint of its window (nested edits chain).
struct LIVEFIELD {
  CTextScreenWnd* w;
  int row, col;
  const GETFIELD* f;
  LIVEFIELD* outer;
};
LIVEFIELD* livefield = nullptr;

void bell() { pfbeep(); }

GETENV envnow() {
  GETENV e;
  e.keys = syssettings.editkeys;
  e.insert = sysvar.insswt != 0;
  e.confirm = sysvar.confirm != 0;
  e.mousemode = sysvar.mousemode;
  e.pickmode = win.getwidth != 0;
  e.add = sysvar.add;
  e.emupdown = sysvar.emupdown != 0;
  return e;
}

// A pick list under or over the field; the window's text is drawn again afterwards.
int picklist(int row, int col, GETFIELD& f, std::string& value, bool& stored) {
  CTextScreenWnd* w = win.current;
  int top = 0, bottom = w ? w->textrows() - 1 : 24, right = w ? w->textcols() : 80;
  int n = int(f.items.size());
  int below = bottom - row, above = row - top;
  bool down = row + 1 + n < bottom || (n >= above && below >= above);
  int rows = std::max(1, std::min(n, down ? below : above));
  GETPICK p;
  pickopen(p, f, rows);
  int width = 10;
  for (int i = 0; i < n; i++) width = std::max(width, int(pickline(p, i).size()));
  width += 2;
  int left = col + width > right ? std::max(0, right - width) : col;
  int first = down ? row + 1 : row - rows;
  auto draw = [&] {
    uint8_t mode = sysvar.stdmode;
    for (int i = 0; i < rows; i++) {
      int item = p.top + i;
      std::string line = " " + pickline(p, item);
      line.resize(size_t(width), ' ');
      sysvar.stdmode = item == p.cur ? 1 : 0;
      putchars(first + i, left, line.c_str(), width, 0);
    }
    sysvar.stdmode = mode;
    setcursor(first + p.cur - p.top, left + 1);
  };
  int code;
  for (;;) {
    draw();
    int k = getkey(0);
    if (k == 0) continue;
    int mouse = sysvar.mousemode;
    code = pickstep(p, k, sysvar.emupdown != 0, mouse);
    sysvar.mousemode = uint8_t(mouse);
    if (code != GETGOON) break;
  }
  stored = pickresult(p, f, value);
  if (stored) f.changed = true;
  if (w) w->RedrawContent(true);
  return code;
}

// Text typed in through the keyboard queue: the count of keys queued.
int queuetext(const std::string& t) {
  if (t.empty()) return 0;
  keyboardput(t.substr(0, big5cut(t.c_str(), KEYTEXTMAX)).c_str());   // whole characters
  return int(std::strlen(win.keytext));
}

// An entry picked from the history as the field takes it typed: a date field its digits.
std::string historyfor(const GETFIELD& f, std::string picked) {
  if (f.date) std::erase_if(picked, [](char c) { return c < '0' || c > '9'; });
  return picked;
}

// The slots the window layer carries out: 23 a character by its code, 24 copy, 25 paste, 32
// the history and 33 the dictionary. GETGOON or the exit code.
int request(int row, int col, GETFIELD& f, GETENV& env, int& queued) {
  int r = GETGOON;
  switch (f.request) {
    case EK_CHARCODE: {
      CTYPE code("   ");
      uint8_t changed = win.editchanged;   // the prompt's edit is no change of the field
      bool ok = boxask(msgtext(MSG_CHARCODE), code, "999", 3);
      win.editchanged = changed;
      if (ok) r = gettypecode(f, std::atoi(ctypetext(code)), env);
      break;
    }
    case EK_MARK:
      if (getstate.secret) {   // a password never leaves its field
        f.bells++;
        break;
      }
      cutbuffer = CUTBUFFER{nullptr, CUTMARKED, BLOCKPIECE, 0, 0, 0, int(f.buf.size()), {f.buf}};
      if (getpickers.clipboard) getpickers.clipboard();
      break;
    case EK_PASTE:
      if (cutbuffer.kind == BLOCKPIECE && !cutbuffer.lines.empty()) queued = queuetext(cutbuffer.lines[0]);
      break;
    case EK_HISTORY:
      if (getpickers.history) queued = queuetext(historyfor(f, getpickers.history()));
      break;
    case EK_DICT:
      if (getpickers.dictionary) queued = queuetext(getpickers.dictionary(sysvar.dictwhile));
      break;
    default:
      break;
  }
  caretshape(env.insert ? 2 : 1);   // the pickers leave the caret as it was
  drawfield(row, col, f);
  return r;
}

// "@M": the text in a memo window over the field (the text editor, type memo). The exit code
// when the text was changed and saved (value: what the field stores), else -1 - the code.
int memofield(int row, int col, const CTYPE& text, const char* pic, int bottom, std::string& value) {
  CTextScreenWnd* w = win.current;
  GETMEMO m = getmemoplace(pic, row, col, bottom, w ? w->textcols() - 1 : col);
  uint8_t mark = win.editchanged;
  win.editchanged = 0;
  ctypeset(edittextresult, "");
  int code = opentextwindow(text.text, m.top, m.left, m.bottom, m.right, EDITMEMO, m.longest, m.kind,
                            nullptr, "", m.vbar, m.hbar, m.stretchright, m.stretchbottom);
  if (code > 4) code = 0;
  bool changed = win.editchanged == 1;
  if (changed) value = getmemovalue(ctypetext(edittextresult), int(text.length), getstate.wholememo);
  ctypeset(edittextresult, "");
  win.editchanged = mark;
  if (w && w->m_mode == 2) w->RedrawContent(true);
  return changed ? code : -code - 1;
}

// The settings a field's edit changes, given back as they were when it ends.
struct FIELDSAVE {
  uint8_t keyloop, switchpermit, stdmode, outside;
  int datetype;
};

FIELDSAVE fieldenter(const char* pic) {
  FIELDSAVE s{win.keyloop, win.switchpermit, sysvar.stdmode, keys.outsideclick, coreset.datetype};
  win.keyloop = win.switchpermit = 0;
  sysvar.editget = 1;
  sysvar.stdmode = 1;
  keys.outsideclick = 1;
  if (pic[0] == '@' && (pic[1] == 'D' || pic[1] == 'd') && pic[2] > '0' && pic[2] <= '9')
    coreset.datetype = pic[2] - '0';
  return s;
}

void fieldleave(const FIELDSAVE& s, bool choice) {
  coreset.datetype = s.datetype;
  sysvar.stdmode = s.stdmode;
  keys.outsideclick = s.outside;
  if (choice && !msgtableempty()) errorstatus(0, 0, nullptr);
  win.keyloop = s.keyloop;
  win.switchpermit = s.switchpermit;
}

constexpr int HOTKEYRAN = -2;   // a hot key took the key: nothing to draw

// One key (or the window's close, or a mouse event) applied to the field: its exit code,
// GETGOON or HOTKEYRAN.
int fieldkey(int row, int col, GETFIELD& f, GETENV& env, int k, int& queued) {
  if (k == KEYCLOSE) return 5;
  if (k == KEYMOUSE) {
    // this event's: a press, a release, a drag; a press on another window acts there
    env.mousemode = keys.mouseonpane ? sysvar.mousemode : 0;
    int r = getclick(f, keys.mouserow == row, int(keys.mousecol) - col, env);
    drawfield(row, col, f);
    return r;
  }
  if (getslot(env, k) < 0 && f.lead < 0 && !(k >= 129 && k <= 255) && k <= 340 && hotkeyrun(k))
    return HOTKEYRAN;
  bool ins = env.insert;
  int r = getstep(f, k, env);
  if (r == GETGOON && f.request >= 0) r = request(row, col, f, env, queued);
  if (env.insert != ins) {
    sysvar.insswt = env.insert;
    caretshape(env.insert ? 2 : 1);
    statusinsert(env.insert);
  }
  if (f.to > f.from) drawpart(row, col, getshown(f), f.from, f.to);
  return r;
}

// The keys typed into the field until one ends it (a wrong date does not): the exit code.
int typefield(int row, int col, GETFIELD& f, GETENV& env, CTextScreenWnd* w) {
  int caret = caretshape(env.insert ? 2 : 1);
  statusinsert(env.insert);
  drawfield(row, col, f);
  placecaret(row, col, f);
  int queued = 0;   // keys put into the queue by slots 25, 32 and 33 not yet typed
  LIVEFIELD live{w, row, col, &f, livefield};
  livefield = &live;
  win.editing++;
  int code = 0;
  for (;;) {
    // the window closed meanwhile: the field ends as accepted (a pending close starts none)
    int k = win.closeinedit == 2 ? KEYCLOSE : getkey(0);
    if (k == 0) continue;
    if (queued > 0) queued--;
    int bells = f.bells;
    int r = fieldkey(row, col, f, env, k, queued);
    if (r == HOTKEYRAN) continue;
    if (f.bells > bells) bell();
    placecaret(row, col, f);
    if (r == GETGOON) continue;
    if (r != 6 && !getdateok(f, sysvar.add)) {
      closerefused();   // the window stays while the date is wrong
      if (*msgtext(MSG_BADDATE)) warnmsg(MSG_BADDATE, "");
      else bell();
      continue;
    }
    code = r;
    break;
  }
  win.editing--;
  livefield = live.outer;
  if (queued > 0) keyboardput("");   // the field ended before they were all typed
  caretshape(caret);
  return code;
}

}  // namespace

GETENV geteditenv() { return envnow(); }

void geteditrepaint(CTextScreenWnd* w) {
  for (LIVEFIELD* l = livefield; l; l = l->outer)
    if (l->w == w && l->f) {
      drawfield(l->row, l->col, *l->f);
      placecaret(l->row, l->col, *l->f);
      return;
    }
}

uint8_t editfield(int row, int col, CTYPE& text, const char* picture, uint8_t numeric, int bottom) {
  if (!text.text && !getismemo(picture)) return 0;   // an empty memo opens its window all the same
  const char* pic = picture ? picture : "";
  bool markedbefore = win.editchanged == 2;
  FIELDSAVE saved = fieldenter(pic);
  CTextScreenWnd* w = win.current;
  int room = w ? std::max(1, w->textcols() - col) : int(text.length);
  GETFIELD f;
  getopen(f, text.text, int(text.length), pic, numeric, room);
  GETENV env = envnow();
  bool status = f.choice && f.choice != 'M' && f.choice != 'B' && !msgtableempty();
  if (status) errorstatus(0, MSG_CHOICE, "");
  int code = 0;
  std::string value;
  bool stored = false;
  bool memo = getismemo(pic);
  if (memo) {
    code = memofield(row, col, text, pic, bottom, value);
    stored = f.changed = code >= 0;
    if (code < 0) code = -code - 1;
  } else if (f.choice == 'M' || f.choice == 'B') {
    drawfield(row, col, f);
    code = picklist(row, col, f, value, stored);
  } else {
    code = typefield(row, col, f, env, w);
    if (getresult(f, sysvar.add, value)) stored = true;
    else errorreport(MSG_DATEARITH, text.text);
  }
  if (stored && (!text.text || value != text.text)) ctypeset(text, value.c_str());
  if (f.choice && f.entry.find_first_not_of(' ') == std::string::npos) f.changed = true;
  if (f.changed || markedbefore) win.editchanged = 1;
  // numbers ("@N" texts too) stay out of the history; a date goes in as it was typed
  if (f.numeric == 0 && f.changed && !memo && app.historydepth > 0 && win.colorno != 23 && !getstate.secret)
    historyadd(app.history, f.date ? f.buf : value);
  fieldleave(saved, f.choice != 0);
  getstate.lastcode = code;
  return uint8_t(code);
}

uint8_t getwithpicture(int row, int col, double* value, const char* picture) {
  std::string pic = picture ? picture : "";
  if (pic.size() > 1 && pic[0] == '@') {
    if (pic[1] == ')') pic[1] = '(';
    else if (pic[1] == 'B' || pic[1] == 'Z' || pic[1] == 'b' || pic[1] == 'z') pic[1] = 'U';
  }
  std::string t = numpicture(*value, pic.c_str(), 0);
  for (char& c : t)
    if (c == '*' || c == '$') c = ' ';
  CTYPE text(t.c_str());
  int bottom = win.current ? win.current->m_viewBottom : 24;
  uint8_t code = editfield(row, col, text, pic.c_str(), 1, bottom);
  *value = std::strtod(ctypetext(text), nullptr);
  return code;
}

uint8_t editvalue(int row, int col, char type, std::string& text, double& num, const char* picture,
                  int bottom) {
  std::string pic = picture ? picture : "";
  uint8_t code = 0;
  if (type == 'C') {
    CTYPE t(text.c_str());
    code = editfield(row, col, t, pic.c_str(), 0, bottom);
    text = ctypetext(t);
  } else if (type == 'D') {
    CTYPE t(text.c_str());
    code = editfield(row, col, t, pic.empty() ? "@D" : pic.c_str(), 0, bottom);
    text = datecopy(ctypetext(t)).d;
  } else if (type == 'L') {
    bool yes = !text.empty() && (text[0] == 'T' || text[0] == 'Y');
    CTYPE t(logicalletter(yes, pic.c_str()));   // the letters it is shown with
    code = editfield(row, col, t, logicaltemplate(pic.c_str()), 0, bottom);
    text = t.text[0] == 'T' || t.text[0] == 'Y' ? "T" : "F";
  } else if (type == 'N') {
    code = getwithpicture(row, col, &num, pic.c_str());
  }
  return code;
}

int readgets(GETLIST& list) {
  int count = int(list.gets.size());
  if (count == 0) return 0;
  int accepted = 1;
  getstate.updated = false;
  int cur = list.current < count ? list.current : 0;
  int bottom = win.current ? win.current->m_viewBottom : 24;
  uint8_t context = win.inputcontext;
  win.inputcontext = 3;   // a GET item is edited: hot keys see it
  std::vector<int> rows, cols, widths;
  for (const GETITEM& g : list.gets) {
    rows.push_back(g.row);
    cols.push_back(g.col);
    widths.push_back(int(g.picture.size()));
  }
  while (cur >= 0) {
    list.current = uint8_t(cur);
    const GETITEM& g = list.gets[size_t(cur)];
    void* v = nullptr;
    char type = varvalue(g.pos, &v);
    int code = 0;
    const uint8_t mark = win.editchanged;   // a caller's mark of 2 counts for the field
    if (mark != 2) win.editchanged = 0;
    if (type != g.type || !v) {
      code = 0;   // passed over: no value, or the variable changed its type
    } else if (type == 'C') {
      CTYPE t(static_cast<const char*>(v));
      code = editfield(g.row, g.col, t, g.picture.c_str(), 0, bottom);
      varset('C', t.text, g.pos);
      puttext(g.row, g.col, t.text, g.picture.c_str(), 0);
    } else if (type == 'D') {
      CTYPE t(static_cast<const DTYPE*>(v)->d);
      code = editfield(g.row, g.col, t, "@D", 0, bottom);
      DTYPE d = datecopy(t.text);
      varset('D', &d, g.pos);
      puttext(g.row, g.col, d.d, "@D", 0);
    } else if (type == 'L') {
      bool yes = *static_cast<const char*>(v) == 'T';
      bool l = g.picture.size() && (g.picture[0] == 'L' || g.picture[0] == 'l');
      CTYPE t(l ? (yes ? "T" : "F") : (yes ? "Y" : "N"));
      code = editfield(g.row, g.col, t, l ? "L" : "Y", 0, bottom);
      char c = t.text[0] == 'T' || t.text[0] == 'Y' ? 'T' : 'F';
      char lv[2] = {c, 0};
      varset('L', lv, g.pos);
      puttext(g.row, g.col, t.text, nullptr, 0);
    } else if (type == 'N') {
      double x = *static_cast<const double*>(v);
      code = getwithpicture(g.row, g.col, &x, g.picture.c_str());
      varset('N', &x, g.pos);
      saynumber(g.row, g.col, x, g.picture.c_str(), 0);
    }
    if (win.editchanged == 1) getstate.updated = true;
    else win.editchanged = mark;
    cur = readmove(cur, count, code, rows.data(), cols.data(), widths.data(), keys.mouserow,
                   keys.mousecol, &accepted);
  }
  list.current = 0;
  sysvar.editget = 0;
  win.inputcontext = context;
  return accepted;
}

namespace {

// The text editor's prompts: the message's text in a box, the answer edited after it.
bool promptask(const char* prompt, std::string& text, int width) {
  std::string v = text.substr(0, big5cut(text.c_str(), size_t(std::max(width, 0))));
  v.resize(size_t(std::max(width, 0)), ' ');
  CTYPE value(v.c_str());
  std::string picture = "@S" + std::to_string(width);
  if (!boxask(prompt, value, picture.c_str(), width)) return false;
  text = ctypetext(value);
  text.erase(text.find_last_not_of(' ') + 1);   // trailing blanks cut, as the prompt's callers read it
  return true;
}

}  // namespace

void getinstall() {
  readhook = readgets;
  editask = promptask;
}
