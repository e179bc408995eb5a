// The chart window of the plug-in: a modal dialog with the button bar (print setup, print,
// exit), the chart and its foot. The window keeps the series as the callbacks gave their points
// and draws them into one Qt chart, rebuilt whenever a series is added.
#pragma once
#include <QDialog>
#include <QPrinter>
#include <QString>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <vector>

#include "chart/kstchart.h"

class QGraphicsPolygonItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QWidget;

struct SERIESBUILD;   // what a rebuild gathers (chartform.cpp)

struct CHARTPOINT {
  double x = 0, y = 0;
  QString label;
};

// One series as CreateSeries made it.
struct CHARTSERIES {
  int kind = KSTCHART_PIE;   // KSTCHART_PIE, KSTCHART_LINE or KSTCHART_BAR (a bar or line of
                             // kind 3 is stored as the form it took)
  bool horizontal = false;   // a horizontal bar series
  bool hasx = false;         // the value field is the X source (horizontal bars)
  int axis = 0;              // vertical axis: 0 left, 1 right, 2 both
  bool marks = false;
  int marksstyle = 0;
  int linemode = 0;
  int pointstyle = 0;
  QColor color;
  QString title;
  std::vector<CHARTPOINT> points;
};

// The chart view: zoom by the rubber band, panning with the right button in the directions the
// description allows.
class CHARTVIEW : public QChartView {
 public:
  explicit CHARTVIEW(QChart* chart) : QChartView(chart) {}
  int panning = 0;   // 0 none, 1 horizontal, 2 vertical, 3 both

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool m_panning = false;
  QPointF m_last;
};

class CHARTFORM : public QDialog {
 public:
  CHARTFORM();
  ~CHARTFORM() override;

  // The chart description's settings (CreateChart).
  void describe(const ChartDescription& d);
  // Adds a series and draws the chart again.
  void addseries(CHARTSERIES s);
  // Prints the chart (without the button bar) on one page of the device: false when the
  // device could not be painted on.
  bool printon(QPagedPaintDevice& device);
  // The print button: the window's printer, the hourglass meanwhile.
  void printchart();

  QChart* chart() const { return m_chart; }
  ChartDataCallbacks callbacks = {};
  int percent3d = 15;
  bool view3d = false;

 private:
  void rebuild();
  void clearseries();
  void addseries(SERIESBUILD& b);
  QAbstractAxis* alongaxis(const QStringList& categories);
  void horizontalaxes(SERIESBUILD& b);
  void verticalaxes(SERIESBUILD& b);
  void applylegend();
  void applypiesize();
  void placemarks();
  void make3d();
  void place3d();

  // A mark Qt cannot write (labels and percentages on line and bar series): our own text item
  // at a point of a series, placed again whenever the plot area changes.
  struct MARK {
    QGraphicsSimpleTextItem* item;
    QAbstractSeries* series;
    QPointF at;
    bool beside;   // right of the point (horizontal bars), else above it
  };
  std::vector<MARK> m_marks;
  // The 3D view of bars, our own: a top and an end face drawn behind each bar, as deep as the
  // 3D percent of the bar's thickness. at: the bar's corners in its series' values, from the
  // base's upper corner along the top edge to the far corner.
  struct FACE {
    QGraphicsPolygonItem* top;
    QGraphicsPolygonItem* end;
    QAbstractSeries* series;
    QPointF at[3];
    bool horizontal;
  };
  std::vector<FACE> m_faces;

  QChart* m_chart;
  CHARTVIEW* m_view;
  QWidget* m_bar;
  QWidget* m_page;   // the chart and its foot: what is printed
  QLabel* m_foot;
  QPrinter m_printer;
  std::vector<CHARTSERIES> m_series;
  QString m_bottomtitle, m_lefttitle, m_righttitle;
  bool m_bottomgrid = true, m_leftgrid = true, m_rightgrid = true;
  int m_legendstyle = 0;
  int m_pierx = 0, m_piery = 0;
  QColor m_backcolor = Qt::white;
};

// A chart colour (red in the low byte) as a Qt colour.
QColor chartcolor(uint32_t rgb);
// A Big5 text of the caller (null: empty) as a Qt text.
QString chartstr(const char* big5);
// The point marker of a style (0 to 8; others give the rectangle) in a colour.
QImage chartmarker(int style, const QColor& color);
