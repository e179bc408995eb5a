// The quick windows' module windows.
#include "generator/quickrun.h"

#include <string>

#include "console/textview.h"
#include "generator/quickwin.h"
#include "lang/defbrowse.h"
#include "lang/modreg.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "print/prtbi.h"
#include "print/repengine.h"
#include "table/cur.h"

namespace {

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
  bool ok = defbrowsetext(kind, kind == DEFEDIT ? EDITLINES : BROWSEWIDTH, module, compiled);
  if (ok) {
    text = module.header;
    text.resize(78, ' ');
    text += ctypetext(compiled);
    if (prompt) *prompt = module.prompt;
  }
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
  w->MakeCurrent(false);
  boxprint();
}

void quickreport(const char* name, const char* switches) {
  REPDEF def;
  if (reportload(name, def)) reportrun(def, switches);
}

int rowpick(const char* module, const char* rows, const char* switches, int start) {
  CBrowseWnd* w = nullptr;
  if (tabopen(module, rows, switches, start > 0 ? start : 0, &w) != 0 || !w) return -1;
  int key = w->RunBrowse(-1, 0);
  int row = w->m_first + w->m_cursor;
  moduleclose((std::string("TAB.") + module).c_str(), 0, "");
  return key == 13 ? row : -1;
}

void quickrunInstall() { modwinhooks.quickclose = quickclosearea; }
