// The quick windows' module windows.
#include "generator/quickrun.h"

#include <string>

#include "console/screenitem.h"
#include "console/textview.h"
#include "generator/design/deftab.h"
#include "generator/quickwin.h"
#include "generator/settings.h"
#include "lang/defbrowse.h"
#include "lang/modreg.h"
#include "langcore/big5text.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "print/prtbi.h"
#include "print/repengine.h"
#include "table/cur.h"

namespace {

// Opens, prints and runs module windows for the quick windows and the settings pickers. A default
// window is opened from text that deftext builds from the current table, so that table must be
// selected first; an own module is opened by its name alone. rowpick opens, runs and closes its
// browse within one call, while the open functions leave their window standing. quickrunInstall
// places the hooks through which the module windows and the settings editors reach this code.
constexpr int EDITLINES = 25;   // the window height and width the default modules are laid out for
constexpr int BROWSEWIDTH = 80;

// The module name without its kind ("TAB.BROWSE 3" -> "BROWSE 3").
std::string bare(const char* module) {
  std::string m = module ? module : "";
  return m.size() > 4 && m[3] == '.' ? m.substr(4) : m;
}

// A default layout template of the current table: header at 0-77, then the compiled rows.
bool deftext(int kind, std::string& text, std::string* prompt) {
  DEFMODULE module;
  CTYPE compiled;
  // The size means lines for an edit screen but columns for a browse.
  bool ok = defbrowsetext(kind, kind == DEFEDIT ? EDITLINES : BROWSEWIDTH, module, compiled);
  if (ok) {
    text = module.header;
    // The rows must start at offset 78, so a header of 30 characters gets 48 blanks and a longer
    // one is cut.
    text.resize(78, ' ');
    text += ctypetext(compiled);
    if (prompt) *prompt = module.prompt;
  }
  // Freed on failure too, which is why the function has a single exit.
  ctypefree(compiled);
  return ok;
}

}  // namespace

CTextScreenWnd* quickbrowseopen(const char* module, bool deflt, const char* switches) {
  std::string text;
  if (deflt && !deftext(DEFBROWSERUN, text, nullptr)) return nullptr;
  CBrowseWnd* w = nullptr;
  if (tabopen(bare(module).c_str(), text.c_str(), deflt ? "1111001" : switches, 0, &w) != 0) return nullptr;
  return w;
}

CTextScreenWnd* quickformopen(const char* module, bool deflt) {
  std::string text, prompt;
  if (deflt && !deftext(DEFEDIT, text, &prompt)) return nullptr;
  CTextViewWnd* w = nullptr;
  if (scropen(bare(module).c_str(), prompt.c_str(), -1, false, text.c_str(), &w) != 0) return nullptr;
  return w;
}

// The window printed as BOXPRINT prints it, inside the generator too.
void quickprintwindow(CTextScreenWnd* w) {
  if (!w) return;
  // boxprint takes no window, so this one must be current first; it stays current afterwards.
  w->MakeCurrent(false);
  boxprint();
}

void quickreport(const char* name, const char* switches) {
  REPDEF def;
  if (reportload(name, def)) reportrun(def, switches);
}

void quickitemlookup(CTextScreenWnd* w, const char* field, const char* call) {
  if (!w || !field || !call) return;
  std::string want = big5upper(itemtrim(field));
  if (auto* b = dynamic_cast<CBrowseWnd*>(w)) {
    for (BRCOLUMN& c : b->m_columns)
      if (!c.field.empty() && big5upper(c.field) == want) {
        c.lookup = call;
        return;
      }
    return;
  }
  for (uint32_t i = 0; i < w->m_items.count; i++) {
    // Entries that are not nested arrays hold no item cells and are passed over.
    if (arraytype(w->m_items, i) != 'A') continue;
    if (big5upper(itemtrim(itemcell(w->m_items, int(i), IC_NAME))) != want) continue;
    ARRAY& row = arraynest(w->m_items, i);
    // A row may end before the action cell, so the cell is made before the call is stored.
    if (row.count <= IC_GETACT) arraysetstr(row, "", IC_GETACT);
    arraysetstr(row, call, IC_GETACT);
    return;
  }
}

int rowpick(const char* module, const char* rows, const char* switches, int start) {
  CBrowseWnd* w = nullptr;
  if (tabopen(module, rows, switches, start > 0 ? start : 0, &w) != 0 || !w) return -1;
  int key = w->RunBrowse(-1, 0);
  // Row index from 0: first row shown 10 and cursor 3 give 13. It is read before the close, while
  // the window still exists.
  int row = w->m_first + w->m_cursor;
  moduleclose((std::string("TAB.") + module).c_str(), 0, "");
  return key == 13 ? row : -1;
}

void quickrunInstall() {
  modwinhooks.quickclose = quickclosearea;
  settingshooks.deftabedit = [](const char* name, const char* field, const char* switches, int exitmode) {
    deftabedit(name, field, switches, "", exitmode, true);
  };
}
