// The definition-table editor and the generator's services behind the browse's hooks.
#include "generator/design/deftab.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "console/keys.h"
#include "console/texteditor.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "catalog/catkey.h"
#include "generator/design/layout.h"
#include "generator/genentry.h"
#include "catalog/modload.h"
#include "generator/tabdef.h"
#include "lang/bi/bi_whole.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/fieldstore.h"
#include "table/rules.h"

namespace {

constexpr int KEYESC = 27, KEYINS = 22, KEYCTRLW = 23;
constexpr const char* MASKFIELDS = "    **  ** ***** ";   // field lists

// The verdict is read from the global compilestate, so log and faults are emptied first. Only the
// first four cells of each row are checked. The answer also requires an empty log, so it can be
// false while *row is -1.
bool fieldlistcheckrows(const DEFROWS& rows, int* row) {
  ctypefree(compilestate.log);
  compilestate.faults.clear();
  ARRAY list;
  std::string text = defrowstext(rows, 4);
  rowssplit(text.c_str(), list);
  fieldlistcheck(list);
  arrayfree(list);
  if (row) *row = compilestate.faults.empty() ? -1 : compilestate.faults.front().line;
  return compilestate.faults.empty() && compilestate.log.length == 0;
}

// Rows at the end that hold nothing but tabs are dropped, so an empty line left below the last
// entry is neither compared nor saved. Empty rows between filled ones stay, which keeps row
// numbers in step with the browse.
DEFROWS browserows(CBrowseWnd* w, int cells) {
  std::string text;
  w->GetBrowseText(text, cells, nullptr);
  DEFROWS rows = defrowsread(text.c_str());
  while (!rows.empty() && alltrim(defrowstext({rows.back()})).find_first_not_of('\t') == std::string::npos)
    rows.pop_back();
  return rows;
}

// The first cell of the browse's cursor row, blanks trimmed.
std::string cursorcell0(CBrowseWnd* w) {
  std::string v;
  if (w->m_dataMode != 0) {   // rows of text
    size_t line = size_t(w->m_first + w->m_cursor);
    if (line < w->m_text.size() && !w->m_text[line].empty()) v = w->m_text[line][0];
  } else if (!w->m_columns.empty() && w->m_columns[0].expr.count && w->cursorrecord() > 0 && w->selectown()) {
    // Moves the table to the cursor's record and leaves it there, with the browse's own area
    // selected; a caller that needs another position restores it.
    curgoto(w->cursorrecord());
    int32_t level = memvar.slots.nextfree;
    const char* t = evaltext(w->m_columns[0].expr);
    v = t ? t : "";
    // The text is copied into v before the slot level goes back, so the result does not depend on
    // storage the evaluation took.
    memvar.slots.nextfree = level;
  }
  return alltrim(v);
}

// The mode texts deftabedit takes in place of a compile mask.
bool modetext(const std::string& m) { return m == "TITLE" || m == "USERFUN" || m == "MEMOTAB"; }

}  // namespace

// An object text comes back even when rows are faulty, so a caller has to look at *row before
// using it. The faults and the log stay in compilestate until the next compile, which is why the
// editors call compilemessages() straight after.
std::string rowscompile(const DEFROWS& rows, const char* mask, int* row) {
  ctypefree(compilestate.log);
  compilestate.faults.clear();
  ARRAY list;
  std::string text = defrowstext(rows);
  rowssplit(text.c_str(), list);
  CTYPE out;
  listcompile(list, mask, out, nullptr);
  arrayfree(list);
  std::string obj = ctypetext(out);
  ctypefree(out);
  if (row) *row = compilestate.faults.empty() ? -1 : compilestate.faults.front().line;
  return obj;
}

namespace {

// One run of the definition-table editor: what it was asked and what it read first.
struct DEFEDIT {
  std::string name;    // the catalogue record's module name
  std::string tab;     // the definition table
  std::string mode;    // a compile mask, or a mode text
  std::string field;   // the field the rows come from and go back to
  std::string sw;      // the browse's switch characters
  // apptable narrows fieldlist to records of kind DBF other than SYSTEM: only there does saving
  // the list also bring the table itself into line. With edit false the run is a pick and nothing
  // is saved.
  bool memotab = false, fieldlist = false, apptable = false, edit = false;
  int exitmode = 0;
  uint8_t context = 0;   // the input context the editor was called from
  // The rows as read from the field: the measure for "changed", and the old side when fieldrenames
  // looks for renamed fields, so they must stay as they were before the edit.
  DEFROWS before;
};

// Runs the browse until it is left: true when its rows are to be saved. last is the browse's
// exit code; cells the cells a row keeps (a memo table's columns).
bool browseedit(const DEFEDIT& e, CBrowseWnd* w, int& last, int& cells) {
  int start = -1;
  for (;;) {
    // The fourth switch character decides whether an older pick survives: "11120" has '2' there
    // and clears it before each run, while "00000" and "111100" keep it.
    if (e.sw.size() > 3 && e.sw[3] > '1') design.pickedrow.clear();
    last = w->RunBrowse(start, 0);
    // The start row serves one run only; a failed check below sets it again to the faulty row.
    start = -1;
    if (!e.edit) return false;
    if (e.exitmode == 0) {
      // Counted from 1: with the first shown row at 10 and the cursor at 2 the title number is 13.
      // Leaving with code 0 keeps the old number.
      if (e.mode == "TITLE" && last != 0) wholegen.titleno = w->m_first + w->m_cursor + 1;
      if (e.mode == "USERFUN" && last != 0 && keys.lastkey != KEYCTRLW) {
        // the row's program ("INT." and its name) in its generator screen; then the list again
        std::string cell = cursorcell0(w);
        // The program's screen may select other work areas, so the current one is noted here and
        // selected again before the list goes on.
        int area = areanum();
        win.switchtarget = nullptr;   // the program's screen, then the list: not the window left for
        // The prefix of four characters is cut off, "INT.ABC" giving "ABC"; a cell with nothing
        // behind the prefix opens no program and the list simply runs again.
        if (cell.size() > 4) genmodrun("INT", cell.substr(4).c_str(), "INTPGEN", MODMISS_CREATE);
        selectno(area);
        // The window is looked up again by name, because the old pointer may not have outlived the
        // program's screen. The caller's pointer is not renewed, which does no harm: in this mode
        // the function ends with false, so no rows are read through it.
        if (!(w = dynamic_cast<CBrowseWnd*>(windowbyname(("TAB." + e.tab).c_str())))) return false;
        win.switchtarget = nullptr;
        w->MakeCurrent(false);
        continue;
      }
      if (!e.memotab) return false;   // the browse kept its own rows
      // A memo table is called with exitmode 0, which would keep no cells, so the count comes from
      // the browse's columns.
      cells = int(w->m_columns.size());
    }
    bool changed = w->m_layoutChanged || browserows(w, cells) != e.before;
    if (e.fieldlist && e.apptable) {
      CTYPE path = resolvefile(e.name, "DBF", true);
      // With the table's file missing, even an untouched list counts as changed: accepting it runs
      // the save, and leaving with code 0 asks first.
      if (!pfexists(ctypetext(path))) changed = true;
    }
    if (changed && last != 0) {
      DEFROWS rows = browserows(w, cells);
      int row = -1;
      // A mode text is no compile mask, so those rows skip the compiler and row stays -1. The
      // field list check runs only after a clean compile, since it empties the same fault list.
      if (!modetext(e.mode)) rowscompile(rows, e.mode.c_str(), &row);
      if (row < 0 && e.fieldlist) fieldlistcheckrows(rows, &row);
      if (row < 0) return true;
      compilemessages();
      start = row;
      continue;
    }
    // Reached with changed rows only when the browse was left with code 0. An answer other than 1
    // opens the browse again with the edits still in it.
    if (!changed || suremsg(MSG_DROPEDITS, 0, "") == 1) return false;
  }
}

// A field list: widths and decimals as numbers, applied to the application's table, saved.
void fieldssave(const DEFEDIT& e, DEFROWS& rows) {
  for (DEFROW& r : rows) {
    if (r.size() < 4) r.resize(4);
    // Cells 2 and 3, counted from 0, become plain numbers: " 08" turns into "8" and an empty cell
    // into "0".
    for (size_t c = 2; c <= 3; c++) r[c] = std::to_string(std::atol(r[c].c_str()));
  }
  if (e.apptable) {
    std::string four = defrowstext(rows, 4);
    std::string renames = fieldrenames(e.before, rows);
    bool applied = dbfsync(e.name.c_str(), four.c_str(), &rows, false, renames.c_str()) == 0;
    // The renames are passed on only when dbfsync succeeded; otherwise the table still has its old
    // field names and fieldsync gets none.
    fieldsync(rows, e.name.c_str(), applied ? renames.c_str() : nullptr);
  }
  fieldlistsave(rows);
}

// Another table into its catalogue field (a step list with its object, a tag list with its
// count); a tag list changed drops the index file it described.
void tablesave(const DEFEDIT& e, DEFROWS& rows, int cells) {
  bool tags = e.tab == "DBFMTX";
  bool steps = e.tab == "BATFIELD";
  if (tags)
    while (!rows.empty() && alltrim(rows.back().empty() ? "" : rows.back()[0]).empty()) rows.pop_back();
  std::string obj = steps ? rowscompile(rows, e.mode.c_str(), nullptr) : "";
  std::string out = defrowstext(rows, cells);
  // The list and the count or object derived from it go into one record write, so that the record
  // does not keep a new list beside an old object.
  catrecordwrite([&] {
    curreplace(e.field.c_str(), out.c_str());
    if (tags) curreplacenum("NO3", double(rows.size()));
    if (steps) curreplace("OBJ1", obj.c_str());
  });
  if (!tags || e.name.empty() || !tablenameok(e.name)) return;
  CTYPE idx = resolvefile(e.name, "MTX", false);
  CTYPE dbf = resolvefile(e.name, "DBF", false);
  // The order matters: the question comes last, so it is put only when an index file exists and
  // the table is not found open in an area. In design mode the file goes without a question.
  if (pfexists(ctypetext(idx)) && areafind(ctypetext(dbf)) == 0 &&
      (design.designmode != 0 || suremsg(MSG_ASKDELETE, 0, (e.name + ".MTX").c_str()) == 1)) {
    pfremove(ctypetext(idx));
    designraise(1);
  }
}

void rowssave(const DEFEDIT& e, CBrowseWnd* w, int cells) {
  DEFROWS rows = browserows(w, cells);
  if (e.fieldlist) {
    fieldssave(e, rows);
  } else if (e.memotab) {
    RULEVALUE v;
    v.type = 'C';
    v.text = defrowstext(rows, cells);
    // A memo table's rows go to the field of the current table through rulereplace, not to the
    // catalogue record as the other lists do.
    rulereplace(v, e.field.c_str(), 0);
  } else {
    tablesave(e, rows, cells);
  }
}

// A pick: the row under the cursor with its table's name, and the keys that take it.
void rowpick(const DEFEDIT& e, CBrowseWnd* w, int last) {
  if (last == 0) {
    design.pickedrow.clear();
    return;
  }
  size_t line = size_t(w->m_first + w->m_cursor);
  if (line >= w->m_text.size()) return;
  design.pickedrow = w->m_text[line];
  // The row is brought to its full cell count before cell 16 is written, as a browse row can be
  // shorter.
  design.pickedrow.resize(FIELDCELLS);
  design.pickedrow[16] = e.name;
  // Esc comes first so that the table list dbfstru runs again after the pick ends at once; the
  // second key is then left for the window that asked. It depends on the context saved at entry,
  // because deftabedit has set the live one to 1.
  char keys[3] = {char(KEYESC), char(e.context == 3 ? 13 : KEYINS), 0};
  keyboardput(keys);
}

}  // namespace

// Needs the catalogue positioned on the record to edit. Opens the browse over the field's rows,
// lets browseedit decide whether to save, and closes the module last, because rowssave and rowpick
// still read from the window.
void deftabedit(const char* table, const char* field, const char* switches, const char* mask,
                int exitmode, bool edit) {
  DEFEDIT e;
  e.context = win.inputcontext;
  win.inputcontext = 1;
  std::string key = fieldbytes("SYSTEM->MODULE");
  std::string kind = key.substr(0, 3);
  // A key such as "DBF.ORDERS" splits into the kind "DBF" and the name "ORDERS"; a key of four
  // characters or fewer gives an empty name.
  e.name = alltrim(key.size() > 4 ? key.substr(4) : "");
  e.tab = alltrim(table ? table : "");
  e.mode = mask ? mask : "";
  e.memotab = e.mode == "MEMOTAB";
  e.fieldlist = e.tab == "DBFFIELD" || e.tab == "UDBFFIELD";
  e.apptable = e.fieldlist && kind == "DBF" && e.name != "SYSTEM";
  e.edit = edit;
  e.exitmode = exitmode;
  // Each return after this point has to go through leave, or the caller's input context stays at 1
  // and editdef keeps the old text.
  auto leave = [&] {
    win.inputcontext = e.context;
    design.editdef.clear();
  };
  if (e.fieldlist && edit && e.apptable && dbfmodsync(e.name.c_str(), nullptr) != 0) {
    if (design.designmode != 0) design.designmode = 101;
    leave();
    return;
  }
  e.field = field ? field : "";
  std::string text;
  if (!e.field.empty())   // a field the caller names: message 137 when there is none
    text = ctypetext(fieldtext(e.memotab ? e.field.c_str() : ("SYSTEM->" + e.field).c_str()));
  e.before = defrowsread(text.c_str());
  design.editdef = text;
  CBrowseWnd* w = nullptr;
  e.sw = switches ? switches : "";
  // An empty list is opened over one line break, so the browse has an empty row to type into.
  if (tabopen(e.tab.c_str(), text.empty() ? "\r\n" : text.c_str(), e.sw.c_str(), 0, &w) != 0 || !w) {
    leave();
    return;
  }
  int cells = exitmode, last = 0;
  if (browseedit(e, w, last, cells)) rowssave(e, w, cells);
  if (!edit) rowpick(e, w, last);
  moduleclose(("TAB." + e.tab).c_str(), 0, "");
  leave();
}

void dbffed(const char* argument) {
  bool edit = argument && std::strcmp(argument, "1") == 0;
  std::string key = fieldbytes("SYSTEM->MODULE");
  std::string name = alltrim(key.size() > 4 ? key.substr(4) : "");
  // The structure is taken over only into an empty list, so one already written by hand is not
  // overwritten. It is stored before deftabedit runs, which reads REMARK1 afresh.
  if (edit && name != "SYSTEM" && tablenameok(name) &&
      alltrim(fieldbytes("SYSTEM->REMARK1")).empty()) {
    CTYPE path = resolvefile(name, "DBF", false);
    int area = areanum();
    if (pfexists(ctypetext(path)) && areaselect(0) == 0 && curuse(ctypetext(path)) == 0) {
      CTYPE t;
      curstructtext(t);
      std::string text = ctypetext(t);
      ctypefree(t);
      curclose();
      // Back to the former area before the write, so the import ends where it began. The second
      // areaselect below covers the paths where the file is missing or does not open.
      areaselect(area);
      catrecordwrite([&] { curreplace("REMARK1", defrowstext(defrowsread(text.c_str())).c_str()); }, false);
    }
    areaselect(area);
  }
  deftabedit(design.designmode ? "UDBFFIELD" : "DBFFIELD", "REMARK1", edit ? "11120" : "00000",
             MASKFIELDS, FIELDCELLS, edit);
  if (edit && design.designmode == 0) modulewinrefresh(nullptr, 0);
}

namespace {
// Outlives a single call, so the next DBFSTRU reopens at the same place; record 0 and row -1 mean
// it has not been left anywhere yet.
struct LISTPLACE {
  int32_t record = 0;   // the catalogue record and the list row DBFSTRU was left on
  int row = -1;
} dbflist;
}  // namespace

// Works in the catalogue's own area, so filter, scope, module state, stdmode and the switch permit
// are saved and put back at the end. An early return added in between would leave the catalogue
// narrowed to DBF. records.
void dbfstru() {
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  MODSTATE st = modload(nullptr, "DBF", MODMISS_QUIET);
  std::string ownfilter = curfiltertext();
  // The caller's filter is lifted before the seek, as it could hide the DBF. records.
  curfilter("");
  MODKEY key = modkeymake("DBF", "", false);
  // Four characters are compared, just the "DBF." prefix, so the seek stops at the first table
  // definition whatever its name.
  key.len = 4;
  if (catseek(key)) {
    uint8_t stdmode = sysvar.stdmode;
    int32_t first = int32_t(currecno());
    if (dbflist.record > 0) curgoto(dbflist.record);
    std::string top = curscopetop(), bottom = curscopebot();
    curscope("DBF.", "DBF.");
    // only while the list runs: the lookups of the windows opened meanwhile see every module
    auto listonly = [](bool on) {
      areaselect(CATAREA);
      curfilter(on ? "SUBSTR(MODULE,1,4)==\"DBF.\"" : "");
    };
    CBrowseWnd* list = nullptr;
    if (tabopen("DBFLIST", "", "00000", dbflist.record > 0 ? dbflist.record : first, &list) == 0 && list) {
      if (!design.pickedrow.empty()) keyboardput("F");
      for (;;) {
        listonly(true);
        list->FillBrowsePage(1);
        int last = list->RunBrowse(dbflist.row, 0);
        dbflist.row = list->m_cursor;
        // Read while the list's filter still holds; afterwards the catalogue is moved to this
        // record because dbffed works on the current one.
        int32_t chosen = list->cursorrecord();
        listonly(false);
        if (!design.pickedrow.empty() || last == 0) break;
        if (chosen > 0) curgoto(chosen);
        dbffed("0");
      }
      areaselect(CATAREA);
      dbflist.record = list->cursorrecord();
      ::moduleclose("TAB.DBFLIST", 0, "");
    }
    areaselect(CATAREA);
    curscope(top.c_str(), bottom.c_str());
    sysvar.stdmode = stdmode;
  }
  areaselect(CATAREA);
  curfilter(ownfilter.c_str());
  modrestore(st);
  win.switchpermit = permit;
}

// On false the caller's text is untouched. Only the first four cells of a row are compared and
// returned.
bool structedit(std::string& text) {
  CBrowseWnd* w = nullptr;
  if (tabopen("DBFCREATE", text.empty() ? "\r\n" : text.c_str(), "11110", 0, &w) != 0 || !w) return false;
  DEFROWS before = defrowsread(text.c_str());
  int last = w->RunBrowse(-1, 0);
  DEFROWS rows = browserows(w, 4);
  bool changed = last != 0 && (w->m_layoutChanged || rows != before);
  moduleclose("TAB.DBFCREATE", 0, "");
  if (!changed) return false;
  text = defrowstext(rows, 4);
  // Drops the CR of each CR LF pair, "A\r\nB" becoming "A\nB", so the text goes back with bare
  // line feeds.
  for (size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i)) text.erase(i, 1);
  return true;
}

std::string modulenameask(const char* kind) {
  std::string k = kind ? kind : "";
  std::string prompt = msgpiece(MSG_MODLISTS, 0) + k + ".";
  std::string answer;
  if (!editask || !editask(prompt.c_str(), answer, MODNAMEW)) return "";
  answer = alltrim(answer);
  if (answer.size() > size_t(MODNAMEW)) {   // refused, never cut into another name
    errorreport(MSG_TEXTLONG, answer.c_str());
    return "";
  }
  if (strcasecmp(k.c_str(), "HLP") != 0) upperbig5(answer.data());
  // Tested after upper-casing, so the check sees the name in the form that is returned.
  if (strcasecmp(k.c_str(), "DBF") == 0 && !tablenamecheck(answer)) return "";
  return answer;
}

void gendesigninstall() {
  tabdefinstall();
  layoutinstall();
  wholegen.memotab = [](const char* table, const char* field) {
    deftabedit(table, field, "111100", "MEMOTAB", 0, true);
  };
  wholegen.structedit = [](CTYPE& text) {
    std::string t = ctypetext(text);
    if (!structedit(t)) return false;
    ctypeset(text, t.c_str());
    return true;
  };
  CBrowseWnd::genhooks.modulename = [](const char* kind) { return modulenameask(kind); };
  CBrowseWnd::genhooks.dbfdelfiles = [](bool ask) { dbfdelfiles(ask); };
  CBrowseWnd::genhooks.itemfromdef = [](std::vector<std::string>& row, int kind) {
    if (design.pickedrow.empty()) return false;
    DEFROWS rows{row};
    // The row is cut or filled to its former cell count after the fill, so the browse gets back as
    // many cells as it passed. When itemfromdef fails the row is unchanged.
    size_t cells = row.size();
    if (!itemfromdef(rows, 0, kind, nullptr, nullptr)) return false;
    row = rows[0];
    row.resize(cells);
    return true;
  };
  if (int i = keywordfind("DBFSTRU"); i > 0) kwtable.rows[i].handler = dbfstru;
  modtemplatepick = [](const char* key, const char* kind) -> std::string {
    std::string k = kind ? kind : "";
    if (strcasecmp(k.c_str(), "HLP") == 0 || strcasecmp(k.c_str(), "DBF") == 0) return "";
    upperbig5(k.data());
    // In design mode the template is fixed and no list is shown: for kind "tab", mode 41 or above
    // gives "TAB.UI_LAB_TEMPLATE", a lower one "TAB.UI_TEMPLATE".
    if (design.designmode != 0) return k + (design.designmode >= 41 ? ".UI_LAB_TEMPLATE" : ".UI_TEMPLATE");
    // The first four characters of the key limit the template list to one kind, "TAB.ORDERS"
    // giving "TAB."; a null key gives an empty scope.
    std::string scope = std::string(key ? key : "").substr(0, 4);
    return alltrim(modulerun("TEMPLATE", scope.c_str(), "SWT5=\"1\"", "0000001", false, "MODULE", 4, false));
  };
}
