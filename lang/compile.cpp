// The module compiler: the syntax list and its matching, program modules, definition modules,
// structure-list checks, catalogue compiles, and the compile log.
#include "lang/compile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "core/ctext.h"
#include "langcore/msgno.h"
#include "core/textlist.h"
#include "lang/errors.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/stmtfill.h"
#include "langcore/synmatch.h"
#include "langcore/textrules.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/memo.h"

COMPILESTATE compilestate;
ARRAY syntaxlist;

namespace {

constexpr int LINEWIDTH = 512;        // longest source line

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::string();
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string decimal(long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

// ---- the compile-error path while a module compile runs ----

void logerror(int num, const char* text) {
  if (compilestate.line < 0 || compilestate.quiet) {
    // not a module compile after all: as an expression compiled on its own
    COMPILEERRHOOK mine = compileerrorhook(nullptr);
    compileerror(num, text);
    compileerrorhook(mine);
    return;
  }
  std::string shorttext = text ? text : "";   // it may lie in numtostr's shared area
  compilestate.faults.push_back(COMPILEFAULT{"", compilestate.line, num, shorttext});
  CTYPE& log = compilestate.log;
  double line = double(compilestate.line) + 1;
  ctypecat(log, numtostr(line, line < 1000 ? 3 : 0, 0));   // past 999 as wide as it needs
  ctypecat(log, "\t");
  if (compilestate.columns) {
    const ARRAY& cols = *compilestate.columns;
    if (compilestate.column < cols.count && arraytype(cols, compilestate.column) == 'A') {
      ctypecat(log, arraysubtext(cols, compilestate.column, 2));
      ctypecat(log, "\",");
    }
  }
  ctypecat(log, msgtext(num));
  ctypecat(log, shorttext.c_str());
  ctypecat(log, "\n");
}

// Installs the log path for the length of a module compile; the compile's error list starts
// empty.
struct LOGGUARD {
  COMPILEERRHOOK saved;
  LOGGUARD() : saved(compileerrorhook(logerror)) { compilestate.faults.clear(); }
  ~LOGGUARD() { compileerrorhook(saved); }
};

// The object line of a line that did not compile: the ERROR row with "#", the message number,
// ":" and the short text (no separator of the object text in it), which running it reports.
std::string faultitem(const COMPILEFAULT& f) {
  std::string text = f.text;
  for (char& c : text)
    if (c == '\t' || c == '\a' || c == '\n' || c == '\r' || c == ',') c = ' ';
  return "0.#" + decimal(f.num) + ":" + text;
}

// ---- program compile ----

// What the compiler knows of a source line.
struct SRCLINE {
  std::string text;    // the line as split (TABs replaced, operator words translated)
  std::string head0;   // its first word (empty for empty, comment and declaration lines)
  std::string head1;   // its second word
  ARRAY words;         // its words once prepared
  bool prepared = false;
  bool toolong = false;   // longer than LINEWIDTH: refused whole, never compiled cut
};

struct PROGCOMPILE {
  std::vector<SRCLINE> lines;
  CTYPE& out;
  size_t sectionstart = 0;   // offset of the running section's text in out
  bool mainsaved = false;

  explicit PROGCOMPILE(CTYPE& o) : out(o) {}

  void write(std::string_view s) { ctypecat(out, std::string(s).c_str()); }
  void expr(const std::string& text) { exprsteps(text.c_str(), out); }
  size_t outlen() const { return out.length; }

  void prepare(size_t from);
  bool declaration(const std::string& line);
  void headerstep();
  void compileline(size_t i);
  void assignment(ARRAY& words, const std::string& w0, size_t eq);
  void say(const ARRAY& words);
  void procedure(size_t i, const std::string& w0);
  void translate(uint32_t row, ARRAY& words, size_t line);
  bool fill(const ARRAY& pattern, const ARRAY& words, size_t line, std::string& tpl);
};

// The line without its comment: trimmed, cut at "&&" outside quotes; "" for a comment line.
std::string stripline(const std::string& raw) {
  std::string s = trim(raw);
  char q = 0;
  for (size_t i = 0; i + 1 < s.size(); i++) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      if (!q) q = c;
      else if (q == c) q = 0;
    } else if (!q && static_cast<unsigned char>(c) >= 0x80) {
      i++;   // the second byte of a Big5 character
    } else if (!q && c == '&' && s[i + 1] == '&') {
      s = trim(s.substr(0, i));
      break;
    }
  }
  if (!s.empty() && s[0] == '*') return std::string();
  return s;
}

bool isdeclaration(const std::string& s) { return textibegins(s, "EXTE") || textibegins(s, "PARA"); }

// A plain variable a statement assigns becomes a local of the section unless it is declared
// EXTERNAL or a parameter already.
void assigned(const std::string& target) {
  if (target.empty() || target[0] == '_' || target[0] == '&' || target.find("->") != std::string::npos ||
      target.find_first_of("[(") != std::string::npos)
    return;
  std::string probe = "," + target + ",";
  if (compilestate.externals.find(probe) == std::string::npos &&
      compilestate.params.find(probe) == std::string::npos) {
    compilestate.params += target;
    compilestate.params += ',';
  }
}

// Appends the names after the declaration's first blank to its list.
bool PROGCOMPILE::declaration(const std::string& s) {
  if (!isdeclaration(s)) return false;
  size_t blank = s.find(' ');
  std::string names;
  if (blank != std::string::npos)
    for (char c : big5upper(s.substr(blank + 1)))   // Big5 second bytes stay as written
      if (c != ' ') names += c;
  std::string& list = textibegins(s, "EXTE") ? compilestate.externals : compilestate.params;
  list += names;
  list += ',';
  return true;
}

// Prepares the lines from `from` up to and including the next line that begins with ":".
void PROGCOMPILE::prepare(size_t from) {
  int32_t saved = compilestate.line;
  for (size_t i = from; i < lines.size(); i++) {
    SRCLINE& l = lines[i];
    compilestate.line = int32_t(i);
    std::string s = stripline(l.text);
    l.prepared = true;
    if (l.toolong) {
      compileerror(MSG_TEXTLONG, "LINE>512");
      arrayinit(l.words, 0);
    } else if (s.empty() || declaration(s)) {
      arrayinit(l.words, 0);
    } else if (stmtsplit(s.c_str(), l.words)) {
      compileerror(MSG_UNBALANCED, "'\"");
      arrayinit(l.words, 0);   // reported once: the line compiles to nothing
    }
    if (!s.empty() && s[0] == ':') break;
  }
  compilestate.line = saved;
}

// Header step: "2.NONE" and the section's local names; every whole-token reference to name k
// inside the section becomes "@k.NAME".
void PROGCOMPILE::headerstep() {
  if (compilestate.params.size() < 2) return;
  write("2.NONE");
  std::vector<std::string> names;
  std::string list = compilestate.params.substr(1);
  for (size_t p = 0; p < list.size();) {
    size_t c = list.find(',', p);
    if (c == std::string::npos) c = list.size();
    names.push_back(list.substr(p, c - p));
    p = c + 1;
  }
  // one pass over the section's tokens: a whole token outside quoted texts that is a local's
  // name gets its mark (the first of equal names wins)
  auto separator = [](char c) { return c == '\n' || c == '\t' || c == '\a' || c == ','; };
  std::string section(ctypetext(out) + sectionstart, out.length - sectionstart);
  std::string done;
  done.reserve(section.size() + section.size() / 8);
  for (size_t p = 0; p < section.size();) {
    char c = section[p];
    if (separator(c)) {
      done += c;
      p++;
      continue;
    }
    size_t end = p;
    if (c == '"' || c == '\'' || c == '`') {   // a text: up to its closing quote
      size_t close = section.find(c, p + 1);
      end = close == std::string::npos ? section.size() : close + 1;
    }
    while (end < section.size() && !separator(section[end])) end++;
    std::string_view token(section.data() + p, end - p);
    if (p > 0 && c != '"' && c != '\'' && c != '`' && !token.empty()) {
      auto k = std::find(names.begin(), names.end(), token);
      if (k != names.end()) {
        done += '@';
        done += decimal(long(k - names.begin()));
        done += '.';
      }
    }
    done.append(token);
    p = end;
  }
  ctyperesize(out, uint32_t(sectionstart), false);
  write(done);
  for (const std::string& name : names) {
    write("\t");
    write(name);
  }
}

void PROGCOMPILE::compileline(size_t i) {
  SRCLINE& l = lines[i];
  ARRAY& words = l.words;
  if (!words.count) {
    write("2");
    return;
  }
  std::string w0 = arraytext(words, 0);
  if (uint32_t row = syntaxmatch(words)) {
    translate(row, words, i);
    return;
  }
  if (w0[0] == ':') {
    procedure(i, w0);
    return;
  }
  int eq = quotefind(w0.c_str(), 0, '=', '(');
  if (eq >= 0 && w0[size_t(eq)] == '=') {
    assignment(words, w0, size_t(eq));
    return;
  }
  if (w0[0] == '?') {
    say(words);
    return;
  }
  if (w0.find('(') != std::string::npos && w0.find(')') != std::string::npos) {
    translate(0, words, i);
    return;
  }
  compileerror(MSG_SYNTAX, "");
}

void PROGCOMPILE::assignment(ARRAY& words, const std::string& w0, size_t eq) {
  std::string target = big5upper(trim(std::string_view(w0).substr(0, eq)));
  if (target.find(';') != std::string::npos) {
    compileerror(MSG_SYNTAX, target.c_str());
    return;
  }
  std::string value = trim(std::string_view(w0).substr(eq + 1));
  if (value.empty() && words.count > 1) value = arraytext(words, 1);
  size_t bracket = target.find('[');
  bool names = exprcomp.names;
  if (bracket != std::string::npos) {
    size_t close = target.find(']', bracket);
    std::string index = target.substr(bracket + 1, close == std::string::npos ? std::string::npos
                                                                               : close - bracket - 1);
    write(names ? "11.ASET\t" : "11.\t");
    write(target.substr(0, bracket));
    write("\t");
    expr(index);
    if (!value.empty()) {
      write("\t");
      expr(value);
    }
    return;
  }
  write(names ? "3.ASSIGN\t" : "3.\t");
  write(target);
  write("\t");
  expr(value);
  assigned(target);
}

// "?x" and "??x" written without a blank: the values are the rest of the first word and the
// words after it (the splitter ends a word at a comma).
void PROGCOMPILE::say(const ARRAY& words) {
  std::string w0 = arraytext(words, 0);
  bool twice = w0.size() > 1 && w0[1] == '?';
  write(exprcomp.names ? "4.INTSAY\t|0\t" : "4.\t|0\t");
  write(twice ? "|0\t|1\t" : "|1\t|0\t");
  expr(w0.substr(twice ? 2 : 1));
  for (uint32_t k = 1; k < words.count; k++) {
    write("\t");
    expr(arraytext(words, k));
  }
}

void PROGCOMPILE::procedure(size_t i, const std::string& w0) {
  if (!mainsaved) {
    compilestate.mainnames = "," + compilestate.params;
    mainsaved = true;
  }
  write("9.");
  write(big5upper(w0));
  write(",");
  headerstep();   // the line feed follows as for every line
  compilestate.externals += compilestate.mainnames;
  compilestate.params = ",";
  sectionstart = outlen() + 1;   // after that line feed
  prepare(i + 1);
}

// ---- syntax translation ----

const char* arrayat(const void* p, uint32_t i) { return arraytext(*static_cast<const ARRAY*>(p), i); }

SYNLIST arraylist(const ARRAY& a) { return SYNLIST{&a, a.count, arrayat}; }

const char* linehead(void* p, uint32_t line, uint32_t k) {
  const SRCLINE& l = (*static_cast<std::vector<SRCLINE>*>(p))[line];
  return (k ? l.head1 : l.head0).c_str();
}

void fillfault(void*, FILLFAULT f, const char* text) {
  if (f == FILLFAULT::UNBALANCED) compileerror(MSG_UNBALANCED, text);
  else if (f == FILLFAULT::NOREST) compileerror(MSG_SYNTAXROW, "..");
  else compileerror(MSG_SYNTAX, text);
}

// The matched row's template filled for the statement at line; false when it cannot be.
bool PROGCOMPILE::fill(const ARRAY& pattern, const ARRAY& words, size_t line, std::string& tpl) {
  std::string text = stripline(lines[line].text);
  FILLSOURCE src;
  src.pattern = arraylist(pattern);
  src.words = arraylist(words);
  src.line = uint32_t(line);
  src.lines = uint32_t(lines.size());
  src.p = &lines;
  src.head = linehead;
  src.text = text;
  src.fault = fillfault;
  return stmtfill(tpl, src, synkestra);
}

void PROGCOMPILE::translate(uint32_t row, ARRAY& words, size_t line) {
  std::string tpl;
  const ARRAY* pattern = nullptr;
  if (row) {
    pattern = &arraynest(syntaxlist, row);
    bool found = false;
    for (uint32_t p = 0; p < pattern->count && !found; p++)
      if (arraytext(*pattern, p)[0] == ':') {
        tpl = arraytext(*pattern, p) + 1;
        found = true;
      }
    if (!found) {
      std::string number = numtostr(double(row) + 1, 4, 0);   // the shared area is reused
      compileerror(MSG_SYNTAXROW, number.c_str());
      return;
    }
  } else {
    tpl = arraytext(words, 0);
  }
  size_t open = tpl.find('(');
  if (open == std::string::npos || tpl.empty() || tpl.back() != ')') {
    compileerror(MSG_SYNTAX, "");
    return;
  }
  tpl.pop_back();
  if (tpl.back() == '(') tpl.pop_back();
  else tpl[open] = ',';

  if (row && !fill(*pattern, words, line, tpl)) return;
  if (textibegins(tpl, "ASSI")) asetrewrite(tpl.data(), ',');

  std::vector<std::string> parts = templateparts(tpl);
  std::string name = big5upper(trim(parts[0]));
  if (name == "ASSIGN" && parts.size() > 1) assigned(big5upper(trim(parts[1])));
  int kw = keywordfind(name.c_str());
  if (!kw && lang.errordisplay) compileerror(MSG_NOKEYWORD, name.c_str());
  write(decimal(kw));
  write(".");
  if (exprcomp.names) {
    if (kw) {
      std::string kwname = keywordname(kw);
      while (!kwname.empty() && kwname.back() == ' ') kwname.pop_back();
      write(kwname);
    } else {
      write(name);
    }
  }
  for (size_t k = 1; k < parts.size(); k++) {
    std::string arg = trim(parts[k]);
    if (arg.empty()) break;
    write("\t");
    expr(arg);
  }
}

}  // namespace

// ---- the syntax list ----

void compilereset() {
  compilestate.line = -1;
  compilestate.quiet = 0;
  compilestate.modules = 0;
  ctypefree(compilestate.log);
  compilestate.params.clear();
  compilestate.externals.clear();
  compilestate.mainnames.clear();
  compilestate.columns = nullptr;
  compilestate.column = 0;
  compilestate.faults.clear();
  compilestate.modfaults.clear();
  syntaxclear();
}

uint32_t syntaxload(const char* text) {
  CTYPE copy(text ? text : "");
  syntaxsplit(copy, syntaxlist);
  return syntaxlist.count;
}

void syntaxclear() { arrayfree(syntaxlist); }

bool loadsyntax() {
  char name[] = "INTSYX";
  MODPLACE place = modloadcall(name, "TAB", 2);
  bool found = !place.missing;
  syntaxclear();
  if (found) {
    CTYPE text;
    fieldstr("REMARK1", text);
    syntaxload(ctypetext(text));
  }
  modrestorecall(place);
  return found;
}

namespace {

bool syntaxrow(const void* p, uint32_t r, SYNLIST& words) {
  const ARRAY& list = *static_cast<const ARRAY*>(p);
  if (arraytype(list, r) != 'A') return false;
  words = arraylist(*static_cast<const ARRAY*>(arrayelem(list, r)));
  return true;
}

}  // namespace

uint32_t syntaxmatch(const ARRAY& words) {
  return synmatch(arraylist(words), SYNROWS{&syntaxlist, syntaxlist.count, syntaxrow}, synkestra);
}

// ---- program compile ----

void progcompile(const char* source, CTYPE& out) {
  if (sysvar.modswt[0] == '1') return;
  std::string text;
  for (const char* s = source ? source : ""; *s; s++) {
    if (*s == '\t') text.append(size_t(std::max(coreset.edittabsize, 0)), ' ');
    else text += *s;
  }
  opwords(text.data());
  ARRAY raw;
  splitarray(text.data(), raw, INT_MAX, 0);   // whole lines: a long one is told, not cut

  PROGCOMPILE pc(out);
  pc.lines.resize(raw.count);
  for (uint32_t i = 0; i < raw.count; i++) {
    SRCLINE& l = pc.lines[i];
    l.text = arraytext(raw, i);
    if (l.text.size() > size_t(LINEWIDTH)) {
      l.toolong = true;
      l.text.resize(LINEWIDTH);
      continue;
    }
    std::string s = stripline(l.text);
    if (s.empty() || isdeclaration(s)) continue;
    ARRAY w;
    stmtsplit(s.c_str(), w);
    l.head0 = arraytext(w, 0);
    l.head1 = arraytext(w, 1);
  }
  bool single = pc.lines.size() <= 1;
  compilestate.quiet = single && !compilestate.modules;
  compilestate.params = ",";
  compilestate.externals = ",";
  compilestate.mainnames.clear();
  pc.sectionstart = out.length;

  LOGGUARD guard;
  compilestate.line = 0;
  pc.prepare(0);
  if (!single) msgwindow(0, "Compil Line:", -1, 0);
  for (size_t i = 0; i < pc.lines.size(); i++) {
    compilestate.line = int32_t(i);
    if (!single) msgwindow(1, ("Compil Line:" + decimal(long(i) + 1)).c_str(), -1, 0);
    if (!pc.lines[i].prepared) pc.prepare(i);   // past a ":" line that ended a preparation
    size_t start = pc.outlen();
    pc.compileline(i);
    // a line that did not compile stops the module when it is reached, never runs in part
    for (const COMPILEFAULT& f : compilestate.faults)
      if (f.line == int32_t(i)) {
        ctyperesize(out, uint32_t(start), false);
        pc.write(faultitem(f));
        break;
      }
    pc.write("\n");
  }
  if (!single) {
    msgwindow(0, nullptr, 0, 0);
    pc.headerstep();
  }
  compilestate.line = -1;
}

// ---- definition modules ----

namespace {

// A cell that held BEL, joined back: steps at BEL, fields at ",".
std::string celljoin(const ARRAY& steps) {
  std::string s;
  for (uint32_t k = 0; k < steps.count; k++) {
    if (k) s += '\a';
    if (arraytype(steps, k) != 'A') {
      s += arraytext(steps, k);
      continue;
    }
    const ARRAY& fields = *static_cast<const ARRAY*>(arrayelem(steps, k));
    for (uint32_t m = 0; m < fields.count; m++) {
      if (m) s += ',';
      s += arraytext(fields, m);
    }
  }
  return s;
}

}  // namespace

void listcompile(ARRAY& rows, const char* mask, CTYPE& out, const ARRAY* columns) {
  LOGGUARD guard;
  compilestate.quiet = 0;
  compilestate.columns = columns;
  size_t masklen = mask ? std::strlen(mask) : 0;
  msgwindow(0, "Compil Line:", -1, 0);
  for (uint32_t r = 0; r < rows.count; r++) {
    compilestate.line = int32_t(r);
    msgwindow(1, ("Compil Line:" + decimal(long(r) + 1)).c_str(), -1, 0);
    if (arraytype(rows, r) == 'A') {
      ARRAY& row = arraynest(rows, r);
      uint32_t cells = uint32_t(std::min<size_t>(row.count, masklen));
      for (uint32_t c = 0; c < cells; c++) {
        compilestate.column = c;
        std::string cell;
        if (arraytype(row, c) == 'A') {
          cell = trim(celljoin(arraynest(row, c)));
        } else {
          cell = trim(arraytext(row, c));
        }
        if (!cell.empty()) {
          if (mask[c] == '*') {
            opwords(cell.data());
            exprsteps(cell.c_str(), out);
          } else {
            ctypecat(out, cell.c_str());
          }
        }
        if (c + 1 < cells) ctypecat(out, "\t");
      }
    }
    ctypecat(out, "\n");
  }
  msgwindow(0, nullptr, 0, 0);
  compilestate.columns = nullptr;
  compilestate.column = 0;
  compilestate.line = -1;
}

void fieldlistcheck(ARRAY& rows) {
  LOGGUARD guard;
  compilestate.quiet = 0;
  for (uint32_t r = 0; r < rows.count; r++) {
    compilestate.line = int32_t(r);
    std::string name = trim(arraysubtext(rows, r, 0));
    if (name.empty() || name[0] < 'A' || name[0] > 'Z' || name.find('-') != std::string::npos) {
      compileerror(MSG_BADARG, name.c_str());
      continue;
    }
    for (uint32_t k = r + 1; k < rows.count; k++)
      if (trim(arraysubtext(rows, k, 0)) == name) {
        compileerror(MSG_FIELDTWICE, name.c_str());
        break;
      }
    std::string type = trim(arraysubtext(rows, r, 1));
    std::string len = trim(arraysubtext(rows, r, 2));
    std::string dec = trim(arraysubtext(rows, r, 3));
    if (type.size() != 1 || !std::strchr("CNDLMB", type[0])) {
      compileerror(MSG_BADARG, ("FIELD TYPE:" + type).c_str());
    } else if (strtodn(len.c_str(), int(len.size())) == 0) {
      compileerror(MSG_BADARG, ("FIELD LENGTH:" + len).c_str());
    } else if (type != "N" && strtodn(dec.c_str(), int(dec.size())) > 0) {
      compileerror(MSG_BADARG, ("FIELD DEC:" + dec).c_str());
    }
  }
  compilestate.line = int32_t(rows.count);
}

// ---- catalogue compiles ----

void procindex(const char* obj, CTYPE& out) {
  ctypefree(out);
  long line = 0;
  for (const char* p = obj ? obj : ""; *p;) {
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    if (std::strncmp(p, "9.:", 3) == 0) {
      const char* comma = static_cast<const char*>(std::memchr(p + 3, ',', size_t(end - p - 3)));
      if (comma) {
        if (out.length) ctypecat(out, "\n");
        ctypecat(out, std::string(p + 3, comma).c_str());
        ctypecat(out, "\t");
        ctypecat(out, decimal(line).c_str());
      }
    }
    line++;
    p = *end ? end + 1 : end;
  }
}

// The object text of the current catalogue record's module of this kind ("INT." ...).
static void modulecompile(const std::string& kind, CTYPE& result) {
  if (kind == "INT.") {
    CTYPE source = fieldtext("REMARK3");
    progcompile(ctypetext(source), result);
  } else if (kind == "SCR." || kind == "TAB." || kind == "REP." || kind == "BAT.") {
    const char* mask = kind == "SCR." ? MASKSCR : kind == "TAB." ? MASKTAB
                     : kind == "REP." ? MASKREP : MASKBAT;
    CTYPE source = fieldtext("REMARK3");
    ARRAY rows;
    rowssplit(ctypetext(source), rows);
    listcompile(rows, mask, result, nullptr);
  } else if (kind == "HLP.") {
    CTYPE source = fieldtext("REMARK1");
    helpcompile(ctypetext(source), result);
  }
}

void modcompile(int mode, int names) {
  int area = areanum();
  bool loaded = false;
  compilestate.modfaults.clear();
  compilestate.faults.clear();
  if (!syntaxlist.count) loaded = loadsyntax();
  exprcomp.names = uint8_t(names);
  // a failing line stops the steps: neither the next module nor the caller inherits that
  int32_t modstep = lang.modstep, exprstep = lang.exprstep;
  compilestate.modules = 1;
  if (selectalias("SYSTEM") == 0) {
    if (mode != 2) curgotop();
    if (mode == 1) msgwindow(0, "MODULE NAME:", -1, 0);
    while (!cureof()) {
      CTYPE module = fieldtext("MODULE");
      std::string key = trim(ctypetext(module));
      std::string kind = big5upper(key.substr(0, 4));
      if (mode == 1) msgwindow(1, ("MODULE NAME:" + key).c_str(), -1, 0);
      CTYPE result;
      bool program = kind == "INT.";
      modulecompile(kind, result);
      lang.modstep = modstep;
      lang.exprstep = exprstep;
      if (result.length > uint32_t(MEMOTEXTMAX)) {
        // a memo would cut it: the old object text stays and the compile log says why
        long line = std::count(result.text, result.text + MEMOTEXTMAX, '\n');
        std::string shown = key;
        ctypecat(compilestate.log, numtostr(double(line) + 1, line < 999 ? 3 : 0, 0));
        ctypecat(compilestate.log, "\t");
        ctypecat(compilestate.log, msgtext(MSG_TEXTLONG));
        ctypecat(compilestate.log, ("OBJ1 " + shown + "\n").c_str());
        compilestate.faults.push_back(COMPILEFAULT{"", int32_t(line), MSG_TEXTLONG, "OBJ1 " + shown});
      } else if (result.length) {
        if (currlock(LOCKWAIT)) {
          curreplace("OBJ1", ctypetext(result));
          if (program) {
            CTYPE index;
            procindex(ctypetext(result), index);
            curreplace("REMARK4", ctypetext(index));
          }
          curunlock();
        }
      }
      for (COMPILEFAULT& f : compilestate.faults) {
        f.module = key;
        compilestate.modfaults.push_back(f);
      }
      compilestate.faults.clear();
      if (mode == 2) break;
      curskip(1);
    }
    if (mode == 1) msgwindow(0, nullptr, 0, 0);
  }
  compilestate.modules = 0;
  if (loaded) syntaxclear();
  bool wide = areamaxget();
  if (area > 50) areamaxset(1);
  selectno(area);
  areamaxset(wide);
  exprcomp.names = 1;
}
