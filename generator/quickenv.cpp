// Environment files (.ENV): the quick windows written out as data and read back.
#include "generator/quickwin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/msgbox.h"
#include "console/textscreen.h"
#include "core/fileopen.h"
#include "platform/freshfile.h"
#include "lang/errors.h"
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "generator/quickint.h"
#include "lang/boxpos.h"
#include "lang/langstate.h"
#include "langcore/textrules.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/rules.h"

std::string envfilename;

bool envtext(std::string& out) {
  out.clear();
  bool ok = true;
  auto line = [&out](const std::string& s) { out += s + "\r\n"; };
  for (int a = 1; a < QUICKAREAS; a++) {
    const QUICKAREA& q = quickareas[a];
    if (!q.open) continue;
    const WORKAREA* w = arealist.slots[a];
    std::string alias = w ? w->alias : "";
    std::string tag;
    if (w) {
      int caller = areanum();
      selectno(a);
      CTYPE t = curtagname(0);
      tag = ctypetext(t);
      selectno(caller);
    }
    line("SELE " + quicknumber(a, 2));
    struct {
      CTextScreenWnd* w;
      const std::string& name;
      int width, mode;
    } wins[] = {{quickformwnd(q), q.form, 3, q.form.rfind("SCR.EDIT", 0) == 0 ? 2 : 4},
                {quickbrowsewnd(q), q.browse, 2, q.browse.rfind("TAB.BROWSE", 0) == 0 ? 1 : 3}};
    for (const auto& win : wins) {
      if (!win.w) continue;
      SCREENREGION r = win.w->SaveScreenRegion();
      std::string s = "SETBOXPOS(";
      ok = quickquote(win.name, s) && ok;
      for (int v : {int(r.top), int(r.left), int(r.bottom), int(r.right)}) s += "," + quicknumber(v, win.width);
      scrregionfree(r);
      line(s + ")");
      s = "GENOPEN(";
      ok = quickquote(alias, s) && ok;
      s += ",";
      ok = quickquote(tag, s) && ok;
      line(s + "," + std::to_string(win.mode) + ")");
    }
  }
  for (int a = 1; a < QUICKAREAS; a++) {
    const QUICKAREA& q = quickareas[a];
    if (!q.open || q.relations.empty()) continue;
    line("SELE " + quicknumber(a, 2));
    for (const QUICKREL& r : q.relations) {
      std::string s = "GENRELA(";
      for (const std::string* t : {r.kind == '1' ? &q.form : &q.browse, &r.other, &r.expr, &r.mode}) {
        if (s.size() > 8) s += ",";
        ok = quickquote(*t, s) && ok;
      }
      line(s + ")");
    }
  }
  return ok;
}

namespace {

constexpr int ENVNAMEW = 60;

// The field names of a table, upper-cased: from the area that holds it, else read from its
// file; false when it does not open.
bool tablefields(const std::string& table, std::vector<std::string>& out) {
  out.clear();
  const WORKAREA* w = nullptr;
  WORKAREA* own = nullptr;
  if (int a = arealookup(table.c_str()); a > 0) {
    w = arealist.slots[a];
  } else {
    CTYPE path = resolvefile(table, "DBF", false);
    std::string file = ctypetext(path);
    ctypefree(path);
    if (file.empty() || !pfexists(file.c_str())) return false;
    int was = lasterror;
    own = dbfinit(file.c_str(), nullptr, KIND_PLAIN);   // the header only: no index opened
    if (lasterror == 0) w = own;
    lasterror = was;
  }
  for (int i = 0; w && i < w->fieldcount; i++) out.push_back(big5upper(std::string(w->fields[i].name, strnlen(w->fields[i].name, sizeof w->fields[i].name))));
  dbffree(own);
  return w != nullptr;
}

// The module name of the window GENOPEN opens in an area: the default browse or form named
// with the area's number (modes 1 and 2), the table's own browse or screen (3 and 4).
std::string openedwindow(int area, const std::string& table, int mode) {
  if (mode == 1 || mode == 2) return quickdefname(mode == 2, area);
  return (mode == 3 ? "TAB." : "SCR.") + table;
}

// The relation keys of the file against the fields of their parents (the table of the window
// that relates, as the file opens it): false with the first line that fails. A window is known
// by the SETBOXPOS line before its GENOPEN, and by the name its area and mode give it.
bool envkeys(const std::vector<ENVLINE>& lines, std::string& badline) {
  std::map<std::string, std::string> tableof;   // window name: table
  std::string box;
  int area = 0;
  for (const ENVLINE& l : lines) {
    if (l.kind == ENVLINE::SELE) area = l.area;
    if (l.kind == ENVLINE::BOXPOS) box = big5upper(l.texts[0]);
    if (l.kind == ENVLINE::OPEN) {
      std::string table = big5upper(alltrim(l.texts[0]));
      if (!box.empty()) tableof[box] = table;
      if (area > 0) tableof[openedwindow(area, table, l.numbers[0])] = table;
      box.clear();
    }
    if (l.kind != ENVLINE::RELATE) continue;
    auto t = tableof.find(big5upper(l.texts[0]));
    std::vector<std::string> fields;
    bool ok = t != tableof.end() && tablefields(t->second, fields);
    for (const std::string& n : envkeynames(l.texts[2]))
      ok = ok && std::find(fields.begin(), fields.end(), n) != fields.end();
    if (!ok) {
      badline = l.line;
      return false;
    }
  }
  return true;
}

std::string envname(std::string name) {
  name = alltrim(name);
  if (!name.empty() && name.find('.') == std::string::npos) name += ".ENV";
  return name;
}

}  // namespace

void envsave(const char* name) {
  bool any = false;
  for (int a = 1; a < QUICKAREAS; a++) any = any || quickareas[a].open;
  if (!any) return;
  if (name && *name) {
    envfilename = std::string(name).substr(0, ENVNAMEW);
  } else {
    std::string v = envfilename;
    v.resize(ENVNAMEW, ' ');
    if (!boxask(msgpiece(MSG_QUICKTEXTS, 0).c_str(), v, "@S40", 40)) return;
    if (alltrim(v).empty()) return;
    envfilename = alltrim(v);
  }
  int caller = areanum();
  std::string text;
  bool ok = envtext(text);
  selectno(caller);
  if (!ok) {
    errorreport(MSG_ENVBAD, "\"'");
    return;
  }
  text += '\x1A';
  std::string file = envname(envfilename);
  // the new text whole before the old file goes
  std::string staging = file + "$";
  int h = pfcreatefresh(staging.c_str(), PF_DENYWRITE);
  bool written = h >= 0 && pfwrite(h, text.data(), text.size()) == int64_t(text.size());
  if (h >= 0) pfclose(h);
  if (h < 0) {
    fileerror(staging.c_str());   // what is at the staging name is left alone
  } else if (!written || pfreplace(staging.c_str(), file.c_str()) != 0) {
    fileerror(file.c_str());
    pfremove(staging.c_str());
  }
}

void envopen(const char* name) {
  std::string file = name ? name : "";
  bool given = !file.empty() && file.find('*') == std::string::npos;
  if (!given) {
    std::string v = file.empty() ? envfilename : file;
    v.resize(ENVNAMEW, ' ');
    if (!boxask(msgpiece(MSG_QUICKTEXTS, 0).c_str(), v, "@S40", 40)) return;
    v = alltrim(v);
    if (v.empty()) return;
    if (v[0] == '?' || v[0] == '*') {
      v = dirpick("*.ENV");
      if (alltrim(v).empty()) return;
    }
    file = v;
  }
  envfilename = file.substr(0, ENVNAMEW);
  file = envname(file);
  std::string text;
  if (!pfexists(file.c_str()) || !pfreadwhole(file, text)) return;
  std::vector<ENVLINE> lines;
  std::string bad;
  if (!envparse(text, lines, bad) || !envkeys(lines, bad)) {
    errorreport(MSG_ENVBAD, bad.c_str());
    return;
  }
  int caller = areanum();
  quickcloseall();
  uint8_t context = lang.errorcontext;
  lang.errorcontext = CTX_NONE;   // the file's errors are its own, not the caller's operation
  for (const ENVLINE& l : lines) {
    switch (l.kind) {
      case ENVLINE::SELE:
        selectno(l.area);
        break;
      case ENVLINE::BOXPOS:
        boxposset(l.texts[0].c_str(), l.numbers);
        break;
      case ENVLINE::OPEN:
        quickopen(l.texts[0].c_str(), l.texts[1].c_str(), l.numbers[0]);
        break;
      case ENVLINE::RELATE: {
        CTextScreenWnd* a = windowbyname(big5upper(l.texts[0]));
        CTextScreenWnd* b = windowbyname(big5upper(l.texts[1]));
        if (a && b) quickrelate(a, b, l.texts[2].c_str(), l.texts[3].c_str());
        break;
      }
    }
  }
  if (given) messagetorun(0);   // a named file: its windows are worked in at once
  lang.errorcontext = context;
  selectno(caller);
}
