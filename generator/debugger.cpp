// The debugger's stop, its line and watch lists, and its commands.
#include "generator/debugger.h"

#include <algorithm>
#include <cstring>

#include "console/editrules.h"
#include "console/getedit.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/textscreen.h"
#include "console/texteditor.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/genhandlers.h"
#include "catalog/modload.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "platform/pwin.h"
#include "print/prtjob.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/memo.h"

// Expressions in the form of the stored list, one a line, so that watchload and watchtext can
// treat both alike.
const char* const WATCHDEFAULT = "MEMORY()\nSELECT()\nALIAS()\nINDEXORD()\nINDEXKEY(0)\nRECNO()\n";

// One state shared by the stop and the debug commands. Its open member is true just while both
// windows are up; the commands that set breaks or steps refuse without it.
DEBUGSTATE debugstate;

namespace {

constexpr int DEBUGLINEW = 512;      // longest line of the line list
constexpr int WATCHLOCKWAIT = 18;    // seconds the stored watch list's record lock waits
const char* const WATCHKEY = "TAB.WATCH";
const char* const DEBUGKEY = "TAB.DEBUG";
constexpr int USERSCRROWS = 10;      // rows of the running report's page viewer

// Looked up by name at every use instead of keeping a pointer, because a key's action can close
// either window. A closed window, or one of another class, gives null.
CBrowseWnd* browseof(const char* key) { return dynamic_cast<CBrowseWnd*>(windowbyname(key)); }

// Lines of a text: LF or CR LF, a line end after the last line makes no empty line.
std::vector<std::string> textlines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string::npos ? text.size() : lf;
    // The test end > at keeps an empty line from looking at the character before it. "A\r\nB\n"
    // gives "A" and "B"; "\n\n" gives two empty lines.
    size_t cut = end > at && text[end - 1] == '\r' ? end - 1 : end;
    out.emplace_back(text, at, cut - at);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return out;
}

// The watch list from TAB.WATCH's REMARK, or the default when that is empty or missing (83).
std::string watchload() {
  char name[MODNAMEW + 1] = "WATCH";
  MODSTATE st = modload(name, "TAB", MODMISS_REPORT);
  // The field has to be read between modload and modrestore, while the record is current.
  // modrestore runs after a failed load too.
  std::string text = st.status == 0 ? fieldbytes("REMARK") : std::string();
  modrestore(st);
  std::string list;
  for (const std::string& l : textlines(text)) list += l + '\n';
  // A list of nothing but blanks and line ends counts as empty, so the WATCH window opens with
  // something to show.
  if (list.find_first_not_of(" \n") == std::string::npos) list = WATCHDEFAULT;
  return list;
}

// One row a watch expression: the expression, a tab, its value now (evaluated quietly).
std::string watchrow(const std::string& expr) {
  std::string value;
  if (expr.find_first_not_of(' ') != std::string::npos) {
    char type = 'U';
    const void* v = evalquiet(expr.c_str(), '&', true, &type);
    // A value of another type, or an expression that leaves the type at U, shows as an empty
    // value.
    if (type == 'C' || type == 'D' || type == 'L' || type == 'N') value = saytext(type, v, nullptr, 0);
  }
  // The tab parts the columns and the line feed parts the rows, so either inside a value would
  // break the row apart.
  for (char& c : value)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return expr + '\t' + value;
}

std::string watchtext(const std::string& list) {
  std::string text;
  for (const std::string& e : textlines(list)) text += watchrow(e) + '\n';
  return text;
}

// The WATCH window's expressions as the watch list; its cursor row into first.
std::string watchtaken(const CBrowseWnd* w, int* first) {
  std::string t;
  w->GetBrowseText(t, 1, first);
  std::string list;
  for (const std::string& l : textlines(t)) list += l + '\n';
  return list;
}

// The values beside the WATCH window's expressions computed again (after the user changed them).
void watchrefresh(CBrowseWnd* w) {
  if (!w) return;
  for (auto& row : w->m_text) {
    std::string expr = row.empty() ? std::string() : row[0];
    std::string r = watchrow(expr);
    // Skips the expression and the tab by length: with "RECNO()" the tab is at 7 and the value
    // starts at 8. expr is a copy, as the row it came from is overwritten here.
    row = {expr, r.substr(expr.size() + 1)};
  }
}

// The break at the DEBUG window's cursor row: a program's step of the section that runs,
// else the row; run on to it.
void breakatcursor() {
  CBrowseWnd* d = browseof(DEBUGKEY);
  if (!d) return;
  // Row in the whole list: the first row shown plus the cursor's place below it.
  int32_t row = d->m_first + d->m_cursor;
  if (debugstate.module.compare(0, 3, "INT") == 0) {
    // Turns round the sum that debugstop uses for start. With offset 4, row 7 gives step 2, and
    // there 2 + 4 + 1 gives row 7 again. With offset -1 the row itself is the step.
    memvar.breakline = row - debugstate.offset - 1;
    memvar.breakoffset = debugstate.offset;
    ctypeset(memvar.breakmodule, debugstate.module.c_str());
  } else {
    memvar.breakrow = row;
  }
  intpstate.stepmode = 0;
}

// The display state a stop changes, saved at its start and put back at its end.
struct DISPLAYSAVE {
  int caret = 1;
  uint8_t debug = 1, stdmode = 0, editchanged = 0, cutstate = CUTNONE, errordisplay = 1;
  int nesting = 0;
  uint8_t screentop = 0, screenbtm = 23;
  CTextScreenWnd* window = nullptr;
  uint32_t frame = 0;
  int32_t row = 0, col = 0;

  void save() {
    caret = caretstate();
    debug = sysvar.debug;
    sysvar.debug = 0;   // no stop inside this one
    window = win.current;
    // The frame number lets restore find out whether the window still exists without touching the
    // pointer, which may be stale by then.
    frame = window->frameid();
    row = window->m_cursorRow;
    col = window->m_cursorCol;
    window->m_cursorRow = window->m_cursorCol = 0;
    stdmode = sysvar.stdmode;
    sysvar.stdmode = 0;
    editchanged = win.editchanged;
    win.editchanged = 0;
    cutstate = cutbuffer.state;
    cutbuffer.state = CUTNONE;
    errordisplay = lang.errordisplay;
    lang.errordisplay = 1;   // the stop's own windows and commands report as usual
    nesting = errorstate.nesting;
    errorstate.nesting = 0;
    screentop = sysvar.screentop;
    screenbtm = sysvar.screenbtm;
    // the two windows keep off the message line
    if (sysvar.screenbtm == sysvar.msgline && sysvar.screenbtm > 0) sysvar.screenbtm--;
    // With the message line at 0 a top of 0 becomes 1; with it at 24 a bottom of 24 becomes 23.
    if (sysvar.screentop == sysvar.msgline) sysvar.screentop++;
  }

  void restore() {
    sysvar.screentop = screentop;
    sysvar.screenbtm = screenbtm;
    errorstate.nesting = nesting;
    lang.errordisplay = errordisplay;
    cutbuffer.state = cutstate;
    win.editchanged = editchanged;
    sysvar.stdmode = stdmode;
    if (CTextScreenWnd::fromplatform(frame) == window) {   // still there
      if (win.current != window) window->MakeCurrent(false);
      window->m_cursorRow = row;
      window->m_cursorCol = col;
    }
    // Put back after the window switch, so that stops remain off while the earlier window is made
    // current.
    sysvar.debug = debug;
    caretshape(caret);
  }
};

void kwdebug() { debugstop(); }

}  // namespace

std::string curmodsource() {
  std::string key = curmodname();
  // Needs three characters of kind, the dot and at least one of the name: "INT.A" is the shortest
  // key that passes.
  if (key.size() < 5 || key[3] != '.') return "";
  char kind[4] = {key[0], key[1], key[2], 0};
  char name[MODNAMEW + 1] = {};
  // Copies at most MODNAMEW characters into a zeroed buffer one longer, so the name stays
  // terminated. The padding blanks are then cut from its end.
  std::strncpy(name, key.c_str() + 4, MODNAMEW);
  for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; n--) name[n - 1] = 0;
  MODSTATE st = modload(name, kind, MODMISS_REPORT);
  std::string text = st.status == 0 ? fieldbytes("REMARK3") : std::string();
  modrestore(st);
  return text;
}

std::vector<std::string> debuglines(const std::string& source, bool program) {
  std::vector<std::string> out;
  if (source.empty()) return out;
  // splitarray gets a writable buffer, so it works on a copy and the caller's text stays as it
  // was.
  std::string copy = source;
  ARRAY lines;
  int n = splitarray(copy.data(), lines, DEBUGLINEW, 0);   // tabs shown as blanks
  char last = source.back();
  // A line end after the last line leaves an empty last element, which is dropped; an empty line
  // further up stays, as rows must match step numbers.
  if (n > 0 && (last == '\n' || last == '\r') && !*arraytext(lines, uint32_t(n - 1))) n--;
  for (int i = 0; i < n; i++) {
    const char* l = arraytext(lines, uint32_t(i));
    // In modules other than programs, lines that begin with a star or a blank are left out. An
    // empty line passes this test and keeps its row.
    if (!program && (l[0] == '*' || l[0] == ' ')) continue;   // numbers stay item and rule numbers
    out.emplace_back(l);
  }
  arrayfree(lines);
  return out;
}

// Saves the display, opens WATCH and DEBUG, lets the user move between them until one is left for
// good, then takes over the watch list, closes both and restores. Calls made during a stop return
// at once.
void debugstop() {
  if (!sysvar.debug || debugstate.open) return;
  if (lang.modstep >= STEPSTOP || lang.exprstep >= STEPSTOP) return;
  if (msgtableempty() || !win.current) return;

  DISPLAYSAVE saved;
  saved.save();
  // Loaded at the first stop and kept in memory from then on. A list the user has emptied is
  // loaded again at the next stop.
  if (debugstate.watchlist.empty()) debugstate.watchlist = watchload();

  bool program = runkind == 0;
  debugstate.lines = debuglines(curmodsource(), program);
  debugstate.offset = -1;
  if (program && intpstate.current && intpstate.current->code) debugstate.offset = intpstate.current->code->offset;
  // Row of the current step. A section at offset 4 with step 2 starts at row 7; without an offset
  // the step number is the row.
  int32_t start = lang.modstep + (debugstate.offset >= 0 ? debugstate.offset + 1 : 0);
  debugstate.module = curmodname();

  std::string linetext;
  for (const std::string& l : debugstate.lines) linetext += l + '\n';
  CBrowseWnd* watch = nullptr;
  CBrowseWnd* debug = nullptr;
  // DEBUG is opened only after WATCH succeeded. If either fails the loop is skipped, and the
  // closing code below still removes the one that opened.
  if (tabopen("WATCH", watchtext(debugstate.watchlist).c_str(), "11110", std::max(debugstate.watchrow, 0),
              &watch) == 0 &&
      tabopen("DEBUG", linetext.c_str(), "00000", std::max(start, 0), &debug) == 0) {
    debugstate.open = true;
    uint8_t permit = win.switchpermit;
    win.switchpermit = 1;
    CBrowseWnd* w = debug;
    int result = 0;
    for (bool first = true; w; first = false) {
      win.switchtarget = nullptr;
      w->MakeCurrent(false);
      // The start row is given on the first pass only; coming back to a window passes -1 instead.
      result = w->RunBrowse(first ? std::max(start, 0) : -1, 0);
      CBrowseWnd* to = nullptr;
      if (result == -2) {
        // The target must be one of the two debugger windows. Any other result leaves to at null
        // and ends the loop.
        if (win.switchtarget && win.switchtarget == browseof(WATCHKEY)) to = browseof(WATCHKEY);
        else if (win.switchtarget && win.switchtarget == browseof(DEBUGKEY)) to = browseof(DEBUGKEY);
      }
      // Compared with a fresh lookup, since w may have been closed while it ran.
      if (w == browseof(WATCHKEY)) watchrefresh(w);
      if (!to) break;
      w = to;
    }
    win.switchtarget = nullptr;
    win.switchpermit = permit;
    // Enter sets a break only when DEBUG was the window left; Enter in WATCH just ends the stop.
    if (result == GK_ENTER && w && w == browseof(DEBUGKEY)) breakatcursor();
  }
  if (browseof(DEBUGKEY)) moduleclose(DEBUGKEY, 0, "");
  if (CBrowseWnd* w = browseof(WATCHKEY)) {
    int first = 0;
    // The expressions must be read before moduleclose takes the window away. They and the cursor
    // row serve the next stop.
    debugstate.watchlist = watchtaken(w, &first);
    debugstate.watchrow = first >= 0 ? first : debugstate.watchrow;
    moduleclose(WATCHKEY, 0, "");
  }
  debugstate.open = false;
  debugstate.lines.clear();
  debugstate.module.clear();
  debugstate.offset = -1;
  win.keytext[0] = 0;   // no key queued before the stop is left over after it
  saved.restore();
}

bool debugcmdbreak() {
  if (!debugstate.open) return false;
  breakatcursor();
  // Must follow breakatcursor, which leaves stepmode at 0.
  intpstate.stepmode = 2;
  return true;
}

// Clears the program break and the row break alike, so that none set earlier holds the run.
bool debugcmdrun() {
  if (!debugstate.open) return false;
  memvar.breakline = -1;
  memvar.breakoffset = -1;
  ctypefree(memvar.breakmodule);
  memvar.breakrow = -1;
  intpstate.stepmode = 2;
  return true;
}

// Leaves the breaks as they are and changes the step mode alone.
bool debugcmdstep() {
  if (!debugstate.open) return false;
  intpstate.stepmode = 3;
  return true;
}

bool debugcmdwatch() {
  CBrowseWnd* w = debugstate.open ? browseof(WATCHKEY) : nullptr;
  if (!w) return false;
  w->MakeCurrent(false);
  w->RunBrowse(-1, 0);
  // The window is looked up again, as it may have been closed during the browse.
  if ((w = browseof(WATCHKEY))) watchrefresh(w);
  if (CBrowseWnd* d = browseof(DEBUGKEY)) d->MakeCurrent(false);
  return true;
}

// Edits the stored list, not the one in memory: a list already held by debugstate stays in use
// until it is empty or debuggerreset drops it.
bool debugcmdwatchset() {
  char name[MODNAMEW + 1] = "WATCH";
  MODSTATE st = modload(name, "TAB", MODMISS_REPORT);
  if (st.status != 0) {
    modrestore(st);
    return false;
  }
  std::string text = fieldbytes("REMARK"), title;
  int box[4];
  const char* nos[4] = {"NO1", "NO2", "NO3", "NO4"};
  for (int i = 0; i < 4; i++) box[i] = int(fieldnum(nos[i]));
  std::string titleexpr = fieldbytes("NAME");
  modrestore(st);
  if (titleexpr.find_first_not_of(' ') != std::string::npos) {
    char type = 'U';
    const void* v = evalquiet(titleexpr.c_str(), '&', true, &type);
    if (type == 'C') title = static_cast<const char*>(v);
  }

  bool saved = false;
  uint8_t mark = win.editchanged;
  // Cleared first, so that a 1 after the editor comes from this edit; the caller's mark is put
  // back at the end.
  win.editchanged = 0;
  ctypeset(edittextresult, "");
  opentextwindow(text.c_str(), box[0], box[1], box[2], box[3], EDITTEXT, DEBUGLINEW, 1, nullptr, title.c_str(), 1, 1,
                 0, 0);
  if (win.editchanged == 1) {   // saved: into REMARK under the record's lock
    std::string edited = ctypetext(edittextresult);
    if (edited.size() > size_t(MEMOTEXTMAX)) {
      errorreport(MSG_TEXTLONG, "REMARK");   // refused whole, never cut
    } else {
      // modload takes the name as a writable buffer, so it is set afresh before the second load.
      std::strcpy(name, "WATCH");
      st = modload(name, "TAB", MODMISS_REPORT);
      if (st.status == 0 && currlock(WATCHLOCKWAIT)) {
        curreplace("REMARK", edited.c_str());
        saved = lasterror == 0;
        dbfrunlock(arealist.cur);   // only the record lock taken here
      }
      modrestore(st);
    }
  }
  ctypeset(edittextresult, "");
  win.editchanged = mark;
  return saved;
}

// During a report it shows the lines printed so far in a viewer; otherwise it hides the debugger
// windows until a key is pressed.
bool debugcmduserscr() {
  if (biseam.reporting && biseam.reporting()) {   // the running report's page so far
    std::string text;
    for (const std::string& l : print.buf.lines) text += l + '\n';
    std::string title;
    char type = 'U';
    const void* v = evalquiet("GETNAME()", '&', true, &type);
    if (type == 'C' && v) title = static_cast<const char*>(v);
    uint8_t mode = win.editormode;
    win.editormode = 255;
    // The last row counts too, hence the - 1: from top row 1 the ten rows end at 10.
    opentextwindow(text.c_str(), sysvar.screentop, sysvar.screenleft, sysvar.screentop + USERSCRROWS - 1,
                   sysvar.screenright, EDITVIEW, TEXTVIEWWIDTH, 1, nullptr, title.c_str(), 1, 1, 0, 0);
    win.editormode = mode;
    return true;
  }
  CBrowseWnd* both[2] = {browseof(WATCHKEY), browseof(DEBUGKEY)};
  for (CBrowseWnd* w : both)
    if (w) pui().winshow(w->frameid(), PS_HIDE);
  getkey(0);
  for (CBrowseWnd*& w : both) {   // a key's action may have closed one
    // The old pointer is only compared, never followed, until a lookup confirms that the window is
    // still there.
    w = w == browseof(WATCHKEY) || w == browseof(DEBUGKEY) ? w : nullptr;
    if (w) pui().winshow(w->frameid(), PS_SHOW);
  }
  if (CBrowseWnd* d = browseof(DEBUGKEY)) d->MakeCurrent(false);
  return true;
}

uint8_t gen_userscr(const char*, const char*) {
  debugcmduserscr();
  return 0;
}

void debuggerinstall() {
  errorstate.debugrun = debugstop;
  // Row 0 is not accepted as a match, so the handler is bound only for an index above it.
  if (int i = keywordfind("DEBUG"); i > 0) kwtable.rows[i].handler = kwdebug;
}

// Drops the watch list as well, so the next stop reads the stored one.
void debuggerreset() { debugstate = DEBUGSTATE(); }
