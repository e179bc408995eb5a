// The pop-up calendar (see appbi/calc.h). Its window's text gives the places: the header row
// (row 2, or 1 when the first text line is not blank) shows the year at column 8, the month at
// 20 and the day at 28; the month's grid starts one row below the first of the first six text
// lines whose third and fourth characters are blank, a week a row, a day's cell at column
// 4 × its day of the week (1 Sunday to 7 Saturday).
#include <cstdio>
#include <cstring>
#include <string>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/coreset.h"
#include "langcore/dates.h"
#include "core/datetext.h"
#include "core/machine.h"
#include "lang/keyword.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "appbi/appbi.h"
#include "appbi/calc.h"
#include "appbi/calcwin.h"

namespace {

constexpr int KEYMOUSEEVENT = 341;

struct CAL {
  CTextViewWnd* w = nullptr;
  int head = 2, grid = 1;

  std::string line(int n) const {   // text line n (from 0), "" past the end
    return uint32_t(n) < w->m_lines.count ? arraytext(w->m_lines, uint32_t(n)) : "";
  }

  void places() {
    std::string first = line(0);
    head = first.find_first_not_of(' ') == std::string::npos ? 2 : 1;
    grid = 1;
    for (int n = 1; n <= 6; n++) {
      std::string l = line(n - 1);
      auto blankat = [&](size_t i) { return i >= l.size() || l[i] == ' '; };
      if (blankat(2) && blankat(3)) {
        grid = 1 + n;
        break;
      }
    }
  }

  static int year() { return datefield(calcstate.date.d, 0, 4); }
  static int month() { return datefield(calcstate.date.d, 4, 2); }
  static int day() { return datefield(calcstate.date.d, 6, 2); }
  static int lastday() { return datefield(monthlastday(calcstate.date.d).d, 6, 2); }
  static int firstdow() {
    char first[9];
    std::memcpy(first, calcstate.date.d, 6);
    std::memcpy(first + 6, "01", 3);
    return dateweekday(first);
  }

  static std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
  }

  // The date's day cell, enhanced or normal.
  void daycell(bool enhanced) {
    int d = day(), dow = dateweekday(calcstate.date.d);
    int row = grid + (d - dow + 6) / 7;
    uint8_t mode = sysvar.stdmode;
    sysvar.stdmode = enhanced ? 8 : 0;
    puttext(row, 4 * dow, two(d).c_str(), nullptr, 2);
    sysvar.stdmode = mode;
  }

  // The year (by DATE_TYPE), month and day on the header row, enhanced, and the day's cell.
  void header() {
    int y = year(), type = coreset.datetype;
    char ytext[8];
    if (type == 1 || type == 3 || type == 5) std::snprintf(ytext, sizeof ytext, "%2d", (y - (y >= 2000 ? 2000 : 1900)) % 100);
    else if (type == 2 || type == 4 || type == 6) std::snprintf(ytext, sizeof ytext, "%4d", y % 10000);
    else std::snprintf(ytext, sizeof ytext, "%3d", (y - 1911) % 1000);
    uint8_t mode = sysvar.stdmode;
    sysvar.stdmode = 8;
    puttext(head, 8, ytext, nullptr, 0);
    char md[4];
    std::snprintf(md, sizeof md, "%2d", month());
    puttext(head, 20, md, nullptr, 0);
    std::snprintf(md, sizeof md, "%2d", day());
    puttext(head, 28, md, nullptr, 0);
    sysvar.stdmode = mode;
    daycell(true);
  }

  // The month's grid.
  void month_() {
    const std::string blank(2, ' ');
    for (int week : {0, 4, 5})
      for (int dow = 1; dow <= 7; dow++) puttext(grid + week, 4 * dow, blank.c_str(), nullptr, 2);
    int dow = firstdow(), row = grid;
    for (int d = 1, last = lastday(); d <= last; d++) {
      puttext(row, 4 * dow, two(d).c_str(), nullptr, 2);
      if (++dow > 7) {
        dow = 1;
        row++;
      }
    }
  }

  void redraw() {
    month_();
    header();
  }

  void setday(int d) { std::memcpy(calcstate.date.d + 6, two(d).c_str(), 2); }

  // Month or year moved by n months; a day the new month lacks becomes its last day.
  void movemonths(int n) {
    int m = year() * 12 + month() - 1 + n;
    if (m < 12 || m >= 10000 * 12) return;
    int d = day();
    char t[16];
    std::snprintf(t, sizeof t, "%04d%02d01", m / 12, m % 12 + 1);
    calcstate.date = datecheck(t);
    int last = lastday();
    setday(d > last ? last : d);
    redraw();
  }

  // The day a click on the grid names, 0 for none.
  int clickedday() const {
    int week = keys.mouserow - grid, dow = keys.mousecol / 4;
    if (keys.mouseabove || keys.mouseleft || week < 0 || week > 5 || dow < 1 || dow > 7 || keys.mousecol % 4 > 1) return 0;
    int d = week * 7 + dow - firstdow() + 1;
    return d >= 1 && d <= lastday() ? d : 0;
  }
};

}  // namespace

void calendarrun() {
  TOOLSAVE saved;
  if (datecheck(calcstate.date.d).d[0] == ' ') calcstate.date = sysdate();
  CAL c;
  if (scropen("CALENDAR", nullptr, 0, false, nullptr, &c.w) != 0 || !c.w) return;
  c.places();
  c.redraw();
  for (;;) {
    int k = getkey(0);
    if (win.eventflag) {
      toolevents(c.w);
      c.redraw();
    }
    int d = CAL::day(), last = CAL::lastday();
    if (k == KEYMOUSEEVENT) {
      if (keys.mouseabove && !keys.mouseleft) {
        c.redraw();
        continue;
      }
      int picked = c.clickedday();
      if (!picked || (sysvar.mousemode != MM_PRESSED && sysvar.mousemode != MM_DOUBLE)) continue;
      c.daycell(false);
      c.setday(picked);
      c.header();
      if (sysvar.mousemode != MM_DOUBLE) continue;
      k = 13;   // a double click is Enter
    } else if (k != 13 && k != 27 && hotkeyrun(k) > 0) {
      if (CTextScreenWnd::fromplatform(c.w->frameid()) != c.w) break;
      c.w->MakeCurrent(false);
      c.redraw();
      continue;
    }
    if (k == 27) break;
    if (k == 13) {
      if (toolfromhotkey()) {
        CTYPE t = datedisplay(calcstate.date.d);
        std::string s;
        for (const char* p = ctypetext(t); *p; p++)
          if (*p != '/' && *p != '.') s += *p;
        ctypefree(t);
        tooltype(s);
      }
      break;
    }
    c.daycell(false);
    switch (k) {
      case 5: if (d > 7) c.setday(d - 7); break;          // Up
      case 24: if (d + 7 <= last) c.setday(d + 7); break;   // Down
      case 19: if (d > 1) c.setday(d - 1); break;         // Left
      case 4: if (d < last) c.setday(d + 1); break;       // Right
      case 18: c.movemonths(-1); break;                   // PgUp
      case 3: c.movemonths(1); break;                     // PgDn
      case 17: c.movemonths(-12); break;                  // Home
      case 26: c.movemonths(12); break;                   // End
      default: break;
    }
    c.header();
  }
  moduleclose("SCR.CALENDAR", 0, "");
}

void calcinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"CALCULATOR", calculatorrun}, {"CALENDAR", calendarrun}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
