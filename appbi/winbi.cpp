// Window and module built-ins: CHANGE edits the current window's record, DEL closes a module,
// GETNAME and LASTMODULE name modules, FILEEDIT opens the text editor on a file, COLORDSP
// colours a screen item's value, WBOXHANDLE and WCURSOR reach the window layer, SETESC makes a
// window the one Alt+F10 switches to, UICHECK answers what the quick windows offer and WHLP
// shows the catalogue's help.
#include <cstring>
#include <string>

#include "console/colour.h"
#include "console/hotkeys.h"
#include "console/output.h"
#include "console/texteditor.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "langcore/apprules.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modwin.h"
#include "appbi/appbi.h"
#include "appbi/winbi.h"
#include "table/arealist.h"

APPWINHOOKS appwinhooks;

namespace {

constexpr int KEY_ALTF10 = -39;   // the key SETESC binds to ACTIVE

bool flagtrue(const char* s) { return s && (*s == 'T' || *s == 't'); }

// CHANGE(): the current screen's change loop or the current browse's row edit; "T" when the
// record was stored.
void bichange() {
  CTextScreenWnd* w = win.current;
  bool stored = false;
  if (auto* b = dynamic_cast<CBrowseWnd*>(w)) stored = b->ChangeRows();
  else if (w && w != win.main && w->m_mode == 1) stored = w->ChangeRecordCmd();
  resultlog(stored);
}

// DEL(key): closes that open module; a key not open does nothing.
void bidel() {
  const char* key = nullptr;
  if (!argstr(1, key)) return;
  std::string k = rtrim(key);
  upperbig5(k.data());
  moduleclose(k.c_str(), 0, "");
}

// The NAME field of the current catalogue record, "" without a catalogue.
std::string catalogname() {
  if (!curaliastext()[0]) return "";
  CTYPE v = fieldtext("NAME");
  std::string s = v.text ? v.text : "";
  ctypefree(v);
  return s;
}

// GETNAME(key): the module's display name, its NAME evaluated quietly with "&" macros; an empty
// outcome gives the current window's caption.
void bigetname() {
  const char* key = nullptr;
  if (!argstr(1, key, "")) return;
  std::string k = key, name;
  if (!k.empty()) {
    char buf[MODNAMEW + 1] = {};
    std::string kind = k.substr(0, 3);
    std::strncpy(buf, k.size() > 4 ? k.substr(4, MODNAMEW).c_str() : "", MODNAMEW);
    MODSTATE st = modload(buf, kind.c_str(), MODMISS_REPORT);
    if (st.status == 0) name = catalogname();
    modrestore(st);
  } else {
    MODSTATE st = modload(nullptr, "", MODMISS_QUIET);
    name = catalogname();
    modrestore(st);
  }
  name = rtrim(name);
  std::string shown;
  if (!name.empty()) {
    char type = 'U';
    const void* v = evalquiet(name.c_str(), '&', false, &type);
    if (type == 'C' && v) shown = static_cast<const char*>(v);
  }
  if (rtrim(shown).empty() && win.current) shown = ctypetext(win.current->m_caption);
  resulttext(rtrim(shown).c_str());
}

void bilastmodule() { resulttext(modulewindowkey(win.current).c_str()); }

// FILEEDIT(file, top, left, bottom, right, edit, style, width): the text editor on the file over
// the rectangle (the main window's by default), in edit mode unless the sixth argument is not "T".
void bifileedit() {
  const char *file = nullptr, *edit = nullptr;
  CTextScreenWnd* m = win.main;
  int32_t top = 0, left = 0, bottom = 0, right = 0, style = 1, width = TEXTVIEWWIDTH;
  if (!argstr(1, file) || !argint(2, top, m ? m->m_viewTop : 0) || !argint(3, left, m ? m->m_viewLeft : 0) ||
      !argint(4, bottom, m ? m->m_viewBottom : 24) || !argint(5, right, m ? m->m_viewRight : 79) ||
      !argstr(6, edit, "T") || !argint(7, style, 1) || !argint(8, width, TEXTVIEWWIDTH))
    return;
  std::string name = file;
  auto byte = [](int32_t v) { return int(uint8_t(uint32_t(v) & 0xFF)); };
  opentextwindow(name.c_str(), byte(top), byte(left), byte(bottom), byte(right), flagtrue(edit) ? 4 : 3, width,
                 byte(style), nullptr, name.c_str(), 1, 1, 0, 0);
}

// COLORDSP(value, colour): the output colour from the text; the value itself is the answer.
void bicolordsp() {
  const char* colour = nullptr;
  if (callframe.argc < 1 || !argstr(2, colour)) return;
  CTYPE former = setcolor(colour);
  ctypefree(former);
  win.colourchanged = 1;
  resultarg(1);
}

// WBOXHANDLE(module, pane): the low 16 bits of the window's (or its text pane's) handle; 0
// without such a window. Without a name the current window, 0 while that is the main window
// (no window of the program's own is open).
void biwboxhandle() {
  const char* name = nullptr;
  int32_t pane = 0;
  if (!argstr(1, name, "") || !argint(2, pane, 0)) return;
  std::string n = rtrim(name);
  CTextScreenWnd* w = !n.empty() ? modulewindow(n.c_str()) : win.current != win.main ? win.current : nullptr;
  uint32_t id = !w ? 0 : pane ? w->paneid() : w->frameid();
  resultnum(id & 0xFFFF);
}

// WCURSOR(flag): 0 the wait cursor, any other value the previous one back.
void biwcursor() {
  double flag = 0;
  if (!argreal(1, flag, 0)) return;
  setmousecursor(wcursorflag(flag) == 0 ? 1 : 0);
}

// SETESC(module): its window becomes the escape window and Alt+F10 runs ACTIVE, which then
// switches to it.
void bisetesc() {
  const char* name = nullptr;
  if (!argstr(1, name)) return;
  std::string n = rtrim(name);
  CTextScreenWnd* w = modulewindow(n.c_str());
  if (!w) {
    upperbig5(n.data());
    errorreport(MSG_MODMISSING, n.c_str());
    return;
  }
  win.escape = w;
  int row = keywordfind("ACTIVE");
  if (row > 0 && kwtable.rows[row].handler) hotkeyset(kwtable.rows[row].handler, KEY_ALTF10, 0, "", nullptr, nullptr);
}

// UICHECK(item): whether a quick-window item serves the current work area.
void biuicheck() {
  const char* item = nullptr;
  if (!argstr(1, item)) return;
  std::string it = rtrim(item);
  upperbig5(it.data());
  int area = areanum();
  if (it == "AREA") return resultlog(area < 30 && curaliastext()[0]);
  APPWINHOOKS::QUICKINFO q;
  bool known = appwinhooks.quickinfo && appwinhooks.quickinfo(area, q);
  if (it == "TAG") return resultlog(known && q.tags);
  if (it == "PRTSCR") return resultlog(known && q.form);
  if (it == "PRTTAB") return resultlog(known && q.browse);
  if (it == "PRTREP") return resultlog(known && q.report);
  if (it == "PRTLAB") return resultlog(known && q.label);
  resultlog(true);
}

// WHLP(file, key): the catalogue's help page of the key in the text viewer, or the list of
// every page without a key. The pages are this catalogue's; no help file is opened.
void biwhlp() {
  const char *file = nullptr, *key = nullptr;
  if (!argstr(1, file, "") || !argstr(2, key, "")) return;
  std::string k = rtrim(key);
  helplist(k.empty() ? "ALLHLP" : k.c_str());
}

}  // namespace

void winbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"CHANGE", bichange},       {"DEL", bidel},           {"GETNAME", bigetname},
              {"LASTMODULE", bilastmodule}, {"FILEEDIT", bifileedit}, {"COLORDSP", bicolordsp},
              {"WBOXHANDLE", biwboxhandle}, {"WCURSOR", biwcursor},   {"SETESC", bisetesc},
              {"UICHECK", biuicheck},     {"WHLP", biwhlp}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
