// Catalogue reports (see catreport.h).
#include "langcore/big5text.h"
#include "table/dbflock.h"
#include "generator/catreport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/catkey.h"
#include "generator/genentry.h"
#include "generator/modcopy.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/bi/bi_move.h"
#include "lang/bi/bi_whole.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "print/prtjob.h"
#include "print/repengine.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/workarea.h"

// State shared by the reports: modulerun, the callback that modlistpick checks before it opens a
// list, and lader, the current depth of the tree walk.
CATREPORTS catreports;

namespace {


// Each row gives a field's name, type, width and decimals, separated by tabs. FLAG is 12 wide, of
// which searchmake fills ten.
const char* const SEARCHSTRUCT = "MODULE\tC\t20\t0\nFLAG\tC\t12\t0\n";
const char* const TREESTRUCT =
    "MODULE\tC\t20\t0\nLABEL\tC\t20\t0\nLADER\tN\t3\t0\nTYPE\tC\t1\t0\nTITLE\tC\t60\t0\n";
// The key starts with MODULE, so idlerows can seek by the module alone, and treelist finds rows of
// the same module next to each other.
const char* const TREETAGS = "TEMP\tMODULE+LABEL\t0\n";
const char* const DBFSTRUCT =
    "MODULE\tC\t20\t0\nLABEL\tC\t20\t0\nAREA\tC\t8\t0\nALIAS\tC\t30\t0\nTAG\tC\t8\t0\n";
const char* const RELASTRUCT = "MODULE\tC\t20\t0\nTYPE\tC\t1\t0\nKEY\tC\t40\t0\nALIAS\tC\t8\t0\n"
                               "REPLACE\tC\t30\t0\nWITH\tC\t60\t0\n";
const char* const NOTFOUND = "--------------> Not Found ";

// Column masks of the step lists a tree follows, by kind number (INT: every line whole).
const char* maskof(int kind) {
  // A star at position i lets cell i, counted from 0, be read as a call; other cells are ignored.
  // For kind 4 the mask selects cells 1, 2 and 3. An empty mask makes followcells take the row as
  // one cell.
  switch (kind) {
    case 1: return "    ** *  ** *****";
    case 2: return "  * ** *  ** *****";
    case 3: return "    ***** ";
    case 4: return " *** ";
    case 7: return " *   *     ";
    default: return "";
  }
}
// Cells 4 to 7 of a menu row can hold calls. Such calls are followed with caller number 8, which
// modkindnum never returns, so walk can tell them from calls made by a module's steps.
const char* const MENUMASK = "    ****";

std::string pad(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::vector<std::string> cellsof(const std::string& row) { return textsplitat(row, '\t'); }

// A value evaluated quietly, as text (a number in its shortest form); the code itself when it
// gives no value.
std::string quiettext(const std::string& code) {
  if (alltrim(code).empty()) return "";
  char t = 'U';
  // t starts as U, so a type that none of the tests below handles falls through to the last
  // return, which gives the code back.
  const void* v = evalquiet(code.c_str(), '&', false, &t);
  if (t == 'C' || t == 'D') return static_cast<const char*>(v);
  if (t == 'N') {
    char buf[40];
    // Ten significant digits without trailing zeros: 12.50 becomes 12.5.
    std::snprintf(buf, sizeof buf, "%.10g", *static_cast<const double*>(v));
    return buf;
  }
  if (t == 'L') return static_cast<const char*>(v)[0] == 'T' ? "T" : "F";
  return code;
}

// The work table TEMP made from a structure and opened in a free area (exclusively when asked,
// with the tag list's index, order 1); the caller's area selected again. The area, or 0 after a
// reported failure.
int tempopen(const char* structure, const char* tags, bool exclusive) {
  int caller = areanum();
  char name[] = "TEMP";
  CTYPE path = resolvefile(name, "DBF", true);
  std::string file = ctypetext(path);
  ctypefree(path);
  int area = 0;
  std::string text = structure;   // rows end with line feeds; the table layer takes none after the last
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Area 0 asks for a free area, so the caller's open table is left alone.
  if (dbfcreatetext(file.c_str(), text.c_str()) == 0 && areaselect(0) == 0) {
    uint8_t excl = arealist.exclusive;
    // The exclusive setting is global. It is changed for this one open and restored before the
    // result is looked at, so a failed open cannot leave it changed.
    arealist.exclusive = exclusive ? 1 : excl;
    int rc = curuse(file.c_str());
    arealist.exclusive = excl;
    if (rc == 0) {
      area = areanum();
      // A table whose index could not be built is closed again and reported as 0, so callers never
      // get an area without the order they asked for.
      if (tags && (curindexbuild(arealist.cur, tags, BUILDPROD) != 0 || lasterror != 0)) {
        curclose();
        area = 0;
      } else if (tags) {
        curorderset(1);
      }
    }
  }
  selectno(caller);
  return area;
}

void tempclose(int area) {
  int caller = areanum();
  // Area 0, the failure value of tempopen, closes nothing.
  if (area && selectno(area) == 0) curclose();
  selectno(caller);
}

// Appends a TEMP row of (field, text) pairs; numbers go through curreplacenum.
void temprow(int area, std::initializer_list<std::pair<const char*, std::string>> cells, bool lock) {
  int caller = areanum();
  selectno(area);
  // With lock set, the row is added only while the file lock is held. Field types and replacements
  // refer to the selected area, so TEMP must be selected before any cell is handled.
  if (!lock || curflock(LOCKWAIT)) {
    curappend();
    for (const auto& [f, v] : cells) {
      if (fieldtypeof(f) == 'N') curreplacenum(f, std::atof(v.c_str()));
      else curreplace(f, v.c_str());
    }
    if (lock) curunlock();
  }
  selectno(caller);
}

// Prints a report module over what the caller prepared (the report engine: REP(name, options)).
void printreport(const char* name, const char* options, const char* data = nullptr) {
  reportform(name, options, nullptr, data);
}

// The catalogue's current record, remembered and put back.
struct CATPLACE {
  // The caller's area is noted before the constructor body selects the catalogue. Creating a
  // CATPLACE therefore changes the current area, and it stays changed until back() is called;
  // back() may be called more than once.
  int caller = 0;
  uint32_t recno = 0;
  CATPLACE() : caller(areanum()) {
    selectno(CATAREA);
    recno = currecno();
  }
  void back() const {
    selectno(CATAREA);
    curgoto(int32_t(recno));
    selectno(caller);
  }
};

// ---- module search

void searchmake(int temp, const std::string& text) {
  selectno(CATAREA);
  for (curgotop(); !cureof(); curskip(1)) {
    std::string key = fieldbytes("MODULE");
    int kind = modkindnum(key.c_str());
    // Ten digits, position 1 being the first character; the tests below set positions 1 to 9. A
    // screen module with the text in NAME and REMARK gets 0000001010.
    std::string flag(10, '0');
    auto holds = [&](int pos, const char* field) {
      // Only the field is upper-cased here; the text must already arrive in upper case, as
      // modsearch passes it.
      if (big5upper(fieldbytes(field)).find(text) != std::string::npos) flag[size_t(pos - 1)] = '1';
    };
    // The field behind a position depends on the kind: position 2 reads REMARK1 for a DBF module,
    // REMARK3 for most others and nothing for HLP.
    bool scr = kind == 1, tab = kind == 2, rep = kind == 3, bat = kind == 4, hlp = kind == 5,
         dbf = kind == 6;
    if (scr || rep || hlp) holds(1, "REMARK1");
    if (dbf) holds(2, "REMARK1");
    else if (!hlp) holds(2, "REMARK3");
    if (scr || tab) holds(3, "REMARK2");
    if (dbf) holds(4, "REMARK2");
    if (dbf) holds(5, "REMARK3");
    if (rep || bat) holds(6, "REMARK2");
    holds(7, "NAME");
    if (scr || tab || rep || bat) holds(8, "NAME1");
    holds(9, "REMARK");
    if (flag.find('1') != std::string::npos) {
      temprow(temp, {{"MODULE", key}, {"FLAG", flag}}, true);
      selectno(CATAREA);
    }
  }
}

// ---- module trees

struct TREEWALK {
  // The number modtree was called with. It decides which kinds the walk enters and what rows it
  // writes.
  int command = 1;
  int temp = 0;
  std::string root;
  std::set<std::string> seen;   // module key (20) and, for programs, the label (20)
};

// Tells whether a registered user function's keyword begins with the name, so CALC matches a
// keyword CALCTAX but not the reverse. An empty name would match everything and is refused first.
bool userfunction(const std::string& name) {
  if (name.empty()) return false;
  for (int i = KWFREE; i < KWEND; i++) {
    if (kwtable.rows[i].handler != userrowcall) continue;
    std::string kw = rtrim(keywordname(i));
    if (!kw.empty() && kw.compare(0, name.size(), name) == 0) return true;
  }
  return false;
}

// The lines of a program's text that a call with this label walks.
std::vector<std::string> programlines(const std::string& text, const std::string& label, bool root) {
  std::vector<std::string> lines;
  for (std::string& l : splitlines(text)) lines.push_back(l.size() > 512 ? l.substr(0, 512) : l);
  if (label.empty()) return lines;
  std::string head = ":" + big5upper(label);
  // The line count doubles as the "not found" value: if no line carries the label, the copying
  // loop below never starts and the result is empty.
  size_t from = lines.size();
  for (size_t i = 0; i < lines.size() && from == lines.size(); i++) {
    std::string t = big5upper(alltrim(lines[i]));
    // The label must be followed by the line's end, a space or a tab, so that CALC finds \":CALC
    // X\" but not \":CALC2\".
    if (t.compare(0, head.size(), head) == 0 &&
        (t.size() == head.size() || t[head.size()] == ' ' || t[head.size()] == '\t'))
      from = i;
  }
  std::vector<std::string> out;
  for (size_t i = from; i < lines.size(); i++) {
    // A called label ends at the next line that starts with a colon. In the root program the lines
    // run on to the end, past later labels.
    if (!root && i > from && alltrim(lines[i]).compare(0, 1, ":") == 0) break;
    out.push_back(lines[i]);
  }
  return out;
}

// Declared ahead because walk and followcells call each other: walk hands over rows, and
// followcells walks each module called in them.
void walk(TREEWALK& t, const std::string& module, int caller, const std::string& label);

// Follows the call cells of a row under a mask (empty mask: the row whole).
void followcells(TREEWALK& t, const std::string& row, const char* mask, int kind) {
  std::vector<std::string> cells = *mask ? cellsof(row) : std::vector<std::string>{row};
  for (size_t i = 0; i < cells.size(); i++) {
    // Cells beyond the end of the mask are ignored just like those without a star.
    if (*mask && (i >= std::strlen(mask) || mask[i] != '*')) continue;
    std::string c = alltrim(cells[i]);
    if (c.empty() || c[0] == '*') continue;
    std::string name, second;
    // The call is only parsed, never run. Its second part goes along as the label, which walk uses
    // when the target is a program.
    if (modcallkind(c.c_str(), name, true, &second) > 0) walk(t, name, kind, rtrim(second));
  }
}

void walk(TREEWALK& t, const std::string& module, int caller, const std::string& label) {
  std::string key = pad(module.substr(0, MODKEYW), MODKEYW);
  int kind = modkindnum(key.c_str());
  // DBF (6), CHT (7) and unknown kinds (255) never enter the tree. The menu tree also leaves out
  // reports, batches and help pages, on the next line.
  if (kind > 5) return;
  if (t.command == 2 && (kind == 3 || kind == 4 || kind == 5)) return;
  selectno(CATAREA);
  // The key splits around its dot: SCR.ORDER gives SCR and ORDER. A successful seek leaves the
  // catalogue on the module's record, which the fieldbytes calls below rely on.
  MODKEY mk = modkeymake(key.substr(0, 3).c_str(), rtrim(key.substr(4)).c_str(), false);
  bool missing = !catseek(mk);
  // already walked: a menu row's call with its label, any other call by the module alone
  std::string seenkey = key + (kind == 0 || caller == 8 ? pad(label, 20) : std::string(20, ' '));
  bool listed;
  // A menu call counts as listed only if this module was walked with the same label. For any other
  // call one earlier walk under any label is enough; entries begin with the module key, so the
  // first one at or after it settles the question.
  if (caller == 8) {
    listed = t.seen.count(seenkey) > 0;
  } else {
    auto it = t.seen.lower_bound(key);
    listed = it != t.seen.end() && it->compare(0, key.size(), key) == 0;
  }
  // The root gets depth 1. Both ways out of this function below must take the step back, or all
  // later rows would be placed too deep.
  catreports.lader++;
  std::string name = missing ? "" : fieldbytes("NAME");
  if (t.command != 2) {
    std::string title = missing ? NOTFOUND : (kind >= 1 && kind <= 3 ? quiettext(name) : name);
    temprow(t.temp,
            {{"MODULE", key},
             {"LABEL", kind == 0 ? label : ""},
             {"LADER", std::to_string(catreports.lader)},
             {"TYPE", caller == 8 ? "1" : "0"},
             {"TITLE", title}},
            false);
  } else if (kind == 0) {
    // A program's row in the menu tree has no TYPE, so the filter VAL(TYPE)>0 in modtree keeps it
    // out of the print.
    temprow(t.temp, {{"MODULE", key}, {"LABEL", label}}, false);
  }
  // The row is written before this test, so in the module map a repeated or missing module still
  // shows under each caller; only its own calls are not followed again. Help pages are always
  // leaves.
  if (listed || missing || kind == 5) {
    catreports.lader--;
    return;
  }
  // Entered before the module's calls are followed, so that modules calling each other in a ring
  // meet this entry and the recursion ends.
  t.seen.insert(seenkey);
  selectno(CATAREA);
  // All fields are copied out before any call is followed, because the nested walks move the
  // catalogue to other records.
  std::string steps = fieldbytes("REMARK3");
  std::string menu = kind == 1 || kind == 2 ? fieldbytes("REMARK2") : "";
  std::string name1 = kind >= 1 && kind <= 3 ? rtrim(fieldbytes("NAME1")) : "";
  if (kind == 0) {
    for (const std::string& line : programlines(steps, label, key == pad(t.root, 20)))
      followcells(t, line, "", kind);
  } else {
    for (const std::string& row : splitlines(steps)) followcells(t, row, maskof(kind), kind);
  }
  if (!alltrim(name1).empty())
    walk(t, (kind == 3 ? "SCR." : "HLP.") + alltrim(name1), kind, "");
  for (const std::string& row : splitlines(menu)) {
    std::vector<std::string> cells = cellsof(row);
    // In the menu tree, rows whose first cell is 1, 2 or 3 are kept with that number as TYPE,
    // which lets them pass the later filter. Their calls are followed as for any other menu row.
    if (t.command == 2 && (cells[0] == "1" || cells[0] == "2" || cells[0] == "3"))
      temprow(t.temp,
              {{"MODULE", key},
               {"LADER", std::to_string(catreports.lader)},
               {"TYPE", cells[0]},
               {"TITLE", cells.size() > 1 ? cells[1] : ""}},
              false);
    followcells(t, row, MENUMASK, 8);
  }
  catreports.lader--;
}

// A question yes or no made of the third piece of message 34 and the text in brackets.
bool surelist(const std::string& what) {
  return surebox((msgpiece(MSG_MODLISTS, 2) + "[" + what + "]").c_str(), 1) == 1;
}

// MODIDLE's rows: the catalogue's modules (templates left out) that the walk did not reach.
void idlerows(int temp) {
  int32_t walked = 0;
  selectno(temp);
  // Rows added later get higher record numbers, so this count separates the walk's rows from the
  // idle ones. After a walk of 40 rows, records 1 to 40 are the walk's.
  walked = curreccount();
  selectno(CATAREA);
  std::string filter = curfiltertext();
  curfilter("SWT5=\"0\"");
  // Idle modules are collected first and appended after the scan, so the seeks below meet only
  // rows from the walk.
  std::vector<std::pair<std::string, std::string>> idle;
  for (curgotop(); !cureof(); curskip(1)) {
    std::string key = pad(fieldbytes("MODULE"), MODKEYW);
    std::string title = fieldbytes("NAME");
    selectno(temp);
    // The seek gives only the 20 characters of MODULE, the front part of the tag's key, so a row
    // with any label counts as reached.
    bool held = curseek(key.c_str()) == 0 && !cureof();
    selectno(CATAREA);
    if (held) continue;
    // A program registered as a user function can be called from expressions, which the walk does
    // not follow, so it is not listed as idle.
    if (modkindnum(key.c_str()) == 0 && userfunction(alltrim(key.substr(4)))) continue;
    idle.emplace_back(key, title);
  }
  curfilter(filter.c_str());
  for (const auto& [key, title] : idle) temprow(temp, {{"MODULE", key}, {"TITLE", title}}, false);
  selectno(temp);
  // Deletes the walk's own rows by record number, and any DBF rows among the idle ones, since walk
  // never enters that kind and they would all look unused.
  for (curgotop(); !cureof(); curskip(1))
    if (int32_t(currecno()) <= walked || fieldbytes("MODULE").compare(0, 4, "DBF.") == 0) curdelete();
  // the rows of the walk go for good, so that the report lists only the idle modules
  curpack(true);
  curorderset(1);
}

// MODLIST and MODMANUAL: the report MODSCR over the tree's modules, each once.
void treelist(int command, int temp) {
  selectno(temp);
  // A start value that no module key equals, so the first row is kept. The table's order puts
  // equal modules together, which makes comparing with the row before enough.
  std::string last = "\x01";
  for (curgotop(); !cureof(); curskip(1)) {
    std::string m = fieldbytes("MODULE");
    if (m == last) curdelete();
    last = m;
  }
  if (!reportsetup("MODSCR", true)) return;
  repbegin();
  for (curgotop(); !cureof(); curskip(1)) {
    selectno(temp);
    if (curdeleted()) continue;
    std::string key = fieldbytes("MODULE");
    selectno(CATAREA);
    MODKEY mk = modkeymake(key.substr(0, 3).c_str(), rtrim(key.substr(4)).c_str(), false);
    bool found = catseek(mk);
    bool main = rtrim(key) == "INT.MAIN";
    // Only modules with SWT5 \"0\" are printed, except that MODLIST (command 4) lets INT.MAIN
    // through whatever its value. A module missing from the catalogue is passed over.
    if (found && (fieldbytes("SWT5") == "0" || (command == 4 && main))) {
      int kind = modkindnum(key.c_str());
      sysvar.genrecn = int32_t(currecno());
      printreport("MODSCR", "0010000");   // the module's own line
      const char* tables = "";
      // Only MODMANUAL (command 5) adds further tables to a module's line, chosen by its kind.
      // Other kinds leave the list empty and get the line alone.
      if (command == 5 && (kind == 1 || kind == 2)) tables = "REP.MODBOX,TAB.MENUGEN";
      else if (command == 5 && kind == 3) tables = "REP.MODREP";
      else if (command == 5 && kind == 5) tables = "REP.MODHLP";
      if (*tables) modtabshow(tables);
    }
    selectno(temp);
  }
  // Delivered once after the loop, so the lines and tables of all modules form one report.
  reportdeliver("000011");
}

// A list made into TEMP by fill (under the working message) and printed by the report; the
// catalogue's record and the caller's area put back.
template <class FILL>
void templist(const char* structure, const char* report, FILL fill) {
  CATPLACE place;
  msgwindow(0, msgtext(MSG_FILTERMOVE), -1, 0);
  int temp = tempopen(structure, nullptr, false);
  if (temp) fill(temp);
  msgwindow(0, nullptr, -1, 0);
  // The catalogue is back on its old record before the report runs, and also when TEMP could not
  // be made.
  place.back();
  if (!temp) return;
  selectno(temp);
  curgotop();
  printreport(report, "111111");
  tempclose(temp);
  // tempclose returns to the area that was current when it was called, which here is TEMP's own,
  // now closed; the caller's area must therefore be selected again.
  selectno(place.caller);
}

}  // namespace

int modkindnum(const char* key) {
  // The position in this list is the kind number that masks, tests and table choices in these
  // reports depend on, so the order must not change. Only three letters are compared: SCR.ORDER
  // gives 1, an unknown prefix 255.
  static const char* const kinds[] = {"INT", "SCR", "TAB", "REP", "BAT", "HLP", "DBF", "CHT"};
  for (int i = 0; i < 8; i++)
    if (std::strncmp(key, kinds[i], 3) == 0) return i;
  return 255;
}

int modcallkind(const char* text, std::string& name, bool prefix, std::string* second) {
  CTYPE n, s;
  int kind = modcallparse(text, n, prefix, &s);   // literal texts only: nothing in the call runs
  name = ctypetext(n);
  if (second) *second = ctypetext(s);
  ctypefree(n);
  ctypefree(s);
  return kind;
}

void modsearch() {
  std::string text = rtrim(sysvar.modsearch);
  // The text is padded to the 40 characters of the input box and trimmed again afterwards, so the
  // blanks do not become part of the search.
  text = pad(text, 40);
  bool ok = boxask(msgpiece(MSG_MODLISTS, 1).c_str(), text, "", 40);
  text = rtrim(text);
  // Stored before the test, so the text is offered again next time even when the box was
  // cancelled.
  std::snprintf(sysvar.modsearch, sizeof sysvar.modsearch, "%s", text.c_str());
  if (!ok || text.empty()) return;
  // the fields are compared upper-cased: so is the text
  std::string upper = big5upper(text);
  templist(SEARCHSTRUCT, "MODSEARCH", [&](int temp) { searchmake(temp, upper); });
}

void modtree(int command) {
  std::snprintf(sysvar.modmap, sizeof sysvar.modmap, "%s", "INT.MAIN");
  // MODIDLE (3) always starts from INT.MAIN, because any other root would make modules in use look
  // idle. The other commands ask first, and a no opens the list of programs to pick a root.
  if (command != 3 && !surelist(sysvar.modmap)) {
    std::string picked = rtrim(modlistpick("INT.", nullptr));
    if (picked.empty()) return;
    std::snprintf(sysvar.modmap, sizeof sysvar.modmap, "%s", picked.c_str());
  }
  CATPLACE place;
  if (movestate.mousecursor) movestate.mousecursor(1);
  int temp = tempopen(TREESTRUCT, TREETAGS, true);
  if (temp) {
    msgwindow(0, msgtext(MSG_FILTERMOVE), -1, 0);
    TREEWALK t;
    t.command = command;
    t.temp = temp;
    t.root = rtrim(sysvar.modmap);
    // The depth is global, so it is cleared before the walk, which counts the root as 1.
    catreports.lader = 0;
    walk(t, t.root, 0, "");
    catreports.lader = 0;
    msgwindow(0, nullptr, -1, 0);
    place.back();
    selectno(temp);
    switch (command) {
      case 1:
        // the tree prints in the walk's order, each module below its caller; the tag served
        // the walk's "already listed" check
        curorderset(0);
        curgotop();
        printreport("MODMAP", "111111");
        break;
      case 2:
        // Keeps the menu rows typed 1 to 3 and drops the program rows, whose TYPE is blank.
        curfilter("VAL(TYPE)>0");
        curgotop();
        printreport("MODMENU", "111111");
        break;
      case 3:
        idlerows(temp);
        curgotop();
        printreport("MODIDLE", "111111");
        break;
      default: treelist(command, temp); break;
    }
    tempclose(temp);
  }
  if (movestate.mousecursor) movestate.mousecursor(0);
  // Needed a second time: tempclose ends in the closed TEMP area, and when TEMP could not be made
  // nothing has yet put the caller back.
  place.back();
}

void moddbf() {
  templist(DBFSTRUCT, "MODDBF", [](int temp) {
    selectno(CATAREA);
    for (curgotop(); !cureof(); curskip(1)) {
      if (fieldbytes("MODULE").compare(0, 4, "INT.") != 0 || fieldbytes("SWT5") == "1") continue;
      std::string module = fieldbytes("MODULE");
      std::string label, area = "'*'";
      // The rows are read as a running state: a \"9.:\" row sets the label and resets the area to
      // '*', a \"12.\" row sets the area, and a \"13.\" row writes one line with both. Their order
      // in OBJ1 therefore matters.
      for (const std::string& row : splitlines(fieldbytes("OBJ1"))) {
        std::vector<std::string> c = cellsof(row);
        if (row.compare(0, 3, "12.") == 0) {
          area = c.size() > 1 ? c[1] : "";
        } else if (row.compare(0, 3, "9.:") == 0) {
          // The label lies between the three-character prefix and the first comma: \"9.:CALC,2\"
          // has its comma at 7, so 7 - 3 = 4 characters give CALC.
          label = c[0].substr(3, c[0].find(',') == std::string::npos ? std::string::npos : c[0].find(',') - 3);
          area = "'*'";
        } else if (row.compare(0, 3, "13.") == 0) {
          std::string a = quiettext(area), alias = c.size() > 1 ? quiettext(c[1]) : "",
                      tag = c.size() > 2 ? quiettext(c[2]) : "";
          temprow(temp, {{"MODULE", module}, {"LABEL", label}, {"AREA", a}, {"ALIAS", alias}, {"TAG", tag}},
                  true);
          selectno(CATAREA);
        }
      }
    }
  });
}

void modrela() {
  templist(RELASTRUCT, "MODRELA", [](int temp) {
    selectno(CATAREA);
    for (curgotop(); !cureof(); curskip(1)) {
      if (fieldbytes("MODULE").compare(0, 4, "DBF.") != 0 || fieldbytes("SWT5") != "0") continue;
      std::string module = fieldbytes("MODULE");
      for (const std::string& row : splitlines(fieldbytes("REMARK3"))) {
        std::vector<std::string> c = cellsof(row);
        // Short rows are filled up with empty cells, so the five indexes below always exist.
        c.resize(5);
        if (c[0] == "5") continue;
        temprow(temp,
                {{"MODULE", module},
                 {"TYPE", c[0].substr(0, 1)},
                 {"ALIAS", c[1]},
                 {"KEY", c[2]},
                 {"REPLACE", c[3]},
                 {"WITH", c[4]}},
                false);
        selectno(CATAREA);
      }
    }
  });
}

void modkindlist(const char* kind, const char* list) {
  std::string k = kind ? kind : "";
  std::snprintf(sysvar.modlist, sizeof sysvar.modlist, "%s", list ? list : "");
  // A no to the whole list opens the picker for this kind instead, with an expression that calls
  // MODLIST, which bimodlist answers for the catalogue's current module.
  if (!surelist(k)) {
    modlistpick((k + ".").c_str(), "MODLIST(_MOD_LIST)");
    return;
  }
  CATPLACE place;
  if (reportsetup("MODSCR", true)) {
    repbegin();
    selectno(CATAREA);
    std::string head = k + ".";
    for (curgotop(); !cureof(); curskip(1)) {
      if (fieldbytes("MODULE").compare(0, 4, head) != 0) continue;
      // INT.MAIN is printed whatever its SWT5 says.
      if (rtrim(fieldbytes("MODULE")) == "INT.MAIN" || fieldbytes("SWT5") == "0") {
        modtabshow(list);
        selectno(CATAREA);
      }
    }
    reportdeliver("000011");
  }
  place.back();
}

void modtabshow(const char* list) {
  int caller = areanum();
  selectno(CATAREA);
  uint32_t rec = currecno();
  sysvar.genrecn = int32_t(rec);
  std::string key = fieldbytes("MODULE");
  int kind = modkindnum(key.c_str());
  std::string l = list ? list : "";
  size_t p = 0;
  // For \"REP.MODBOX,TAB.MENUGEN\" p goes from 0 to 11 and then to 23, one past the length of 22,
  // which ends the loop. Empty entries are skipped.
  while (p <= l.size()) {
    size_t e = l.find(',', p);
    std::string entry = alltrim(l.substr(p, e == std::string::npos ? std::string::npos : e - p));
    p = e == std::string::npos ? l.size() + 1 : e + 1;
    if (entry.empty()) continue;
    auto setname = [](const std::string& s) {
      std::snprintf(sysvar.modname, sizeof sysvar.modname, "%s", s.c_str());
    };
    setname(entry);
    selectno(CATAREA);
    // Every entry starts from the same catalogue record, whatever the report before it did to the
    // position.
    curgoto(int32_t(rec));
    if (entry.compare(0, 3, "SCR") == 0) {
      setname(entry.size() > 4 ? entry.substr(4) : "");
      // The name to show is passed through sysvar.modname, so it has to be set before the report
      // starts; it is cleared at the end.
      printreport("MODSCR", "0010000");
    } else if (entry == "REP.MODREP") {
      // the report module itself, in sample mode
      std::string own = pad(key.substr(4, MODNAMEW), MODNAMEW);
      setname(own);
      printreport(rtrim(own).c_str(), "0010001");
    } else if (entry.compare(0, 3, "REP") == 0) {
      // The exact test for REP.MODREP has to come before this one, whose prefix would also match
      // it.
      std::string rep = entry.size() > 4 ? entry.substr(4) : "";
      setname(rep);
      printreport(rep.c_str(), "0010000");
    } else if (entry.compare(0, 3, "TAB") == 0) {
      // An entry prints only when both its name and the module's kind match a row: TAB.MENUGEN
      // reads REMARK2 of a screen or table module, and prints nothing for a report.
      static const struct {
        int kind;
        const char* table;
        const char* field;
      } fields[] = {{6, "TAB.DBFFIELD", "REMARK1"}, {6, "TAB.DBFMTX", "REMARK2"}, {6, "TAB.DBFRELA", "REMARK3"},
                    {1, "TAB.SCRFIELD", "REMARK3"}, {1, "TAB.MENUGEN", "REMARK2"}, {2, "TAB.TABFIELD", "REMARK3"},
                    {2, "TAB.MENUGEN", "REMARK2"},  {3, "TAB.REPFIELD", "REMARK3"}, {4, "TAB.BATFIELD", "REMARK3"},
                    {7, "TAB.CHTFIELD", "REMARK3"}};
      for (const auto& f : fields) {
        if (f.kind != kind || entry != f.table) continue;
        std::string text = fieldbytes(f.field);
        if (text.empty()) break;
        setname(entry.substr(4));
        printreport("MODTAB", "0010000", text.c_str());
        break;
      }
    }
  }
  selectno(CATAREA);
  curgoto(int32_t(rec));
  sysvar.modname[0] = 0;
  selectno(caller);
}

std::string modlistpick(const char* prefix, const char* result, const char* listmodule) {
  const char* module = listmodule && *listmodule ? listmodule : "MODLIST";
  // Until catreportinstall has supplied the callback, the list is reported as not available and
  // the empty answer reads as nothing picked.
  if (!catreports.modulerun) {
    gennotavailable(module);
    return "";
  }
  return catreports.modulerun(module, prefix ? prefix : "", "SWT5=_MOD_SWT", result ? "00001" : "00000",
                              false, result ? result : "", 0, false);
}

bool catreportcommand(const char* command, const char* argument) {
  std::string c = command ? command : "";
  static const char* const trees[] = {"MODMAP", "MODMENU", "MODIDLE", "MODLIST", "MODMANUAL"};
  for (int i = 0; i < 5; i++)
    if (c == trees[i]) {
      // The position in the list plus one is modtree's command number, so MODMAP is 1 and
      // MODMANUAL 5; the order must stay in step with the tests there.
      modtree(i + 1);
      return true;
    }
  // Besides the fixed names, a kind followed by LIST is accepted, such as SCRLIST for the kind
  // SCR. MODLIST never gets this far, as the loop above has taken it. Anything else returns false,
  // telling the caller that the command was not handled.
  if (c == "MODSEARCH") modsearch();
  else if (c == "MODDBF") moddbf();
  else if (c == "MODRELA") modrela();
  else if (c.size() == 7 && c.compare(3, 4, "LIST") == 0 && modkindnum(c.c_str()) <= 7)
    modkindlist(c.substr(0, 3).c_str(), argument ? argument : "");
  else
    return false;
  return true;
}

namespace {

// MODLIST(list): the definition tables of the catalogue's current module, printed through the
// report MODSCR; the result an empty text.
void bimodlist() {
  const char* list;
  if (!argstr(1, list, "")) return;
  int caller = areanum();
  selectno(CATAREA);
  if (reportsetup("MODSCR", true)) {
    repbegin();
    modtabshow(list);
    reportdeliver("000011");
  }
  // An Escape pressed during the report is cleared, so code that looks at lastkey afterwards does
  // not take it as its own.
  if (keys.lastkey == 27) keys.lastkey = 0;
  selectno(caller);
  resulttext("");
}

// MODMAP: picks a module from the module list, the catalogue's record put back; run by a hot
// key pressed during input, the chosen key is typed into the input.
void bimodmap() {
  int caller = areanum();
  selectno(CATAREA);
  uint32_t rec = currecno();
  std::string key = alltrim(modlistpick("", nullptr));
  selectno(CATAREA);
  curgoto(int32_t(rec));
  selectno(caller);
  // At most 128 bytes of the key are typed, and only when a hot key's context is active and
  // something was picked.
  if (hotkeyhead && hotkeyhead->context != 0 && !key.empty()) keyboardput(key.substr(0, 128).c_str());
}

void bimodcopy() { modcopy(); }

void bimodcopy1() {
  modcopyas();
  resulttext("");
}

}  // namespace

void catreportinstall(MODULERUNFN run) {
  // The handlers are put in by name, and a name without a keyword row is skipped.
  catreports.modulerun = run;
  static const struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"MODLIST", bimodlist}, {"MODMAP", bimodmap}, {"MODCOPY", bimodcopy}, {"MODCOPY1", bimodcopy1}};
  for (const auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
