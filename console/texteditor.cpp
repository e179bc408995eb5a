// The text editor's key loop over a text view window, opentextwindow, and text files read
// and saved for the window.
#include "console/texteditor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/colour.h"
#include "console/editrules.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screenitem.h"
#include "console/statusbar.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "core/fileopen.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/textfile.h"
#include "core/textlist.h"
#include "lang/errors.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "platform/pfile.h"
#include "print/prtjob.h"

CTYPE edittextresult;
EDITHOOKS edithooks;
EDITXREF editxref;

namespace {

constexpr char EOFMARK = 0x1A;
constexpr int KEYENTER = 13, KEYESC = 27, KEYBACK = 8;
constexpr int KEYALTM = 306, KEYSHIFTTAB = 271;

// The stand-in prompt: the message in a popup and the old text, which Enter takes as it is and
// a typed character replaces; Backspace takes back a character.
bool standinask(const char* prompt, std::string& text, int width) {
  std::string t = text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  msgwindow(0, prompt, 0, 0);
  bool ok = false;
  for (int lead = 0, first = 1;; first = 0) {
    int k = getkey(0);
    if (first && k >= 32 && k <= 255) t.clear();
    if (k == KEYENTER || k == KEYESC) {
      ok = k == KEYENTER;
      break;
    }
    if (lead) {
      if (int(t.size()) + 2 <= width) t += {char(lead), char(k)};
      lead = 0;
    } else if (k == KEYBACK && !t.empty()) {
      t.erase(size_t(editprevcol(t, int(t.size()))));
    } else if (k >= 129 && k <= 254) {
      lead = k;
    } else if (k >= 32 && k <= 255 && int(t.size()) < width) {
      t += char(k);
    }
  }
  msgwindow(0, nullptr, 0, 0);
  if (ok) text = t;
  return ok;
}

// A message on the status line (pushed; put back by statusback): not before the message
// table is loaded.
bool statusshow(int msgno) {
  if (msgtableempty()) return false;
  errorstatus(0, msgno, "");
  return true;
}

void statusback(bool shown) {
  if (shown) errorstatus(0, 0, nullptr);
}

std::string expandtabs(const std::string& s) {
  if (s.find('\t') == std::string::npos) return s;
  std::string out;
  for (char c : s) {
    if (c == '\t') out.append(size_t(std::max(coreset.edittabsize, 0)), ' ');
    else out += c;
  }
  return out;
}

std::vector<std::string> linesof(const ARRAY& a) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < a.count; i++) v.push_back(arraytext(a, i));
  return v;
}

void setlines(ARRAY& a, const std::vector<std::string>& v) {
  arrayinit(a, 0);
  for (size_t i = 0; i < v.size(); i++) arraysetstr(a, v[i].c_str(), uint32_t(i));
  if (v.empty()) arraysetstr(a, "", 0);
}

const std::vector<std::string>* ownerlines(const void* owner) {
  static std::vector<std::string> held;
  held = linesof(static_cast<const CTextViewWnd*>(owner)->m_lines);
  return &held;
}

// The window's state into the editor and back.
void toedit(const CTextViewWnd* w, TEXTEDIT& e) {
  e.lines = linesof(w->m_lines);
  if (e.lines.size() == 1 && e.lines[0].empty()) e.lines.clear();   // an empty text
  e.line = w->m_curLine;
  e.col = w->m_curCol;
  e.firstline = w->m_firstLine;
  e.firstcol = w->m_firstCol;
  e.width = std::max(1, w->m_viewRight + 1);
  e.height = std::max(1, w->m_viewBottom + 1);
  e.margin = w->m_rightMargin > 0 ? w->m_rightMargin : std::max(1, w->m_longestJoin);
  e.longestjoin = std::max(1, w->m_longestJoin);
  e.tabsize = std::max(1, coreset.edittabsize);
  e.modified = w->m_modified != 0;
  e.owner = w;
}

void fromedit(CTextViewWnd* w, const TEXTEDIT& e) {
  setlines(w->m_lines, e.lines);
  w->m_curLine = e.line;
  w->m_curCol = e.col;
  w->m_firstLine = e.firstline;
  w->m_firstCol = e.firstcol;
  w->m_modified = e.modified ? 1 : 0;
  int longest = 0;
  for (const auto& s : e.lines) longest = std::max<int>(longest, int(s.size()));
  w->m_longest = longest;
}

// The items of a layout list (rows of item cells) and back: rows of items that went are
// deleted, the others take their new place.
std::vector<LAYOUTITEM> layoutitems(const ARRAY& a) {
  std::vector<LAYOUTITEM> v;
  for (uint32_t i = 0; i < a.count; i++) {
    LAYOUTITEM it;
    it.row = std::atoi(arraysubtext(a, i, IC_ROW));
    it.col = std::atoi(arraysubtext(a, i, IC_COL));
    it.width = std::atoi(arraysubtext(a, i, IC_WIDTH));
    it.picture = arraysubtext(a, i, IC_PICTURE);
    it.source = int(i);
    v.push_back(it);
  }
  return v;
}

void layoutstore(ARRAY& a, const std::vector<LAYOUTITEM>& v) {
  std::vector<const LAYOUTITEM*> at(a.count, nullptr);
  for (const auto& it : v)
    if (it.source >= 0 && it.source < int(a.count)) at[size_t(it.source)] = &it;
  for (uint32_t i = a.count; i-- > 0;) {
    if (!at[i]) {
      arraydelete(a, i, 1);
      continue;
    }
    arraysubsetstr(a, std::to_string(at[i]->row).c_str(), i, IC_ROW);
    arraysubsetstr(a, std::to_string(at[i]->col).c_str(), i, IC_COL);
  }
  for (const auto& it : v) {   // an item put in: a field row at the end
    if (it.source >= 0) continue;
    uint32_t n = a.count;
    for (size_t c = 0; c < it.cells.size(); c++) arraysubsetstr(a, it.cells[c].c_str(), n, uint32_t(c));
    if (it.cells.empty()) arraysubsetstr(a, "0", n, IC_KIND);
    arraysubsetstr(a, std::to_string(it.row).c_str(), n, IC_ROW);
    arraysubsetstr(a, std::to_string(it.col).c_str(), n, IC_COL);
    arraysubsetstr(a, std::to_string(it.width).c_str(), n, IC_WIDTH);
  }
}

// An empty editable layout first takes over another module's lines and items (the name asked
// for, the window title's first eight characters offered).
void takelayout(CTextViewWnd* w, TEXTEDIT& e, ARRAY& layout) {
  if (!edithooks.moditemlist || !e.lines.empty() || layout.count > 0) return;
  std::string name = ctypetext(w->m_caption);
  name = name.substr(0, size_t(editcharstart(name, 8)));
  if (!editask(msgtext(MSG_TAKELAYOUT), name, 8)) return;
  name = big5upper(name);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return;
  int mode = 0;
  if (win.editormode == GENLAYOUT) {
    CTYPE heads = splitpiece(msgtext(MSG_PRINTCOLUMNS), 0, ',', 2);
    mode = surebox(ctypetext(heads), 1) ? 2 : 3;
  }
  std::vector<std::string> lines;
  if (!edithooks.moditemlist(name.c_str(), mode, lines, layout)) return;
  e.lines = lines;
  e.modified = true;
  e.repaint = true;
}

// The visible rows: lines, blanks below the last one.
void drawpage(CTextViewWnd* w) {
  int8_t no = win.colorno;
  uint16_t attr = win.colorattr;
  if (w->m_textColor > 0) setcolorno(w->m_textColor);
  for (int row = 0; row <= w->m_viewBottom; row++) {
    int line = w->m_firstLine + row;
    if (line < int(w->m_lines.count)) w->drawline(row, line);
    else w->DrawCells(row, 0, "", w->m_viewRight + 1, 0);
  }
  if (const ARRAY* items = w->m_layoutItems) {   // a layout's input items where they stand, named
    bool report = win.editormode == GENLAYOUT;       // every band's items; a note row stands nowhere
    for (uint32_t i = 0; i < items->count; i++) {
      std::string kind = arraysubtext(*items, i, IC_KIND);
      bool shown = report ? !kind.empty() && kind[0] != '*' && kind[0] != ' '
                          : kind == "0" || kind == "2" || kind == "3" || kind == "4";
      if (!shown) continue;
      int row = std::atoi(arraysubtext(*items, i, IC_ROW)) - 1 - w->m_firstLine;
      int col = std::atoi(arraysubtext(*items, i, IC_COL)) - 1 - w->m_firstCol;
      int width = std::atoi(arraysubtext(*items, i, IC_WIDTH));
      if (row < 0 || row > w->m_viewBottom || col < 0 || width <= 0) continue;
      std::string name = arraysubtext(*items, i, IC_NAME);
      name.resize(size_t(width), ' ');
      w->DrawCells(row, col, name.c_str(), width, 2);
    }
  }
  win.colorattr = attr;
  win.colorno = no;
}

int slotof(int key) {
  if (key == 0) return -1;
  for (int i = 0; i < EDITKEYCOUNT; i++)
    if (syssettings.editkeys[i] == key) return i;
  return -1;
}

// Slot 28: a text file into the cut buffer as a line block of no window; it is pasted at once.
bool readintocut(TEXTEDIT& e) {
  std::string name;
  if (!editask(msgtext(MSG_READFILE), name, 30) || name.empty()) return false;
  if (!fileexists(name.c_str())) {
    warnmsg(MSG_NOTFNDTEXT, name.c_str());
    return false;
  }
  CTYPE text;
  if (filereadtext(name.c_str(), text) < 0) return false;
  std::vector<std::string> lines;
  std::string all = ctypetext(text);
  for (size_t at = 0; at <= all.size();) {
    size_t lf = all.find('\n', at);
    std::string l = all.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (lf == std::string::npos && l.empty()) break;
    l = expandtabs(l);
    while (int(l.size()) > TEXTVIEWWIDTH) {   // lines of at most 512 characters, whole ones
      size_t cut = size_t(editcharstart(l, TEXTVIEWWIDTH));
      lines.push_back(l.substr(0, cut));
      l.erase(0, cut);
    }
    lines.push_back(l);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  if (lines.empty()) return false;
  cutbuffer = CUTBUFFER{nullptr, CUTMARKED, BLOCKLINES, 0, 0, int(lines.size()) - 1, e.width, lines};
  return true;
}

// Slot 29: the marked block of this window, else the whole text, to a file with CR LF after
// each line and one 0x1A.
void writefile(TEXTEDIT& e) {
  std::string name;
  if (!editask(msgtext(MSG_WRITEFILE), name, 30) || name.empty()) return;
  std::vector<std::string> lines = editblockmine(e) ? editblockcopy(e.lines) : e.lines;
  if (editblockmine(e)) cutbuffer.lines.clear();
  if (lines.empty()) return;
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  filewritetext(name.c_str(), text.c_str());
}

// Slot 31: asks for the texts while no search runs, then searches from the cursor; in replace
// mode one key decides about the match.
void searchkey(TEXTEDIT& e) {
  if (searchstate.mode == SEARCHOFF) {
    std::string f = searchstate.find, r = searchstate.repl;
    f.resize(SEARCHPAD, ' ');
    r.resize(SEARCHPAD, ' ');
    uint8_t stol = sysvar.pictstol;
    sysvar.pictstol = 0;
    bool asked = editask(msgtext(MSG_FINDTEXT), f, 30);
    std::string t = f;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!asked || t.empty()) {
      sysvar.pictstol = stol;
      return;
    }
    searchstate.find = f;
    searchstate.mode = SEARCHFIND;
    if (!e.readonly) {
      std::string yes;
      if (editask(msgtext(MSG_ASKREPLACE), yes, 1) && (yes == "Y" || yes == "y")) {
        if (editask(msgtext(MSG_ASKREPLACE), r, 30)) {
          searchstate.repl = r;
          searchstate.mode = SEARCHREPLACE;
        }
      }
    }
    searchstate.find.resize(SEARCHPAD, ' ');
    searchstate.repl.resize(SEARCHPAD, ' ');
    sysvar.pictstol = stol;
  }
  if (!editsearch(e)) {
    warnmsg(MSG_NOTFNDTEXT, "");
    searchstate.mode = SEARCHOFF;
    return;
  }
  editscroll(e);
  if (searchstate.mode != SEARCHREPLACE) return;
  bool shown = statusshow(MSG_REPLACEKEY);
  int k = getkey(0);
  statusback(shown);
  if (k == 'Y' || k == 'y') editreplaceone(e);
  else if (k == 'A' || k == 'a') editreplaceall(e);
}

// Slot 30: the marked block of this window, else the whole text, to the printer through the
// listing output, each line followed by a line end and one more at the end. The print
// destination (REP_DVI) is the printer while it runs and is put back after.
void printtext(TEXTEDIT& e) {
  std::vector<std::string> lines = editblockmine(e) ? editblockcopy(e.lines) : e.lines;
  std::string ask = std::string(msgtext(MSG_SURE)) + "(Printing)";
  if (!surebox(ask.c_str(), 1)) return;
  bool shown = statusshow(MSG_COPIES);
  uint8_t dvi = sysvar.repdvi;
  sysvar.repdvi = 1;
  repbegin();
  for (const auto& l : lines) {
    if (print.buf.abort) break;
    listsay(1, 0, 'C', l.c_str());
  }
  if (!print.buf.abort) listsay(1, 0, 'C', "");
  reportdeliver("000000");
  sysvar.repdvi = dvi;
  statusback(shown);
}

// Alt+M: a line block of this window reflowed to a width the user gives, put in its place and
// marked again.
void reformblock(TEXTEDIT& e) {
  if (e.readonly || !editblockmine(e) || cutbuffer.kind != BLOCKLINES) return;
  CTYPE prompt = splitpiece(msgtext(MSG_WINDOWTITLES), 2, ',', 2);
  std::string n;
  if (!editask(ctypetext(prompt), n, 3)) return;
  int width = std::atoi(n.c_str());
  if (width <= 0) return;
  std::string text;
  for (const auto& l : editblockcopy(e.lines)) text += l + "\r\n";
  std::string flowed = reformtext(text, width, true, 0);   // the REFORM rule, each line end a blank
  std::vector<std::string> lines = textsplitlines(flowed, size_t(TEXTVIEWWIDTH));
  int at = cutbuffer.line1;
  editblockdelete(e);
  e.line = at;
  e.col = 0;
  cutbuffer.lines = lines.empty() ? std::vector<std::string>{std::string()} : lines;
  cutbuffer.state = CUTMARKED;
  cutbuffer.kind = BLOCKLINES;
  editblockpaste(e, false);
}

// The insert key on a layout that takes fields: on an item only the bell; else a picked field
// (its label, then room for its width) or, when the user agrees, a plain item of width 2 after
// three blanks goes in at the cursor. False when the user declined (the key then toggles the
// insert mode).
bool insertfield(TEXTEDIT& e) {
  if (editlayoutsync(e, LAYFIND) >= 0) {
    bell();
    return true;
  }
  std::string label;
  int width = 2;
  std::vector<std::string> cells;
  bool picked = edithooks.fieldpick && edithooks.fieldpick(&label, &width, &cells);
  if (!picked && !suremsg(MSG_MODCREATE, 1, "")) return false;
  std::string room = picked ? label + " " : "";
  int itemcol = e.col + int(room.size());
  room.append(size_t(std::max(width, 1)) + (picked ? 0 : 1), ' ');
  if (!picked) itemcol = e.col + 1;
  if (int(e.lines.size()) <= e.line) e.lines.resize(size_t(e.line) + 1);
  std::string& s = e.lines[size_t(e.line)];
  if (int(s.size()) < e.col) s.resize(size_t(e.col), ' ');
  s.insert(size_t(e.col), room);
  editlayoutsync(e, LAYINSERT, e.line, e.col, int(room.size()));
  e.layout->push_back({e.line + 1, itemcol + 1, width, "", -1, picked ? cells : std::vector<std::string>()});
  e.modified = true;
  e.repaint = true;
  return true;
}

// Slots 32 and 33: the picked text goes into the pending key text and is typed from there.
void typepick(const TEXTEDIT& e, int slot) {
  if (e.readonly) return;
  std::string t;
  if (slot == EK_HISTORY && edithooks.histpick) t = edithooks.histpick();
  if (slot == EK_DICT && edithooks.dictpick) t = edithooks.dictpick(sysvar.dictwhile);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (!t.empty()) keyboardput(t.c_str());
}

// The link of the cross-reference under the cursor line, -1 when none.
int linkat(int line) {
  for (size_t i = 0; i < editxref.links.size(); i++)
    if (editxref.links[i].line == line) return int(i);
  return -1;
}

void golink(TEXTEDIT& e, int i) {
  if (editxref.links.empty()) return;
  i = std::clamp(i, 0, int(editxref.links.size()) - 1);
  editxref.current = i;
  e.line = editxref.links[size_t(i)].line;
  e.col = editxref.links[size_t(i)].col;
}

// A mouse event on the text: the slot it stands for, -1 when it acted itself.
int mouseslot(CTextViewWnd* w, TEXTEDIT& e) {
  EDITMOUSE m;
  m.row = keys.mouserow;
  m.col = keys.mousecol;
  m.vert = keys.mouseabove ? -1 : keys.mouserow > w->m_viewBottom ? 1 : 0;
  m.horz = keys.mouseleft ? -1 : keys.mousecol > w->m_viewRight ? 1 : 0;
  m.mode = sysvar.mousemode;
  m.dragrow = keys.dragrow;
  m.dragcol = keys.dragcol;
  int slot = editmouse(e, m, w->m_layoutItems != nullptr);
  if (slot < 0) return slot;
  if (m.vert || m.horz) {   // a drag past the edge: the pointer goes back on the nearest cell
    int row = m.vert < 0 ? 0 : m.vert > 0 ? w->m_viewBottom : std::clamp(m.row, 0, w->m_viewBottom);
    int col = m.horz < 0 ? 0 : m.horz > 0 ? w->m_viewRight : std::clamp(m.col, 0, w->m_viewRight);
    pui().pointerset(w->paneid(), col * w->m_cellWidth + w->m_cellWidth / 2,
                     row * w->m_cellHeight + sysvar.linegap + w->m_cellHeight / 2);
  }
  return slot;
}

// The slots that may end the edit (save, Esc, an item's Enter, Up or Down off a memo's start):
// false for another slot; code is the exit code, -1 to go on.
bool exitslot(TEXTEDIT& e, int type, int slot, int& code) {
  bool atstart = type == EDITMEMO && e.line == 0 && e.col == 0 && !e.modified;
  bool xref = win.editormode == GENXREF && !editxref.links.empty();
  switch (slot) {
    case EK_ACCEPT: code = EDITSAVE; break;
    case EK_ESC: code = EDITESC; break;
    case EK_ENTER:
      if (xref && linkat(e.line) >= 0) {
        editxref.current = linkat(e.line);
        code = EDITITEM;
      } else if (editlayoutsync(e, LAYFIND) >= 0) {
        code = EDITITEM;   // the caller edits the item
      } else {
        editbreak(e, BREAKENTER);
      }
      break;
    case EK_UP:
      if (atstart) code = EDITUP;
      else if (xref) golink(e, editxref.current - 1);
      else editup(e);
      break;
    case EK_DOWN:
      if (atstart) code = EDITDOWN;
      else if (xref) golink(e, editxref.current + 1);
      else editdown(e);
      if (!xref) editlayoutsync(e, LAYPASTEND);
      break;
    default: return false;
  }
  return true;
}

// The cursor's moves: false for another slot.
bool moveslot(TEXTEDIT& e, int slot) {
  switch (slot) {
    case EK_RIGHT: editright(e); break;
    case EK_LEFT: editleft(e); break;
    case EK_HOME: edithome(e); break;
    case EK_END:
      editend(e);
      e.col = std::max(e.col, editlayoutend(e, e.line));
      break;
    case EK_WORDNEXT: editwordnext(e); break;
    case EK_WORDPREV: editwordprev(e); break;
    case EK_TAB:
      if (e.layout) editlayoutsync(e, LAYNEXT);
      else edittab(e);
      break;
    case EK_PGUP: editpage(e, -1); break;
    case EK_PGDN: editpage(e, 1); break;
    case EK_TOP: edittop(e); break;
    case EK_BOTTOM: editbottom(e); break;
    default: return false;
  }
  return true;
}

// The changes of characters and lines, and the insert switch: false for another slot.
bool changeslot(TEXTEDIT& e, int slot, bool fieldinsert) {
  bool edit = !e.readonly;
  switch (slot) {
    case EK_INSERT:
      if (edit && e.layout && fieldinsert) {
        if (insertfield(e)) break;
      }
      sysvar.insswt = sysvar.insswt ? 0 : 1;
      e.insert = sysvar.insswt != 0;
      caretshape(e.insert ? 2 : 1);
      statusinsert(e.insert);
      break;
    case EK_DELCHAR: editdelete(e, DELCHAR); break;
    case EK_BACKSPACE: editbackspace(e); break;
    case EK_DELWORD: editdelete(e, DELWORD); break;
    case EK_INSLINE: editbreak(e, BREAKINSERT); break;
    case EK_DELLINE: editdeleteline(e); break;
    case EK_CHARCODE: {
      std::string n;
      if (edit && editask(msgtext(MSG_CHARCODE), n, 3)) {
        int c = std::atoi(n.c_str());
        if (c > 0 && c < 256) edittype(e, std::string(1, char(c)));
      }
      break;
    }
    default: return false;
  }
  return true;
}

// Blocks, files, the search and the pickers; Cancel ends a search or a block.
void otherslot(CTextViewWnd* w, TEXTEDIT& e, int slot) {
  bool edit = !e.readonly;
  switch (slot) {
    case EK_CANCEL:
      if (searchstate.mode != SEARCHOFF) {
        searchstate.mode = SEARCHOFF;
      } else if (cutbuffer.owner == w && cutbuffer.state != CUTNONE) {
        cutbuffer.state = CUTNONE;
        e.repaint = true;
      }
      break;
    case EK_MARK: editblockmark(e); break;
    case EK_PASTE:
    case EK_MOVE: editblockpaste(e, slot == EK_MOVE); break;
    case EK_DELBLOCK: editblockdelete(e); break;
    case EK_READFILE:
      if (edit && readintocut(e)) editblockpaste(e, false);
      break;
    case EK_WRITEFILE: writefile(e); break;
    case EK_PRINT: printtext(e); break;
    case EK_SEARCH: searchkey(e); break;
    case EK_HISTORY:
    case EK_DICT: typepick(e, slot); break;
    default: break;
  }
}

// One key of the editor's loop: its action on the text; the exit code, or -1 to go on.
int editkey(CTextViewWnd* w, TEXTEDIT& e, int type, int k, int& lead, bool fieldinsert) {
  int slot = slotof(k);
  int code = -1;
  if (lead) {
    int first = lead;
    lead = 0;
    if (k >= 0x40 && k <= 0xFE) {   // the second byte of a two-byte character
      edittype(e, std::string{char(first), char(k)});
      return code;
    }
  }
  if (k == KEYMOUSE) {
    slot = mouseslot(w, e);
    if (slot < 0) return code;
  }
  if (slot >= 0) {
    if (!exitslot(e, type, slot, code) && !moveslot(e, slot) && !changeslot(e, slot, fieldinsert))
      otherslot(w, e, slot);
  } else if (k >= 129 && k <= 254) {
    lead = k;   // the first byte of a two-byte character
  } else if (k >= 32 && k <= 255) {
    edittype(e, std::string(1, char(k)));
  } else if (k == KEYALTM) {
    reformblock(e);
  } else if (k == KEYSHIFTTAB && e.layout) {
    editlayoutsync(e, LAYPREV);
  } else {
    hotkeyrun(k);
  }
  return code;
}

}  // namespace

EDITASK editask = standinask;

namespace {

// The cursor stands on the first byte of a two-byte character (the caret covers it whole).
bool twobyteat(const TEXTEDIT& e) {
  if (e.line < 0 || e.line >= int(e.lines.size())) return false;
  const std::string& s = e.lines[size_t(e.line)];
  return e.col < int(s.size()) && editcharstart(s, e.col) == e.col && editnextcol(s, e.col) == e.col + 2;
}

}  // namespace

int EditText(CTextViewWnd* w, int type, ARRAY* layout, bool fieldinsert) {
  uint8_t keyloop = win.keyloop, permit = win.switchpermit, closes = win.closerequests;
  // a designer's layout lets the pointer choose another window (its item list) when allowed
  bool switching = layout && fieldinsert && permit;
  win.keyloop = win.closerequests = 0;
  win.switchpermit = switching ? permit : 0;
  ARRAY* layoutsaved = w->m_layoutItems;
  w->m_layoutItems = layout;
  uint8_t msgline = sysvar.msgline, prompt = sysvar.promptscore;
  sysvar.msgline = std::min<uint8_t>(msgline, 24);
  sysvar.promptscore = 0;
  CTextScreenWnd* current = win.current;
  win.current = w;
  // all four status cells while the editor runs: line, column and the insert mark
  CStatusBarWnd* bar = mainstatusbar();
  std::string mask = bar ? bar->SetStatusMask("1111") : "";
  int caret = caretshape(sysvar.insswt ? 2 : 1);
  statusinsert(sysvar.insswt != 0);
  bool shown = statusshow(!layout ? MSG_EDITTEXT : type == EDITLAYOUTVIEW ? MSG_LAYOUTVIEW : MSG_LAYOUTEDIT);
  cutownerlines = ownerlines;

  TEXTEDIT e;
  toedit(w, e);
  e.readonly = type == EDITVIEW || type == EDITLAYOUTVIEW || w->m_cut;
  std::vector<LAYOUTITEM> items;
  if (layout) {
    if (!e.readonly) takelayout(w, e, *layout);
    items = layoutitems(*layout);
    e.layout = &items;
  }
  e.insert = sysvar.insswt != 0;
  if (win.editormode == GENXREF && !editxref.links.empty()) golink(e, editxref.current);
  editscroll(e);
  fromedit(w, e);
  drawpage(w);
  // Paints the opening caused (this window's and the one it lies on) are no repaint request.
  consoleupdate(w);
  if (w->m_style == CTextScreenWnd::STYLE_INNER) consoleupdate(w->m_below);
  win.repaintflag = 0;

  auto switched = [&] { return switching && win.switchtarget && win.switchtarget != w; };
  int code = -1;
  int lead = 0;
  while (code < 0) {
    w->UpdateScrollBars(2, 0, 0, 0);
    statuscursor(e.line + 1, e.col + 1);
    setcursor(e.line - e.firstline, e.col - e.firstcol);
    caretcells(twobyteat(e) ? 2 : 1);
    int k = getkey(0);
    if (win.repaintflag) {
      win.repaintflag = 0;
      if (w->m_style == CTextScreenWnd::STYLE_INNER) {
        code = EDITREPAINT;
        break;
      }
    }
    if (switched()) {   // a click on another window
      code = EDITSWITCH;
      break;
    }
    e.repaint = false;
    code = editkey(w, e, type, k, lead, fieldinsert);
    if (code < 0 && switched()) code = EDITSWITCH;   // chosen by a hot key's action
    if (code >= 0) break;
    editscroll(e);
    fromedit(w, e);
    drawpage(w);
  }
  fromedit(w, e);
  if (layout) layoutstore(*layout, items);
  statusback(shown);
  if (bar && bar == mainstatusbar()) bar->SetStatusMask(mask.c_str());
  caretcells(1);
  caretshape(caret);
  win.current = current;
  sysvar.msgline = msgline;
  sysvar.promptscore = prompt;
  w->m_layoutItems = layoutsaved;
  win.keyloop = keyloop;
  win.switchpermit = permit;
  win.closerequests = closes;
  return code;
}

int EditItemAt(const CTextViewWnd* w, const ARRAY& layout) {
  TEXTEDIT e;
  e.line = w->m_curLine;
  e.col = w->m_curCol;
  e.insert = sysvar.insswt != 0;
  std::vector<LAYOUTITEM> items = layoutitems(layout);
  e.layout = &items;
  int i = editlayoutsync(e, LAYFIND);
  return i < 0 ? -1 : items[size_t(i)].source;
}

// ---- text files

int textfileread(const char* name, std::vector<std::string>& lines) {
  lines.clear();
  int h = fileopen(name, FO_BINARY | FO_RDONLY | FO_DENYNONE);
  if (h < 0) return -1;
  int cut = 0;
  std::string line;
  bool open = false;   // a line begun and not yet ended
  auto finish = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = expandtabs(line);
    if (int(line.size()) > TEXTVIEWWIDTH) cut = 1;
    lines.push_back(std::move(line));
    line.clear();
    open = false;
  };
  char buf[65536];
  for (bool end = false; !end;) {
    int64_t n = pfread(h, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      pfclose(h);
      errno = err;
      return -1;
    }
    if (n == 0) break;
    for (int64_t i = 0; i < n && !end; i++) {
      char c = buf[i];
      if (c == EOFMARK) {
        end = true;
      } else if (int(lines.size()) == TEXTVIEWLINES) {   // more follows than it holds
        cut = 1;
        end = true;
      } else if (c == '\n') {
        finish();
      } else {
        line += c;
        open = true;
      }
    }
  }
  pfclose(h);
  if (open) finish();
  return cut;
}

int textfilesave(const char* name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  return filereplacebytes(name, bytes);
}

bool CTextViewWnd::LoadTextFile(const char* name) {
  std::vector<std::string> lines;
  std::string popup = std::string(msgtext(MSG_LOADING)) + (name ? name : "");
  msgwindow(0, popup.c_str(), 0, 0);
  int r = textfileread(name, lines);
  msgwindow(0, nullptr, 0, 0);
  if (r < 0) {
    if (errno == ENOENT) {
      if (!suremsg(MSG_MODCREATE, 1, name)) return false;
      lines.clear();
    } else {
      fileerror(name);
      return false;
    }
  }
  m_cut = r == 1;
  if (m_cut) warnmsg(MSG_TEXTLONG, name);
  setlines(m_lines, lines);
  m_longest = 0;
  for (const auto& l : lines) m_longest = std::max<int>(m_longest, int(l.size()));
  m_curLine = m_curCol = m_firstLine = m_firstCol = 0;
  m_modified = 0;
  if (m_pane) drawpage(this);
  return true;
}

bool CTextViewWnd::SaveTextFile(const char* name) {
  if (m_cut) return false;   // never written back cut short
  std::string popup = std::string(msgtext(MSG_WRITEFILE)) + (name ? name : "");
  msgwindow(0, popup.c_str(), 0, 0);
  int r = textfilesave(name, linesof(m_lines));
  msgwindow(0, nullptr, 0, 0);
  return r == 0;
}

// ---- opentextwindow

namespace {

// A line's first word and the rest after the blanks that follow it.
std::string firstword(const std::string& line, std::string* rest) {
  size_t a = line.find_first_not_of(' ');
  if (a == std::string::npos) a = line.size();
  size_t b = line.find(' ', a);
  if (b == std::string::npos) b = line.size();
  std::string w = line.substr(a, b - a);
  if (rest) {
    size_t r = line.find_first_not_of(' ', b);
    *rest = r == std::string::npos ? "" : line.substr(r);
  }
  return w;
}

}  // namespace

void editxrefbuild(const std::vector<std::string>& lines) {
  editxref = EDITXREF();
  std::string alias = "**";
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    int col = 0, len = 0;
    if (edithooks.modcallparse && edithooks.modcallparse(l, &col, &len))
      editxref.links.push_back({int(i), col, len, l.substr(size_t(col), size_t(len))});
    std::string rest;
    std::string w = firstword(l, &rest);
    w = big5upper(w);
    if (w.compare(0, 4, "SELE") == 0) alias = firstword(rest, nullptr);
    else if (w == "USE") editxref.tables.push_back(alias + "===>" + rest);
  }
}

int opentextwindow(const char* source, int top, int left, int bottom, int right, int type,
                   int longestjoin, int kind, void*, const char* title, int vbar, int hbar,
                   int stretchright, int stretchbottom) {
  bool file = type >= 3;
  setmousecursor(10);
  uint8_t shadow = sysvar.shadow;
  if (kind >= 6) sysvar.shadow = 0;
  int colour = kind <= 5 ? 22 : win.colorno;
  sysvar.mousemode = MM_RELEASED;
  std::string name = file && source ? source : "";
  if (longestjoin <= 0) longestjoin = TEXTVIEWWIDTH;

  auto* w = new CTextViewWnd;
  CTYPE text(file ? "" : source ? source : "");
  bool loaded = true;
  if (kind == 5 || kind == 6) {
    if (kind == 5 && bottom - top < 2) top = 1;
    w->OpenWindow(top, left, bottom, right - 1, 6, 17, "", 0, 0, 0, title, 0, uint8_t(hbar), uint8_t(vbar), 0, nullptr);
    w->m_stretchRight = uint8_t(stretchright);
    w->m_stretchBottom = uint8_t(stretchbottom);
    w->CreateTextView(text, colour, nullptr, longestjoin, colour, nullptr, 0, nullptr, 0);
  } else {
    w->OpenWindow(top, left, bottom + 1, right + 3, uint8_t(kind), 0, "", 0, 0, 0, title, 0, uint8_t(hbar), uint8_t(vbar), 0, nullptr);
    w->CreateTextView(text, colour, nullptr, longestjoin, colour, nullptr, 0, nullptr, type == 5 ? 2 : 0);
    if (file) loaded = w->LoadTextFile(name.c_str());
  }
  w->m_rightMargin = longestjoin;
  int edittype = type == 3 ? EDITVIEW : type >= 4 ? EDITTEXT : type;
  uint8_t context = win.editormode;
  if (context == GENPROGRAM) edittype = EDITTEXT;
  if (context == GENXREF) {
    editxrefbuild(linesof(w->m_lines));
    edittype = EDITVIEW;
  }
  int code = EDITESC;
  while (loaded) {
    if (context == GENLAYOUT && edithooks.layoutdesign) {
      code = edithooks.layoutdesign(w);
    } else {
      code = EditText(w, edittype, nullptr, false);
    }
    if (context == GENXREF) {
      if (code == EDITITEM) {   // a chosen module call opens its generator; then on
        const EDITLINK& l = editxref.links[size_t(editxref.current)];
        if (edithooks.genlaunch) edithooks.genlaunch(l.text.c_str(), title);
        continue;
      }
      if (edithooks.genmarkset) edithooks.genmarkset(editxref.current);
      code = EDITESC;
      break;
    }
    bool asks = context != GENXREF && context != GENLAYOUT;
    if (code == EDITESC && w->m_modified && asks && !suremsg(MSG_DROPEDITS, 0, "")) continue;
    if ((code == EDITSAVE || code == EDITREPAINT) && w->m_modified && !w->m_cut) {
      if (context == GENPROGRAM && edithooks.compile) {
        CTYPE text;
        w->GetTextLines(text);
        int errline = edithooks.compile(ctypetext(text));
        if (errline > 0) {   // the cursor on the faulty line, and editing goes on
          w->m_curLine = errline - 1;
          w->m_curCol = 0;
          continue;
        }
      }
      if (file) {
        if (!w->SaveTextFile(name.c_str())) continue;   // said so; the text stays in the editor
      } else {
        w->GetTextLines(edittextresult);
        win.editchanged = 1;
      }
    }
    break;
  }
  delete w;
  sysvar.shadow = shadow;
  setmousecursor(0);
  return code;
}
