// Environment files (.ENV): the quick windows written out as data and read back.
#include "generator/quickwin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/textscreen.h"
#include "core/fileopen.h"
#include "core/msgno.h"
#include "core/report.h"
#include "generator/quickint.h"
#include "lang/boxpos.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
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
    std::string mode = quickupper(out.texts[3]);
    if (mode != "ONE2MANY" && mode != "MANY2ONE") return false;
    return r.ch(')') && r.end();
  }
  return false;
}

std::string envname(std::string name) {
  name = quicktrimmed(name);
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
    if (!quickask(quickpiece(MSG_QUICKTEXTS, 0), v, "@S40", 40)) return;
    if (quicktrimmed(v).empty()) return;
    envfilename = quicktrimmed(v);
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
    if (!quickask(quickpiece(MSG_QUICKTEXTS, 0), v, "@S40", 40)) return;
    v = quicktrimmed(v);
    if (v.empty()) return;
    if (v[0] == '?' || v[0] == '*') {
      if (!quickhooks.pickfile) return;
      v = quickhooks.pickfile("*.ENV");
      if (quicktrimmed(v).empty()) return;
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
          CTextScreenWnd* a = quickhooks.window(quickupper(l.texts[0]).c_str());
          CTextScreenWnd* b = quickhooks.window(quickupper(l.texts[1]).c_str());
          if (a && b) quickrelate(a, b, l.texts[2].c_str(), l.texts[3].c_str());
        }
        break;
    }
  }
  selectno(caller);
}
