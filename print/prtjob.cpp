#include "print/prtjob.h"

#include <cerrno>
#include <cstring>

#include "langcore/big5text.h"
#include "langcore/coreset.h"
#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "lang/errors.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "platform/syspath.h"
#include "print/repdeliver.h"

PRINTSTATE print;
PRTDEVICES prtdevices;

namespace {


// Closes a printer job; Esc while it printed is no failure.
void printerclose() {
  std::string name = print.dest.name;
  if (int rc = prtclose(print.dest); rc != 0 && rc != ECANCELED) {
    errno = rc;
    fileerror(name.c_str());
  }
}

// The printer job of REP_DVI 1 with the report's settings; without the printer device the
// pages go nowhere.
void printeropen() {
  if (!prtdevices.printer) return;
  const PRINTERENTRY* e = printerentry(prtprinterno() - 1);
  if (!e) {
    print.buf.abort = true;
    return;
  }
  PRTJOBSET js = print.job;
  js.page.copies = sysvar.repcopy > 0 ? sysvar.repcopy : 1;
  js.ffcode = static_cast<unsigned char>(coreset.ffcode);
  if (prtdevices.jobset) prtdevices.jobset(js);
  if (int rc = prtopen(print.dest, *prtdevices.printer, e->name.c_str()); rc != 0) {
    errno = rc;
    fileerror(e->name.c_str());
    print.buf.abort = true;
  }
}

void copyshown(int n) { msgwindow(n, "", 0, 0); }

// REP_DVI 4: the print file on the printer REP_COPY times, the copies counted in a progress
// window.
void printcopies(const std::string& fname) {
  if (!prtdevices.printer) return;
  const PRINTERENTRY* e = printerentry(prtprinterno() - 1);
  if (!e) return;
  outscreen.device = static_cast<uint8_t>(print.port);
  int copies = sysvar.repcopy > 0 ? sysvar.repcopy : 1;
  PRTJOBSET js = print.job;
  js.page.copies = copies;
  js.ffcode = static_cast<unsigned char>(coreset.ffcode);
  if (prtdevices.jobset) prtdevices.jobset(js);
  msgwindow(0, msgtext(MSG_COPIES), copies, 0);
  int rc = prtprintfile(fname.c_str(), *prtdevices.printer, e->name.c_str(), copies, nullptr, copyshown);
  msgwindow(0, nullptr, 0, 0);
  if (rc != 0 && rc != ECANCELED) {
    errno = rc;
    fileerror(rc == ENOENT ? fname.c_str() : e->name.c_str());
  }
  outscreen.device = 0;
}

}  // namespace

// Only an Esc is the report's: other keys typed ahead stay for what follows.
bool prtescwaiting() { return print.escabort && pfpeekkey() == 27 && pfgetkey() == 27; }

int prtprinterno() {
  int n = sysvar.repno;
  if (n == 0) {
    if (prtdevices.choose) return prtdevices.choose();
    n = prtdevices.defaultprinter ? prtdevices.defaultprinter() : 1;
  }
  return printerentry(n - 1) ? n : 0;
}

PRTPAGESET prtpageset() {
  PRTPAGESET s;
  s.end.eject = sysvar.repeject;
  s.end.ctrl = sysvar.repctrl != 0;
  s.end.fflines = sysvar.repff > 0 ? sysvar.repff : 1;
  s.end.ffcode = static_cast<unsigned char>(coreset.ffcode);
  s.vcnt = sysvar.repvcnt > 0 ? sysvar.repvcnt : 1;
  return s;
}

bool prtput(int line, int col, std::string_view text, int count) {
  return pagebufput(print.buf, print.dest, prtpageset(), line, col, text, count);
}

bool prtinsert(int line, int col, std::string_view text) {
  return pagebufinsert(print.buf, print.dest, prtpageset(), line, col, text);
}

void prtflush(bool discard, bool keep) {
  if (outscreen.device == 0) return;   // screen only: the buffer is kept
  if (!print.dest.dev) {               // a printer device is not open: the page goes nowhere
    if (!print.buf.abort) {
      print.buf.kept = keep ? static_cast<int>(print.buf.lines.size()) : 0;
      print.buf.lines.clear();
      print.buf.line = print.buf.col = 0;
    }
    return;
  }
  pageflush(print.buf, print.dest, prtpageset(), discard, keep);
  if (print.dest.err == ECANCELED) print.buf.abort = true;   // Esc while the printer drew
}

bool openprintfile(int mode, const char* name) {
  // output leaving an open print file: the page it holds is written there first
  bool leaving = print.dest.dev && outscreen.device == 4 && (name || mode != 4);
  if (leaving && !print.buf.abort && !print.buf.lines.empty()) prtflush(false, false);
  print.buf.abort = false;
  print.dest.pagesinjob = 0;
  if (!name) {
    outscreen.device = static_cast<uint8_t>(mode >= 1 && mode <= 5 ? mode : 0);
    return true;
  }
  if (mode == 4 && !print.dest.dev) {
    // the name in the system's form ("\", drives, Big5) through the one file-name rule
    std::string path = pfpath(name);
    int rc = path.empty() ? ENOENT : prtopen(print.dest, prtfiledevice, path.c_str());
    if (rc != 0) {
      errno = rc;
      fileerror(name);
      return false;
    }
    outscreen.device = 4;
    return true;
  }
  if (print.dest.dev) {
    std::string fname = print.dest.name;
    if (int rc = prtclose(print.dest); rc != 0) {
      errno = rc;
      fileerror(fname.c_str());
    }
  }
  outscreen.device = 0;
  return true;
}

// A print file still open is closed: its last page and its end byte are written.
void prtexit() {
  if (print.dest.dev == &prtfiledevice) openprintfile(0, print.dest.name.c_str());
}

std::string printfilename(const char* fname) {
  std::string name = fname ? fname : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) {
    std::string dir = resolveset.tmpdir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "TEMP" + resolveset.station + ".PRN";
  }
  size_t base = sysdirpartend(name);   // the folders as given, the file's own name upper-cased
  big5case(name.data() + base, true);
  const std::string& tmp = resolveset.tmpdir;
  bool rooted = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
  if (!tmp.empty() && name.find(tmp) == std::string::npos && !rooted) {
    name = tmp + (tmp.back() == '/' ? "" : "/") + name;
  }
  if (name.find(".PRN") == std::string::npos) name += ".PRN";
  return name;
}

void repbegin() {
  print.escabort = true;
  print.port = 1;
  if (print.dest.dev) openprintfile(0, print.dest.name.c_str());
  sysvar.pon[0] = sysvar.poff[0] = 0;
  if (sysvar.repdvi == 1) {
    outscreen.device = static_cast<uint8_t>(print.port);
    printeropen();
  } else {
    std::string name = printfilename(sysvar.repfname);
    std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", name.c_str());
    openprintfile(4, name.c_str());
  }
  if (!print.taken) {
    print.taken = true;
    sysvar.pagefm = 1;
    sysvar.pageto = 9999;
  }
  print.savedff = sysvar.repff & 0xFF;
  print.savedeject = sysvar.repeject;
}

void reportdeliver(const char* options) {
  std::string opt = options ? options : "";
  opt.resize(6, '0');
  if (opt[4] == '1') {
    print.buf.kept = 0;
    print.carriedff = print.carriedeject = 0;
  }
  // the page a listing left in the buffer is written before the output closes
  if (!print.buf.abort && !print.buf.lines.empty()) prtflush(false, false);
  bool stopped = print.buf.abort;   // Esc or an error stopped the report
  bool aborted = stopped || print.cancel;
  if (sysvar.repdvi != 1) {
    std::string name = sysvar.repfname;
    openprintfile(0, name.c_str());
    std::string fname = pfpath(name.c_str());   // the file as it lies on the disk
    if (!aborted && opt[5] == '1' && !fname.empty()) {
      bool viewer = sysvar.repeditor[std::strspn(sysvar.repeditor, " ")] != 0;
      if (sysvar.repdvi == 4) {
        printcopies(fname);
      } else if (sysvar.repdvi == 2 && viewer) {
        viewerstart(sysvar.repeditor, fname.c_str(), sysvar.reprunwait != 0);
      } else if (sysvar.repdvi == 2) {
        if (prtdevices.preview) prtdevices.preview(fname.c_str(), name.c_str());
      } else if (prtdevices.textwindow) {
        prtdevices.textwindow(fname.c_str(), name.c_str());
      }
    }
  } else {
    if (print.dest.dev && aborted) print.dest.err = ECANCELED;   // the job is given up: nothing goes
    if (print.dest.dev) printerclose();
    openprintfile(0, nullptr);
  }
  if (stopped) errorstatus(1, MSG_PRTSTOPPED, "");
  printerdevmodesfree();
  print.cancel = false;
  print.taken = false;
}

void prtjobreset() {
  if (print.dest.dev) prtclose(print.dest);
  print = PRINTSTATE{};
  outscreen.device = 0;
}
