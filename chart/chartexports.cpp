// The chart window's library (libkstchartform.so) behind the plug-in's three exports, which
// forward to these entries: one chart window at a time, from the first CreateChart (or
// ShowChartForm) until ShowChartForm returns. The plug-in uses the host's QApplication; a host
// without one (the terminal console) gets one made on the first export, kept to the end, when
// a display is at hand (else every export does nothing). No exception leaves an export.
//
// KST_CHARTSHOT (a PNG file name): ShowChartForm saves the window's picture there once it is
// shown and closes it, for runs without a person (the screenshot of KESTRA's KST_SCREENSHOT).
#include "chart/kstchart.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include "chart/chartform.h"

#define KSTCHARTFORM_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

CHARTFORM* g_form = nullptr;

// Without a display QApplication would end the host, so none is made then.
bool haveapp() {
  if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
  static int argc = 1;
  static char name[] = "kstchart";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app != nullptr;
}

void formfree() {
  delete g_form;
  g_form = nullptr;
}

// The points of a series through the callbacks: from the first record of the data area to its
// end, numbered 1, 2, 3 ... unless the value field gives the X values.
bool fillseries(const ChartDataCallbacks& cb, const SeriesDescription& d, CHARTSERIES& s) {
  if (!cb.labeltext || !cb.value || !cb.select || !cb.skip || !cb.eof || !cb.top) {
    QMessageBox::warning(g_form, QString(), "Can not load necessary procedures!");
    return false;
  }
  const char* value = d.valuefield ? d.valuefield : "";
  const char* label = d.labelfield ? d.labelfield : "";
  cb.select(d.dataarea ? d.dataarea : "");
  cb.top();
  int n = 0;
  while (cb.eof() == 0) {   // any answer but 0 ends, so a broken end answer cannot loop
    CHARTPOINT p;
    double v = cb.value(value);
    if (s.hasx) p.x = v;
    else p.y = v;
    p.label = chartstr(cb.labeltext(label));
    if (!s.hasx) p.x = ++n;
    s.points.push_back(p);
    cb.skip(1);
  }
  return true;
}

}  // namespace

KSTCHARTFORM_ENTRY void kstchartformcreate(const ChartDescription* d, const ChartDataCallbacks* cb) {
  if (!haveapp()) return;
  try {
    if (!g_form) g_form = new CHARTFORM;
    if (d) g_form->describe(*d);
    if (cb) g_form->callbacks = *cb;
  } catch (...) {
    formfree();
  }
}

KSTCHARTFORM_ENTRY void kstchartformseries(int32_t kind, const SeriesDescription* d) {
  if (!g_form || !d) return;
  CHARTSERIES s;
  switch (kind) {
    case KSTCHART_PIE: s.kind = KSTCHART_PIE; break;
    case KSTCHART_LINE: s.kind = KSTCHART_LINE; break;
    case KSTCHART_BAR:
      if (d->bardirection > 1) return;
      s.kind = KSTCHART_BAR;
      s.horizontal = d->bardirection == 1;
      break;
    case KSTCHART_BARLINE:
      if (d->secondform > 1) return;
      s.kind = d->secondform == 0 ? KSTCHART_BAR : KSTCHART_LINE;
      break;
    default: return;
  }
  try {
    s.hasx = s.horizontal;
    s.marks = d->marks != 0;
    s.marksstyle = d->marksstyle;
    s.color = chartcolor(d->color);
    s.linemode = d->linemode;
    s.pointstyle = d->pointstyle;
    s.axis = d->secondform <= 2 ? d->secondform : 0;   // kind 3's line on the right axis
    s.title = chartstr(d->title);
    fillseries(g_form->callbacks, *d, s);
    if (g_form) g_form->addseries(std::move(s));
  } catch (...) {
  }
}

KSTCHARTFORM_ENTRY void kstchartformshow(void) {
  if (!haveapp()) return;
  try {
    if (!g_form) g_form = new CHARTFORM;
    if (const char* shot = std::getenv("KST_CHARTSHOT"); shot && *shot) {
      QString file = QString::fromLocal8Bit(shot);
      QTimer::singleShot(200, g_form, [file] {
        if (!g_form) return;
        g_form->grab().save(file, "PNG");
        g_form->done(2);
      });
    }
    g_form->exec();
  } catch (...) {
  }
  formfree();
}
