// The browse window's key loop and its in-place editing: cells through the field editor
// (console/getread.h), appends that hold the table lock only while the record is added, deletes,
// and the search by typed keys.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/colour.h"
#include "console/getedit.h"
#include "console/editslots.h"
#include "console/getread.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/menubar.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "langcore/numtext.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modwin.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/fieldstore.h"
#include "table/rules.h"

namespace {

constexpr int KEY_CTRLLEFT = 1, KEY_CTRLRIGHT = 6, KEY_DEL = 7, KEY_INS = 22, KEY_CTRLW = 23,
              KEY_CTRLPGDN = 30, KEY_CTRLPGUP = 31;

bool blankrecord(const std::deque<BRCOLUMN>& columns) {
  for (const BRCOLUMN& c : columns) {
    if (c.field.empty()) continue;
    std::string v = fieldbytes(c.field.c_str());
    for (char ch : v)
      if (ch != ' ' && ch != '\0') return false;
  }
  return true;
}

// The first column a new row's edit starts on: one with a field that may be edited.
int firsteditable(const std::deque<BRCOLUMN>& columns) {
  for (size_t i = 0; i < columns.size(); i++)
    if (!columns[i].noedit && !columns[i].field.empty()) return int(i);
  return 0;
}

// OLDVALUE() during a cell's edit: the value before it.
void keepold(char type, const std::string& text, double num) {
  screenstate.oldtype = type;
  screenstate.oldtext = type == 'N' ? std::string() : text;
  screenstate.oldnum = num;
}

// A number as the row buffer keeps it: the field's own text when the field holds it, else
// every digit (the store then refuses it as a cell's store does).
std::string bufferednumber(const std::string& field, double x) {
  int len = 0, dec = 0;
  char s[NUMTEXTMAX + 1];
  if (fieldinfo(field.c_str(), &len, &dec) == 'N' && numtextinto(s, x, len, dec, coreset) == 0 &&
      !std::strchr(s, '*')) {
    std::string t = s;
    return t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
  }
  std::snprintf(s, sizeof s, "%.17g", x);
  return s;
}

// The area's filter, and the window's paint filter, lifted while a record-mode row is edited.
struct FILTERSET {
  CBrowseWnd* w;
  std::string filter, paint;
  explicit FILTERSET(CBrowseWnd* b) : w(b) {
    if (!w->selectown()) return;
    filter = curfiltertext();
    if (!filter.empty()) curfilter("");
    paint = ctypetext(w->m_paintFilter);
    ctypeset(w->m_paintFilter, "");
  }
  ~FILTERSET() {
    int area = areanum();
    if (w->selectown() && !filter.empty()) curfilter(filter.c_str());
    ctypeset(w->m_paintFilter, paint.c_str());
    selectno(area);
  }
};

}  // namespace

CBrowseWnd::GENHOOKS CBrowseWnd::genhooks;

void CBrowseWnd::loadbuffer(int32_t rec) {
  m_buffer.assign(m_columns.size(), "");
  m_bufferRec = rec;
  if (!selectown()) return;
  curgoto(rec);   // 0: the blank record
  for (size_t i = 0; i < m_columns.size(); i++) {
    const BRCOLUMN& c = m_columns[i];
    char type = c.field.empty() ? 'U' : fieldtypeof(c.field.c_str());
    if (!bufferedtype(type)) continue;
    std::string v = fieldbytes(c.field.c_str());
    if (type == 'N') v.erase(0, std::min(v.size(), v.find_first_not_of(' ')));
    m_buffer[i] = v;
  }
  m_loaded = m_buffer;
}

std::string CBrowseWnd::withbuffer(const char* expr) const {
  std::string in = expr ? expr : "", out, alias = ctypetext(m_alias);
  big5case(alias.data(), true);
  size_t i = 0;
  while (i < in.size()) {
    char ch = in[i];
    if (ch == '"' || ch == '\'') {   // a literal as it stands
      size_t e = in.find(ch, i + 1);
      e = e == std::string::npos ? in.size() : e + 1;
      out.append(in, i, e - i);
      i = e;
      continue;
    }
    if (uint8_t(ch) >= 0x80 && i + 1 < in.size()) {   // a whole Big5 character
      out.append(in, i, 2);
      i += 2;
      continue;
    }
    if (!exprwordchar(ch) || (ch >= '0' && ch <= '9')) {
      out += ch;
      i++;
      continue;
    }
    size_t e = i;
    while (e < in.size() && exprwordchar(in[e])) e++;
    std::string word = in.substr(i, e - i);
    big5case(word.data(), true);
    size_t n = in.find_first_not_of(' ', e);
    bool call = n != std::string::npos && in[n] == '(';
    bool isalias = n != std::string::npos && in.compare(n, 2, "->") == 0;
    bool dotted = i > 0 && in[i - 1] == '.' && e < in.size() && in[e] == '.';   // .AND.
    bool qualified = false, own = true;
    if (i >= 2 && in.compare(i - 2, 2, "->") == 0) {   // ALIAS->NAME: ours only
      size_t a = i - 2;
      while (a > 0 && exprwordchar(in[a - 1])) a--;
      std::string name = in.substr(a, i - 2 - a);
      big5case(name.data(), true);
      qualified = true;
      own = name == alias;
    }
    std::string lit;
    if (!call && !isalias && !dotted && own) {
      for (size_t c = 0; c < m_columns.size() && c < m_buffer.size(); c++) {
        if (m_columns[c].field != word.substr(0, 10)) continue;
        char type = fieldtypeof(m_columns[c].field.c_str());
        const std::string& v = m_buffer[c];
        if (type == 'N') {
          char buf[64];
          std::snprintf(buf, sizeof buf, "(%.15g)", std::atof(v.c_str()));
          lit = buf;
        } else if (type == 'C' && v.find('"') == std::string::npos) {
          lit = '"' + v + '"';
        } else if (type == 'C' && v.find('\'') == std::string::npos) {
          lit = '\'' + v + '\'';
        } else if (type == 'D' && v.size() == 8 && v.find('"') == std::string::npos) {
          lit = "STOD(\"" + v + "\")";
        } else if (type == 'L') {
          lit = v == "T" ? ".T." : ".F.";
        }
        break;
      }
    }
    if (!lit.empty() && qualified) {   // the alias and its arrow give way to the literal
      size_t cut = out.size() - 2;
      while (cut > 0 && exprwordchar(out[cut - 1])) cut--;
      out.resize(cut);
    }
    out += lit.empty() ? in.substr(i, e - i) : lit;
    i = e;
  }
  return out;
}

bool CBrowseWnd::duplicatekey(std::string& key) {
  int order = curordernum();
  bool dup = false;
  for (int t = 1; !dup && t <= curtagcount(); t++) {
    if (!curtagunique(t)) continue;
    CTYPE e = curtagexpr(t);
    std::string expr = ctypetext(e), with = withbuffer(expr.c_str());
    if (with == expr) continue;   // no cell of the row in this key
    curgoto(m_bufferRec);          // the other pieces from the record (blank for a new row)
    char type = 'U';
    const void* v = evalquiet(with.c_str(), '&', true, &type);
    curorderset(t);
    bool hit = false;
    if (type == 'N') {
      double x = 0;
      std::memcpy(&x, v, sizeof x);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", x);
      key = buf;
      hit = curseeknum(x) == 0 && !cureof();
    } else if (type == 'C' || type == 'D') {
      key = static_cast<const char*>(v);
      // a blank key is no key: nothing to compare
      hit = key.find_first_not_of(' ') != std::string::npos && curseek(key.c_str()) == 0 && !cureof();
    }
    dup = hit && int32_t(currecno()) != m_bufferRec;
  }
  curorderset(order);
  return dup;
}

bool CBrowseWnd::storerow(bool totals) {
  if (!selectown()) return false;
  FILTERSET lifted(this);   // the other records' keys are seen whatever the filter hides
  bool ok = curflock(browseset.lockwait), appended = false;
  std::string key;
  if (!ok) {
    if (browseset.lockwait <= 0) errorreport(MSG_LOCKREFUSED, curaliastext());
  } else if (duplicatekey(key)) {
    curunlock();
    ok = false;
    curgoto(m_bufferRec);
    warnmsg(MSG_MODEXISTS, key.c_str());
  } else {
    // the table lock only while the record is written: appended now, not while it was edited
    if (m_bufferRec > 0) {
      curgoto(m_bufferRec);
      if (totals) UpdateTotals(-1, -1, true);
      selectown();
    } else {
      curappend();
      ok = appended = lasterror == 0;
      if (ok) m_bufferRec = int32_t(currecno());
    }
    // only the cells the user changed, with their field rules: what another station wrote
    // meanwhile stays
    for (size_t i = 0; ok && i < m_columns.size() && i < m_buffer.size(); i++) {
      const BRCOLUMN& c = m_columns[i];
      if (i < m_loaded.size() && m_buffer[i] == m_loaded[i]) continue;
      RULEVALUE v;
      v.type = c.field.empty() ? 'U' : fieldtypeof(c.field.c_str());
      if (!bufferedtype(v.type)) continue;
      if (v.type == 'M') v.type = 'C';   // a memo takes its text
      if (v.type == 'N') v.num = std::atof(m_buffer[i].c_str());
      else v.text = m_buffer[i];
      ok = fieldstore(c.field.c_str(), v, browseset.lockwait);
      selectown();
      curgoto(m_bufferRec);
    }
    if (ok) ruleappend(appended ? 1 : 0);   // the append or change rules of the record
    selectown();
    curgoto(m_bufferRec);
    curunlock();
    if (ok) curcommit();   // the saved row in the file at once
    if (totals && m_bufferRec > 0) {
      curgoto(m_bufferRec);
      UpdateTotals(1, -1, true);   // the old values when the write failed
    }
  }
  selectown();
  if (m_bufferRec > 0) curgoto(m_bufferRec);
  return ok;
}

bool CBrowseWnd::writecell(BRCOLUMN& c, const RULEVALUE& v) {
  if (!selectown()) return false;
  int32_t rec = cursorrecord();
  if (rec <= 0) return false;
  if (recordmode() && bufferedtype(v.type)) {   // the whole record, its unique keys held by no other record
    loadbuffer(rec);
    m_buffer[size_t(m_curColumn)] = v.type == 'N' ? bufferednumber(c.field, v.num) : v.text;
    bool ok = storerow(false);
    m_buffer.clear();
    return ok;
  }
  curgoto(rec);
  // the one store of edited values: refused, the caller keeps the text for another try
  bool ok = fieldstore(c.field.c_str(), v, browseset.lockwait);
  selectown();
  curgoto(rec);
  if (ok) curcommit();   // a saved cell is in the file for the other stations at once
  selectown();
  curgoto(rec);
  return ok;
}

uint8_t CBrowseWnd::celledit(int row, const BRCOLUMN& c, char type, std::string& text, double& num) {
  const char* pic = c.ownpic.empty() ? nullptr : c.ownpic.c_str();
  // a text longer than the part of its cell the window shows scrolls within that part: all of
  // it is typed, nothing spills into the next cell
  std::string narrow;
  int room = textcols() - c.col, shown = room > 0 ? std::min(room, c.width) : c.width;
  if (!pic && type == 'C' && shown > 0 && int(text.size()) > shown) {
    narrow = "@S" + std::to_string(shown);
    pic = narrow.c_str();
  }
  // a memo in its cell is edited as text as wide as the cell (an empty memo has no width of its
  // own); the blanks that widened it are not stored
  size_t own = text.size();
  bool widened = type == 'M' && !getismemo(pic) && own < size_t(c.width);
  if (widened) text.resize(size_t(c.width), ' ');
  getstate.wholememo = type == 'M';
  uint8_t code = editvalue(row, c.col, type == 'M' ? 'C' : type, text, num, pic, m_viewBottom);
  getstate.wholememo = false;
  if (widened) text.erase(std::max(own, text.find_last_not_of(' ') + 1));
  // a single cell ended by typing past its end: the characters typed on do not begin it again
  m_cellFull = !m_rowEditing && code == 0 && keys.lastkey >= 32 && keys.lastkey <= 255;
  return code;
}

uint8_t CBrowseWnd::lookupcell(BRCOLUMN& c, RULEVALUE& v) {
  int32_t level = memvar.slots.nextfree;
  int32_t pos = exprun(c.lookup.c_str(), '&');
  void* value = nullptr;
  char t = pos ? varvalue(pos, &value) : 'U';
  bool taken = false;
  if (t == v.type && value && !stepstopped()) {   // a value of the cell's type; Esc gives none
    if (t == 'N') {
      v.num = *static_cast<const double*>(value);
      taken = true;
    } else if (t == 'C' || t == 'D') {
      std::string text = static_cast<const char*>(value);
      taken = text.find_first_not_of(' ') != std::string::npos;
      if (taken) v.text = text;
    }
  }
  memvar.slots.nextfree = level;
  if (taken && selectown() && cursorrecord() > 0) {
    curgoto(cursorrecord());
    UpdateTotals(-1, m_curColumn, true);
    writecell(c, v);
    UpdateTotals(1, m_curColumn, true);
  }
  m_newRow = 0;
  DrawContent();
  DrawTotalsLine();
  return taken ? CELL_PICKED : uint8_t(GE_ESC);
}

uint8_t CBrowseWnd::EditBrowseCell(uint8_t* editable, uint8_t* goon) {
  if (editable) *editable = 0;
  if (goon) *goon = 0;
  if (m_curColumn < 0 || m_curColumn >= int(m_columns.size())) return CELL_NONE;
  BRCOLUMN& c = m_columns[size_t(m_curColumn)];
  if (c.width == 0 || c.noedit || c.col < 0) return CELL_NONE;
  STEPAT at(m_curColumn);   // an error names the cell
  if (tablemode() && cursorrecord() > 0 && selectown()) curgoto(cursorrecord());   // WHEN reads the row's record
  {
    // the typed character that starts the edit waits for it: a box the WHEN raises, or the
    // debugger, reads keys of its own
    std::string typed = win.keytext;
    keyboardput("");
    bool go = !c.when.count || evallogical(c.when, 'A') == 'T';
    if (go) debugbefore(m_curColumn);   // the debugger first, in step mode or at its break row
    keyboardput(typed.c_str());
    if (!go) return CELL_NONE;
  }
  if (stepstopped() || !m_hwnd) return CELL_NONE;
  if (tablemode() && cursorrecord() > 0 && selectown()) curgoto(cursorrecord());   // the stop may have moved it
  int row = 1 + m_cursor;
  if (!tablemode()) {   // a text row: the cell itself
    size_t line = size_t(m_first + m_cursor);
    if (line >= m_text.size()) return CELL_NONE;
    auto& cells = m_text[line];
    if (cells.size() <= size_t(m_curColumn)) cells.resize(size_t(m_curColumn) + 1);
    std::string v = cells[size_t(m_curColumn)];
    keepold('C', v, 0);
    v.resize(size_t(std::max<int>(TEXTCELLMAX, int(v.size()))), ' ');   // longer than its column
    if (m_typedStart) v.assign(v.size(), ' ');   // typing over a cell replaces its text
    if (editable) *editable = 1;
    double none = 0;
    uint8_t code = celledit(row, c, 'C', v, none);
    if (code != GE_ESC) {
      std::string t = v;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (t != cells[size_t(m_curColumn)]) m_layoutChanged = true;
      UpdateTotals(-1, m_curColumn, true);
      cells[size_t(m_curColumn)] = t;
      UpdateTotals(1, m_curColumn, true);
    }
    // a new row left empty goes again
    bool empty = std::all_of(cells.begin(), cells.end(),
                             [](const std::string& v) { return v.find_first_not_of(' ') == std::string::npos; });
    if (m_newRow && code == GE_ESC && empty) DeleteRow(false);
    m_newRow = 0;
    DrawContent();
    return code;
  }
  if (m_buffered) {   // record mode: the buffer, written when the row ends
    if (c.field.empty() || size_t(m_curColumn) >= m_buffer.size()) return CELL_NONE;
    char type = fieldtypeof(c.field.c_str());
    if (!bufferedtype(type)) return CELL_NONE;
    if (editable) *editable = 1;
    std::string& v = m_buffer[size_t(m_curColumn)];
    keepold(type == 'M' ? 'C' : type, v, std::atof(v.c_str()));
    std::string text = v;
    double x = std::atof(v.c_str());
    uint8_t code = celledit(row, c, type, text, x);
    if (code != GE_ESC) v = type == 'N' ? bufferednumber(c.field, x) : text;
    DrawContent();
    return code;
  }
  if (c.field.empty() || !selectown() || cursorrecord() <= 0) return CELL_NONE;
  curgoto(cursorrecord());
  char type = fieldtypeof(c.field.c_str());
  if (type == 0 || !std::strchr("CNDLM", type)) return CELL_NONE;   // binary fields are not edited in a cell
  if (editable) *editable = 1;
  RULEVALUE v;
  v.type = type == 'M' ? 'C' : type;
  if (type == 'N') v.num = evalnumber(c.expr, 'A');
  else v.text = fieldbytes(c.field.c_str());
  keepold(v.type, v.text, v.num);
  if (!c.lookup.empty()) return lookupcell(c, v);
  uint8_t code = 0;
  for (;;) {
    code = celledit(row, c, type, v.text, v.num);
    if (code == GE_ESC) break;
    UpdateTotals(-1, m_curColumn, true);
    bool ok = writecell(c, v);
    UpdateTotals(1, m_curColumn, true);
    // a refused lock keeps the edited value in the cell for another try
    if (ok) break;
  }
  if (m_newRow && code == GE_ESC && blankrecord(m_columns)) DeleteRow(false);
  m_newRow = 0;
  DrawContent();
  DrawTotalsLine();
  return code;
}

bool CBrowseWnd::EditBrowseRow(bool /*all*/, int first, int last) {
  // frozen columns first, then the others, within first..last
  std::vector<int> order;
  auto inrange = [&](int i) { return i >= first && i <= last && i < int(m_columns.size()); };
  for (char f : m_frozen)
    if (int i = uint8_t(f) - 1; inrange(i)) order.push_back(i);
  for (int i = std::max(0, first); inrange(i); i++)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  if (order.empty()) return false;
  // record mode: the row's cells go into a buffer written whole when the row is saved
  bool record = recordmode(), own = false;
  if (record && !m_buffered) {
    if (cursorrecord() <= 0) return false;
    loadbuffer(cursorrecord());
    m_buffered = own = true;
  }
  uint8_t newrow = m_newRow;
  int keepcolumn = m_curColumn;
  bool stored = false, inrow = m_rowEditing;
  m_rowEditing = true;
  for (;;) {
    bool esc = false, any = false;
    int at = 0, dir = 1;
    while (at < int(order.size())) {
      m_curColumn = order[size_t(at)];
      m_newRow = 0;   // the row's fate is decided when the row ends
      uint8_t editable = 0;
      uint8_t code = EditBrowseCell(&editable, nullptr);
      if (editable) {   // a cell that cannot be edited is passed in the direction of travel
        any = true;
        if (code == GE_ESC) {
          esc = true;
          break;
        }
        if (code == GE_ACCEPT) break;   // accepted: the row ends here
        dir = code == GE_UP ? -1 : 1;   // Up goes back a cell, the other answers on
      }
      at += dir;
      if (at < 0) at = 0, dir = 1;  // back past the first cell: forward from it again
    }
    if (esc || !any) break;
    // the window's row validity: false shows its message and the row is edited again
    // (in record mode over the buffered values)
    std::string valid = m_readValid.text ? m_readValid.text : "";
    if (record) valid = withbuffer(valid.c_str());
    if (valid.empty() || evallogical(valid.c_str(), '&') == 'T') {
      if (!record || storerow(true)) {
        stored = true;
        // the record's change rules, under its lock
        if (!record && selectown() && cursorrecord() > 0) {
          curgoto(cursorrecord());
          if (currlock(browseset.lockwait)) {
            ruleappend(0);
            curunlock();
          }
          selectown();
          curgoto(cursorrecord());
        }
        if (!record && selectown()) curcommit();   // the saved row in the file at once
        break;
      }
      // refused (a key another record holds, or the lock): the record again, the row edited
      // again with what was typed (the window stays)
      closerefused();
      if (m_bufferRec > 0) curgoto(m_bufferRec);
      DrawContent();
      continue;
    }
    closerefused();   // refused: the window stays
    if (warnbox(ctypetext(m_readValidMsg)) == 27) break;
  }
  m_rowEditing = inrow;
  m_newRow = 0;
  if (own) {
    m_buffered = false;
    m_buffer.clear();
  }
  // a cancelled new row goes again (in record mode it was never written)
  if (!stored && newrow && tablemode() && !record) DeleteRow(false);
  m_curColumn = std::min(keepcolumn, std::max(0, int(m_columns.size()) - 1));
  DrawContent();
  return stored;
}

bool CBrowseWnd::AppendRow(bool /*atend*/, int /*mode*/, bool cont) {
  if (m_appending || CheckNoRecord(1)) return false;
  if (!tablemode()) {
    if (int(m_text.size()) >= TEXTROWSMAX) {
      warnmsg(MSG_BADHEADER, "");
      return false;
    }
    int line = std::min<int>(m_first + m_cursor + (m_text.empty() ? 0 : 1), int(m_text.size()));
    std::vector<std::string> cells(m_columns.size());
    // a definition row waiting to be picked fills the row as items of the switch's kind
    char kind = m_switch[BSW_WRAP];
    bool filled = kind >= '2' && kind <= '9' && genhooks.itemfromdef && genhooks.itemfromdef(cells, kind - '0' + 2);
    if (m_marked >= 0 && m_marked < int(m_text.size())) cells = m_text[size_t(m_marked)];
    m_marked = -1;   // a copy is made once
    m_text.insert(m_text.begin() + line, cells);
    m_layoutChanged = true;
    BrowseGotoRow(line);
    BrowseColumnLeft(-1);   // the new row's first cell in view
    m_curColumn = 0;
    m_newRow = filled ? 2 : 1;
    DrawContent();
    return true;
  }
  if (!selectown()) return false;
  // a module is added to the catalogue by its name, asked for, never typed into a blank row
  int area = areanum();
  if (recordmode() && area != CATAREA && area != UPDAREA) return appendrecord(cont);
  m_appending = true;
  uint8_t add = sysvar.add;
  sysvar.add = 1;
  BrowseColumnLeft(-1);
  int32_t rec = appendtable();
  bool ok = rec > 0;
  if (ok) {
    selectown();
    curgoto(rec);
    UpdateTotals(1, -1, true);   // a copy's values, and what the append rules filled, count at once
    selectown();
    curgoto(rec);
    newrowonpage(uint32_t(rec));
    m_curColumn = firsteditable(m_columns);
    m_newRow = 1;
    m_inLoop = true;
    DrawContent();
    DrawTotalsLine();
  }
  sysvar.add = add;
  m_appending = false;
  m_pendingRec = rec;   // an empty new row left at once goes again without the record check
  if (ok && m_switch[BSW_ROWEDIT] == 'B') {
    // the row at once; saved and continuing (not left by Up or Esc): the next new row
    bool stored = EditBrowseRow(true, 0, 255);
    appendnext(stored, cont, getstate.lastcode);
  } else if (ok && m_switch[BSW_CURSOR] != '0') {
    EditBrowseCell();   // the new row's first cell
  }
  m_pendingRec = 0;
  return ok;
}

void CBrowseWnd::newrowonpage(uint32_t rec) {
  if (int(m_rows.size()) >= pagerows()) m_rows.erase(m_rows.begin());
  m_rows.push_back(rec);
  m_cursor = int(m_rows.size()) - 1;
}

bool CBrowseWnd::appendnext(bool stored, bool cont, int last) {
  if (!stored || !cont || last == GE_UP || last == GE_ESC || win.closeinedit) return false;
  keyboardput("\x16");
  return true;
}

int32_t CBrowseWnd::appendtable() {
  int area = areanum();
  bool system = area == CATAREA || area == UPDAREA;
  uint8_t appended = m_appended;
  int32_t appendedrec = screenstate.appendedrec;
  bool made = false;
  if (system) {
    // the scope's top key names the kind of module ("SCR." ...): one of the name the user
    // gives, from the kind's template
    std::string kind = curscopetop();
    while (!kind.empty() && kind.back() == ' ') kind.pop_back();
    if (!kind.empty() && kind.back() == '.') kind.pop_back();
    std::string name = !kind.empty() && genhooks.modulename ? genhooks.modulename(kind.c_str()) : "";
    made = !name.empty() && modfromtemplate((kind + "." + name).c_str(), kind.c_str()) == 0;
    m_appended = 1;   // the item write adds no second record
    screenstate.appendedrec = int32_t(currecno());
  } else if (curflock(browseset.lockwait)) {   // the table lock only while the record is added
    made = true;
    m_appended = 0;
  }
  int32_t rec = 0;
  if (made) {
    int32_t count = curreccount();
    // the screens' item write: a copy of the marked record (TABCOPY) or a blank one, its
    // append rules, the lock released
    WriteItemFields("", system || m_marked <= 0 ? 0 : m_marked);
    curunlock();
    if (system || curreccount() > count) rec = screenstate.appendedrec;
  }
  m_appended = appended;
  screenstate.appendedrec = appendedrec;
  selectno(area);
  return rec;
}

bool CBrowseWnd::appendrecord(bool cont) {
  // Nothing is written until the row is saved: a blank row is edited with the filter lifted,
  // and appended under the table lock only then.
  m_appending = true;
  uint8_t add = sysvar.add;
  sysvar.add = 1;
  BrowseColumnLeft(-1);
  std::vector<uint32_t> keeprows = m_rows;
  int keepcursor = m_cursor;
  bool stored = false;
  int32_t rec = 0;
  int last = 0;
  {
    FILTERSET lifted(this);
    newrowonpage(0);
    loadbuffer(0);
    m_buffered = true;
    m_curColumn = firsteditable(m_columns);
    m_newRow = 1;
    DrawContent();
    stored = EditBrowseRow(true, 0, 255);
    last = getstate.lastcode;
    rec = m_bufferRec;
    m_buffered = false;
    m_buffer.clear();
    m_bufferRec = 0;
    m_newRow = 0;
  }
  selectown();
  if (stored) {
    m_rows[size_t(m_cursor)] = uint32_t(rec);
    curgoto(rec);
    m_curColumn = firsteditable(m_columns);
  } else {   // a row left unsaved goes again
    if (rec > 0) {   // appended by a save whose write then failed
      curgoto(rec);
      UpdateTotals(-1, -1, true);
      selectown();
      if (currlock(browseset.lockwait)) curdelete(), curunlock();
    }
    m_rows = keeprows;
    m_cursor = keepcursor;
    if (cursorrecord() > 0) curgoto(cursorrecord());
  }
  DrawContent();
  DrawTotalsLine();
  sysvar.add = add;
  m_appending = false;
  // saved and continuing in row editing (not left by Up or Esc): the next new row; else the
  // browse stays on the saved row's first editable cell (in a pick list too: Enter picks it)
  if (m_switch[BSW_ROWEDIT] == 'B') appendnext(stored, cont, last);
  return stored;
}

bool CBrowseWnd::ChangeRows() {
  if (!recordmode() || m_switch[BSW_APPEND] == '0' || !selectown()) return false;
  int32_t rec = cursorrecord();
  if (rec <= 0) return false;
  curgoto(rec);
  if (CheckNoRecord(2)) return false;   // message 49
  // the buffer of a row being edited is kept aside
  std::vector<std::string> keep = std::move(m_buffer), keeploaded = std::move(m_loaded);
  int32_t keeprec = m_bufferRec;
  bool keepbuffered = m_buffered;
  m_buffer.clear();
  m_buffered = false;
  bool stored = false;
  {
    FILTERSET lifted(this);
    stored = EditBrowseRow(true, 0, 255);
  }
  m_buffer = std::move(keep);
  m_loaded = std::move(keeploaded);
  m_bufferRec = keeprec;
  m_buffered = keepbuffered;
  if (selectown()) curgoto(rec);
  DrawContent();
  DrawTotalsLine();
  return stored;
}

bool CBrowseWnd::DeleteRow(bool confirm) {
  int area = areanum();
  if (!tablemode()) {
    size_t line = size_t(m_first + m_cursor);
    if (line >= m_text.size()) return false;
    bool refused = !m_newRow && CheckNoRecord(2);
    selectno(area);
    if (refused || (confirm && suremsg(MSG_ASKDELETE, 0, "") != 1)) return false;
    UpdateTotals(-1, -1, true);
    m_text.erase(m_text.begin() + long(line));
    if (m_first + m_cursor >= int(m_text.size()) && m_cursor > 0) m_cursor--;
    m_layoutChanged = true;
    DrawContent();
    return true;
  }
  int32_t rec = cursorrecord();
  if (rec <= 0 || !selectown()) return false;
  curgoto(rec);
  auto refuse = [&] {
    selectno(area);
    return false;
  };
  // the row an append just made is taken back without the check
  if (rec != m_pendingRec && CheckNoRecord(2)) return refuse();   // message 49
  if (confirm && suremsg(MSG_ASKDELETE, 0, "") != 1) return refuse();
  selectown();
  curgoto(rec);
  if (!ClaimRecord()) return refuse();   // busy at another station: message 115
  UpdateTotals(-1, -1, true);
  selectown();
  curgoto(rec);
  if (!ruledelete()) {   // the record lock refused: the row stays and counts again
    UpdateTotals(1, -1, true);
    selectown();
    curgoto(rec);
    ReleaseRecord();
    return refuse();
  }
  curgoto(rec);
  ReleaseRecord();
  selectown();
  curcommit();
  curgoto(rec);
  // a DBF. module's table files go only after its record, so a refused delete keeps them
  if (areanum() == CATAREA && genhooks.dbfdelfiles && fieldbytes("MODULE").compare(0, 3, "DBF") == 0) {
    genhooks.dbfdelfiles(true);
    selectown();
    curgoto(rec);
  }
  if (m_eraseAction.text && *m_eraseAction.text) {
    int32_t level = memvar.slots.nextfree;
    exprun(m_eraseAction.text, '&');
    if (memvar.slots.nextfree > level) membuffclear(level);
  }
  m_layoutChanged = true;
  // the windows whose totals follow this one's count their current rows again
  for (CBrowseWnd* t : m_totalTargets)
    if (t->selectown()) t->UpdateTotals(1, -1, false);
  if (!selectown()) return refuse();
  m_rows.erase(m_rows.begin() + m_cursor);
  if (m_cursor >= int(m_rows.size()) && m_cursor > 0) m_cursor--;
  if (!m_rows.empty()) {
    curgoto(int32_t(m_rows[0]));
    int keep = m_cursor;
    FillBrowsePage(0);
    m_cursor = std::min(keep, int(m_rows.size()) - 1);
  } else {
    curgotop();
    FillBrowsePage(1);
  }
  if (cursorrecord() > 0) curgoto(cursorrecord());
  DrawContent();
  for (CBrowseWnd* t : m_totalTargets) t->DrawTotalsLine();
  RefreshLinks();
  selectno(area);
  return true;
}

void CBrowseWnd::RefreshLinks() {
  if (m_links.empty()) return;
  int area = areanum();
  int32_t rec = tablemode() && selectown() ? int32_t(currecno()) : 0;
  int own = rec > 0 ? areanum() : 0;
  for (CTextScreenWnd* w : m_links) {
    if (auto* b = dynamic_cast<CBrowseWnd*>(w)) {
      if (b->selectown()) b->FillBrowsePage(1);
    } else {
      w->RefreshWindow(0);
      // a screen on this table made current later stays on the cursor row's record
      if (m_parentOfScreen && own && w->hastable() && arealookup(ctypetext(w->m_alias)) == own)
        w->m_savedRecno = rec;
    }
  }
  selectno(area);
  if (rec > 0 && selectown()) curgoto(rec);
}

void CBrowseWnd::search(int key) {
  char ch = char(key);
  if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  m_search.push_back(ch);
  if (!tablemode()) {
    int line = std::atoi(m_search.c_str());
    if (line >= 1 && line <= int(m_text.size())) BrowseGotoRow(line - 1);
    return;
  }
  if (!selectown() || curordernum() == 0) return;
  int32_t keep = cursorrecord();
  std::string key2 = std::string(curscopetop()) + m_search;
  curseek(key2.c_str());
  if (cureof() || lasterror) {
    if (keep > 0) curgoto(keep);
    return;
  }
  uint32_t rec = currecno();
  auto at = std::find(m_rows.begin(), m_rows.end(), rec);
  if (at != m_rows.end()) m_cursor = int(at - m_rows.begin());
  else FillBrowsePage(1);
  DrawContent();
}

bool CBrowseWnd::menukey(int key) {
  if (key == sysvar.tabmenukey) {   // the menu's own loop, its pane active around it
    if (winhooks.menuloop) winhooks.menuloop(this);
    return true;
  }
  int id = menuhotkey(m_userMenu, key);
  if (id == 0) return false;
  if (m_menuBar) {
    m_menuBar->MenuBarKey(key);
  } else if (id > 0) {
    menurunitem(this, m_userMenu, id);
  } else if (const MENUROW& r = m_userMenu->rows[size_t(-id - 1)]; r.submenu) {
    // its popup at the client area's left edge, above the bottom edge
    PRECT c = pui().winclient(m_hwnd);
    pui().menutrack(r.submenu, m_hwnd, 0, c.bottom - menupopupheight(m_userMenu, r.submenu, m_font));
  }
  return true;
}

void CBrowseWnd::menuran() {
  if (!m_inLoop) return;
  if (tablemode() && selectown() && !cureof() && !curbof() && int32_t(currecno()) != cursorrecord())
    follow(currecno());
  DrawContent();
  ShowBrowseCursor(1);
}

void CBrowseWnd::follow(uint32_t rec) {
  auto at = std::find(m_rows.begin(), m_rows.end(), rec);
  if (at != m_rows.end()) {
    m_cursor = int(at - m_rows.begin());
    return;
  }
  FillBrowsePage(1);
  if (int(m_rows.size()) < pagerows()) {   // near the end: the page ends with it
    curgoto(int32_t(rec));
    FillBrowsePage(2);
  }
}

namespace {

// The process-wide state the browse loop sets, given back as it was when the loop ends.
struct LOOPSAVE {
  uint8_t permit, stdmode, kind;
  int32_t modstep, exprstep;
  int colour;
};

LOOPSAVE loopenter(int colour) {
  LOOPSAVE s{win.switchpermit, sysvar.stdmode, runkind, lang.modstep, lang.exprstep, 0};
  s.colour = setcolorno(colour);
  win.switchpermit = 1;
  sysvar.stdmode = 0;
  runkind = RUN_BROWSE;
  return s;
}

void loopleave(const LOOPSAVE& s) {
  win.switchpermit = s.permit;
  sysvar.stdmode = s.stdmode;
  runkind = s.kind;
  lang.modstep = s.modstep;
  lang.exprstep = s.exprstep;
  setcolorno(s.colour);
}

// The keys of the key table; any other is offered to the hot keys first.
bool tablekey(int k, bool rowedit) {
  static const int table[] = {1, 3, 4, 5, 6, 7, 13, 17, 18, 19, 22, 23, 24, 26, 27, 30, 31};
  return std::find(std::begin(table), std::end(table), k) != std::end(table) || (k == GK_SPACE && rowedit);
}

bool switchedfrom(const CBrowseWnd* w) {
  return win.switchtarget && win.switchtarget != w;
}

}  // namespace

int CBrowseWnd::RunBrowse(int start, int wait) {
  if (!m_hwnd || m_mode != 2) return 0;
  LOOPSAVE saved = loopenter(m_colour);
  if (!pui().winvisible(m_hwnd)) pui().winshow(m_hwnd, PS_NOACTIVATE);
  bool rowedit = m_switch[BSW_ROWEDIT] == 'B';
  // status line texts: a template, row editing, a row cursor, a cell cursor
  errorstatus(0, m_templateKind ? MSG_COLUMNSEDIT : rowedit ? MSG_ROWEDIT
                 : m_switch[BSW_CURSOR] == '0' ? MSG_ROWCURSOR : MSG_CELLCURSOR, "");
  if (m_templateKind && m_columns.empty() && hooks.columnadd) hooks.columnadd(this, 0, false);
  selectown();
  placestart(start);
  bool catalogue = cataloguestart();
  UpdateScrollBars(0, 0, 0, 0);
  m_inLoop = true;
  m_cellFull = false;
  bool empty = tablemode() ? m_rows.empty() : m_text.empty();
  if (empty && m_switch[BSW_APPEND] == '1' && !m_templateKind) {
    if (m_sharesParent) m_curColumn = 0;
    AppendRow(true, 0, false);
  }
  int result = runkeys(wait, rowedit, catalogue);
  ShowBrowseCursor(0);
  m_inLoop = false;
  m_marked = -1;
  DrawContent();
  if (tablemode() && selectown() && cursorrecord() > 0) curgoto(cursorrecord());
  errorstatus(0, 0, nullptr);
  loopleave(saved);
  return result;
}

void CBrowseWnd::placestart(int start) {
  if (start >= 0) {
    BrowseGotoRow(start);
  } else if (cursorrecord() > 0) {
    curgoto(cursorrecord());
  } else if (m_sharesParent && tablemode()) {   // the parent's record is the page's start
    BrowseColumnLeft(-1);
    m_curColumn = 0;
    FillBrowsePage(1);
  }
}

bool CBrowseWnd::cataloguestart() {
  // the generator's pending return point on the catalogue: the page starts from its module
  bool catalogue = tablemode() && selectown() && areanum() == CATAREA;
  std::string mark;
  if (catalogue && sysvar.genswt == 1 && hooks.genmarktake && hooks.genmarktake(mark)) {
    curseek(mark.c_str());
    if (!cureof() && lasterror == 0) FillBrowsePage(1);
    else if (cursorrecord() > 0) curgoto(cursorrecord());
  }
  return catalogue;
}

int CBrowseWnd::runkeys(int wait, bool rowedit, bool catalogue) {
  int result = 0;
  int32_t shown = cursorrecord();
  RefreshLinks();
  for (;;) {
    if (intpstate.stepmode >= 2) {   // the debugger's request ends this window's loop
      intpstate.stepmode = uint8_t(intpstate.stepmode - 2);
      break;
    }
    DrawContent();
    ShowBrowseCursor(1);
    int32_t before = tablemode() && selectown() ? int32_t(currecno()) : 0;
    int key = 0;
    LOOPSTEP step = readkey(wait, key, result);
    if (step == LOOPSTEP::go) step = offerkey(key, rowedit, result);
    if (step == LOOPSTEP::skip) continue;
    if (step == LOOPSTEP::stop) break;
    // A menu or hot-key action (GOBOTTOM(), a SEEK ...) moved the record: the page follows it.
    if (before > 0 && selectown() && !cureof() && !curbof() && int32_t(currecno()) != before) follow(currecno());
    if (key != 0 && (key < 32 || key > 255)) m_search.clear();
    step = m_templateKind ? templatestep(key, rowedit, result) : LOOPSTEP::go;
    if (step == LOOPSTEP::skip) continue;
    if (step == LOOPSTEP::stop) break;
    if (key == GK_ESC) {
      markreturn(catalogue);
      result = 0;
      break;
    }
    if (key == KEY_CTRLW) {
      result = KEY_CTRLW;
      break;
    }
    if (key == GK_ENTER || (key == GK_SPACE && rowedit)) {
      if (enterkey(rowedit)) {
        result = GK_ENTER;
        break;
      }
      continue;
    }
    movekey(key);
    if (tablemode() && cursorrecord() > 0 && selectown()) curgoto(cursorrecord());
    if (cursorrecord() != shown) {
      shown = cursorrecord();
      RefreshLinks();
    }
  }
  return result;
}

CBrowseWnd::LOOPSTEP CBrowseWnd::readkey(int wait, int& key, int& result) {
  key = getkey(wait > 0 ? wait : 0);
  if (key != 0 && minimizedkey(this)) return LOOPSTEP::skip;
  // a cell takes at most its width: characters typed on after it filled are refused
  if (m_cellFull && key >= 32 && key <= 255) {
    pfbeep();
    return LOOPSTEP::skip;
  }
  // the Enter typed after a cell that ended by itself ends that cell, as it ends a shorter
  // one: it neither opens the cell again nor picks the row, and the keys after it go on
  // from the cell
  if (m_cellFull && key == GK_ENTER) {
    m_cellFull = false;
    return LOOPSTEP::skip;
  }
  if (key != 0) m_cellFull = false;
  if (wait > 0 && key == 0) {
    result = -1;
    return LOOPSTEP::stop;
  }
  if (switchedfrom(this)) {
    result = -2;
    return LOOPSTEP::stop;
  }
  return LOOPSTEP::go;
}

// The window's menu, the mouse and the hot keys take the key first: 0 when one of them did.
CBrowseWnd::LOOPSTEP CBrowseWnd::offerkey(int& key, bool rowedit, int& result) {
  if (key != 0 && m_userMenu && m_templateKind != 1 && menukey(key)) {
    if (switchedfrom(this)) {
      result = -2;
      return LOOPSTEP::stop;
    }
    key = 0;
  }
  if (key == KEYMOUSE) {
    bool enter = BrowseMouse();
    if (switchedfrom(this)) {
      result = -2;
      return LOOPSTEP::stop;
    }
    key = enter ? GK_ENTER : 0;
  }
  if (key != 0 && !tablekey(key, rowedit)) {
    int line = modwin.gotoline;
    modwin.gotoline = -1;
    if (hotkeyrun(key)) {
      if (switchedfrom(this)) {
        result = -2;
        return LOOPSTEP::stop;
      }
      if (modwin.gotoline >= 0 && !tablemode()) BrowseGotoRow(modwin.gotoline);   // CMPMSG's line
      line = -1;
      key = 0;
    }
    modwin.gotoline = line;
  }
  return LOOPSTEP::go;
}

CBrowseWnd::LOOPSTEP CBrowseWnd::templatestep(int key, bool rowedit, int& result) {
  int k = key == GK_SPACE && rowedit ? GK_ENTER : key;
  if (templatekey(k, result)) return LOOPSTEP::stop;
  if (k == KEY_DEL || k == GK_ENTER || k == KEY_INS || k == KEY_CTRLW || k == GK_DOWN || k == GK_ESC) return LOOPSTEP::skip;
  if (k == GK_PGDN || k == GK_UP || k == GK_HOME || k == GK_PGUP || k == GK_END || k == KEY_CTRLPGDN || k == KEY_CTRLPGUP) return LOOPSTEP::skip;
  if (k == GK_RIGHT && m_curColumn >= int(m_columns.size()) - 1) {   // a new column at the end
    if (hooks.columnadd && hooks.columnadd(this, int(m_columns.size()), true)) {
      m_curColumn = int(m_columns.size()) - 1;
      DrawContent();
    }
    return LOOPSTEP::skip;
  }
  return LOOPSTEP::go;
}

void CBrowseWnd::markreturn(bool catalogue) {
  // leaving the catalogue for the generator: its row is the point to come back to
  if (catalogue && sysvar.genswt == 2 && hooks.genmarkset && cursorrecord() > 0 && selectown()) {
    curgoto(cursorrecord());
    std::string module = fieldbytes("MODULE");
    module.erase(module.find_last_not_of(' ') + 1);
    hooks.genmarkset(module.c_str());
  }
}

bool CBrowseWnd::enterkey(bool rowedit) {
  uint8_t add = sysvar.add;
  sysvar.add = 0;
  bool done = false;
  // a new row already filled (from a definition row): Enter goes on to the next new row;
  // a new row still empty is edited as any other
  if (m_newRow == 2 && (m_switch[BSW_CURSOR] == '1' || rowedit)) {
    m_newRow = 0;
    AppendRow(true, 0, true);
  } else if (m_switch[BSW_ROWEDIT] == 'M' && tablemode()) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "%6d,", cursorrecord());
    size_t at = selectedat(mark);
    if (at != std::string::npos) m_selection.erase(at, 7);
    else m_selection += mark;
  } else if (m_lookupRun && m_switch[BSW_CURSOR] != '4') {
    done = true;
  } else if (m_switch[BSW_CURSOR] == '1' || m_switch[BSW_CURSOR] == '4') {
    // Enter on an empty cell of a text row goes on as Tab (a press on it opens it)
    if (!tablemode() && keys.lastkey != KEYMOUSE && textcellblank())
      BrowseColumnRight(1);
    else
      textcellnext(EditBrowseCell());
  } else if (rowedit) {
    EditBrowseRow(true, 0, 255);
  } else {
    done = true;
  }
  sysvar.add = add;
  return done;
}

bool CBrowseWnd::textcellblank() const {
  size_t line = size_t(m_first + m_cursor), c = size_t(std::max(0, m_curColumn));
  if (line >= m_text.size() || c >= m_text[line].size()) return true;
  return m_text[line][c].find_first_not_of(' ') == std::string::npos;
}

void CBrowseWnd::movekey(int key) {
  switch (key) {
    case KEY_CTRLLEFT: BrowseColumnLeft(0); break;
    case GK_PGDN: BrowsePageDown(); break;
    case GK_RIGHT: BrowseColumnRight(m_switch[BSW_CURSOR] == '0' ? 0 : 1); break;
    case GK_TAB:   // a cell cursor goes on to the next cell, as Tab does from a cell's edit
      if (m_switch[BSW_CURSOR] == '1' || m_switch[BSW_CURSOR] == '4') BrowseColumnRight(1);
      break;
    case GK_UP: BrowseLineUp(); break;
    case KEY_CTRLRIGHT: BrowseColumnRight(0); break;
    case KEY_DEL:
      if (m_switch[BSW_DELETE] == '1') DeleteRow(true);
      break;
    case GK_HOME: m_cursor = 0; break;
    case GK_PGUP: BrowsePageUp(); break;
    case GK_LEFT: BrowseColumnLeft(m_switch[BSW_CURSOR] == '0' ? 0 : 1); break;
    case KEY_INS:
      if (m_switch[BSW_APPEND] == '1') AppendRow(true, 0, true);
      break;
    case GK_DOWN: BrowseLineDown(); break;
    case GK_END:
      m_cursor = tablemode() ? std::max(0, int(m_rows.size()) - 1)
                             : std::max(0, std::min(pagerows(), int(m_text.size()) - m_first) - 1);
      break;
    case KEY_CTRLPGDN: pagelast(); break;
    case KEY_CTRLPGUP: pagefirst(); break;
    default: otherkey(key); break;
  }
}

void CBrowseWnd::pagelast() {
  if (tablemode()) {
    if (selectown()) {
      curgobottom();
      // over key groups the last row is the last group's first record
      if (m_keyGroup > 0 && !cureof()) curskip(1), StepRecord(-1);
      FillBrowsePage(2);
    }
  } else {
    m_first = std::max(0, int(m_text.size()) - pagerows());
    m_cursor = std::max(0, int(m_text.size()) - m_first - 1);
  }
}

void CBrowseWnd::pagefirst() {
  if (tablemode()) {
    if (selectown()) curgotop(), FillBrowsePage(1);
  } else {
    m_first = m_cursor = 0;
  }
}

void CBrowseWnd::otherkey(int key) {
  const int* editkeys = syssettings.editkeys;
  if (!tablemode() && key != 0 && key == editkeys[EK_MARK]) {
    BrowseBlockMark();
  } else if (!tablemode() && key != 0 && key == editkeys[EK_PASTE]) {
    BrowsePaste();
  } else if (m_templateKind || key == editkeys[EK_HISTORY]) {
    // ignored
  } else if (key >= 32 && key <= 255) {
    bool cell = m_switch[BSW_CURSOR] == '1' || m_switch[BSW_CURSOR] == '4';
    const BRCOLUMN* c = m_curColumn < int(m_columns.size()) ? &m_columns[size_t(m_curColumn)] : nullptr;
    if (!cell || !c || c->noedit || (tablemode() && c->field.empty())) search(key);
    else typedcell(key);
  }
}

void CBrowseWnd::typedcell(int key) {
  char first[2] = {char(key), 0};
  keyboardput(first);   // the edit starts with the typed character
  m_typedStart = true;
  uint8_t code = EditBrowseCell();
  m_typedStart = false;
  // a cell that is not edited leaves the key unread: taken back, never read again
  if (code == CELL_NONE && win.keytext[0] == first[0] && !win.keytext[1]) keyboardput("");
  textcellnext(code);
}

// After a cell of a text row was edited, where its exit code leads: a row of text is typed
// cell by cell (Enter and Tab go on), Up and Down move a row, Ctrl+W ends the list as outside.
void CBrowseWnd::textcellnext(uint8_t code) {
  if (tablemode()) return;
  switch (code) {
    case GE_ENTER: BrowseColumnRight(1); break;
    case GE_UP: BrowseLineUp(); break;
    case GE_DOWN: BrowseLineDown(); break;
    case GE_ACCEPT:
      if (!win.closeinedit) keyboardput("\x17");   // the window's close: Esc follows instead
      break;
    default: break;
  }
}
