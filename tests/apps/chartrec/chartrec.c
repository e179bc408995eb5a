/* A stand-in chart plug-in that records every call, and the points it reads through the
 * callbacks, into the file KST_CHARTLOG names (one line a call or point). */
#include <stdio.h>
#include <stdlib.h>

#include "chart/kstchart.h"

/* Filled by CreateChart and read by CreateSeries, so a chart must have been created with callbacks
   before a series is logged. */
static ChartDataCallbacks callbacks;

/* Opens for appending at each call, so entries gather in call order; NULL when the variable is
   unset or the file can't be opened, and callers then record nothing. */
static FILE* logfile(void) {
  const char* name = getenv("KST_CHARTLOG");
  return name ? fopen(name, "a") : NULL;
}

/* Passing NULL to %s is undefined in C, so absent texts are logged as a fixed word. */
static const char* s(const char* t) { return t ? t : "(null)"; }

void CreateChart(const ChartDescription* d, const ChartDataCallbacks* cb) {
  FILE* f = logfile();
  /* Copied before the log check, so the callbacks are kept even when nothing is logged. */
  if (cb) callbacks = *cb;
  if (!f) return;
  fprintf(f,
          "CreateChart title=%s 3d=%d depth=%d radii=%d,%d axes=%s|%s|%s foot=%s grids=%d%d%d "
          "footalign=%d legend=%d at %d colours=%06x,%06x style=%d back=%06x pan=%d zoom=%d bar=%d\n",
          s(d->title), d->view3d, d->percent3d, d->pieradiusx, d->pieradiusy, s(d->bottomtitle),
          s(d->lefttitle), s(d->righttitle), s(d->foot), d->bottomgrid, d->leftgrid, d->rightgrid,
          d->footalign, d->legend, d->legendpos, d->legendtextcolor, d->legendcolor, d->legendstyle,
          d->backcolor, d->panning, d->zoom, d->buttonbar);
  fclose(f);
}

void CreateSeries(int32_t kind, const SeriesDescription* d) {
  FILE* f = logfile();
  if (!f) return;
  fprintf(f,
          "CreateSeries %d area=%s value=%s marks=%d,%d colour=%06x label=%s line=%d,%d "
          "direction=%d form=%d title=%s\n",
          kind, s(d->dataarea), s(d->valuefield), d->marks, d->marksstyle, d->color, s(d->labelfield),
          d->linemode, d->pointstyle, d->bardirection, d->secondform, s(d->title));
  callbacks.select(d->dataarea);
  callbacks.top();
  /* The cap of 1000 points ends the loop even if eof never turns true. */
  for (int n = 0; !callbacks.eof() && n < 1000; n++) {
    const char* label = callbacks.labeltext(d->labelfield);
    /* %g keeps six significant digits: 1234567 is logged as 1.23457e+06. */
    fprintf(f, "  %s|%g\n", label, callbacks.value(d->valuefield));
    callbacks.skip(1);
  }
  fclose(f);
}

void ShowChartForm(void) {
  FILE* f = logfile();
  if (!f) return;
  fprintf(f, "ShowChartForm\n");
  fclose(f);
}
