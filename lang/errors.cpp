// The error reporter: errorreport's body, the message table, the status line, ERROR.LOG, the
// ERROR, WARNING and SURE boxes, message popups, areastatus and nomemory.
#include "lang/errors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "langcore/coreset.h"
#include "core/ctext.h"
#include "core/derived.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textfile.h"
#include "langcore/pieces.h"
#include "lang/appexit.h"
#include "lang/langstate.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfrec.h"
#include "table/workarea.h"

ERRORSTATE errorstate;
ARRAY msgtab;

namespace {

enum : int {
  KEY_RIGHT = 4,
  KEY_UP = 5,
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_LEFT = 19,
  KEY_DOWN = 24,
  KEY_ESC = 27,
  KEY_SPACE = 32,
};

constexpr uint32_t MSGROWS = 156;  // rows of a freshly loaded table
constexpr int MSGLINES = 512;      // lines of the message record read
constexpr size_t AREASTATUSW = 120;

const char* const contexttags[] = {"",       "<RELA>", "<TOSUB>", "<POST>", "<REPL>",
                                   "<SYS>",  "<MENU>", "<RUN>",   "<RSCR>", "<PWHIL>"};

std::string num(double x, int width) { return numtostr(x, width, 0); }

// A fatal end: the program's exit code, made non-zero so that a fatal error never reads as
// success.
[[noreturn]] void fatalexit() {
  if (lang.errorlevel == 0) lang.errorlevel = 1;
  appexit(1);
}

// Reads keys for a box of buttons: Left, Right and Tab move the focus with wrap-around (Up and
// Down too with updown), Space and Enter choose the focused button, any other key ends the loop.
int boxloop(BOXREC& box, bool updown, bool upper) {
  int n = int(box.buttons.size());
  for (;;) {
    int k = pfgetkey();
    if (upper && k >= 'a' && k <= 'z') k -= 'a' - 'A';
    if (k == KEY_LEFT || (updown && k == KEY_UP)) {
      box.focus = (box.focus + n - 1) % n;
    } else if (k == KEY_RIGHT || k == KEY_TAB || (updown && k == KEY_DOWN)) {
      box.focus = (box.focus + 1) % n;
    } else {
      return k;
    }
    if (errorstate.boxfocus) errorstate.boxfocus(box);
  }
}

// The shown box is a copy in errorstate: a report raised inside a box's key loop shows its own
// box there without disturbing the loop that is waiting.
void boxopen(BOXREC& box) {
  box.open = true;
  errorstate.box = box;
  errorstate.boxes++;
  if (errorstate.boxshow) errorstate.boxshow(box);
}

int boxclose(BOXREC& box, int key) {
  if (errorstate.boxhide) errorstate.boxhide(box);
  box.open = false;
  box.key = key;
  errorstate.box = box;
  return key;
}

std::string tmppath(const char* name) {
  std::string path = resolveset.tmpdir;
  if (!path.empty() && !std::strchr("\\/:", path.back())) path += '\\';
  return path + name;
}

std::string errorrecord(int n, const std::string& status, const char* module, int32_t step) {
  PFTIME t = pfnow();
  std::string r = "DATE:";
  r += strzero(t.year, 4, 0);
  r += strzero(t.month, 2, 0);
  r += strzero(t.day, 2, 0);
  r += "   ,TIME:";
  r += strzero(t.hour, 2, 0);
  r += ':';
  r += strzero(t.minute, 2, 0);
  r += ':';
  r += strzero(t.second, 2, 0);
  r += "  ,USER:";
  r += sysvar.username;
  r += "  ,STATION:";
  r += resolveset.station;
  r += "\r\nERROR MESSAGE:";
  r += msgtext(n);
  if (!status.empty()) r += "  ,SUB MESSAGE:" + status;
  r += "\r\nMOUDLE :";
  r += module;
  r += " ,  LINE NO.:";
  r += num(double(step) + 1, 3);
  r += "\r\n";
  r += ctypetext(areastatus());
  r += "\r\n";
  r += std::string(80, '-');
  return r;
}

// Opens the ERROR box and runs its key loop: the chosen key (upper case).
int errorbox(int n, const std::string& status) {
  BOXREC box;
  box.title = "ERROR";
  if (errorstate.nesting == 1) box.picture = "ERROR";   // only the outermost box
  // the message itself in the box too: a status line is easily missed behind it
  box.text = msgtext(MSG_BOXTITLE);
  box.text += msgtext(n);
  box.text += status;
  box.buttons = {"YES", "NO", "DEBUG", "LIST"};
  box.keys = "YNDL";
  boxopen(box);
  int k = boxloop(box, false, true);
  if (k == KEY_SPACE || k == KEY_ENTER) k = box.keys[size_t(box.focus)];
  return boxclose(box, k);
}

void errorchoice(int n, int key) {
  switch (key) {
    case 'D':
      if (errorstate.debugrun) errorstate.debugrun();
      break;
    case 'N':
      appexit(0);
    case 'L':
      errorstate.errhelp = msgtext(n);
      if (errorstate.errhelpshow) errorstate.errhelpshow(n);
      break;
    default:   // YES and any other key go on
      break;
  }
}

void report(int n, const char* text) {
  dbfholdflush();   // a REPLACE's fields before the error are on the file whatever follows
  REPORTLOG& log = reportlog();   // the last message, as the bottom layers' seam keeps it
  log.count++;
  log.num = n;
  log.text = text ? text : "";
  if (!errorstate.reporting) return;

  uint8_t savebtm = sysvar.screenbtm, saveline = sysvar.msgline;
  sysvar.screenbtm = 24;
  if (sysvar.msgline > 24) sysvar.msgline = 24;
  errorstate.nesting++;
  if (errorstate.macroclose) errorstate.macroclose();
  if (coreset.bell) pfbeep();
  auto restore = [&] {
    sysvar.msgline = saveline;
    sysvar.screenbtm = savebtm;
    errorstate.nesting--;
  };

  std::string status = errorstatusbuild(n, text);
  errorstate.statustext = status;
  if (errorstatus(0, n, status.c_str()) < 0) {
    restore();   // dropped: the message table is not loaded yet
    return;
  }

  bool logged = false;   // only the report that set the logging flag clears it
  if (sysvar.errorlog && !errorstate.logging && n != MSG_TOOMANYFILES) {
    errorstate.logging = logged = true;
    std::string rec = errorrecord(n, status, curmodname(), lang.modstep);
    fileappendderived(tmppath("ERROR.LOG").c_str(), rec.c_str());
  }
  if (n == MSG_NOROOM || n == MSG_INTERNAL) fatalexit();   // the logging flag stays set

  int key = errorbox(n, status);
  if (logged) errorstate.logging = false;
  errorchoice(n, key);
  stepstopall();
  errorstatus(0, 0, nullptr);
  restore();
}

}  // namespace

void errorinit() { errorhook(report); }

void errorreset() {
  errorstate = ERRORSTATE();
  msgtablereset();
  echoreset();
}

// Message table.

void msgtablereset() { arrayfree(msgtab); }

uint32_t msgtableload(const char* text) {
  arrayinit(msgtab, MSGROWS);
  const char* p = text ? text : "";
  for (int j = 0; j < MSGLINES && *p; j++) {
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    const char* line = p;
    p = *end ? end + 1 : end;
    if (end > line && end[-1] == '\r') end--;
    const char* tab = static_cast<const char*>(std::memchr(line, '\t', size_t(end - line)));
    if (!tab) continue;
    const char* col = tab + 1;
    const char* colend = static_cast<const char*>(std::memchr(col, '\t', size_t(end - col)));
    if (!colend) colend = end;
    if (colend == col) continue;
    arraysetstr(msgtab, std::string(col, colend).c_str(), uint32_t(j + 1));
  }
  return msgtab.count;
}

const char* msgtext(int n) { return n < 0 ? "" : arraytext(msgtab, uint32_t(n)); }

std::string msgpiece(int num, int n) {
  std::vector<std::string_view> ps = pieces(msgtext(num), ',', false);
  return n >= 0 && size_t(n) < ps.size() ? std::string(ps[size_t(n)]) : std::string();
}

bool msgtableempty() { return msgtab.count == 0; }

namespace {

std::string statusfor(int n, const char* text, const char* module, int32_t step) {
  std::string s = lang.errorcontext < std::size(contexttags) ? contexttags[lang.errorcontext] : "";
  if (text) s += text;
  s += " #";
  s += num(n, 0);
  s += '[';
  s += module;
  s += ']';
  if (step < 1000) {
    s += '/';
    s += num(double(step) + 1, 3);
  }
  return s;
}

}  // namespace

std::string errorstatusbuild(int n, const char* text) {
  return statusfor(n, text, curmodname(), lang.modstep);
}

std::string errorlogonly(int n, const char* text, const char* module, int32_t step) {
  std::string status = statusfor(n, text, module ? module : "", step);
  if (sysvar.errorlog && !errorstate.logging && n != MSG_TOOMANYFILES) {
    errorstate.logging = true;
    std::string rec = errorrecord(n, status, module ? module : "", step);
    fileappendderived(tmppath("ERROR.LOG").c_str(), rec.c_str());
    errorstate.logging = false;
  }
  return status;
}

// Status line.

int errorstatus(int mode, int n, const char* text) {
  if (sysvar.msgline > 24) return 0;
  if (msgtableempty()) {
    if (n == 0) return 0;
    if (n < 70) {
      lang.modstep = lang.exprstep = 0;
      return -1;
    }
    std::string line = "\nSystem Error ! Error Code : ";
    line += num(n, 0);
    line += " , ";
    line += n == MSG_TWICE ? "Press 'Y'" : (text ? text : "");
    line += '\n';
    echoprint(line.c_str());
    if (n != MSG_TWICE) fatalexit();
    return 0;
  }
  if (!errorstate.statuscell) {
    if (n) {
      std::string line = msgtext(n);
      line += text ? text : "";
      line += '\n';
      echoprint(line.c_str());
    }
    return 0;
  }
  if (mode == 0 && n) errorstate.statussaved.push_back(errorstate.status);
  if (n) {
    errorstate.status = msgtext(n);
    errorstate.status += text ? text : "";
  } else if (mode == 0 && !errorstate.statussaved.empty()) {
    errorstate.status = errorstate.statussaved.back();
    errorstate.statussaved.pop_back();
  }
  if (errorstate.statusshow) errorstate.statusshow();
  return 0;
}

// Boxes.

int warnbox(const char* text) {
  if (!text || !*text) return 0;
  BOXREC box;
  box.title = box.picture = "WARNING";
  box.text = text;
  box.buttons = {"OK"};
  box.keys = " ";
  boxopen(box);
  if (coreset.bell) pfbeep();
  return boxclose(box, pfgetkey());
}

int warnmsg(int n, const char* text) {
  std::string s = msgtext(n);
  s += ' ';
  s += text ? text : "";
  return warnbox(s.c_str());
}

int surebox(const char* text, int defanswer) {
  if (!text || !*text) return 0;
  BOXREC box;
  box.title = box.picture = "SURE";
  box.text = text;
  box.buttons = {"Yes", "No"};
  box.keys = "YN";
  box.focus = defanswer ? 0 : 1;
  boxopen(box);
  if (coreset.bell) pfbeep();
  for (;;) {
    int k = boxloop(box, true, false);
    if (k == 'Y' || k == 'y') return boxclose(box, k), 1;
    if (k == 'N' || k == 'n' || k == KEY_ESC) return boxclose(box, k), 0;
    if (k == KEY_SPACE || k == KEY_ENTER) return boxclose(box, k), box.focus == 0 ? 1 : 0;
  }
}

int suremsg(int n, int defanswer, const char* text) {
  std::string s = msgtext(n);
  s += ' ';
  s += text ? text : "";
  return surebox(s.c_str(), defanswer);
}

// Message popups.

namespace {
// Whatever path a change of the popups takes, the console shows them as they are afterwards.
struct POPUPSYNC {
  ~POPUPSYNC() {
    if (errorstate.popupsync) errorstate.popupsync();
  }
};
}  // namespace

void msgwindow(int32_t value, const char* text, int32_t total, int bar) {
  POPUPSYNC sync;
  if (msgtableempty()) return;
  ERRORSTATE& e = errorstate;
  if (value > 0) {
    if (e.popuptop < 0) return;
    POPUPREC& p = e.popups[e.popuptop];
    if (p.total < 0) {
      p.text = text ? text : "";
    } else {
      p.text += text ? text : "";
      p.value = value;
    }
  } else if (value == 0 && text && *text) {
    if (e.popuptop == MSGPOPUPS - 1) {
      errorreport(MSG_OVERLIMIT, "MESSAGE(1)");   // six are open: the request is dropped
      return;
    }
    POPUPREC p;
    p.text = text;
    p.total = total;
    p.bar = total > 0 && bar;
    e.popups[++e.popuptop] = p;
  } else if (value == 0) {
    if (e.popuptop >= 0) e.popups[e.popuptop--] = POPUPREC();
  } else {
    e.progress.text = text ? text : "";
    e.progress.total = total;
    e.progress.bar = bar;
    e.progressopen = true;
  }
}

void msgpopup(const char* text, int append, int row, int column, int lines) {
  POPUPSYNC sync;
  ERRORSTATE& e = errorstate;
  bool hastext = text && *text;
  if (append && hastext) {
    if (e.popuptop >= 0) e.popups[e.popuptop].text += text;   // none open: nothing
  } else if (!hastext && !append) {
    if (e.popuptop < 0)
      errorreport(MSG_OVERLIMIT, "MESSAGE(0)");
    else
      e.popups[e.popuptop--] = POPUPREC();
  } else if (e.popuptop == MSGPOPUPS - 1) {
    errorreport(MSG_OVERLIMIT, "MESSAGE(1)");
  } else {
    POPUPREC p;
    p.text = text ? text : "";
    p.row = row;
    p.column = column;
    p.lines = lines;
    e.popups[++e.popuptop] = p;
  }
}

MSGPOPUPSCOPE::MSGPOPUPSCOPE(const char* text) {
  int before = errorstate.popuptop;
  msgpopup(text && *text ? text : " ", 0, -1, -1, 1);
  opened = errorstate.popuptop > before;
  at = errorstate.popuptop;
}

void MSGPOPUPSCOPE::add(const char* text) {
  if (opened && errorstate.popuptop == at) msgpopup(text, 1, -1, -1, 1);
}

MSGPOPUPSCOPE::~MSGPOPUPSCOPE() {
  if (opened && errorstate.popuptop == at) msgpopup(nullptr, 0, -1, -1, 0);
}

void msgprogressclose() {
  POPUPSYNC sync;
  errorstate.progress = POPUPREC();
  errorstate.progressopen = false;
}

// Work-area status and memory.

unsigned errorfreekb() { return errorstate.freekb ? errorstate.freekb() : freememkb(); }

CTYPE areastatus() {
  int32_t keep = lasterror;   // the neutral readers below clear it
  std::string s(AREASTATUSW, ' ');
  auto put = [&](size_t at, const std::string& t, size_t width) {
    s.replace(at, std::min(t.size(), width), t, 0, std::min(t.size(), width));
  };
  put(0, "[", 1);
  put(1, num(areanum(), 2), 2);
  put(3, "]", 1);
  put(4, curaliastext(), 8);
  put(12, "(", 1);
  put(13, num(curordernum(), 2), 2);
  put(15, ")", 1);
  put(16, ",Rec:", 5);
  put(21, num(currecno(), 6), 6);
  put(27, "/", 1);
  put(28, num(curreccount(), 6), 6);
  put(34, ",Mem:", 5);
  put(39, num(errorfreekb(), 5), 5);
  size_t at = 44;
  auto add = [&](const std::string& t) {
    size_t n = std::min(t.size(), AREASTATUSW - at);
    put(at, t, n);
    at += n;
  };
  if (cureof()) add(",EOF");
  if (curbof()) add(",BOF");
  if (curdeleted()) add(",DEL");
  add(",Tag:");
  add(ctypetext(curtagexpr(0)));
  s.resize(at);
  lasterror = keep;
  return CTYPE(s.c_str());
}

void nomemory() {
  std::string text = " Free :";
  text += num(errorfreekb(), 4);
  text += ' ';
  errorreport(MSG_NOROOM, text.c_str());
  fatalexit();   // reports are off: end all the same
}
