#include "print/repengine.h"

#include <algorithm>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "lang/errors.h"
#include "core/report.h"
#include "lang/picture.h"
#include "lang/bi/bi_sys.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "print/prtjob.h"
#include "print/reptext.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"
#include "table/workarea.h"
#include "table/rules.h"

REPORTRUN* runningreport = nullptr;

namespace {

constexpr int FARCOL = 1 << 20;   // a column past every right edge: the next item starts a line

bool isdetail(char b) { return (b >= '1' && b <= '4') || (b >= 'A' && b <= 'C'); }
int bandlevel(char b) { return b >= '1' && b <= '4' ? b - '0' : b >= 'A' && b <= 'C' ? b - 'A' + 1 : 0; }
bool isrule(char c) { return c == '3' || c == '4' || c == '6'; }
// Band codes of the band table: "1" to "7" and "A" to "L" ("D", "I" and "K" are never written).
bool knownband(char b) { return (b >= '1' && b <= '7') || (b >= 'A' && b <= 'L'); }

std::shared_ptr<ARRAY> compiledsteps(const std::string& text) {
  if (text.empty()) return nullptr;
  std::string t = text;
  auto a = std::make_shared<ARRAY>();
  if (!exprcompile(t.data(), *a)) return nullptr;
  return a;
}

// A compiled expression with its decoded form. Over a record of the table it is bound to (the
// current area's, bound again when that changes) it runs on the record's bytes where its values
// allow; otherwise the evaluator runs its step list.
struct CODE {
  std::shared_ptr<ARRAY> steps;
  LEXPR decoded;
  LRECEXPR bound;
  WORKAREA* area = nullptr;
  uint32_t serial = 0;
  bool isbound = false;

  explicit CODE(std::shared_ptr<ARRAY> s) : steps(std::move(s)) { exprload(*steps, decoded); }
  CODE(const CODE&) = delete;
  CODE& operator=(const CODE&) = delete;

  bool fast(LVAL& v) {
    WORKAREA* w = arealist.cur;
    if (!w) return false;
    if (w != area || w->serial != serial) {
      area = w;
      serial = w->serial;
      isbound = exprbindrec(decoded, w, bound);
    }
    if (!isbound || w->recno == 0 || w->bufrec != static_cast<int32_t>(w->recno)) return false;
    return exprrecfast(bound, w->recbuf, v);
  }
  // the name the expression is when it is a lone name ("" otherwise)
  std::string lonename() const {
    const LOPND& o = decoded.lone;
    bool lone = decoded.steps.empty() && decoded.calls.empty() && o.kind == LK_NAME && o.neg != 1;
    return lone && o.text ? o.text : "";
  }
};
using CODEPTR = std::shared_ptr<CODE>;

CODEPTR codeof(std::shared_ptr<ARRAY> steps) { return steps ? std::make_shared<CODE>(std::move(steps)) : nullptr; }
CODEPTR compiled(const std::string& text) { return codeof(compiledsteps(text)); }

// A value's text and, for a number, the number.
struct VALUE {
  char type = 'U';
  std::string text;
  double num = 0;
};

// The slots an evaluation takes are given back when it is done with.
struct SLOTMARK {
  int32_t entry = memvar.slots.nextfree;
  ~SLOTMARK() { memvar.slots.nextfree = entry; }
};

std::string textof(CODE& code) {
  LVAL v;
  if (code.fast(v) && (v.type == 'C' || v.type == 'D')) return v.text ? v.text : "";
  SLOTMARK m;
  const char* t = evaltext(*code.steps);
  return t ? t : "";
}

bool truth(CODE& code) {
  LVAL v;
  if (code.fast(v) && v.type == 'L') return v.log;
  SLOTMARK m;
  return evallogical(*code.steps) == 'T';
}

VALUE evaluate(CODE& code, const char* picture, int width) {
  VALUE v;
  LVAL f;
  if (code.fast(f) && (f.type == 'N' || f.type == 'C' || f.type == 'D' || f.type == 'L')) {
    v.type = f.type;
    char log[2] = {'F', 0};
    if (f.type == 'L' && f.log) log[0] = 'T';
    if (f.type == 'N') v.num = f.num;
    const void* p = f.type == 'N' ? static_cast<const void*>(&f.num) : f.type == 'L' ? log : f.text;
    v.text = saytext(v.type, p, picture, width);
    return v;
  }
  SLOTMARK m;
  const void* p = evalquiet(*code.steps, 'A', true, &v.type);
  if (v.type == 'N' && p) std::memcpy(&v.num, p, sizeof v.num);
  v.text = saytext(v.type, p, picture, width);
  return v;
}


// Comma-separated pieces, commas inside quotes kept.
std::vector<std::string> splitcommas(const std::string& text) {
  std::vector<std::string> out(1);
  char q = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < text.size()) {
      out.back() += c;
      out.back() += text[++i];
      continue;
    }
    if (q) {
      if (c == q) q = 0;
    } else if (c == '"' || c == '\'') {
      q = c;
    } else if (c == ',') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// Pieces of a text parted by sep outside quotes and brackets, Big5 characters taken whole. With
// sep a blank, runs of blanks part once and no piece is empty; with close, a ")" that closes no
// bracket ends the text.
std::vector<std::string> splitouter(const std::string& text, char sep, bool close) {
  std::vector<std::string> out;
  std::string w;
  char q = 0;
  int depth = 0;
  bool words = sep == ' ';
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < text.size()) {
      w += c;
      w += text[++i];
      continue;
    }
    if (q) {
      if (c == q) q = 0;
    } else if (c == '"' || c == '\'') {
      q = c;
    } else if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (depth-- == 0 && close) break;
    } else if (c == sep && depth == 0) {
      if (!words || !w.empty()) out.push_back(w);
      w.clear();
      continue;
    }
    w += c;
  }
  if (!words || !w.empty()) out.push_back(w);
  return out;
}


// An alias word of the record loop; one written as a quoted text is that text ('' keeps the
// current work area, as a report over whatever table its caller has selected).
std::string aliasword(const std::string& w) {
  if (w.size() >= 2 && (w[0] == '\'' || w[0] == '"') && w.back() == w[0]) return w.substr(1, w.size() - 2);
  return w;
}

bool hasprefix(const std::string& p, const char* s) {
  return p.size() >= std::strlen(s) && strncasecmp(p.c_str(), s, std::strlen(s)) == 0;
}
bool multiline(const std::string& p) { return hasprefix(p, "@M") || hasprefix(p, "@S") || hasprefix(p, "@L"); }

// The number after a picture's two letters ("@M3": 3; 0 without one), kept to a line count.
int picturecount(const std::string& p) {
  long n = p.size() > 2 ? std::strtol(p.c_str() + 2, nullptr, 10) : 0;   // strtol saturates
  return static_cast<int>(std::clamp(n, -32767L, 32767L));
}

}  // namespace

// The running report: its definition, bands, page and sheet state, totals counts and labels.
struct REPORTRUN {
  REPDEF& def;
  std::vector<std::string> layout;                     // page layout lines
  std::vector<std::vector<int>> bands = std::vector<std::vector<int>>(128);   // items by band
  int across = 1;          // logical pages on a sheet
  int pagex = 0;           // the logical page being written, 0 to across - 1
  int state = 1;           // 1 no page open, 2 page open, 3 page ended (sheet goes on), 4 sheet full
  bool ending = false;     // a page end is in progress
  bool sample = false;     // pictures instead of values
  std::string totflags = "0000";   // per level: "1" totals printed, "2" only added up
  int bodylen = 66;
  int rightcol = 0;        // right edge of the detail items
  int bodystart = 0;       // first free line of the body on this page
  int bandtop = -1;        // the first line the last band wrote on this page, -1 none
  int flowlow = -1;        // the lowest line the last flowing band wrote on this page, -1 none
  bool nested[5] = {};     // per level: the last record printed records of the next level
  int firstcol[5] = {-1, -1, -1, -1, -1};   // first item column per level
  int count[4] = {};       // records counted under a level since its last totals
  int labelh[5] = {};      // label height per level
  int labelw = 80, labelrow = 0, labelx = 0;   // label width, row offset, label across
  std::string driver;      // the program module that drives the report
  std::string hooks;       // its REMARK3: the labels it defines (":TOPFEED" ...)
  int first[6] = {1, 1, 1, 1, 1, 1};   // per level: 1 first record, 2 rule drawn before totals
  int firstpage = 0;       // PAGE of the report's first page
  int pageff = 66, pageeject = 1;   // the page length and eject after a carried first page
  bool carried = false;
  bool loop = false;       // a table loop runs (records may be skipped)
  std::string alias[5];    // per level: the table of the next level
  CODEPTR key[5];          // and its key expression
  CODEPTR whilecode;
  std::vector<CODEPTR> titles;   // totals titles per level
  std::vector<CODEPTR> values, conds;   // per item
  int32_t itempos = -2;    // -2 at rest; while the items are built, the item a GETTAB runs for
  std::vector<std::vector<std::string>> rows;   // the data text's rows of cells
  int row = -1;            // the data row being printed

  explicit REPORTRUN(REPDEF& d) : def(d) {}

  // Esc, a stopped report or an interpreter stopped by an error ends every loop.
  bool aborted() const {
    if (stepstopped()) print.buf.abort = true;
    return print.buf.abort;
  }
  bool list() const { return def.type == 1; }
  REPITEM& item(int i) { return def.items[static_cast<size_t>(i)]; }

  bool hastext(int line, int col, int width) const {
    if (line < 0 || static_cast<size_t>(line) >= print.buf.lines.size()) return false;
    const std::string& l = print.buf.lines[static_cast<size_t>(line)];
    size_t from = static_cast<size_t>(std::max(col, 0)), to = from + static_cast<size_t>(std::max(width, 1));
    for (size_t i = from; i < to && i < l.size(); i++)
      if (l[i] != ' ') return true;
    return false;
  }
  // The line after the last one with text in the columns, from the line above the given one
  // upwards; never above the body start.
  int freeline(int line, int col, int width) const {
    while (line > bodystart && !hastext(line - 1, col, width)) line--;
    return std::max(line, bodystart);
  }

  void newpage();
  void pageend(bool final, bool keep);
  void nextpage();
  int band(char code, bool cont = false);   // the lowest line written, -1 none
  void drain(char code, bool flows);
  bool put(REPITEM& it, int line, int col, int limit, bool cont);
  void separator(char code, int level, bool force);
  void totals(int level);
  void addtotal(REPITEM& it, double x);
  void record(int level);
  void nextlabel(int level);
  void gettabitems();
  void columnitems(const std::vector<TABCOLUMN>& columns);
  bool start(const std::string& opt, int kept);
  void pagelayout();
  void prepareitems();
  void datarows();
  void records();
  void driverrun();
  void tablerun();
  void finish(bool keep);
  // Runs the driving module's label (LEADING-1 ... BTMFEED) when the module defines it.
  void hook(const std::string& label) {
    if (driver.empty() || aborted()) return;
    std::string up = hooks;
    big5case(up.data(), true);
    if (up.find(":" + label) == std::string::npos) return;
    SLOTMARK m;
    intpcall(driver.c_str(), label.c_str(), "", 0);
  }
};

namespace {

std::string sampletext(const std::string& picture, int width) {
  std::string s;
  if (picture.empty() || picture[0] == '@') s.assign(static_cast<size_t>(std::max(width, 0)), 'X');
  else s = picture;
  for (char& c : s)
    if (c == ' ') c = 'X';
  s.resize(static_cast<size_t>(std::max(width, 0)), 'X');
  return s;
}

// The lines a multi-line item prints: memo lines ("@M", "@Mn", "@MA") or the text wrapped at the
// width ("@S", "@L").
std::vector<std::string> itemlines(const REPITEM& it, const std::string& text, bool sample) {
  std::vector<std::string> out;
  const std::string& p = it.picture;
  bool memo = hasprefix(p, "@M");
  if (sample) {
    out.assign(memo ? 2 : 1, std::string(static_cast<size_t>(std::max(it.width, 0)), memo ? 'M' : 'S'));
    return out;
  }
  if (memo) {
    out = splitlines(text);
    if (p.size() > 2 && std::isdigit(static_cast<unsigned char>(p[2]))) {
      size_t n = static_cast<size_t>(picturecount(p));
      if (out.size() > n) out.resize(n);
    }
  } else {
    out = textwraplines(text, it.width);
  }
  return out;
}

}  // namespace

void REPORTRUN::addtotal(REPITEM& it, double x) {
  int lv = bandlevel(it.band) - 1;
  while (lv > 0 && it.tot[static_cast<size_t>(lv)] == '0') lv--;
  if (lv >= 0 && it.tot[static_cast<size_t>(lv)] != '0') it.total[lv] += x;
}

// Writes one item at (line, col); false when a multi-line value has lines left over.
bool REPORTRUN::put(REPITEM& it, int line, int col, int limit, bool cont) {
  const std::string& p = it.picture;
  bool ml = multiline(p);
  std::string text;
  double num = 0;
  bool isnum = false;
  if (sample) {
    text = ml ? "" : sampletext(p, it.width);
  } else if (CODE* code = values[static_cast<size_t>(&it - def.items.data())].get()) {
    bool ours = ml || hasprefix(p, "@P") || hasprefix(p, "@N");
    if (p.empty() && !it.ownfound) {
      it.ownpic = fieldpicture(code->lonename(), "");
      it.ownfound = true;
    }
    const std::string& shown = p.empty() ? it.ownpic : p;   // a number field: its own decimals
    VALUE v = evaluate(*code, ours ? nullptr : shown.c_str(), it.width);
    text = std::move(v.text);
    isnum = v.type == 'N';
    num = v.num;
  }
  if (it.width == 0) {
    if (isnum && !cont) addtotal(it, num);
    return true;
  }
  if (ml) {
    std::vector<std::string> lines = itemlines(it, text, sample);
    int k = cont ? it.done : 0;
    for (; k < static_cast<int>(lines.size()); k++) {
      int l = line + k - (cont ? it.done : 0);
      if (l >= limit) {
        it.done = k;
        it.more = true;
        return false;
      }
      prtput(l, col, lines[static_cast<size_t>(k)], it.width);
    }
    it.done = 0;
    it.more = false;
    return true;
  }
  if (hasprefix(p, "@P") && !sample) {
    std::string seq = "~" + p;
    if (std::count(p.begin(), p.end(), ',') == 2) seq += ",1";
    seq += ",C," + rtrim(text) + ";";
    prtinsert(line, col, seq);
    return true;
  }
  prtput(line, col, text, it.width);
  if (isnum) addtotal(it, num);
  return true;
}

int REPORTRUN::band(char code, bool cont) {
  if (static_cast<unsigned char>(code) >= bands.size()) return -1;
  const std::vector<int>& ids = bands[static_cast<unsigned char>(code)];
  if (ids.empty() || aborted()) return -1;
  bool flow = list() && isdetail(code);
  bool label = !list() && code >= '1' && code <= '4';
  int limit0 = (flow || label) ? bodylen : sysvar.repff;
  int base = -1, low = -1, top = -1;
  int toprel = item(ids[0]).line - 1;   // the band's first line, relative to its base
  for (int id : ids) toprel = std::min(toprel, item(id).line - 1);
  bool retried = false;
  size_t ejected = ids.size();   // the item whose action ejected the page: taken again without it
  for (size_t n = 0; n < ids.size() && !aborted(); n++) {
    REPITEM& it = item(ids[n]);
    if (cont && !it.more) continue;
    STEPAT at(it.row);   // an error names the report's row
    if (!cont && !sample) {   // the debugger first, in step mode or at its break row
      debugbefore(it.row);
      if (aborted()) break;
    }
    if (!cont && !sample && conds[static_cast<size_t>(ids[n])] && !truth(*conds[static_cast<size_t>(ids[n])])) continue;
    if (state == 4) pageend(false, false);
    if (state != 2) newpage();
    int rel = it.line - 1;
    int col = pagex * sysvar.repwid + it.col - 1;
    int line;
    if (cont) {
      line = bodystart + std::max(rel, 0) - std::max(item(ids[0]).line - 1, 0);
      line = std::max(line, bodystart);
    } else if (flow) {
      if (base < 0 || col < print.buf.col) {   // never above the band's own lines or the last band's
        int least = std::max(bodystart, flowlow + 1) - toprel;
        int free = freeline(static_cast<int>(print.buf.lines.size()), col, std::max(it.width, 1)) - rel;
        base = std::max({base, least, free});
      }
      line = base + rel;
    } else if (label) {
      line = bodystart + labelrow + rel;
      col += labelx * labelw;
    } else {
      line = rel;
      if (list() && (code == 'H' || code == 'L'))
        while (hastext(line, col, std::max(it.width, 1))) line++;
    }
    bool offpage = col < 0 || col > PAGEBUF_MAXCOL;
    if (line < 0 || line >= limit0 || offpage) {
      // An item that fits on no page is dropped with its message rather than retried for ever.
      if (!(flow || label) || retried || ending || cont || offpage) {
        errorreport(MSG_OVERLIMIT, it.value.c_str());
        retried = false;
        continue;
      }
      nextpage();
      top = -1;
      bool pending = false;
      for (int id : ids) pending |= item(id).more;
      if (pending) {
        band(code, true);
        drain(code, flow || label);
      }
      base = pending ? -1 : bodystart;
      retried = true;
      n--;
      continue;
    }
    retried = false;
    if (!cont && !sample && !it.action.empty() && ejected != n) {
      int before = print.buf.line;
      print.ejected = false;
      if (auto a = compiled(it.action)) {
        SLOTMARK m;
        evalquiet(*a->steps, 'A', true);
      }
      if (print.ejected) {
        print.ejected = false;
        ejected = n;
        base = bodystart;
        top = -1;
        n--;
        continue;
      }
      if (print.buf.line != before && flow) base = print.buf.line - rel;
      if (flow) line = base + rel;
    }
    put(it, line, col, limit0, cont);
    if (top < 0 || line < top) top = line;
    int last = line;
    if (it.more || multiline(it.picture)) last = std::min(limit0 - 1, line + std::max(0, it.done - 1));
    low = std::max(low, last);
  }
  if (low >= 0) print.buf.line = std::max(print.buf.line, low);
  if (!cont) bandtop = top;
  if (flow && !cont && low >= 0) flowlow = low;
  if (!cont) drain(code, flow || label);   // a continuation writes one page; its caller goes on
  return low;
}

// Lines of multi-line values left over go on on the next pages, a page at a time.
void REPORTRUN::drain(char code, bool flows) {
  const std::vector<int>& ids = bands[static_cast<unsigned char>(code)];
  for (int guard = 0; !aborted() && guard < 10000; guard++) {
    bool pending = false;
    for (int id : ids) pending |= item(id).more;
    if (!pending || ending || !flows) {
      for (int id : ids) item(id).more = false;
      break;
    }
    int before = 0;
    for (int id : ids) before += item(id).done;
    nextpage();
    band(code, true);
    int after = 0;
    bool still = false;
    for (int id : ids) after += item(id).done, still |= item(id).more;
    if (still && after == before) {   // not one line fits on a fresh page
      errorreport(MSG_OVERLIMIT, item(ids[0]).value.c_str());
      for (int id : ids) item(id).more = false;
      break;
    }
  }
}

void REPORTRUN::newpage() {
  state = 2;
  int w = sysvar.repwid;
  int head = 0;   // lines the layout and the header bands take on this page
  bool driven = hasprefix(def.source, "INTP(");   // lines the program printed keep their text
  for (size_t i = 0; i < layout.size(); i++) {
    if (across > 1) prtput(static_cast<int>(i), pagex * w, layout[i], w);
    else if (!driven || i >= print.buf.lines.size() || rtrim(print.buf.lines[i]).empty())
      prtput(static_cast<int>(i), 0, layout[i]);
    if (!rtrim(layout[i]).empty()) head = static_cast<int>(i) + 1;
  }
  if (sysvar.page == firstpage) {
    if (sysvar.page == 0) sysvar.page = 1;
    head = std::max(head, band('F') + 1);
  }
  if (sysvar.page == 0) sysvar.page = 1;
  head = std::max(head, band('E') + 1);
  if (!driver.empty()) {   // the top label runs from line 0
    int line = print.buf.line;
    print.buf.line = 0;
    hook("TOPFEED");
    print.buf.line = line;
  }
  head = std::max(head, band('H') + 1);
  hook("HEDFEED");
  if (across == 1) {   // lines a driving program printed before the page opened stay above the body
    int used = static_cast<int>(print.buf.lines.size());
    while (used > 0 && rtrim(print.buf.lines[static_cast<size_t>(used - 1)]).empty()) used--;
    head = std::max(head, used);
  }
  bodystart = head < bodylen ? head : 0;
  sysvar.lastprow = static_cast<uint8_t>(std::min(bodystart, 255));
  print.buf.line = bodystart;
  print.buf.col = 0;
  bandtop = -1;
  flowlow = -1;
}

void REPORTRUN::pageend(bool final, bool keep) {
  if (aborted() || ending) return;
  if (state == 2) {
    ending = true;
    band('G');
    if (!final) {
      band('J');
      hook("BTMFEED");
    }
    ending = false;
    sysvar.page++;
    if (++pagex >= across) {
      pagex = 0;
      state = 4;
    } else {
      state = 3;
    }
    bodystart = labelrow = labelx = 0;
    return;
  }
  if (state != 3 && state != 4) return;
  int finished = sysvar.page - 1;
  bool discard = finished < sysvar.pagefm || finished > sysvar.pageto;
  if (!discard) {
    std::vector<std::string>& lines = print.buf.lines;
    if (keep || sysvar.repeject != 0)
      while (!lines.empty() && rtrim(lines.back()).empty()) lines.pop_back();
    if (lines.empty()) lines.emplace_back();
    lines.front().insert(0, sysvar.pon);
    lines.back() += sysvar.poff;
  }
  prtflush(discard, keep);
  if (carried) {   // the carried page length holds for the first page only
    carried = false;
    sysvar.repff = pageff;
    sysvar.repeject = static_cast<uint8_t>(pageeject);
  }
  state = 1;
}

void REPORTRUN::nextpage() {
  pageend(false, false);
  if (state == 4) pageend(false, false);
  newpage();
}

void REPORTRUN::separator(char code, int level, bool force) {
  int lv = std::clamp(level, 0, 4);
  switch (code) {
    case '0': bodystart = std::max(bodystart, print.buf.line); break;
    case '1':
    case '2':
      print.buf.line += code - '1';
      print.buf.col = FARCOL;
      bodystart = std::min(print.buf.line + 1, bodylen);
      break;
    case '3':
    case '4':
    case '6': {
      if (state != 2) return;
      int fc = lv > 0 && firstcol[lv] >= 0 ? firstcol[lv] : std::max(firstcol[1], 0);
      int from = pagex * sysvar.repwid + fc;
      int to = pagex * sysvar.repwid + rightcol;
      if (!list()) from += labelx * labelw, to += labelx * labelw;
      std::string rule;
      if (code == '6') {
        std::string gap = sysvar.repgap;
        if (gap.empty()) gap = " ";
        while (static_cast<int>(rule.size()) < to - from) rule += gap;
        rule.resize(static_cast<size_t>(big5cut(rule.c_str(), static_cast<size_t>(std::max(to - from, 0)))));
      } else {
        rule.assign(static_cast<size_t>(std::max(to - from, 0)), code == '3' ? '-' : '=');
      }
      int line = print.buf.line + 1;
      if (!list() || sysvar.repdrop)
        while (line < bodylen && hastext(line, from, to - from)) line++;
      if (line >= bodylen) {
        nextpage();
        if (!force) return;
        line = print.buf.line;
      }
      prtput(line, from, rule);
      print.buf.line = line;
      print.buf.col = FARCOL;
      bodystart = std::min(line + 1, bodylen);
      break;
    }
    default: break;
  }
}

void REPORTRUN::totals(int level) {
  bool show = !list() || count[level] > 1 || sample ||
              (count[level] >= 1 && sysvar.reptotaln[level] == '1');
  bool titled = false;
  int line = print.buf.line;
  for (size_t i = 0; i < def.items.size() && show && !aborted(); i++) {
    REPITEM& it = def.items[i];
    if (it.tot[static_cast<size_t>(level)] != '1' || it.width == 0 || !isdetail(it.band)) continue;
    if (state == 4) pageend(false, false);
    if (state != 2) newpage(), line = print.buf.line - 1;
    int col = pagex * sysvar.repwid + it.col - 1;
    if (!titled || col < print.buf.col) {
      line++;
      if (line >= bodylen) {
        nextpage();
        line = print.buf.line;
      }
    }
    if (!titled) {
      titled = true;
      std::string title;
      if (static_cast<size_t>(level) < titles.size() && titles[static_cast<size_t>(level)]) {
        title = rtrim(textof(*titles[static_cast<size_t>(level)]));
      }
      if (!title.empty()) prtput(line, std::max(0, col - static_cast<int>(title.size())), title);
    }
    std::string text;
    if (sample) {
      text = sampletext(it.picture, it.width);
    } else {
      double x = it.total[level];
      bool centre = hasprefix(it.picture, "@N");
      text = saytext('N', &x, centre || multiline(it.picture) ? nullptr : it.picture.c_str(), it.width);
      if (centre && static_cast<int>(text.size()) < it.width)
        text.insert(0, static_cast<size_t>((it.width - static_cast<int>(text.size())) / 2), ' ');
    }
    prtput(line, col, text, it.width);
    print.buf.line = line;
  }
  if (titled) bodystart = std::min(line + 1, bodylen);   // the totals line is taken
  for (REPITEM& it : def.items) {
    if (level > 0 && it.tot[static_cast<size_t>(level)] != '0') {
      it.total[level - 1] += it.total[level];
      it.total[level] = 0;
    }
  }
  if (list()) count[level] = 0;
}

void REPORTRUN::nextlabel(int level) {
  int h = std::max(labelh[level], 1);
  if (def.order == 1) {
    if (++labelx >= def.perrow) {
      labelx = 0;
      labelrow += h;
    }
  } else {
    labelrow += h;
  }
  if (bodystart + labelrow + h > bodylen) {
    labelrow = 0;
    if (def.order == 1 || ++labelx >= def.perrow) {
      labelx = 0;
      nextpage();
    }
  }
}

namespace {

// Whether compiled steps end in a call through keyword row row (the call gives the value).
bool callsrow(ARRAY& steps, int row) {
  if (steps.count == 0 || arraytype(steps, steps.count - 1) != 'A') return false;
  ARRAY& last = arraynest(steps, steps.count - 1);
  if (last.count < 2) return false;
  const char* f = arraytext(last, 1);
  char* end = nullptr;
  long n = std::strtol(f, &end, 10);
  return end != f && (*end == '.' || *end == 0) && n == row;
}

}  // namespace

// Items whose value is a GETTAB(...) call run now: the browse module's columns become items
// after them, and they go. Each column keeps its own width, the last one too: its heading and
// rule end where its values do.
void REPORTRUN::gettabitems() {
  int row = keywordfind("GETTAB");
  for (size_t i = 0; i < def.items.size() && row > 0 && !stepstopped(); i++) {
    const REPITEM& it = def.items[i];
    if (!it.vcode && strcasestr(it.value.c_str(), "GETTAB") == nullptr) continue;   // no compile
    std::shared_ptr<ARRAY> steps = it.vcode ? it.vcode : compiledsteps(it.value);
    if (!steps || !callsrow(*steps, row)) continue;
    itempos = static_cast<int32_t>(i);
    {
      SLOTMARK m;
      evalquiet(*steps, 'A', true);
    }
    size_t added = static_cast<size_t>(itempos) - i;
    itempos = -2;
    def.items.erase(def.items.begin() + static_cast<std::ptrdiff_t>(i));
    i += added;
    i--;   // the loop's step lands on the item after the columns
  }
}

// GETTAB's columns placed from the current item's line and column, each after the one before;
// a column that passes the page width goes on the next line (from the start column, 8 further
// when that is below 8), cut to the page when it still passes.
void REPORTRUN::columnitems(const std::vector<TABCOLUMN>& columns) {
  if (itempos < 0 || static_cast<size_t>(itempos) >= def.items.size()) return;
  const REPITEM at = def.items[static_cast<size_t>(itempos)];
  int wid = sysvar.repwid, line = at.line, col = at.col;
  for (const TABCOLUMN& c : columns) {
    int w = c.width;
    if (col + w - 1 > wid) {
      line++;
      col = at.col < 8 ? at.col + 8 : at.col;
      if (col + w - 1 > wid) w = std::max(wid - col + 1, 0);
    }
    REPITEM it = repitem(at.band, line, col, w, c.value.c_str(), rtrim(c.picture).c_str(), c.total ? "1111" : "0000");
    it.title = c.title;
    def.items.insert(def.items.begin() + itempos + 1, std::move(it));
    itempos++;
    col += w + 1;
  }
}

void REPORTRUN::record(int level) {
  if (aborted()) return;
  if (loop && level >= 1 && !ownercheck()) {
    curskip(1);
    relationsync(false, 0, true);
    return;
  }
  if (prtescwaiting()) {
    print.buf.abort = true;
    return;
  }
  if (first[level] == 1) {
    first[level] = 0;
  } else {
    char code = first[level] == 2 ? '1' : def.seps[static_cast<size_t>(level)];
    if (first[level] == 2) first[level] = 0;
    // no separator still never puts a record beside the related records of the one before
    if (list() && code == '0' && nested[level]) code = '1';
    if (list()) {
      if (code != '5') separator(code, level, false);
    } else {
      nextlabel(level);
    }
    if (code == '5' && state == 2) pageend(false, false);
  }
  if (level < 4) hook("LEADING-" + std::to_string(level));
  band(static_cast<char>('0' + level));
  int recline = bandtop;   // this record's first line
  if (level < 4) hook("AFTER-" + std::to_string(level));
  if (list() && totflags[static_cast<size_t>(level - 1)] != '0') count[level - 1]++;
  bool same = false;
  uint32_t mine = loop ? currecno() : 0;
  if (level < 4) nested[level] = false;
  if (level < 4 && (!alias[level].empty() || sample) && (sample || key[level])) {
    // the related records begin no higher than their record (unless a page came between)
    if (list() && recline >= 0 && recline == bandtop) {
      bodystart = std::max(bodystart, recline);
      flowlow = recline - 1;
    }
    if (sample) {
      first[level + 1] = 1;
      for (int i = 0; i < 2 && !aborted(); i++) record(level + 1);
    } else if (loop) {
      std::string k = textof(*key[level]);
      std::string here = curaliastext();
      same = strcasecmp(alias[level].c_str(), here.c_str()) == 0;
      // the level's records are those its key begins: a scope a relation (a form's new
      // record, another parent) left on its table is lifted for the walk and put back after
      CMDSCOPE own;
      if (!same && selectalias(alias[level].c_str()) == 0) {
        cmdscopeinit(own);
        cmdscopekeys(own, nullptr, nullptr);
        curseek(k.c_str());
        relationsync(false, 0, true);
      }
      first[level + 1] = 1;
      while (!aborted() && !cureof()) {
        std::string now = textof(*key[level]);
        if (now.compare(0, k.size(), k) != 0) break;
        record(level + 1);
      }
      cmdscopeend(own);
      if (!same) selectalias(here.c_str());
    }
    nested[level] = first[level + 1] != 1;
  }
  if (level <= 3 && !bands[static_cast<unsigned char>('A' + level - 1)].empty()) {
    // the level footer is written on the level's own record, which a loop over the same table
    // has moved past
    if (same) {
      bool end = cureof();
      uint32_t after = currecno();
      curgoto(static_cast<int32_t>(mine));
      band(static_cast<char>('A' + level - 1));
      if (end) {
        curgobottom();
        curskip(1);
      } else {
        curgoto(static_cast<int32_t>(after));
      }
    } else {
      band(static_cast<char>('A' + level - 1));
    }
  }
  char code = def.seps[static_cast<size_t>(level)];
  char next = level < 4 ? def.seps[static_cast<size_t>(level + 1)] : '0';
  bool enough = level < 4 && (count[level] > 1 || (count[level] >= 1 && sysvar.reptotaln[level] == '1') || sample);
  if (level < 4 && totflags[static_cast<size_t>(level)] == '1' && isrule(code) && enough) {
    if (next == '0' || next == '1') {
      separator(code, level, true);
      first[level] = 2;
    } else {
      separator(next, level + 1, true);
    }
  } else if (level < 4 && code == '5' && isrule(next)) {
    separator(next, level + 1, false);
  }
  if (level < 4 && totflags[static_cast<size_t>(level)] != '0') totals(level);
  if (loop && !same) {
    curskip(1);
    relationsync(false, 0, true);
  }
}

std::vector<std::string> reportloopwords(const std::string& source) { return splitouter(source, ' ', false); }

namespace {

// The print job takes the report's printer and page; false when Esc left the range or PRINTER
// screen or no copy would print.
bool reportjobready(const REPDEF& def) {
  if (print.cancel) {   // Esc on the range or PRINTER screen
    print.cancel = false;
    print.taken = false;
    return false;
  }
  reportprinter(def, false);
  print.job.page.paper = def.paper;
  print.job.page.landscape = def.landscape;
  print.job.fonttext = def.font;
  print.job.docname = def.name;
  if (sysvar.repcopy < 1) {
    print.taken = false;
    warnmsg(MSG_NOCOPIES, "");   // what would print nothing says so
    return false;
  }
  return true;
}

// The printer's on and off strings of the report's size and style.
void reportprinterstrings(const REPDEF& def) {
  int style = sysvar.repl1 ? 1 : def.style;
  REPPRINTERSTR ps = reptextprinter(def.printers, sysvar.repno, def.size, style, sysvar.repctrl != 0);
  std::snprintf(sysvar.pon, sizeof sysvar.pon, "%s", ps.pon.c_str());
  std::snprintf(sysvar.poff, sizeof sysvar.poff, "%s", ps.poff.c_str());
  std::snprintf(sysvar.lon, sizeof sysvar.lon, "%s", ps.lon.c_str());
  std::snprintf(sysvar.loff, sizeof sysvar.loff, "%s", ps.loff.c_str());
}

// The page settings the run changed go back; a kept last page carries its length to the next
// report.
void reportpagesrestore(int savedwid, int savedff, bool keep) {
  print.buf.lines.clear();
  print.buf.line = print.buf.col = 0;
  sysvar.repwid = savedwid;
  if (keep && print.buf.kept > 0) {
    print.carriedff = sysvar.repff;
    print.carriedeject = sysvar.repeject;
  } else {
    print.buf.kept = 0;
    sysvar.page = 0;
  }
  sysvar.repff = savedff;
  if (sysvar.repeject != 2) sysvar.repeject = 1;
}

}  // namespace

// Sets the run up: the page, the items, the titles and the data rows. False when no item
// prints.
bool REPORTRUN::start(const std::string& opt, int kept) {
  print.buf.lines.clear();
  print.buf.line = print.buf.col = 0;
  if (kept == 0) sysvar.page = 0;
  firstpage = sysvar.page;
  if (opt[6] == '1') {
    sample = true;
    sysvar.pageto = 1;
  }
  for (char& c : def.seps) c = c ? c : '0';
  def.seps.resize(5, '0');
  bool ok = !def.items.empty();
  if (!ok) print.buf.abort = true;
  pagelayout();
  std::erase_if(def.items, [](const REPITEM& it) { return !knownband(it.band); });   // "*", blank, unknown
  gettabitems();
  if (ok && def.items.empty()) {
    ok = false;
    print.buf.abort = true;
  }
  prepareitems();
  if (kept > 0 && print.carriedff > 0) {
    sysvar.repff = std::max(print.carriedff - kept, 1);
    sysvar.repeject = static_cast<uint8_t>(print.carriedeject);
    carried = true;
  }
  for (const std::string& t : splitcommas(def.titles)) titles.push_back(compiled(t));
  if (def.withdata) datarows();
  if (stepstopped()) print.buf.abort = true;
  return ok;
}

// Logical pages across a sheet, labels across a page, the page and body lengths.
void REPORTRUN::pagelayout() {
  across = std::max(def.across, 1);
  def.perrow = std::max(def.perrow, 1);
  sysvar.repwid = def.width;
  sysvar.pageto = (sysvar.pageto + across - 1) / across * across;
  labelw = def.width / def.perrow;
  if (def.fixed != 0) {
    sysvar.repeject = 0;
    sysvar.repff = def.fixed;
  } else {
    if (sysvar.repeject != 2) sysvar.repeject = 1;
    sysvar.repff = def.length;
  }
  pageff = sysvar.repff;
  pageeject = sysvar.repeject;
  bodylen = std::min(def.body, sysvar.repff);
  sysvar.replength = bodylen;
  layout = splitlines(def.layout);
}

// Each item's band, totals and compiled value and condition; the detail levels' totals flags,
// first columns and right edge; a label report's label heights.
void REPORTRUN::prepareitems() {
  int high[5] = {1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30}, lowl[5] = {};
  for (size_t i = 0; i < def.items.size(); i++) {
    REPITEM& it = def.items[i];
    if (it.band >= '5' && it.band <= '7') it.band = static_cast<char>('A' + it.band - '5');
    it.tot.resize(4, '0');
    it.done = 0;
    it.more = false;
    std::fill(std::begin(it.total), std::end(it.total), 0.0);
    it.taken = 0;
    values.push_back(nullptr);
    conds.push_back(nullptr);
    if (!sample) {
      values.back() = codeof(it.vcode ? it.vcode : compiledsteps(it.value));
      conds.back() = codeof(it.ccode ? it.ccode : compiledsteps(it.cond));
    }
    bands[static_cast<unsigned char>(it.band)].push_back(static_cast<int>(i));
    if (!isdetail(it.band)) continue;
    int lv = bandlevel(it.band);
    for (size_t l = 0; l < 4; l++) {
      if (it.tot[l] == '1') totflags[l] = '1';
      else if (it.tot[l] == '2' && totflags[l] == '0') totflags[l] = '2';
    }
    if (firstcol[lv] < 0 || it.col - 1 < firstcol[lv]) firstcol[lv] = it.col - 1;
    rightcol = std::max(rightcol, it.col - 1 + it.width);
    int extra = 0;
    if (hasprefix(it.picture, "@M") || hasprefix(it.picture, "@P"))
      extra = std::max(0, picturecount(it.picture) - 1);
    high[lv] = std::min(high[lv], it.line);
    lowl[lv] = std::max(lowl[lv], it.line + extra);
  }
  if (!list()) {
    for (int lv = 1; lv <= 4; lv++) {
      if (lowl[lv] == 0) continue;
      char c = def.seps[static_cast<size_t>(lv)];
      labelh[lv] = lowl[lv] - std::min(high[lv], lowl[lv]) + 1 + (c == '2' ? 1 : 0);
    }
    if (totflags != "0000") totflags = "2222";
  }
}

// The data text's rows of tab-separated cells; without rows the report runs on one empty row.
void REPORTRUN::datarows() {
  for (const std::string& l : splitlines(def.data)) {
    std::vector<std::string>& cells = rows.emplace_back();
    for (size_t at = 0, e = 0; e != std::string::npos; at = e + 1) {
      e = l.find('\t', at);
      cells.push_back(l.substr(at, e == std::string::npos ? std::string::npos : e - at));
    }
  }
  if (rows.empty()) rows.emplace_back();
}

// The records: the data rows, a sample's made-up records, a driving program module, or the
// table loop.
void REPORTRUN::records() {
  if (def.withdata) {
    for (size_t i = 0; i < rows.size() && !aborted(); i++) {
      row = static_cast<int>(i);
      record(1);
    }
  } else if (sample) {
    int n = !bands['4'].empty() ? 2 : !bands['3'].empty() ? 4 : !bands['2'].empty() ? 8 : 16;
    for (int i = 0; i < n && sysvar.page < 2 && !aborted(); i++) record(1);
  } else if (hasprefix(def.source, "INTP(")) {
    driverrun();
  } else {
    tablerun();
  }
}

// A program module drives the report: it prints through PRTWHILE and the other built-ins;
// the labels its REMARK3 names are run at their places in the pages and records.
void REPORTRUN::driverrun() {
  std::vector<std::string> args = callargs(def.source);
  if (!args.empty()) {
    SLOTMARK m;
    std::string t = args[0];
    ARRAY code;
    const char* v = exprcompile(t.data(), code) ? evaltext(code) : nullptr;
    driver = rtrim(v ? v : "");
  }
  std::vector<std::string> f;
  if (!driver.empty() && modread("INT", driver.c_str(), {"REMARK3"}, f, 2)) hooks = f[0];
  SLOTMARK m;
  exprun(def.source.c_str(), '&');
}

// The table loop of the source's words: the table, the start key, the WHILE condition, then
// each lower level's table and key; the table and record are given back at the end.
void REPORTRUN::tablerun() {
  std::vector<std::string> w = reportloopwords(def.source);
  w.resize(9);
  for (size_t i : {0, 3, 5, 7}) w[i] = aliasword(w[i]);
  std::string here = curaliastext();
  if (!w[0].empty()) selectalias(w[0].c_str());
  uint32_t recno = currecno();
  alias[0] = curaliastext();
  for (int lv = 1; lv < 4; lv++) {
    alias[lv] = w[static_cast<size_t>(2 * lv + 1)];
    key[lv] = compiled(w[static_cast<size_t>(2 * lv + 2)]);
  }
  if (!w[1].empty() && curordernum() > 0) {
    if (auto k = compiled(w[1])) {
      std::string kt = textof(*k);
      cursoftseek(kt.c_str());
    }
  }
  relationsync(false, 0, true);   // the first record's related areas, as every later one's
  whilecode = compiled(w[2]);
  if (whilecode) {
    loop = true;
    while (!aborted() && !cureof() && truth(*whilecode)) record(1);
  } else {
    record(1);
  }
  curgoto(static_cast<int32_t>(recno));
  relationsync(false, 0, true);   // the related areas back in step with it
  if (!here.empty()) selectalias(here.c_str());
}

// The end of the report: the last rule and grand totals, the last page's footer, the page end.
void REPORTRUN::finish(bool keep) {
  if (isrule(def.seps[0]) && state == 2 && print.buf.line < bodylen - 1)
    separator(def.seps[0], 0, false);
  if (totflags[0] == '1') totals(0);
  if (sample) sysvar.repff = std::max(sysvar.repff, 33);
  if (state == 2) band('L');
  pageend(true, keep);
  if (state == 3 || state == 4) pageend(true, keep);
}

bool reportrun(REPDEF& def, const char* options) {
  std::string opt = "1111110";
  for (size_t i = 0; options && options[i] && i < opt.size(); i++)
    if (options[i] >= '0' && options[i] <= '9') opt[i] = options[i];
  if (runningreport || !reportjobready(def)) return false;
  REPORTRUN run(def);
  runningreport = &run;
  RUNKIND kind(RUN_REPORT);   // error texts and the debugger name the report
  std::string key = def.name.empty() ? std::string() : "REP." + big5upper(def.name);
  if (!key.empty()) moduleregister(key.c_str(), &run);
  int savedwid = sysvar.repwid, savedff = sysvar.repff, savedto = sysvar.pageto;
  bool ok = run.start(opt, print.buf.kept);
  if (ok && opt[3] == '1') repbegin();
  reportprinterstrings(def);
  bool savedesc = print.escabort;
  if (opt[2] == '0') print.escabort = false;
  if (ok) run.records();
  bool keep = opt[4] == '2';
  if (!run.aborted()) run.finish(keep);
  print.escabort = savedesc;
  reportpagesrestore(savedwid, savedff, keep);
  if (!key.empty()) moduleclose(key.c_str(), 0, "");
  runningreport = nullptr;
  bool printed = ok && !print.buf.abort;
  if (opt[4] == '1') reportdeliver(opt.c_str());
  sysvar.pageto = savedto;
  return printed;
}

std::vector<std::string> textwraplines(const std::string& text, int width) {
  width = std::max(width, 1);
  std::vector<std::string> lines;
  size_t i = 0, len = text.size();
  while (i < len) {
    while (i < len && text[i] == ' ' && !lines.empty()) i++;
    if (i >= len) break;
    size_t end = i, lastbreak = std::string::npos;
    while (end < len && text[end] != '\n' && text[end] != '\r') {
      size_t step = reptextcharlen(text, end);
      if (end + step - i > static_cast<size_t>(width) && end > i) break;
      end += step;   // a character wider than the width takes a line of its own
      if (end < len && text[end] == ' ') lastbreak = end;
    }
    size_t cut = end;
    if (end < len && text[end] != '\n' && text[end] != '\r' && text[end] != ' ' && lastbreak != std::string::npos &&
        static_cast<int>(end - lastbreak) < 23)
      cut = lastbreak;
    lines.push_back(rtrim(text.substr(i, cut - i)));
    i = cut;
    if (i < len && text[i] == '\r') i++;
    if (i < len && text[i] == '\n') i++;
  }
  return lines;
}

std::string textwrapline(const std::string& text, int n, int width) {
  std::vector<std::string> lines = textwraplines(text, width);
  if (n == 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3d", static_cast<int>(lines.size()));
    return buf;
  }
  return n >= 1 && static_cast<size_t>(n) <= lines.size() ? lines[static_cast<size_t>(n - 1)] : "";
}

REPITEM repitem(char band, int line, int col, int width, const char* value, const char* picture,
                const char* tot) {
  REPITEM it;
  it.band = band;
  it.line = line;
  it.col = col;
  it.width = width;
  it.value = value;
  it.picture = picture;
  it.tot = tot;
  return it;
}

namespace {

int reportitempos() { return runningreport ? runningreport->itempos : -2; }

void reportcolumns(const std::vector<TABCOLUMN>& columns) {
  if (runningreport) runningreport->columnitems(columns);
}

// "%n" while a report prints its data rows: cell n of the current row ("" past its cells).
bool reportparam(int n, std::string& text) {
  REPORTRUN* r = runningreport;
  if (!r || r->row < 0 || static_cast<size_t>(r->row) >= r->rows.size() || outscreen.device == 0) return false;
  const std::vector<std::string>& cells = r->rows[static_cast<size_t>(r->row)];
  text = n >= 1 && static_cast<size_t>(n) <= cells.size() ? cells[static_cast<size_t>(n - 1)] : "";
  return true;
}

// GETTOT over the running report's item row (from 1): a level of 1 to 4 its total of level 0 to
// 3, 6 the sum last taken; 0 or less takes the sum of the totals since the last take.
bool reporttot(int row, int level, double& total) {
  REPORTRUN* r = runningreport;
  if (!r) return false;
  total = 0;
  if (row < 1 || static_cast<size_t>(row) > r->def.items.size()) return true;
  REPITEM& it = r->def.items[static_cast<size_t>(row - 1)];
  if (level >= 1 && level <= 4) {
    total = it.total[level - 1];
  } else if (level == 6) {
    total = it.taken;
  } else if (level <= 0) {
    double sum = it.total[0] + it.total[1] + it.total[2] + it.total[3];
    total = sum - it.taken;
    it.taken = sum;
  }
  return true;
}

}  // namespace

void reportseaminstall() {
  biseam.reporttot = reporttot;
  biseam.itempos = reportitempos;
  biseam.itemcolumns = reportcolumns;
  biseam.reportparam = reportparam;
}

bool reportnextpageop() {
  if (!runningreport) return false;
  runningreport->nextpage();
  return true;
}

int reportacross() { return runningreport ? runningreport->pagex : 0; }

int reportcnt(int row) {
  REPORTRUN* r = runningreport;
  if (!r) return 0;
  if (row <= 0) return r->labelx + 1;
  r->labelx = row - 1;
  r->labelrow = 0;
  if (r->labelx >= r->def.perrow) {
    r->labelx = 0;
    r->nextpage();
  }
  return 0;
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t e = text.find('\n', i);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(i, e - i);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    i = e + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool reportprinter(const REPDEF& def, bool show) {
  if (!print.taken) {
    print.taken = true;
    if (def.settings) {
      sysvar.repno = static_cast<uint8_t>(def.printer);
      sysvar.repdvi = static_cast<uint8_t>(def.dest);
      sysvar.repcopy = static_cast<uint8_t>(def.copies);
      sysvar.repfname[0] = 0;
    }
    sysvar.pagefm = 1;
    sysvar.pageto = 9999;
  }
  if (!show || !biseam.screenedit) return true;   // without a screen layer the settings stand
  int key = 27;
  char buf[17] = {};
  def.name.copy(buf, sizeof buf - 1);
  MODPLACE p = modloadcall(buf, "REP", 0);   // the screen edits the report record
  if (!p.missing) key = biseam.screenedit("PRINTER", 1);
  if (!p.missing && key != 27) reportsettingstake();   // what was typed there holds for this run
  modrestorecall(p);
  if (key == 27) sysvar.repcopy = 0;
  return key != 27;
}

std::vector<std::string> callargs(const std::string& call) {
  size_t open = call.find('(');
  if (open == std::string::npos) return {};
  return splitouter(call.substr(open + 1), ',', true);
}

int reportprintsize() { return runningreport ? runningreport->def.size : 0; }

void reportlayoutset(const std::string& text) {
  if (runningreport) runningreport->layout = splitlines(text);
}

std::string reportheadline(char fill, bool centre) {
  REPORTRUN* r = runningreport;
  if (!r) return "";
  const REPITEM* first = nullptr;
  std::vector<std::string> heads, rules;
  for (REPITEM& it : r->def.items) {
    if (!isdetail(it.band) && it.band != ' ') continue;
    if (!first) first = &it;
    int row = std::max(it.line - first->line, 0), col = std::max(it.col - first->col, 0);
    int width = std::max(it.width, 0);
    std::string title;
    if (auto code = codeof(it.tcode ? it.tcode : compiledsteps(it.title))) {
      r->itempos = -1;   // a GETTAB in a title answers its columns' titles
      title = rtrim(evaluate(*code, "", 0).text);
      r->itempos = -2;
    }
    if (centre && static_cast<int>(title.size()) < width)
      title.insert(0, static_cast<size_t>((width - static_cast<int>(title.size())) / 2), ' ');
    if (heads.size() <= static_cast<size_t>(row)) heads.resize(static_cast<size_t>(row) + 1), rules.resize(heads.size());
    auto put = [](std::string& line, int at, const std::string& text) {
      if (line.size() < static_cast<size_t>(at) + text.size()) line.resize(static_cast<size_t>(at) + text.size(), ' ');
      line.replace(static_cast<size_t>(at), text.size(), text);
    };
    if (!title.empty()) put(heads[static_cast<size_t>(row)], col, title);
    if (fill != ' ' && fill != 0) put(rules[static_cast<size_t>(row)], col, std::string(static_cast<size_t>(width), fill));
  }
  std::string out;
  for (size_t i = 0; i < heads.size(); i++) {
    if (i > 0) out += '\n';
    out += heads[i];
    if (fill != ' ' && fill != 0) out += '\n' + rules[i];
  }
  return out;
}

void reportwhile(const char* alias, const char* cond, const char* alias2, const char* key2,
                 const char* alias3, const char* key3) {
  REPORTRUN* r = runningreport;
  if (!r) return;
  std::string here = curaliastext();
  if (alias && *alias) selectalias(alias);
  uint32_t recno = currecno();
  auto whilecode = compiled(cond && *cond ? cond : ".NOT.EOF()");
  r->alias[1] = alias2 ? alias2 : "";
  r->key[1] = compiled(key2 ? key2 : "");
  r->alias[2] = alias3 ? alias3 : "";
  r->key[2] = compiled(key3 ? key3 : "");
  r->alias[3].clear();
  r->key[3] = nullptr;
  bool loop = r->loop;
  r->loop = true;
  r->first[1] = 1;
  while (whilecode && !r->aborted() && !cureof() && truth(*whilecode)) r->record(1);
  if (stepstopped()) print.buf.abort = true;
  r->loop = loop;
  curgoto(static_cast<int32_t>(recno));
  relationsync(false, 0, true);   // the related areas back in step with it
  if (!here.empty()) selectalias(here.c_str());
}
