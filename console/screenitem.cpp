// Screen items and their record: loading, value slots, the form's key, saving a new or changed
// record with the duplicate-key rule, the record check and the busy mark, the window's scope.
#include "console/screenitem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "core/ctext.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "langcore/numtext.h"
#include "core/scramble.h"
#include "core/textlist.h"
#include "lang/picture.h"
#include "lang/appexit.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "langcore/pieces.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/fieldstore.h"
#include "table/rules.h"

// Moves values between a table record and the items of an entry form. Each item is a row of cells
// in m_items; loading tidies the rows and compiles their expression cells, and then one list per
// index tag goes into m_keyLists. Those lists drive both directions of the key: cutting a scope
// into item values and joining item values into a key. The values live in memory variable slots
// whose numbers stand in the items' slot cells, so items must be bound before a key is built or
// fields are stored. Claims on records being edited are shared by the windows through one
// process-wide list.
SCREENSTATE screenstate;
ITEMCTLHOOKS itemctlhooks;
ITEMBUTTONHOOKS itembuttonhooks;

// A picture like "@P,5,20" gives rows 5 and cols 20. The comma after the letter may be left out,
// so "@P5,20" gives the same. A missing number stays 0 and a negative one is raised to 0.
void itemctlspan(const std::string& picture, int& rows, int& cols) {
  rows = cols = 0;
  if (picture.size() < 2 || picture[0] != '@') return;
  const char* p = picture.c_str() + 2;
  if (*p == ',') p++;
  rows = std::max(0, std::atoi(p));
  if (const char* c = std::strchr(p, ',')) cols = std::max(0, std::atoi(c + 1));
}

namespace {

// Expression columns: compiled on loading when they hold source text.
constexpr uint32_t EXPRCOLS[] = {IC_PICTURE, IC_SHOW, IC_ACTION, IC_WHEN, IC_INIT, IC_VALID,
                                 IC_VALIDMSG, IC_LIST};

// A busy mark this process set: the table's alias and the record.
struct CLAIM {
  // Alias and record number together find the mark again when another area or record has become
  // current.
  std::string alias;
  uint32_t recno = 0;
  // Only compared as an address, never followed, so releasing a claim does not need its window to
  // be alive.
  const CTextScreenWnd* owner = nullptr;
};
std::vector<CLAIM>& claims() {
  static std::vector<CLAIM> list;
  return list;
}

// A table takes part in busy marking only when it has this field and the field is logical; callers
// treat other tables as having nothing to mark or clear.
bool hasbusyfield() {
  int len = 0, dec = 0;
  return fieldinfo("TRS_SWT", &len, &dec) == 'L';
}

// Writes the busy mark of the current record under a record lock: false when the lock could
// not be had.
bool writebusy(bool on) {
  if (!currlock(LOCKWAIT)) return false;
  curreplace("TRS_SWT", on ? "T" : "F");
  curunlock();
  return true;
}

}  // namespace

// --- item cells ------------------------------------------------------------------------------

std::string itemtrim(const char* s) {
  // Null becomes an empty text. On an all-blank text find_last_not_of gives npos, npos + 1 wraps
  // to 0, and the erase empties the string. Only spaces are cut, not tabs.
  std::string t = s ? s : "";
  t.erase(t.find_last_not_of(' ') + 1);
  size_t b = t.find_first_not_of(' ');
  return b == std::string::npos ? "" : t.substr(b);
}

char itemkind(const ARRAY& items, int i) { return arraysubtext(items, uint32_t(i), IC_KIND)[0]; }

const char* itemcell(const ARRAY& items, int i, uint32_t col) {
  return arraysubtext(items, uint32_t(i), col);
}

// The value position of an item's slot, 0 when not bound.
int32_t itemslotpos(const ARRAY& items, int i) {
  // The cell holds the position with its sign turned: a cell reading "   7" is memory slot 7, and
  // the position returned is -7. Code that needs the slot number turns the sign back.
  const char* s = itemcell(items, i, IC_SLOT);
  return *s ? -std::atoi(s) : 0;
}

// Takes a position, not a slot number, so a caller holding slot 7 passes -7. The number is
// right-aligned in width characters, and the reader skips the leading blanks.
void itemslotset(ARRAY& items, int i, int32_t pos, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, int(-pos));
  arraysubsetstr(items, buf, uint32_t(i), IC_SLOT);
}

// An expression cell: compiled steps evaluated, a text taken as a lone token (quoted literal or
// name); an empty cell has no value.
static ARRAY* itemcode(ARRAY& items, int i, uint32_t col) {
  // Null tells callers that the cell was not compiled, so they hand its text to the evaluator
  // instead.
  ARRAY& row = arraynest(items, uint32_t(i));
  return arraytype(row, col) == 'A' ? &arraynest(row, col) : nullptr;
}

bool itemhascode(ARRAY& items, int i, uint32_t col) {
  ARRAY& row = arraynest(items, uint32_t(i));
  return arraytype(row, col) == 'A' || *arraytext(row, col);
}

std::string itemeval(ARRAY& items, int i, uint32_t col) {
  if (ARRAY* code = itemcode(items, i, col)) return evaltext(*code, 'A');
  const char* t = itemcell(items, i, col);
  return *t ? evaltext(t, 'C') : "";
}

// Runs an expression for its effect and drops its result. Slots taken from the old free mark
// upward are cleared afterwards, while slots bound to items earlier lie below the mark and
// survive.
void itemrun(ARRAY& items, int i, uint32_t col) {
  int32_t level = memvar.slots.nextfree;
  if (ARRAY* code = itemcode(items, i, col)) exprun(*code, 'A');
  else if (*itemcell(items, i, col)) exprun(itemcell(items, i, col), 'C');
  if (memvar.slots.nextfree > level) membuffclear(level);
}

// An empty cell counts as true, so an item without a condition is not held back. Otherwise only
// the answer 'T' passes; another result counts as false.
bool itemcond(ARRAY& items, int i, uint32_t col) {
  if (ARRAY* code = itemcode(items, i, col)) return evallogical(*code, 'A') == 'T';
  const char* t = itemcell(items, i, col);
  return !*t || evallogical(t, 'N') == 'T';
}

// Tells a help call from a list expression, ignoring case and outer blanks; LoadItems leaves such
// a cell as text instead of compiling it.
bool itemhelpcall(const char* list) {
  std::string t = big5upper(itemtrim(list));
  return t.rfind("HLP(", 0) == 0;
}

std::vector<std::string> itempieces(const std::string& s, char sep) {
  std::vector<std::string> out;
  for (std::string_view p : pieces(s, sep, false)) out.emplace_back(p);
  return out;
}

// Refits a picture to the columns that can be seen. When no fitting form is known, the picture
// comes back unchanged with readonly set, so a caller must look at both results.
std::string itemnarrow(char type, const std::string& pic, int width, int visible, double num, bool& readonly) {
  readonly = false;
  std::string n = std::to_string(visible);
  if (pic.empty()) {
    if (type == 'C' && visible > 3) return "@S" + n;
    // Zero is tested first because log10 has no value there. 1234 in 4 columns gives "9999"; 12345
    // has a logarithm of about 4.09, so it falls through to readonly, as negative numbers do.
    if (type == 'N' && (num == 0 || (num > 0 && std::log10(num) <= visible))) return std::string(size_t(visible), '9');
    if (type == 'L') return "L";
    readonly = true;
    return pic;
  }
  if (pic[0] != '@') {   // a plain template
    readonly = int(pic.size()) > visible;
    return pic;
  }
  char f = pic.size() > 1 ? char(std::toupper(uint8_t(pic[1]))) : 0;
  if (f == 'M' || f == 'P' || f == 'V' || f == 'W') {
    if (visible <= 9) {
      readonly = true;
      return pic;
    }
    // Rebuilds the picture with the visible width put in and the old width kept behind it.
    // "@M5,40" at 20 columns splits into "@M5" and "40", the glued height becomes its own piece,
    // and the result is "@M,5,20,40,0,0,1".
    std::vector<std::string> p = itempieces(pic, ',');
    if (p[0].size() > 2) p.insert(p.begin() + 1, p[0].substr(2));   // "@MA,..." "@M5,...": the height glued on
    // At least three pieces must exist, since p[1] and p[2] are read below without a check.
    p.resize(std::max<size_t>(p.size(), 3));
    auto piece = [&](size_t k, const std::string& dflt) { return k < p.size() && !p[k].empty() ? p[k] : dflt; };
    return std::string("@") + f + "," + p[1] + "," + n + "," + piece(3, p[2]) + "," + piece(4, "0") + "," +
           piece(5, "0") + ",1";
  }
  if (f == 'S' || f == 'L') {
    if (visible < 4) {
      readonly = true;
      return pic;
    }
    return std::string("@") + f + n;
  }
  if (f == 'N' || f == '!' || f == 'X') {   // their own width: the template's, else the item's
    // The template starts after the first blank: "@! XXXXX" has a width of 8 - 2 - 1 = 5 and stays
    // editable with 5 or more visible columns.
    size_t sp = pic.find(' ');
    int own = sp == std::string::npos ? width : int(pic.size() - sp - 1);
    readonly = own > visible;
    return pic;
  }
  readonly = true;
  return pic;
}

// --- loading ---------------------------------------------------------------------------------

void CTextScreenWnd::LoadItems(CTYPE& itemtext) {
  arrayfree(m_items);
  rowssplit(ctypetext(itemtext), m_items);
  ctypeset(itemtext, "");
  // The table must be current before the loop, because fieldpicture is asked there for the
  // pictures of its fields.
  if (hastable() && aliasarea(ctypetext(m_alias))) areaselectalias(ctypetext(m_alias));
  // The index moves on only for a row that is kept; deleting a row brings the next one to the same
  // index.
  for (uint32_t i = 0; i < m_items.count;) {
    if (arraytype(m_items, i) != 'A') {
      arraydelete(m_items, i, 1);
      continue;
    }
    ARRAY& row = arraynest(m_items, i);
    char kind = arraytext(row, IC_KIND)[0];
    if (row.count == 0 || kind == '*' || kind == ' ' || kind == 0) {
      arraydelete(m_items, i, 1);
      continue;
    }
    // Writing the last column stretches a short row to full length, and the loop after it turns
    // undefined cells into empty texts, so later code can read any column as text.
    if (row.count < IC_COUNT) arraysetstr(row, "", IC_COUNT - 1);
    for (uint32_t c = 0; c < IC_COUNT; c++)
      if (arraytype(row, c) == 'U') arraysetstr(row, "", c);
    // Either kind puts the form in key mode 2, which CreateItemControls does not lower. Kind '5'
    // goes on as kind '3' with its key cell set, while '4' keeps its kind because WriteItemFields
    // looks for it.
    if (kind == '4' || kind == '5') {
      m_keyMode = 2;
      arraysetstr(row, "1", IC_KEY);
      if (kind == '5') arraysetstr(row, "3", IC_KIND);
    }
    // An item without a picture takes the one of its field. It is put in quotes because the cell
    // is an expression, and this must come before the compile loop below so that it is compiled
    // too.
    if (arraytype(row, IC_PICTURE) == 'C' && !*arraytext(row, IC_PICTURE)) {
      std::string own = fieldpicture(itemtrim(arraytext(row, IC_NAME)), "");
      if (!own.empty()) arraysetstr(row, ("\"" + own + "\"").c_str(), IC_PICTURE);
    }
    for (uint32_t c : EXPRCOLS)
      if (arraytype(row, c) == 'C' && *arraytext(row, c) && !(c == IC_LIST && itemhelpcall(arraytext(row, c))))
        exprcompilecell(m_items, i, c);
    // A slot number that came with the text would point at a slot this form does not own, so each
    // item starts unbound.
    arraysetstr(row, "", IC_SLOT);
    i++;
  }
  if (m_items.count > uint32_t(ITEMMAX)) arraydelete(m_items, ITEMMAX, 0);
}

void CTextScreenWnd::CreateItemControls() {
  // Picture, media and button items keep their control kind; the picture layer makes their
  // windows when they are first shown. Controls of items loaded before go.
  if (itemctlhooks.close) itemctlhooks.close(this);
  CURRENTAS as(this);   // an error names the screen and the item
  RUNKIND runs(RUN_SCREEN);
  for (uint32_t i = 0; i < m_items.count; i++) {
    STEPAT at{int32_t(i)};
    ARRAY& row = arraynest(m_items, i);
    char kind = arraytext(row, IC_KIND)[0];
    if (kind == '6') {
      arraysetstr(row, "B", IC_CTLKIND);
      m_hasImageButtons = 1;
      continue;
    }
    std::string pic = itemeval(m_items, int(i), IC_PICTURE);
    if (pic.size() > 1 && pic[0] == '@' && (pic[1] == 'P' || pic[1] == 'V' || pic[1] == 'W'))
      arraysetstr(row, std::string(1, pic[1]).c_str(), IC_CTLKIND);
  }
  if (!hastable() || !aliasarea(ctypetext(m_alias))) return;
  areaselectalias(ctypetext(m_alias));
  // The filter and record count are taken while the form's own table is selected.
  ctypeset(m_baseFilter, curfiltertext());
  m_recCount = curreccount();
  arrayfree(m_keyLists);
  int tags = curtagcount();
  for (int t = 1; t <= tags; t++) {
    KEYPIECES kp = keyfieldsplit(t);
    // List t - 1 belongs to tag t. Cell 0 is the form-key flag, followed by pairs of source and
    // width. A unique tag on CUST (6) and NO (4), with CUST shown by item 2, gives 1, 2, 6, "NO",
    // 4.
    ARRAY& list = arraynest(m_keyLists, uint32_t(t - 1));
    bool matched = false;
    uint32_t n = 1;
    for (auto& [field, width] : kp.fields) {
      int found = -1;
      for (uint32_t i = 0; i < m_items.count && found < 0; i++) {
        char kind = itemkind(m_items, int(i));
        if ((kind == '0' || kind == '2' || kind == '4') &&
            big5upper(itemtrim(itemcell(m_items, int(i), IC_NAME))) == field)
          found = int(i);
      }
      if (found >= 0) {
        matched = true;
        // An integer entry means an item supplies the piece and a text entry names a field that no
        // item shows; readers of the list tell them apart by cell type.
        arraysetint(list, found, n++);
        // A unique tag's "1" overwrites a "2" left by an earlier tag, but "2" goes only into an
        // empty cell, so the order of the tags does not weaken a key item.
        if (kp.unique) arraysubsetstr(m_items, "1", uint32_t(found), IC_KEY);
        else if (!*itemcell(m_items, found, IC_KEY)) arraysubsetstr(m_items, "2", uint32_t(found), IC_KEY);
      } else {
        arraysetstr(list, field.c_str(), n++);
      }
      arraysetint(list, width, n++);
    }
    // One matching item is enough; the pieces without an item are taken from the scope when the
    // key is built.
    bool formkey = kp.unique && matched;
    arraysetint(list, formkey ? 1 : 0, 0);
    if (formkey && m_keyMode == 0) m_keyMode = 1;
  }
  m_areaMode = '0';
  m_openRecno = int32_t(currecno());
}

// --- value slots -----------------------------------------------------------------------------

int32_t CTextScreenWnd::FindItemSlot(const char* name, const void* value, char type) {
  std::string want = big5upper(itemtrim(name)).substr(0, 10);
  for (uint32_t i = 0; i < m_items.count; i++) {
    if (big5upper(itemtrim(itemcell(m_items, int(i), IC_NAME))).substr(0, 10) != want) continue;
    int32_t pos = itemslotpos(m_items, int(i));
    if (!value) return pos ? -pos : 0;
    if (pos >= 0) {
      errorreport(MSG_NOVAR, name);
      return 0;
    }
    membuffset(type, value, -pos);
    return -pos;
  }
  if (value) errorreport(MSG_NOVAR, name);
  return 0;
}

// Leaves the item unbound, without a report, when the name holds "->" or cannot be resolved. A
// name beginning with an underscore is looked up as a system variable, without the underscore.
void CTextScreenWnd::BindItemVariable(int item) {
  const char* name = itemcell(m_items, item, IC_NAME);
  if (std::strstr(name, "->")) return;
  std::string n = itemtrim(name);
  int32_t pos = 0;
  if (n[0] == '_') sysvarget(n.c_str() + 1, &pos);
  else pos = varresolve(n.c_str());
  if (!pos) return;
  if (pos > 0) {   // a memory variable: its own copy in a slot, written back by the caller
    void* v = nullptr;
    char t = varvalue(pos, &v);
    // The next free slot is read before membuffset fills it, and the negative position then marks
    // a slot rather than a variable.
    int32_t slot = memvar.slots.nextfree;
    membuffset(t, v, slot);
    pos = -slot;
  }
  itemslotset(m_items, item, pos, 4);
  // Kind '2' is decoded in place, so the slot holds plain text from here on; BuildItemKey and
  // StoreItemValues encode it again on their way to the table.
  if (itemkind(m_items, item) == '2') {
    if (membufftype(-pos) == 'C') fielddecode(static_cast<char*>(membuffvalue(-pos)));
    else errorreport(MSG_NOTTEXT, name);
  }
}

// Cuts the link between items and slots without freeing the slots themselves.
void CTextScreenWnd::ClearItemSlots() {
  for (uint32_t i = 0; i < m_items.count; i++) {
    ARRAY& row = arraynest(m_items, i);
    if (*arraytext(row, IC_SLOT)) {
      // a password value decoded into its slot is wiped before the slot is let go
      int32_t slot = std::atoi(arraytext(row, IC_SLOT));
      if (arraytext(row, IC_KIND)[0] == '2' && slot > 0 && membufftype(slot) == 'C') {
        char* v = static_cast<char*>(membuffvalue(slot));
        // Overwrites exactly the text's length, so the terminating zero stays in place.
        std::memset(v, ' ', std::strlen(v));
      }
      arraysetstr(row, "", IC_SLOT);
    }
  }
}

// Presets the key items from the current scope, so a record added under a scope starts with the
// right key. With widths 2 and 4, the scope "AB0001" gives "AB" to the first item and "0001" to
// the second.
void CTextScreenWnd::LoadItemValues() {
  int order = curordernum();
  if (order <= 0 || uint32_t(order) > m_keyLists.count) return;
  std::string scope = curscopetop();
  ARRAY& list = arraynest(m_keyLists, uint32_t(order - 1));
  size_t off = 0;
  for (uint32_t p = 1; p + 1 < list.count && off < scope.size(); p += 2) {
    int width = arrayint(list, p + 1);
    if (arraytype(list, p) == 'I') {
      std::string piece = scope.substr(off, size_t(width));
      // The scope may end inside a piece; the rest is filled with blanks to the full width.
      piece.resize(size_t(width), ' ');
      int32_t slot = memvar.slots.nextfree;
      membuffset('C', piece.c_str(), slot);
      itemslotset(m_items, arrayint(list, p), -slot, 3);
    }
    // Pieces without an item are stepped over too, which keeps the later ones aligned.
    off += size_t(width);
  }
}

// An item's slot value as key text: texts as they are, numbers as the key expression writes
// them (a field's text, STR's), dates as their digits, logicals as T or F.
static std::string slotkeytext(int32_t pos, int width, int decimals) {
  void* v = nullptr;
  char t = varvalue(pos, &v);
  switch (t) {
    case 'C': return static_cast<const char*>(v);
    case 'D': return static_cast<const char*>(v);
    case 'L': return std::string(1, *static_cast<const char*>(v));
    case 'N': return numtostr(*static_cast<const double*>(v), width, decimals);
    default: return "";
  }
}

// Joins the pieces of one tag in list order, each item's piece cut or padded to its width so that
// the result lines up with the stored keys. A tag without a list gives an empty key.
CTYPE CTextScreenWnd::BuildItemKey(int tag) {
  CTYPE out("");
  if (tag <= 0 || uint32_t(tag) > m_keyLists.count) return out;
  ARRAY& list = arraynest(m_keyLists, uint32_t(tag - 1));
  std::vector<int> decimals = keyfieldsplit(tag).decimals;   // the pieces of the list, in order
  std::string scope = curscopetop(), key;
  size_t off = 0;
  bool allblank = true;
  for (uint32_t p = 1; p + 1 < list.count; p += 2) {
    int width = arrayint(list, p + 1);
    // The entries are pairs after cell 0, so a list of 5 cells has its last pair at p = 3, and 3 +
    // 3 >= 5 holds there but not for p = 1.
    bool last = p + 3 >= list.count;
    if (arraytype(list, p) != 'I') {
      // A field no item shows must get its value from the scope. If the key's first piece cannot
      // be had that way, the error is reported and the key stays empty.
      std::string sub = off < scope.size() ? scope.substr(off, size_t(width)) : "";
      if (sub.empty() && key.empty()) {
        errorreport(MSG_KEYPIECE, arraytext(list, p));
        break;
      }
      off += sub.size();
      key += off == 0 ? std::string(size_t(width), ' ') : sub;
      continue;
    }
    int item = arrayint(list, p);
    int32_t pos = itemslotpos(m_items, item);
    size_t piece = (p - 1) / 2;
    std::string v = pos ? slotkeytext(pos, width, piece < decimals.size() ? decimals[piece] : 0) : "";
    if (itemkind(m_items, item) == '2') {
      std::vector<char> b(v.begin(), v.end());
      b.push_back(0);
      fieldencode(b.data());
      v = b.data();   // scrambled bytes: cut as bytes
    } else {
      v.resize(big5cut(v.c_str(), std::min(v.size(), size_t(width))));   // whole characters
    }
    v.resize(size_t(width), ' ');
    bool blank = v.find_first_not_of(' ') == std::string::npos;
    // In edit state 1 a key whose item pieces are all blank is returned empty instead of as a run
    // of blanks.
    if (blank && m_editState == 1 && allblank && last) {
      key.clear();
      break;
    }
    if (!blank) allblank = false;
    key += v;
  }
  ctypeset(out, key.c_str());
  return out;
}

// --- saving ----------------------------------------------------------------------------------

bool CTextScreenWnd::WriteItemFields(const char* key, int32_t copyrecord) {
  uint8_t mode = screenstate.dispmode;
  screenstate.dispmode = m_mode;
  if (!m_appended) {
    if (copyrecord > 0) {
      curgoto(copyrecord);
      curappendcopy(ctypetext(m_alias));
    } else {
      curappend();
    }
    m_appended = 1;
    // Remembered so that CheckDuplicateKey can return to this record, or delete it when a later
    // tag turns out to be taken.
    screenstate.appendedrec = int32_t(currecno());
  }
  if (m_keyLists.count) {
    // Without a key from the caller, the scope still fills the key fields, so the new record
    // belongs to the scope it was added under.
    std::string k = key && *key ? key : curscopetop();
    // a password piece of the key is scrambled already (BuildItemKey)
    if (!k.empty()) keyfieldfill(keyfieldsplit(-1), k.c_str());
  }
  if (m_keyMode == 2) {
    for (uint32_t i = 0; i < m_items.count; i++) {
      if (itemkind(m_items, int(i)) != '4') continue;
      int32_t pos = itemslotpos(m_items, int(i));
      if (!pos) continue;
      void* v = nullptr;
      RULEVALUE rv;
      rv.type = varvalue(pos, &v);
      if (rv.type == 'N') rv.num = *static_cast<const double*>(v);
      else if (rv.type != 'U') rv.text = static_cast<const char*>(v);
      fieldstore(itemtrim(itemcell(m_items, int(i), IC_NAME)).c_str(), rv, LOCKWAIT);
    }
  }
  if (copyrecord > 0) rulecascade(3);
  ruleappend(1);
  curunlock();
  if (copyrecord > 0) {
    rulescope(uint32_t(copyrecord));
    RefreshWindow(1);
  }
  relationsync(false, 0, true);
  screenstate.dispmode = mode;
  return true;
}

// Seeks a key the items built in the current order; a tag whose key is a number is sought by
// the number the key reads.
static bool seekitemkey(const std::string& key) {
  CTYPE expr = curtagexpr(0);
  int numeric = 0;
  if (*ctypetext(expr)) evaltypelen(ctypetext(expr), '&', &numeric);
  int rc = numeric ? curseeknum(numread(key.c_str(), key.size())) : curseek(key.c_str());
  return rc == 0 && !cureof();
}

// Tries each tag flagged as a form key and writes the record when its key is free. True means a
// duplicate was found and reported. Kind 2 checks an existing record, so finding that record
// itself is no duplicate; for other kinds compared starts at 0 and a found record counts as one.
bool CTextScreenWnd::CheckDuplicateKey(int32_t record, uint8_t kind) {
  int order = curordernum();
  bool found = false, firsttag = true;
  std::string key;
  int32_t compared = kind == 2 ? record : 0;
  for (uint32_t t = 1; t <= m_keyLists.count; t++) {
    ARRAY& list = arraynest(m_keyLists, t - 1);
    if (!arrayint(list, 0)) continue;
    curorderset(int(t));
    CTYPE k = BuildItemKey(int(t));
    key = ctypetext(k);
    bool blank = key.find_first_not_of(' ') == std::string::npos;
    // A blank key in the first such tag means no key was entered: the check ends without a
    // duplicate and without writing.
    if (blank && firsttag) {
      key.clear();
      break;
    }
    firsttag = false;
    // The file lock is taken before the seek and kept until the write, so another station cannot
    // add the same key in between.
    curflock(LOCKWAIT);
    bool hit = seekitemkey(key);
    if (hit && int32_t(currecno()) != compared) {
      curunlock();
      ShowItems(false);
      warnmsg(MSG_MODEXISTS, key.c_str());
      // An earlier tag may already have appended the record in this same call. It is deleted
      // again, and the position returns to the record that holds the key.
      if (kind != 2 && m_appended && screenstate.appendedrec > 0) {
        uint32_t at = currecno();
        curgoto(screenstate.appendedrec);
        ruledelete();
        m_appended = 0;
        screenstate.appendedrec = 0;
        curgoto(int32_t(at));
      }
      // Adding turns into editing the record found: the add switch is off while the screen is read
      // again and restored afterwards.
      if (kind == 1 && m_mode == 1) {
        uint8_t add = sysvar.add;
        sysvar.add = 0;
        m_editState = 0;
        ReadScreen(true, 0, 255);
        sysvar.add = add;
      } else {
        curgoto(0);
      }
      found = true;
      break;
    }
    if (kind == 2) {
      curgoto(record);
      WriteItemFields(key.c_str(), 0);
    } else {
      if (m_appended && screenstate.appendedrec > 0) curgoto(screenstate.appendedrec);
      if (!key.empty()) WriteItemFields(key.c_str(), record);
    }
    // WriteItemFields unlocks as well, but it is skipped for an empty key, and the lock must go in
    // that case too.
    curunlock();
    // The next tag may find the record just written; that one must not count as a duplicate.
    compared = int32_t(currecno());
  }
  // Switching back to the caller's order is followed by a goto, so the record chosen in the loop
  // stays current.
  uint32_t at = currecno();
  curorderset(order);
  curgoto(int32_t(at));
  bool result = found && !key.empty();
  if (result && kind == 0) curgoto(0);
  return result;
}

// Writes bound items of kinds '0' and '2' to their fields and passes over the rest. The loop ends
// as soon as the hold is refused.
void CTextScreenWnd::StoreItemValues() {
  uint8_t mode = screenstate.dispmode;
  screenstate.dispmode = m_mode;
  FIELDHOLD hold(LOCKWAIT);   // one lock, and one report of a refusal, for every item
  for (uint32_t i = 0; i < m_items.count && hold.ok(); i++) {
    char kind = itemkind(m_items, int(i));
    int32_t pos = itemslotpos(m_items, int(i));
    if (!pos || (kind != '0' && kind != '2')) continue;
    std::string name = itemtrim(itemcell(m_items, int(i), IC_NAME));
    void* v = nullptr;
    RULEVALUE rv;
    rv.type = varvalue(pos, &v);
    if (rv.type == 'N') rv.num = *static_cast<const double*>(v);
    else if (rv.type != 'U') rv.text = static_cast<const char*>(v);
    // The encoding works on a copy, so the slot keeps the plain text the screen is using.
    if (kind == '2' && rv.type == 'C') {
      std::vector<char> b(rv.text.begin(), rv.text.end());
      b.push_back(0);
      fieldencode(b.data());
      rv.text = b.data();
    }
    fieldstore(name.c_str(), rv, LOCKWAIT);
  }
  screenstate.dispmode = mode;
}

// True means the action must not go on. Area modes 2, 4 and 5 block it for each kind, with kind 0
// left without a message; the remaining checks concern only kind 2 in edit state 0. Having no
// current record blocks silently, a failed owner check with a warning.
bool CTextScreenWnd::CheckNoRecord(uint8_t kind) {
  if (m_areaMode == '2' || m_areaMode == '4' || m_areaMode == '5') {
    if (kind != 0) warnmsg(MSG_NORIGHTTEXT, "");
    return true;
  }
  if (kind != 2) return false;
  if (m_editState != 0) return false;
  if (hastable()) {
    if (aliasarea(ctypetext(m_alias))) areaselectalias(ctypetext(m_alias));
    if (cureof() || curbof() || curreccount() == 0) return true;
  }
  if (ownercheck()) return false;
  warnmsg(MSG_NORIGHTTEXT, "");
  return true;
}

// --- the busy mark ---------------------------------------------------------------------------

bool CTextScreenWnd::ClaimRecord() {
  if (m_editState != 0 || !hastable() || sysvar.lantype < 2) return true;
  if (!aliasarea(ctypetext(m_alias))) return true;
  areaselectalias(ctypetext(m_alias));
  if (!hasbusyfield() || cureof()) return true;
  // The lock covers both reading and setting the mark; otherwise two stations could both read it
  // as free and both take it.
  if (!currlock(LOCKWAIT)) {
    errorreport(MSG_RECBUSY, "");
    return false;
  }
  char* v = nullptr;
  char t = 0;
  fieldvalue("TRS_SWT", &v, &t);
  if (v && *v == 'T') {
    curunlock();
    warnmsg(MSG_RECBUSY, "");
    return false;
  }
  curreplace("TRS_SWT", "T");
  curunlock();
  // Recorded only after the mark is written, so a release clears only marks set here. A mark found
  // already set is left alone.
  claims().push_back({ctypetext(m_alias), currecno(), this});
  return true;
}

void CTextScreenWnd::ReleaseRecord() {
  if (m_editState != 0 || !hastable() || sysvar.lantype < 2) return;
  if (!aliasarea(ctypetext(m_alias))) return;
  areaselectalias(ctypetext(m_alias));
  auto& list = claims();
  for (auto it = list.begin(); it != list.end();) {
    if (it->owner != this) {   // another window's claim, or another station's mark
      ++it;
      continue;
    }
    uint32_t at = currecno();
    curgoto(int32_t(it->recno));
    // When the lock cannot be had, the claim stays in the list and a later release can try again.
    bool done = !hasbusyfield() || writebusy(false);
    curgoto(int32_t(at));
    if (done) it = list.erase(it);
    else ++it;
  }
}

int screenclaims() { return int(claims().size()); }

// Clears the claims of all windows, whatever their edit state. A claim whose table is no longer
// open is dropped without a write, while one whose lock is refused is kept. The area selected
// before is restored.
void screenclaimsrelease() {
  auto& list = claims();
  if (list.empty()) return;
  int area = areanum();
  for (auto it = list.begin(); it != list.end();) {
    if (aliasarea(it->alias.c_str()) && areaselectalias(it->alias.c_str()) == 0) {
      uint32_t at = currecno();
      curgoto(int32_t(it->recno));
      bool done = !hasbusyfield() || writebusy(false);
      curgoto(int32_t(at));
      if (!done) {
        ++it;
        continue;
      }
    }
    it = list.erase(it);
  }
  if (area > 0) areaselect(area);
}

// --- scope and linked windows ----------------------------------------------------------------

void CTextScreenWnd::ApplyWindowFilter(bool keep) {
  if (!hastable() || !m_scopeExpr.text || !*m_scopeExpr.text) return;
  if (!aliasarea(ctypetext(m_alias))) return;
  areaselectalias(ctypetext(m_alias));
  std::string key = evaltext(m_scopeExpr.text, '&');
  curscope(key.c_str(), key.c_str());
  if (keep && !cureof()) {
    CTYPE expr = curtagexpr(0);
    std::string cur = *ctypetext(expr) ? evaltext(ctypetext(expr), '&') : "";
    if (cur.compare(0, key.size(), key) == 0) return;
  }
  curgotop();
}

void CTextScreenWnd::RefreshChildren() {
  if (!hastable() || m_details.count == 0) return;
  int area = areanum();
  if (!aliasarea(ctypetext(m_alias))) return;
  areaselectalias(ctypetext(m_alias));
  uint32_t rec = currecno();
  // Related tables must follow the parent record before the detail windows read them.
  relationsync(true, 0, true);
  for (uint32_t i = 0; i < m_details.count; i++) {
    // detail windows by their frame id: one that has died is passed over
    CTextScreenWnd* w = fromplatform(uint32_t(arrayint(m_details, i)));
    if (!w) continue;
    w->RefreshWindow(2);
    // Refreshing a detail window can select another area or move the record, so both are set again
    // before the next one.
    areaselectalias(ctypetext(m_alias));
    curgoto(int32_t(rec));
  }
  if (area > 0) areaselect(area);
}
