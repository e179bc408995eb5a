// The chart module runner: a catalogue record of kind CHT drawn by the chart plug-in
// (console/outlibs.h binds it at start-up; chart/kstchart.h describes its records).
//
// The record's settings fill the chart description (NAME the title and REMARK1 the foot, both
// text expressions with "&" macros; NO1 the series kind of every series, 1 pie, 2 line, 3 bar,
// 4 bar or line; NO2 3D, NO3 its depth; NO21 and NO22 the pie radii; SIGN2 to SIGN4 the axis
// titles; NO4 to NO16 the foot, legend, grid, panning, zoom and button-bar settings; NO7 and
// NO9 colour settings). REMARK3 holds one row a series, cells 1 to 11: data area, value field,
// marks, marks style, colour setting, label field, line mode, point style, bar direction,
// second form and axis, title (cell 0 is the row's mark and is not read).
#pragma once
#include <cstdint>

#include "chart/kstchart.h"

constexpr int CHARTNOLIB = -1;   // chartrun: no chart plug-in is bound

// Runs the chart module: 0 when it was shown; modload's status when the module is missing (the
// loader reported it), CHARTNOLIB when no plug-in is bound (nothing shown).
int chartrun(const char* name);

// The data callbacks handed to the plug-in, in its order. chartlabeltext: the field of the
// current record as text ("" for an empty or missing name), valid until the next call;
// chartvalue: the field as a number (0 for an empty or missing name). A data area that cannot
// be selected answers the end at once, so its series gets no points.
const char* chartlabeltext(const char* field);
double chartvalue(const char* field);
ChartDataCallbacks chartcallbacks();

// The choice rule of the module's numbers: n - 1 for n (as a byte) above 0, else 0. The yes/no
// rule: 1 unless n is 2.
uint8_t chartchoice(double n);
uint8_t chartyesno(double n);

// Binds CHT (T when the module was shown) to its keyword row.
void chartinstall();
