/* kstchart, the chart plug-in: its records, data callbacks and exports (C99 and C++).
 *
 * The main program describes one chart in a ChartDescription, each series in a
 * SeriesDescription, and hands over six callbacks through which the plug-in reads the points
 * from the main program's current table. The records are read during the call only; the
 * plug-in keeps the callbacks and nothing else of the caller's memory. Texts are zero-ended
 * Big5 owned by the caller (null reads as empty); yes/no bytes are 0 or 1; colours are RGB
 * values with red in the low byte (0x00BBGGRR). Natural alignment: no file holds these
 * records and both sides compile this header (the layout is pinned by tests on 64-bit). */
#ifndef KSTCHART_H
#define KSTCHART_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ChartDescription {
  const char* title;         /* the chart title */
  uint8_t view3d;            /* three-dimensional view */
  int32_t percent3d;         /* depth of the 3D view; outside 1..100 gives 15 */
  int32_t pieradiusx;        /* custom radii of pie series (0: automatic) */
  int32_t pieradiusy;
  const char* bottomtitle;   /* axis captions */
  const char* lefttitle;
  const char* righttitle;
  const char* foot;          /* text of the chart foot */
  uint8_t bottomgrid;        /* grid lines of each axis shown */
  uint8_t leftgrid;
  uint8_t rightgrid;
  uint8_t footalign;         /* 0 left, 1 right, 2 centre */
  uint8_t legend;            /* legend shown */
  uint8_t legendpos;         /* 0 left, 1 right, 2 top, 3 bottom */
  uint32_t legendtextcolor;
  uint32_t legendcolor;      /* the legend box */
  uint8_t legendstyle;       /* 0 automatic, 1 series names, 2 values, 3 last values */
  uint32_t backcolor;        /* the chart's background */
  uint8_t panning;           /* 0 none, 1 horizontal, 2 vertical, 3 both */
  uint8_t zoom;              /* zooming with the mouse */
  uint8_t buttonbar;         /* the window's button bar shown */
} ChartDescription;

typedef struct SeriesDescription {
  const char* dataarea;      /* alias of the work area whose records give the points */
  const char* valuefield;    /* X values of a horizontal bar series, Y values of all others */
  uint8_t marks;             /* value marks shown */
  uint8_t marksstyle;        /* 0 value, 1 percent, 2 label, 3 label and percent, 4 label and
                                value, 5 legend, 6 percent of total, 7 label and percent of
                                total, 8 X value */
  uint32_t color;            /* the series colour */
  const char* labelfield;    /* field whose text labels each point */
  uint8_t linemode;          /* line series: 0 line, 1 line with points, 2 points only */
  uint8_t pointstyle;        /* 0 rectangle, 1 circle, 2 triangle, 3 down triangle, 4 cross,
                                5 diagonal cross, 6 star, 7 diamond, 8 small dot */
  uint8_t bardirection;      /* kind 2: 0 vertical, 1 horizontal */
  uint8_t secondform;        /* kind 3: 0 bars, 1 line; every kind's vertical axis: 0 left,
                                1 right, 2 both */
  const char* title;         /* shown in the legend */
} SeriesDescription;

/* The main program's operations on its current table, in this order. */
typedef struct ChartDataCallbacks {
  const char* (*labeltext)(const char* field);   /* the field of the current record as text */
  double (*value)(const char* field);            /* the field as a number */
  void (*select)(const char* alias);             /* makes the named work area current */
  void (*skip)(int32_t n);                       /* moves n records */
  int32_t (*eof)(void);                          /* 1 at the end of the records */
  void (*top)(void);                             /* goes to the first record */
} ChartDataCallbacks;

/* Series kinds of CreateSeries. */
enum { KSTCHART_PIE = 0, KSTCHART_LINE = 1, KSTCHART_BAR = 2, KSTCHART_BARLINE = 3 };

/* Creates the chart window when there is none and applies the description; a null callbacks
 * pointer keeps the previous callbacks. */
void CreateChart(const ChartDescription* d, const ChartDataCallbacks* cb);
/* Creates one series of the kind in the window's chart and fills it with points through the
 * callbacks; nothing without a window, a description or a known kind. */
void CreateSeries(int32_t kind, const SeriesDescription* d);
/* Shows the chart window modally (an empty one when there is none) and frees it when it
 * closes. */
void ShowChartForm(void);

typedef void (*CreateChartProc)(const ChartDescription*, const ChartDataCallbacks*);
typedef void (*CreateSeriesProc)(int32_t, const SeriesDescription*);
typedef void (*ShowChartFormProc)(void);

#ifdef __cplusplus
}
#endif

#endif
