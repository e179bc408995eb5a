// The chart module runner and its data callbacks.
#include "modules/chartrun.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "console/colour.h"
#include "console/outlibs.h"
#include "console/winstate.h"
#include "core/mem.h"
#include "core/textlist.h"
#include "lang/args.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

// Draws a chart record through the plug-in. chartrun loads the record, turns its settings into a
// chart description, adds a series for the filled rows of REMARK3 and shows the form; the plug-in
// is called in the order create, series, show. It gets the callbacks with create and reads data
// through them: select an area, go to its top, skip, read fields of the current record. g_noarea
// ties the callbacks together, making a failed selection look like an empty area. The strings
// behind the descriptions' pointers are locals of chartrun and last until it returns.
bool g_noarea = false;       // the last selected data area could not be selected
std::string g_label;         // chartlabeltext's text

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double catnum(const char* name) { return std::atof(fieldbytes(name).c_str()); }

// A text expression with "&" macros, as text.
std::string exprtext(const std::string& code) {
  std::string c = trimmed(code);
  return c.empty() ? std::string() : std::string(evaltext(c.c_str(), '&'));
}

// Our colours (0xRRGGBB) as the plug-in's (red in the low byte).
uint32_t chartrgb(PCOLOR c) { return (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16; }

// The foreground and background colours of colour setting n; the current colours stay.
void colourpair(int n, uint32_t& fg, uint32_t& bg) {
  // setcolorno changes the current colours, and stdfgcolor and stdbgcolor read them, so all three
  // fields are saved here and put back after the reading.
  uint16_t attr = win.colorattr;
  int8_t no = win.colorno;
  uint8_t blink = win.blink;
  setcolorno(n);
  fg = chartrgb(stdfgcolor());
  bg = chartrgb(stdbgcolor());
  win.colorattr = attr;
  win.colorno = no;
  win.blink = blink;
}

// A null alias is selected as "". The outcome is kept for cbeof and cbtop: after a failure the
// former area may still be current, and cbtop must not move its record.
void cbselect(const char* alias) { g_noarea = selectalias(alias ? alias : "") != 0; }
void cbskip(int32_t n) { curskip(n); }
int32_t cbeof() { return g_noarea || cureof() ? 1 : 0; }
void cbtop() {
  if (!g_noarea) curgotop();
}

// The texts a series description points to, kept while the plug-in runs.
struct SERIESTEXTS {
  std::string cells[12];
};

void bicht() {
  const char* name;
  // Without a usable name no result is logged and nothing is run.
  if (!argstr(1, name)) return;
  resultlog(chartrun(name) == 0);
}

}  // namespace

uint8_t chartchoice(double n) {
  // The byte cut comes before the test: 3 gives 2, 0 gives 0, and 256 becomes byte 0 and so gives
  // 0 too.
  auto b = uint8_t(int64_t(n));
  return b > 0 ? uint8_t(b - 1) : 0;
}

// An empty number field reads as 0 and therefore counts as yes; turning a setting off takes an
// explicit 2.
uint8_t chartyesno(double n) { return n == 2 ? 0 : 1; }

const char* chartlabeltext(const char* field) {
  g_label.clear();
  if (field && *field) g_label = ctypetext(fieldtext(field));
  return g_label.c_str();
}

double chartvalue(const char* field) { return field && *field ? fieldnum(field) : 0; }

ChartDataCallbacks chartcallbacks() {
  return {chartlabeltext, chartvalue, cbselect, cbskip, cbeof, cbtop};
}

int chartrun(const char* name) {
  std::string key = name ? name : "";
  // The name is copied into key because modloadcall is handed a writable buffer. Each return after
  // this call passes place to modrestorecall first; a new exit must do the same.
  MODPLACE place = modloadcall(key.data(), "CHT", 0);
  if (place.missing || !outsidelibs.chart) {
    modrestorecall(place);
    return place.missing ? 1 : CHARTNOLIB;
  }
  auto create = reinterpret_cast<CreateChartProc>(outsidelibs.chart->CreateChart);
  auto series = reinterpret_cast<CreateSeriesProc>(outsidelibs.chart->CreateSeries);
  auto show = reinterpret_cast<ShowChartFormProc>(outsidelibs.chart->ShowChartForm);

  // These strings are named locals because d holds bare pointers into them; a temporary's c_str()
  // would dangle before create runs.
  const std::string title = exprtext(fieldbytes("NAME")), foot = exprtext(fieldbytes("REMARK1"));
  const std::string bottom = trimmed(fieldbytes("SIGN2")), left = trimmed(fieldbytes("SIGN3")),
                    right = trimmed(fieldbytes("SIGN4"));
  ChartDescription d = {};
  d.title = title.c_str();
  d.view3d = catnum("NO2") != 2;
  d.percent3d = int32_t(catnum("NO3"));
  d.pieradiusx = int32_t(catnum("NO21"));
  d.pieradiusy = int32_t(catnum("NO22"));
  d.bottomtitle = bottom.c_str();
  d.lefttitle = left.c_str();
  d.righttitle = right.c_str();
  d.foot = foot.c_str();
  d.bottomgrid = chartyesno(catnum("NO14"));
  d.leftgrid = chartyesno(catnum("NO15"));
  d.rightgrid = chartyesno(catnum("NO16"));
  d.footalign = chartchoice(catnum("NO4"));
  d.legend = chartyesno(catnum("NO5"));
  d.legendpos = chartchoice(catnum("NO6"));
  // a legend colour setting the catalogue does not have: the chart's own, black on white
  if (int n = int(catnum("NO7")); n >= 1 && size_t(n) <= win.colorlist.size()) {
    colourpair(n, d.legendtextcolor, d.legendcolor);
  } else {
    d.legendtextcolor = 0x000000;
    d.legendcolor = 0xFFFFFF;
  }
  d.legendstyle = chartchoice(catnum("NO8"));
  uint32_t unused;
  colourpair(int(catnum("NO9")), d.backcolor, unused);
  d.panning = chartchoice(catnum("NO10"));
  d.zoom = chartyesno(catnum("NO11"));
  d.buttonbar = chartyesno(catnum("NO12"));
  const int kind = int(catnum("NO1"));
  ChartDataCallbacks cb = chartcallbacks();
  create(&d, &cb);

  ARRAY rows;
  rowssplit(fieldbytes("REMARK3").c_str(), rows);
  // Sized once, before the loop: growing the vector later would move the strings and break the
  // pointers already given to the plug-in in earlier series.
  std::vector<SERIESTEXTS> texts(rows.count);
  for (uint32_t r = 0; r < rows.count; r++) {
    SERIESTEXTS& t = texts[r];
    bool any = false;
    // Cell numbers are used directly as indexes, which is why SERIESTEXTS has 12 places and index
    // 0 stays empty.
    for (int c = 1; c <= 11; c++) {
      t.cells[c] = arraysubtext(rows, r, uint32_t(c));
      any = any || !t.cells[c].empty();
    }
    // A kind outside 1 to 4 drops every series, yet the form is still shown with its titles.
    if (!any || kind < 1 || kind > 4) continue;   // a blank row is no series
    auto num = [&](int c) { return std::atof(t.cells[c].c_str()); };
    SeriesDescription s = {};
    s.dataarea = t.cells[1].c_str();
    s.valuefield = t.cells[2].c_str();
    s.marks = chartyesno(num(3));
    s.marksstyle = chartchoice(num(4));
    uint32_t bg;
    colourpair(int(num(5)), s.color, bg);
    s.labelfield = t.cells[6].c_str();
    s.linemode = chartchoice(num(7));
    s.pointstyle = chartchoice(num(8));
    s.bardirection = chartchoice(num(9));
    s.secondform = chartchoice(num(10));
    s.title = t.cells[11].c_str();
    // A failure left over from the previous series must not make this one look empty.
    g_noarea = false;
    // The plug-in counts kinds from 0: NO1 = 3, a bar, is sent as 2.
    series(kind - 1, &s);
  }
  show();
  modrestorecall(place);
  return 0;
}

// The row is written with no test of the index, so CHT has to be in the keyword table before this
// runs.
void chartinstall() { kwtable.rows[keywordfind("CHT")].handler = bicht; }
