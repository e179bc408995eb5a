// Quick windows and environment files.
#include "generator/quickwin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/msgbox.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "core/fileopen.h"
#include "core/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "console/hotkeys.h"
#include "generator/design/deftab.h"
#include "generator/design/layout.h"
#include "generator/genmaint.h"
#include "generator/gendispatch.h"
#include "generator/genhandlers.h"
#include "generator/tabdef.h"
#include "catalog/catalogue.h"
#include "catalog/dictcheck.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/boxpos.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/picture.h"
#include "modules/modwin.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"

QUICKAREA quickareas[QUICKAREAS];
std::string envfilename;
QUICKHOOKS quickhooks;

namespace {

constexpr int ENVNAMEW = 60;

std::string piece(int num, int n) {
  CTYPE p = splitpiece(msgtext(num), n, ',', 2);
  return ctypetext(p);
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::string upper(std::string s) {
  upperbig5(s.data());
  return s;
}

bool missinghook(const void* hook) {
  if (hook) return false;
  errorreport(MSG_NOKEYWORD, "QUICK");
  return true;
}

// A prompt in a message window with value edited after it under picture: false after Esc.
bool ask(const std::string& prompt, std::string& value, const char* picture, int width) {
  CTYPE v(value.c_str());
  CMessageBoxWnd box;
  box.CreateBox(win.main, 0, prompt.c_str(), -1, -1, -1, -1, width, -1, 0, nullptr, "");
  int code = box.RunBox(v, picture, false, 0);
  box.CloseBox();
  if (code == 6) return false;
  value = ctypetext(v);
  return true;
}

// A menu ("@EM" and the items) in a message window: the chosen item's number, 0 after Esc.
int menu(const std::string& prompt, const std::vector<std::string>& items, int preselect) {
  if (items.empty()) return 0;
  std::string picture = "@EM";
  size_t width = 2;
  for (const std::string& i : items) {
    picture += "," + i;
    width = std::max(width, i.size() + 2);   // "n." and the item
  }
  char pre[3];
  std::snprintf(pre, sizeof pre, "%02d", preselect > 0 ? preselect % 100 : 1);
  std::string value = pre;
  if (!ask(prompt, value, picture.c_str(), int(width))) return 0;
  return std::atoi(value.c_str());
}

// The area whose entry holds the window, 0 when none.
int areaofwindow(const CTextScreenWnd* w) {
  if (!w) return 0;
  for (int a = 1; a < QUICKAREAS; a++)
    if (quickareas[a].open && (quickformwnd(quickareas[a]) == w || quickbrowsewnd(quickareas[a]) == w)) return a;
  return 0;
}

std::string aliasof(int area) {
  const WORKAREA* w = area > 0 ? arealist.slots[area] : nullptr;
  return w ? std::string(w->alias) : std::string();
}

// The tag titles of the current table: cell 4 of each row of DBF.<table>'s tag list, else the
// tag's name.
void tagtitles(QUICKAREA& q, const std::string& table) {
  q.tagtitles.clear();
  q.tagcount = curtagcount();
  if (q.tagcount <= 0) return;
  std::vector<char> name(table.begin(), table.end());
  name.resize(64, 0);
  int area = areanum();
  MODSTATE s = modload(name.data(), "DBF", MODMISS_REPORT);
  std::vector<std::string> cells4;
  if (s.status == 0) {
    CTYPE list = fieldtext("REMARK2");
    std::string rows = zerocells(ctypetext(list));
    size_t at = 0;
    while (at < rows.size()) {
      size_t end = rows.find('\n', at);
      if (end == std::string::npos) end = rows.size();
      CTYPE cell = splitpiece(rows.substr(at, end - at).c_str(), 3, '\t', 2);
      cells4.push_back(trimmed(ctypetext(cell)));
      at = end + 1;
    }
  }
  modrestore(s);
  selectno(area);
  for (int i = 1; i <= q.tagcount; i++) {
    std::string title = size_t(i - 1) < cells4.size() ? cells4[size_t(i - 1)] : "";
    if (title.empty() || title == "0") {
      CTYPE t = curtagname(i);
      title = ctypetext(t);
    }
    q.tagtitles.push_back(title);
  }
}

// quickorder: 0 no tags, 1 the order chosen from a menu, 2 the only tag set.
int quickorder() {
  if (!arealist.cur) return 0;
  int area = areanum();
  QUICKAREA& q = quickareas[area < QUICKAREAS ? area : 0];
  int tags = curtagcount();
  if (tags <= 0) return 0;
  if (tags == 1) {
    curorderset(1);
    return 2;
  }
  std::vector<std::string> items = q.tagtitles;
  items.resize(size_t(tags));
  for (int i = 0; i < tags; i++)
    if (items[size_t(i)].empty()) {
      CTYPE t = curtagname(i + 1);
      items[size_t(i)] = ctypetext(t);
    }
  int n = menu(piece(MSG_QUICKMENUS, 0), items, curordernum());
  if (n > 0) curorderset(n);
  return 1;
}

bool modexists(const std::string& kind, const std::string& table) {
  std::string key = kind + "." + upper(table) + " ";
  return modfind(key.c_str(), int(key.size()));
}

bool quote(const std::string& text, std::string& out) {
  bool dq = text.find('"') != std::string::npos, sq = text.find('\'') != std::string::npos;
  if (dq && sq) return false;
  char q = dq ? '\'' : '"';
  out += q + text + q;
  return true;
}

std::string number(int32_t v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, int(v));
  return buf;
}

}  // namespace

CTextScreenWnd* quickformwnd(const QUICKAREA& q) {
  return q.form.empty() || !quickhooks.window ? nullptr : quickhooks.window(q.form.c_str());
}

CTextScreenWnd* quickbrowsewnd(const QUICKAREA& q) {
  return q.browse.empty() || !quickhooks.window ? nullptr : quickhooks.window(q.browse.c_str());
}

std::string quickdefname(bool form, int area) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%s%2d", form ? "SCR.EDIT" : "TAB.BROWSE", area);
  return buf;
}

void quickopen(const char* table, const char* tag, int mode) {
  if (!table || !*table) return;
  if (missinghook(reinterpret_cast<const void*>(quickhooks.browseopen))) return;
  std::string name = upper(trimmed(table));
  std::vector<char> buf(name.begin(), name.end());
  buf.resize(64, 0);
  char alias[16] = {};
  aliasname(alias, buf.data(), false);
  bool held = arealist.cur && std::strcmp(arealist.cur->alias, alias) == 0;
  if (!held && arealist.cur && areaselect(0) != 0) return;
  bool opened = false;
  if (areanum() < QUICKAREAS && !held) {
    std::vector<char> file(name.begin(), name.end());
    file.resize(64, 0);
    CTYPE path = resolvefile(file.data(), "DBF", false);
    int free = areanum();
    if (curuse(ctypetext(path)) != 0) return;
    opened = areanum() == free;   // else the area that holds the table already serves
  }
  int area = areanum();
  if (area >= QUICKAREAS) {
    if (opened) curuse("");
    warnmsg(MSG_TOOMANYFILES, "");
    return;
  }
  win.switchpermit = 1;
  QUICKAREA& q = quickareas[area];
  int ordered = 0;
  if (!q.open) {
    tagtitles(q, name);
    selectno(area);
    if (tag && *tag) curordertag(tag);
    else ordered = quickorder();
  }
  (void)ordered;
  bool owntab = mode != 0 || modexists("TAB", name);
  bool ownscr = mode != 0 || modexists("SCR", name);
  if (modexists("REP", name)) q.report = name;
  if (modexists("REP", name + "_LAB")) q.label = name + "_LAB";
  int choice = mode;
  if (mode == 0) {
    std::vector<std::string> items = {"BROWSE", "EDIT"};
    if (owntab) items.push_back("[TAB]");
    if (ownscr) items.push_back("[SCR]");
    choice = menu(piece(MSG_QUICKMENUS, 1), items, 1);
    if (choice == 3 && !owntab) choice = 4;
  }
  selectno(area);
  std::string browse = quickdefname(false, area), form = quickdefname(true, area);
  switch (choice) {
    case 1:
    case 3: {
      if (quickbrowsewnd(q)) {
        pfbeep();
        break;
      }
      bool deflt = choice == 1;
      std::string module = deflt ? browse : "TAB." + name;
      CTextScreenWnd* w = quickhooks.browseopen(module.c_str(), deflt, sysvar.uiswt);
      if (!w) break;
      q.open = true;
      q.browse = module;
      if (quickformwnd(q) && quickhooks.link) quickhooks.link(q.browse.c_str(), q.form.c_str());
      break;
    }
    case 2:
    case 4: {
      if (quickformwnd(q)) {
        pfbeep();
        break;
      }
      bool deflt = choice == 2;
      std::string module = deflt ? form : "SCR." + name;
      CTextScreenWnd* w = quickhooks.formopen ? quickhooks.formopen(module.c_str(), deflt) : nullptr;
      if (!w) break;
      q.open = true;
      q.form = module;
      if (quickbrowsewnd(q) && quickhooks.link) quickhooks.link(q.browse.c_str(), q.form.c_str());
      break;
    }
    default:
      break;
  }
  if (!q.open) {
    // nothing opened: the area is given back
    q = QUICKAREA();
    if (opened) curuse("");
  }
  selectno(area);
}

void quickclose() {
  int area = areanum();
  if (area <= 0 || area >= QUICKAREAS || !quickareas[area].open) return;
  QUICKAREA& q = quickareas[area];
  QUICKAREA gone = q;
  q.open = false;   // the close of its windows does not come back here
  if (quickhooks.close) {
    if (quickformwnd(gone)) quickhooks.close(gone.form.c_str());
    if (quickbrowsewnd(gone)) quickhooks.close(gone.browse.c_str());
  }
  selectno(area);
  curuse("");
  q = QUICKAREA();
  if (quickhooks.cycle) quickhooks.cycle();
}

void quickcloseall() {
  int caller = areanum();
  for (int a = 1; a < QUICKAREAS; a++) {
    if (!quickareas[a].open) continue;
    selectno(a);
    quickclose();
  }
  selectno(caller);
}

bool quickclosearea(int area) {
  if (area <= 0 || area >= QUICKAREAS || !quickareas[area].open) return false;
  int caller = areanum();
  selectno(area);
  quickclose();
  if (caller != area) selectno(caller);
  return true;
}

void quickrelate(CTextScreenWnd* self, CTextScreenWnd* other, const char* expr, const char* mode) {
  int a = areaofwindow(self), b = areaofwindow(other);
  std::string m = upper(mode ? mode : "");
  if (a && b && aliasof(a) != aliasof(b) && expr && *expr && (m == "MANY2ONE" || m == "ONE2MANY")) {
    QUICKAREA& q = quickareas[a];
    bool form = quickformwnd(q) == self;
    const QUICKAREA& o = quickareas[b];
    std::string othername = quickformwnd(o) == other ? o.form : o.browse;
    std::string alias = aliasof(b);
    QUICKREL* rel = nullptr;
    for (QUICKREL& r : q.relations)
      if (r.alias == alias) rel = &r;
    if (!rel) {
      q.relations.emplace_back();
      rel = &q.relations.back();
      rel->alias = alias;
    }
    rel->expr = expr;
    rel->mode = m;
    rel->kind = form ? '1' : '2';
    rel->other = othername;
    int caller = areanum();
    selectno(a);
    if (m == "MANY2ONE") {
      relationset(expr, alias.c_str(), '0');
      if (quickhooks.itemlookup) {
        std::string call = std::string(form ? "SCRSELE(" : "TABSELE(");
        quote(othername.substr(4), call);
        call += "," + std::string(expr) + ")";
        quickhooks.itemlookup(self, expr, call.c_str());
      }
    } else {
      relationset(expr, alias.c_str(), '.');
    }
    std::string selfname = form ? q.form : q.browse;
    if (quickhooks.link) quickhooks.link(selfname.c_str(), othername.c_str());
    if (quickhooks.refresh) quickhooks.refresh(self);
    selectno(caller);
  }
  pfbeep();
  pfbeep();
}

QUICKTOTAL quicktotal(const char* field) {
  QUICKTOTAL t;
  if (!arealist.cur) return t;
  uint32_t at = currecno();
  for (curgotop(); !cureof() && lasterror == 0; curskip(1)) {
    t.count++;
    if (field && *field) t.sum += fieldnum(field);
  }
  t.average = t.count > 0 ? t.sum / t.count : 0;   // no records: 0
  curgoto(int32_t(at));
  return t;
}

namespace {

// The open quick windows of areas 1 to 29 but the one left out, browse before form: the user
// picks one; its window, null for none.
CTextScreenWnd* quickwinpick(int leaveout) {
  std::vector<std::string> titles;
  std::vector<CTextScreenWnd*> wins;
  int preselect = 1;
  for (int a = 1; a < QUICKAREAS; a++) {
    const QUICKAREA& q = quickareas[a];
    if (!q.open || a == leaveout) continue;
    if (a == areanum()) preselect = int(wins.size()) + 1;
    CTextScreenWnd* b = quickbrowsewnd(q);
    CTextScreenWnd* f = quickformwnd(q);
    if (b) {
      titles.push_back(q.browse);
      wins.push_back(b);
    }
    if (f) {
      titles.push_back(q.form + (b ? "(S)" : ""));
      wins.push_back(f);
    }
  }
  if (wins.empty()) return nullptr;
  if (titles.size() > 15) titles.resize(15);
  int n = menu(piece(MSG_QUICKMENUS, 2), titles, preselect);
  return n > 0 && size_t(n) <= wins.size() ? wins[size_t(n - 1)] : nullptr;
}

// Shows a text and a number under a picture until a key is pressed.
void showvalue(const std::string& label, double x, const char* picture) {
  std::string text = label + " " + numpicture(x, picture, 0);
  warnbox(text.c_str());
}

}  // namespace

bool quickcommand(const char* command) {
  std::string c = upper(command ? command : "");
  int area = areanum();
  if (c == "CLOSE") {
    quickclose();
    return true;
  }
  if (c == "CLOSEALL") {
    quickcloseall();
    return true;
  }
  if (c == "ACTIVE") {
    CTextScreenWnd* w = quickwinpick(0);
    if (w) {
      if (int a = areaofwindow(w)) selectno(a);
      if (quickhooks.activate) quickhooks.activate(w);
    }
    return true;
  }
  static const char* const rest[] = {"PRTSCR", "PRTTAB", "PRTREP", "PRTLAB", "COUNT",
                                     "SUM",    "AVERAGE", "ONE2MANY", "MANY2ONE"};
  bool known = false;
  for (const char* r : rest) known = known || c == r;
  if (!known) return false;
  if (!arealist.cur || area <= 0 || area >= QUICKAREAS) return true;
  QUICKAREA& q = quickareas[area];
  uint32_t at = currecno();
  if (c == "PRTSCR" || c == "PRTTAB") {
    CTextScreenWnd* w = c == "PRTSCR" ? quickformwnd(q) : quickbrowsewnd(q);
    if (w && quickhooks.printwindow) quickhooks.printwindow(w);
  } else if (c == "PRTREP" || c == "PRTLAB") {
    const std::string& r = c == "PRTREP" ? q.report : q.label;
    if (!r.empty() && quickhooks.report) quickhooks.report(r.c_str(), "1111110");
  } else if (c == "COUNT") {
    int32_t total = curreccount();
    msgwindow(0, (std::string(msgtext(MSG_COUNTING)) + " ").c_str(), total, 0);
    QUICKTOTAL t = quicktotal(nullptr);
    msgwindow(0, nullptr, 0, 0);
    showvalue(piece(MSG_QUICKTEXTS, 1), t.count, "9,999,999");
  } else if (c == "SUM" || c == "AVERAGE") {
    std::string field = quickhooks.pickitem ? trimmed(quickhooks.pickitem()) : "";
    selectno(area);
    if (!field.empty()) {
      QUICKTOTAL t = quicktotal(field.c_str());
      bool sum = c == "SUM";
      showvalue(piece(MSG_QUICKTEXTS, sum ? 2 : 3), sum ? t.sum : t.average, "999,999,999.9999");
    }
  } else {
    std::string field = quickhooks.pickitem ? trimmed(quickhooks.pickitem()) : "";
    selectno(area);
    CTextScreenWnd* self = win.current;
    if (!field.empty()) {
      CTextScreenWnd* other = quickwinpick(area);
      if (other) quickrelate(self, other, field.c_str(), c.c_str());
    }
  }
  selectno(area);
  if (arealist.cur) curgoto(int32_t(at));
  return true;
}

void quickinquiry(const char* argument) {
  int area = areanum();
  if (!arealist.cur || area <= 0 || area >= QUICKAREAS || !quickhooks.inquiry) return;
  if (argument && std::strcmp(argument, "0") == 0) {
    quickhooks.inquiry(0);
    return;
  }
  if (quickorder() == 0) return;
  selectno(area);
  quickhooks.inquiry(curordernum());
}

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
    line("SELE " + number(a, 2));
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
      ok = quote(win.name, s) && ok;
      for (int v : {int(r.top), int(r.left), int(r.bottom), int(r.right)}) s += "," + number(v, win.width);
      scrregionfree(r);
      line(s + ")");
      s = "GENOPEN(";
      ok = quote(alias, s) && ok;
      s += ",";
      ok = quote(tag, s) && ok;
      line(s + "," + std::to_string(win.mode) + ")");
    }
  }
  for (int a = 1; a < QUICKAREAS; a++) {
    const QUICKAREA& q = quickareas[a];
    if (!q.open || q.relations.empty()) continue;
    line("SELE " + number(a, 2));
    for (const QUICKREL& r : q.relations) {
      std::string s = "GENRELA(";
      for (const std::string* t : {r.kind == '1' ? &q.form : &q.browse, &r.other, &r.expr, &r.mode}) {
        if (s.size() > 8) s += ",";
        ok = quote(*t, s) && ok;
      }
      line(s + ")");
    }
  }
  return ok;
}

namespace {

// A reader over one line of an environment file.
struct LINEREAD {
  const std::string& s;
  size_t at = 0;
  void blanks() {
    while (at < s.size() && s[at] == ' ') at++;
  }
  bool word(const char* w) {
    size_t n = std::strlen(w);
    if (s.size() - at < n || strncasecmp(s.c_str() + at, w, n) != 0) return false;
    at += n;
    return true;
  }
  bool ch(char c) {
    blanks();
    if (at >= s.size() || s[at] != c) return false;
    at++;
    return true;
  }
  bool text(std::string& out) {
    blanks();
    if (at >= s.size() || (s[at] != '"' && s[at] != '\'')) return false;
    char q = s[at];
    size_t end = s.find(q, at + 1);
    if (end == std::string::npos) return false;
    out = s.substr(at + 1, end - at - 1);
    at = end + 1;
    return true;
  }
  bool num(int32_t& out, int most) {
    blanks();
    size_t b = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && at - b < size_t(most)) at++;
    if (at == b) return false;
    out = std::atoi(s.substr(b, at - b).c_str());
    return true;
  }
  bool end() {
    blanks();
    return at == s.size();
  }
};

bool envline(const std::string& s, ENVLINE& out) {
  LINEREAD r{s};
  out = ENVLINE();
  if (r.word("SELE ")) {
    out.kind = ENVLINE::SELE;
    int32_t n = 0;
    if (!r.num(n, 2) || !r.end() || n < 1 || n >= QUICKAREAS) return false;
    out.area = n;
    return true;
  }
  if (r.word("SETBOXPOS(")) {
    out.kind = ENVLINE::BOXPOS;
    std::string name;
    if (!r.text(name)) return false;
    out.texts.push_back(name);
    for (int32_t& v : out.numbers)
      if (!r.ch(',') || !r.num(v, 3)) return false;
    return r.ch(')') && r.end();
  }
  if (r.word("GENOPEN(")) {
    out.kind = ENVLINE::OPEN;
    std::string alias, tag;
    if (!r.text(alias) || !r.ch(',') || !r.text(tag) || !r.ch(',') || !r.num(out.numbers[0], 1)) return false;
    if (out.numbers[0] < 1 || out.numbers[0] > 4) return false;
    out.texts = {alias, tag};
    return r.ch(')') && r.end();
  }
  if (r.word("GENRELA(")) {
    out.kind = ENVLINE::RELATE;
    for (int i = 0; i < 4; i++) {
      std::string t;
      if ((i && !r.ch(',')) || !r.text(t)) return false;
      out.texts.push_back(t);
    }
    std::string mode = upper(out.texts[3]);
    if (mode != "ONE2MANY" && mode != "MANY2ONE") return false;
    return r.ch(')') && r.end();
  }
  return false;
}

std::string envname(std::string name) {
  name = trimmed(name);
  if (!name.empty() && name.find('.') == std::string::npos) name += ".ENV";
  return name;
}

}  // namespace

bool envparse(const std::string& text, std::vector<ENVLINE>& lines, std::string& badline) {
  lines.clear();
  std::string body = text.substr(0, text.find('\x1A'));
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? body.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && at >= body.size()) break;   // the last line's end
    ENVLINE l;
    if (!envline(line, l)) {
      badline = line;
      lines.clear();
      return false;
    }
    lines.push_back(l);
  }
  return true;
}

void envsave(const char* name) {
  bool any = false;
  for (int a = 1; a < QUICKAREAS; a++) any = any || quickareas[a].open;
  if (!any) return;
  if (name && *name) {
    envfilename = std::string(name).substr(0, ENVNAMEW);
  } else {
    std::string v = envfilename;
    v.resize(ENVNAMEW, ' ');
    if (!ask(piece(MSG_QUICKTEXTS, 0), v, "@S40", 40)) return;
    if (trimmed(v).empty()) return;
    envfilename = trimmed(v);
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
  int h = pfcreate(staging.c_str(), PF_DENYWRITE);
  bool written = h >= 0 && pfwrite(h, text.data(), text.size()) == int64_t(text.size());
  if (h >= 0) pfclose(h);
  if (!written || pfreplace(staging.c_str(), file.c_str()) != 0) {
    fileerror(file.c_str());
    pfremove(staging.c_str());
  }
}

void envopen(const char* name) {
  std::string file = name ? name : "";
  if (file.empty() || file.find('*') != std::string::npos) {
    std::string v = file.empty() ? envfilename : file;
    v.resize(ENVNAMEW, ' ');
    if (!ask(piece(MSG_QUICKTEXTS, 0), v, "@S40", 40)) return;
    v = trimmed(v);
    if (v.empty()) return;
    if (v[0] == '?' || v[0] == '*') {
      if (!quickhooks.pickfile) return;
      v = quickhooks.pickfile("*.ENV");
      if (trimmed(v).empty()) return;
    }
    file = v;
  }
  envfilename = file.substr(0, ENVNAMEW);
  file = envname(file);
  std::string text;
  if (!pfexists(file.c_str()) || !pfreadwhole(file, text)) return;
  std::vector<ENVLINE> lines;
  std::string bad;
  if (!envparse(text, lines, bad)) {
    errorreport(MSG_ENVBAD, bad.c_str());
    return;
  }
  int caller = areanum();
  quickcloseall();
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
      case ENVLINE::RELATE:
        if (quickhooks.window) {
          CTextScreenWnd* a = quickhooks.window(upper(l.texts[0]).c_str());
          CTextScreenWnd* b = quickhooks.window(upper(l.texts[1]).c_str());
          if (a && b) quickrelate(a, b, l.texts[2].c_str(), l.texts[3].c_str());
        }
        break;
    }
  }
  selectno(caller);
}

bool quickinfo(int area, APPWINHOOKS::QUICKINFO& out) {
  if (area <= 0 || area >= QUICKAREAS || !quickareas[area].open) return false;
  const QUICKAREA& q = quickareas[area];
  out.tags = q.tagcount > 0;
  out.form = quickformwnd(q) != nullptr;
  out.browse = quickbrowsewnd(q) != nullptr;
  out.report = !q.report.empty();
  out.label = !q.label.empty();
  return true;
}

namespace {

// GENOPEN(table, tag, mode)
void bigenopen() {
  const char *table, *tag;
  int32_t mode = 0;
  if (!argstr(1, table) || !argstr(2, tag, "") || !argint(3, mode, 0)) return;
  quickopen(table, tag, mode);
}

// GENRELA(module, module, expression, mode): when both modules are open.
void bigenrela() {
  const char *a, *b, *expr, *mode;
  if (!argstr(1, a) || !argstr(2, b) || !argstr(3, expr) || !argstr(4, mode)) return;
  if (!quickhooks.window) return;
  CTextScreenWnd* wa = quickhooks.window(upper(a).c_str());
  CTextScreenWnd* wb = quickhooks.window(upper(b).c_str());
  if (wa && wb) quickrelate(wa, wb, expr, mode);
}

}  // namespace

void quickbiinstall() {
  const struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"GENOPEN", bigenopen}, {"GENRELA", bigenrela}};
  for (const auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}

// ---- the quick form builder

namespace {

// The key run in place of the one hot key while a form is built, and afterwards.
void hotkeybind(const char* keyword) {
  int row = keywordfind(keyword);
  if (row <= 0 || !kwtable.rows[row].handler) return;
  hotkeyset(kwtable.rows[row].handler, -1, 0, "", keyword, keyword);
}

std::string quoted(const std::string& s) { return !s.empty() && s[0] == '"' ? s : "\"" + s + "\""; }

// A new module of the table (the catalogue's current record) takes the title and the table.
void formstamp(const char* kind, const std::string& table, const std::string& title, bool label) {
  std::string remark1, remark3;
  bool report = std::strcmp(kind, "REP") == 0;
  if (report && !label && trimmed(fieldstring("REMARK3")).empty()) {
    char tpl[] = "UI_TEMPLATE";
    MODSTATE t = modload(tpl, "REP", MODMISS_QUIET);
    if (t.status == 0) {
      remark1 = fieldstring("REMARK1");
      remark3 = fieldstring("REMARK3");
    }
    modrestore(t);
    selectno(CATAREA);
  }
  catrecordwrite([&] {
    curreplace("NAME", quoted(trimmed(title)).c_str());
    if (!report) {
      curreplace("SIGN2", table.c_str());
      return;
    }
    std::string r2 = "\"" + table + "\",\"_REP_FM\",\".NOT.EOF().AND.&(INDEXKEY())<=_REP_TO\"";
    curreplace("REMARK2", (r2 + std::string(400, ' ')).c_str());
    if (!remark3.empty()) {
      curreplace("REMARK1", remark1.c_str());
      curreplace("REMARK3", remark3.c_str());
    }
  });
}

// One module of the table: loaded or made (after the question), stamped when new, designed.
void formmodule(const char* kind, const std::string& name, const std::string& table,
                const std::string& title, int raise) {
  char n[40];
  std::snprintf(n, sizeof n, "%s", name.c_str());
  char probe[40];
  std::snprintf(probe, sizeof probe, "%s", name.c_str());
  MODSTATE had = modload(probe, kind, MODMISS_QUIET);
  bool existed = had.status == 0;
  modrestore(had);
  designraise(raise);
  MODSTATE st = modload(n, kind, MODMISS_CREATE);
  if (st.status == 0) {
    selectno(CATAREA);
    int32_t recno = int32_t(currecno());
    if (raise) {
      // a report's settings first (over its record), then its stamp and layout
      sysvar.genrecn = recno;
      screenedit("UREPGEN", 1);
      selectno(CATAREA);
      curgoto(recno);
    }
    if (!existed) formstamp(kind, table, title, raise == 40);
    // the designers work over the table open in an area: opened for the design when closed
    int caller = areanum(), opened = 0;
    if (arealookup(table.c_str()) == 0) {
      std::vector<char> buf(table.begin(), table.end());
      buf.push_back(0);
      CTYPE path = resolvefile(buf.data(), "DBF", false);
      if (*ctypetext(path) && areaselect(0) == 0 && curuse(ctypetext(path)) == 0) opened = areanum();
    }
    selectno(CATAREA);
    if (std::strcmp(kind, "SCR") == 0) scrdef();
    else if (std::strcmp(kind, "TAB") == 0) tabdef();
    else repdef();
    if (opened) {
      selectno(opened);
      curclose();
    }
    selectno(caller);
    if (raise) sysvar.genrecn = 0;
  }
  modrestore(st);
  designraise(-raise);
}

}  // namespace

uint8_t gen_create(const char*, const char* argument) {
  std::string table = upper(trimmed(argument ? argument : ""));
  if (table.empty()) return 0;
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  design.designmode = 1;
  char name[40];
  std::snprintf(name, sizeof name, "%s", table.c_str());
  MODSTATE st = modload(name, "DBF", MODMISS_REPORT);
  if (st.status == 0) {
    selectno(CATAREA);
    std::string title = fieldstring("NAME");
    title.resize(60, ' ');
    if (ask(piece(67, 3), title, "@S40", 40)) {
      catrecordwrite([&] { curreplace("NAME", title.c_str()); });
      selectno(CATAREA);
      dbffed("1");
      if (design.designmode < 100) {
        selectno(CATAREA);
        gencmd("DBFMTX", "1");
      }
      if (design.designmode > 1) tablemaint("PACK", table.c_str());
      if (design.designmode < 100) {
        hotkeybind("DBFSTRU");
        const std::vector<std::string> items = {"[SCR]", "[TAB]", "[REP]", "[REP]-(LABLE)"};
        for (int pick = 1; (pick = menu(piece(67, 4), items, pick)) != 0;) {
          switch (pick) {
            case 1: formmodule("SCR", table, table, title, 0); break;
            case 2: formmodule("TAB", table, table, title, 0); break;
            case 3: formmodule("REP", table, table, title, 30); break;
            case 4: formmodule("REP", table + "_LAB", table, title, 40); break;
            default: pick = 0; break;
          }
          if (!pick) break;
        }
        hotkeybind("CALCULATO");
      }
    }
  }
  design.designmode = 0;
  win.switchpermit = permit;
  modrestore(st);
  return 0;
}
