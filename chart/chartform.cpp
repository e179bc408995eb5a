// The chart window.
#include "chart/chartform.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsPolygonItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarLegendMarker>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>
#include <cmath>

#include "platform/big5conv.h"
#include "platform/freshfile.h"

namespace {

// Window texts (Big5).
const char CAPTION[] = "\xB2\xCE\xAD\x70\xB9\xCF\xAA\xED";            // statistics chart
const char SETUPTEXT[] = "\xA6\x43\xA6\x4C\xB3\x5D\xA9\x77...";       // print setup...
const char PRINTTEXT[] = "\xA6\x43\xA6\x4C";                          // print
const char EXITTEXT[] = "\xC2\xF7\xB6\x7D";                           // leave

QString numtext(double v) { return QString::number(v, 'g', 10); }

// A point's value: X for a series whose value field gives the X values.
double pointvalue(const CHARTSERIES& s, const CHARTPOINT& p) { return s.hasx ? p.x : p.y; }

// The text of a mark of a point.
QString marktext(const CHARTSERIES& s, const CHARTPOINT& p, double total) {
  const double v = pointvalue(s, p);
  QString pct = total != 0 ? QString::number(v * 100 / total, 'f', 0) + "%" : QString("0%");
  switch (s.marksstyle) {
    case 1: case 6: return pct;
    case 2: case 5: return p.label;
    case 3: case 7: return p.label + " " + pct;
    case 4: return p.label + " " + numtext(v);
    case 8: return numtext(p.x);
    default: return numtext(v);
  }
}

QValueAxis* valueaxis(const QString& title, bool grid) {
  auto* a = new QValueAxis;
  a->setTitleText(title);
  a->setGridLineVisible(grid);
  return a;
}

}  // namespace

QColor chartcolor(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

QString chartstr(const char* big5) {
  if (!big5 || !*big5) return {};
  return QString::fromStdString(big5toutf8(big5));
}

QImage chartmarker(int style, const QColor& color) {
  const int n = style == 8 ? 5 : 11;
  QImage img(n, n, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 1.5));
  p.setBrush(color);
  const double e = n - 1.0, m = e / 2;
  QPainterPath path;
  switch (style) {
    case 1: p.drawEllipse(QRectF(0.5, 0.5, e - 1, e - 1)); break;
    case 2: p.drawPolygon(QPolygonF({{m, 0.5}, {e - 0.5, e - 0.5}, {0.5, e - 0.5}})); break;
    case 3: p.drawPolygon(QPolygonF({{0.5, 0.5}, {e - 0.5, 0.5}, {m, e - 0.5}})); break;
    case 4: p.drawLine(QPointF(m, 0), QPointF(m, e)); p.drawLine(QPointF(0, m), QPointF(e, m)); break;
    case 5: p.drawLine(QPointF(0, 0), QPointF(e, e)); p.drawLine(QPointF(0, e), QPointF(e, 0)); break;
    case 6:
      p.drawLine(QPointF(m, 0), QPointF(m, e));
      p.drawLine(QPointF(0, m), QPointF(e, m));
      p.drawLine(QPointF(1.5, 1.5), QPointF(e - 1.5, e - 1.5));
      p.drawLine(QPointF(1.5, e - 1.5), QPointF(e - 1.5, 1.5));
      break;
    case 7: p.drawPolygon(QPolygonF({{m, 0.5}, {e - 0.5, m}, {m, e - 0.5}, {0.5, m}})); break;
    case 8: p.drawEllipse(QRectF(0.5, 0.5, e - 1, e - 1)); break;
    default: p.drawRect(QRectF(1, 1, e - 2, e - 2)); break;
  }
  return img;
}

// --- the view ----------------------------------------------------------------------------------

void CHARTVIEW::mousePressEvent(QMouseEvent* e) {
  if (panning && e->button() == Qt::RightButton) {
    m_panning = true;
    m_last = e->position();
    e->accept();
    return;
  }
  QChartView::mousePressEvent(e);
}

void CHARTVIEW::mouseMoveEvent(QMouseEvent* e) {
  if (m_panning) {
    QPointF d = e->position() - m_last;
    m_last = e->position();
    chart()->scroll(panning & 1 ? -d.x() : 0, panning & 2 ? d.y() : 0);
    e->accept();
    return;
  }
  QChartView::mouseMoveEvent(e);
}

void CHARTVIEW::mouseReleaseEvent(QMouseEvent* e) {
  if (m_panning && e->button() == Qt::RightButton) {
    m_panning = false;
    e->accept();
    return;
  }
  QChartView::mouseReleaseEvent(e);
}

// --- the window --------------------------------------------------------------------------------

CHARTFORM::CHARTFORM() : QDialog(QApplication::activeWindow()) {
  setObjectName("TChartFrm");
  setWindowTitle(chartstr(CAPTION));
  setGeometry(180, 107, 569, 420);
  QFont f("Times New Roman");
  f.setPixelSize(12);
  setFont(f);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_bar = new QWidget(this);
  m_bar->setObjectName("Panel1");
  m_bar->setFixedHeight(41);
  struct BUTTON {
    const char* name;
    const char* text;
    QStyle::StandardPixmap icon;
    int x;
  };
  const BUTTON buttons[] = {{"PrintSetupBtn", SETUPTEXT, QStyle::SP_FileDialogDetailedView, 24},
                            {"PrintBtn", PRINTTEXT, QStyle::SP_DialogSaveButton, 128},
                            {"ExitBtn", EXITTEXT, QStyle::SP_DialogCloseButton, 232}};
  for (const BUTTON& b : buttons) {
    auto* btn = new QPushButton(style()->standardIcon(b.icon), chartstr(b.text), m_bar);
    btn->setObjectName(b.name);
    btn->setGeometry(b.x, 6, 85, 30);
    btn->setAutoDefault(false);
  }
  connect(m_bar->findChild<QPushButton*>("PrintSetupBtn"), &QPushButton::clicked, this, [this] {
    QPrintDialog dlg(&m_printer, this);
    dlg.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    dlg.exec();
  });
  connect(m_bar->findChild<QPushButton*>("PrintBtn"), &QPushButton::clicked, this, [this] { printchart(); });
  connect(m_bar->findChild<QPushButton*>("ExitBtn"), &QPushButton::clicked, this, [this] { done(2); });
  layout->addWidget(m_bar);

  m_chart = new QChart;
  m_chart->setObjectName("Chart1");
  m_chart->setBackgroundBrush(Qt::white);
  m_chart->setPlotAreaBackgroundVisible(false);   // the transparent back wall
  m_view = new CHARTVIEW(m_chart);
  m_view->setRenderHint(QPainter::Antialiasing);
  m_page = new QWidget(this);
  m_page->setAutoFillBackground(true);
  auto* pagelayout = new QVBoxLayout(m_page);
  pagelayout->setContentsMargins(0, 0, 0, 0);
  pagelayout->setSpacing(0);
  pagelayout->addWidget(m_view, 1);
  m_foot = new QLabel(m_page);
  m_foot->setObjectName("Foot");
  m_foot->hide();
  pagelayout->addWidget(m_foot);
  layout->addWidget(m_page, 1);
  connect(m_chart, &QChart::plotAreaChanged, this, [this] {
    applypiesize();
    placemarks();
    place3d();
  });

  // The printer of this window, the one the setup dialog edits; without a printer queue it
  // writes a PDF file into the temporary directory, made fresh under a name no one can guess.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    m_printer.setOutputFormat(QPrinter::PdfFormat);
    m_printer.setOutputFileName(QString::fromStdString(pffreshfile(QDir::tempPath().toStdString(), "kstchart-", ".pdf")));
  }
}

CHARTFORM::~CHARTFORM() = default;

void CHARTFORM::describe(const ChartDescription& d) {
  m_chart->setTitle(chartstr(d.title));
  view3d = d.view3d != 0;
  percent3d = d.percent3d >= 1 && d.percent3d <= 100 ? d.percent3d : 15;
  m_chart->setProperty("view3d", view3d);   // bars get their own faces; pies and lines are flat
  m_chart->setProperty("percent3d", percent3d);
  m_pierx = d.pieradiusx;
  m_piery = d.pieradiusy;
  m_bottomtitle = chartstr(d.bottomtitle);
  m_lefttitle = chartstr(d.lefttitle);
  m_righttitle = chartstr(d.righttitle);
  QString foot = chartstr(d.foot);
  m_foot->setText(foot);
  m_foot->setVisible(!foot.isEmpty());
  m_bottomgrid = d.bottomgrid != 0;
  m_leftgrid = d.leftgrid != 0;
  m_rightgrid = d.rightgrid != 0;
  m_foot->setAlignment((d.footalign == 1 ? Qt::AlignRight : d.footalign == 2 ? Qt::AlignHCenter : Qt::AlignLeft) |
                       Qt::AlignVCenter);
  QLegend* legend = m_chart->legend();
  legend->setVisible(d.legend != 0);
  const Qt::Alignment positions[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignTop, Qt::AlignBottom};
  legend->setAlignment(positions[d.legendpos < 4 ? d.legendpos : 1]);
  legend->setLabelColor(chartcolor(d.legendtextcolor));
  legend->setBrush(chartcolor(d.legendcolor));
  legend->setBackgroundVisible(true);
  m_legendstyle = d.legendstyle;
  m_backcolor = chartcolor(d.backcolor);
  m_chart->setBackgroundBrush(m_backcolor);
  m_view->panning = d.panning & 3;
  m_view->setRubberBand(d.zoom ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
  m_bar->setVisible(d.buttonbar != 0);
  rebuild();
}

void CHARTFORM::addseries(CHARTSERIES s) {
  // Every series makes the chart white; a pie takes the description's back colour.
  m_chart->setBackgroundBrush(s.kind == KSTCHART_PIE ? m_backcolor : QColor(Qt::white));
  m_series.push_back(std::move(s));
  rebuild();
}

// What rebuild gathers while it adds the series: the bar owners (one vertical, one horizontal,
// each added once it holds its sets), the line series drawn over the bars, the series on axes,
// and the marks Qt cannot write.
struct SERIESBUILD {
  QStringList categories, hcategories;   // of the first vertical and horizontal bar series
  bool right = false;                    // some series on the right axis
  QHorizontalBarSeries* hbars = nullptr;
  QAbstractBarSeries *barowner = nullptr, *hbarowner = nullptr;
  int baraxis[2] = {0, 0};
  std::vector<std::pair<QAbstractSeries*, int>> lines;   // drawn over the bars
  std::vector<std::pair<QAbstractSeries*, int>> xy;      // series on axes, with their axis
  struct PENDING {
    const CHARTSERIES* s;
    size_t point;
    QAbstractSeries* series;
    QPointF at;
  };
  std::vector<PENDING> marks;
};

namespace {

QPieSeries* pieseries(const CHARTSERIES& s) {
  double total = 0;
  for (const CHARTPOINT& p : s.points) total += p.y;
  auto* pie = new QPieSeries;
  pie->setName(s.title);
  for (const CHARTPOINT& p : s.points) {
    QPieSlice* slice = pie->append(p.label, p.y);
    if (s.marks) {
      slice->setLabel(marktext(s, p, total));
      slice->setLabelVisible(true);
    }
  }
  return pie;
}

// A bar series' set, into the owner of its direction.
void barset(SERIESBUILD& b, const CHARTSERIES& s) {
  auto* set = new QBarSet(s.title);
  set->setColor(s.color);
  for (const CHARTPOINT& p : s.points) set->append(s.horizontal ? p.x : p.y);
  QAbstractBarSeries*& owner = s.horizontal ? b.hbarowner : b.barowner;
  if (!owner) {   // added to the chart once it holds its sets (its scale is taken then)
    owner = s.horizontal ? static_cast<QAbstractBarSeries*>(b.hbars = new QHorizontalBarSeries)
                         : static_cast<QAbstractBarSeries*>(new QBarSeries);
    b.baraxis[s.horizontal] = s.axis;
  }
  owner->append(set);
  if (s.marks)
    for (size_t i = 0; i < s.points.size(); i++)
      b.marks.push_back({&s, i, owner, s.horizontal ? QPointF(s.points[i].x, double(i)) : QPointF(double(i), s.points[i].y)});
}

// A line series: on the bars' categories, at the bar of its point number.
void lineseries(SERIESBUILD& b, const CHARTSERIES& s) {
  auto* line = new QLineSeries;
  line->setName(s.title);
  line->setColor(s.color);
  const bool oncategories = !b.categories.isEmpty() && !s.hasx;
  for (const CHARTPOINT& p : s.points) line->append(oncategories ? p.x - 1 : p.x, p.y);
  if (s.linemode == 1 || s.linemode == 2) {
    line->setLightMarker(chartmarker(s.pointstyle, s.color));
    line->setMarkerSize(s.pointstyle == 8 ? 5 : 11);
  }
  if (s.linemode == 2) line->setPen(QPen(Qt::transparent));
  const bool own = s.marksstyle != 0 && s.marksstyle != 8;   // Qt writes only X or Y
  line->setPointLabelsVisible(s.marks && !own);
  line->setPointLabelsFormat(s.marksstyle == 8 ? "@xPoint" : "@yPoint");
  if (s.marks && own)
    for (size_t i = 0; i < s.points.size(); i++) b.marks.push_back({&s, i, line, line->at(int(i))});
  b.lines.emplace_back(line, s.axis);
}

}  // namespace

// Every item of the last build removed: marks, 3D faces, series and axes.
void CHARTFORM::clearseries() {
  for (MARK& m : m_marks) delete m.item;
  m_marks.clear();
  for (FACE& f : m_faces) {
    delete f.top;
    delete f.end;
  }
  m_faces.clear();
  m_chart->removeAllSeries();
  for (QAbstractAxis* a : m_chart->axes()) {
    m_chart->removeAxis(a);
    delete a;
  }
}

// Each series into the chart: pies at once, bars into their owners, lines after the bars.
void CHARTFORM::addseries(SERIESBUILD& b) {
  for (const CHARTSERIES& s : m_series) {
    QStringList& c = s.horizontal ? b.hcategories : b.categories;
    if (s.kind == KSTCHART_BAR && c.isEmpty())
      for (const CHARTPOINT& p : s.points) c << p.label;
    if (s.kind != KSTCHART_PIE && s.axis != 0) b.right = true;
  }
  for (const CHARTSERIES& s : m_series) {
    if (s.kind == KSTCHART_PIE) {
      QPieSeries* pie = pieseries(s);
      m_chart->addSeries(pie);
      for (int i = 0; i < int(s.points.size()); i++) pie->slices()[i]->setProperty("pointlabel", s.points[size_t(i)].label);
    } else if (s.kind == KSTCHART_BAR) {
      barset(b, s);
    } else {
      lineseries(b, s);
    }
  }
  for (QAbstractBarSeries* bars : {b.barowner, b.hbarowner})
    if (bars) {
      m_chart->addSeries(bars);
      b.xy.emplace_back(bars, b.baraxis[bars == b.hbarowner]);
    }
  for (auto& l : b.lines) {
    m_chart->addSeries(l.first);
    b.xy.push_back(l);
  }
}

// The axis of the points' order: the bars' categories; for lines alone, their first labelled
// series names the points along it; else plain values.
QAbstractAxis* CHARTFORM::alongaxis(const QStringList& categories) {
  if (!categories.isEmpty()) {
    auto* cats = new QBarCategoryAxis;
    cats->append(categories);
    return cats;
  }
  const CHARTSERIES* named = nullptr;
  for (const CHARTSERIES& s : m_series)
    if (s.kind == KSTCHART_LINE && !s.hasx && !s.points.empty() && !s.points.front().label.isEmpty()) {
      named = &s;
      break;
    }
  if (!named) return new QValueAxis;
  auto* cats = new QCategoryAxis;
  cats->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (const CHARTPOINT& p : named->points) cats->append(p.label, p.x);
  cats->setRange(named->points.front().x - 0.5, named->points.back().x + 0.5);
  return cats;
}

// Horizontal bars: values along the bottom, the points' labels up the left.
void CHARTFORM::horizontalaxes(SERIESBUILD& b) {
  auto* cats = new QBarCategoryAxis;
  cats->append(b.hcategories);
  cats->setTitleText(m_lefttitle);
  cats->setGridLineVisible(m_leftgrid);
  auto* values = valueaxis(m_bottomtitle, m_bottomgrid);
  m_chart->addAxis(values, Qt::AlignBottom);
  m_chart->addAxis(cats, Qt::AlignLeft);
  for (auto& [series, axis] : b.xy) {
    series->attachAxis(values);
    series->attachAxis(cats);
  }
}

// The points' order along the bottom, values on the left (and the right when a series is on it).
void CHARTFORM::verticalaxes(SERIESBUILD& b) {
  QValueAxis* left = valueaxis(m_lefttitle, m_leftgrid);
  QValueAxis* rightaxis = b.right ? valueaxis(m_righttitle, m_rightgrid) : nullptr;
  QAbstractAxis* along = alongaxis(b.categories);
  along->setTitleText(m_bottomtitle);
  along->setGridLineVisible(m_bottomgrid);
  m_chart->addAxis(along, Qt::AlignBottom);
  m_chart->addAxis(left, Qt::AlignLeft);
  if (rightaxis) m_chart->addAxis(rightaxis, Qt::AlignRight);
  bool onright = false;
  for (auto& [series, axis] : b.xy) {
    series->attachAxis(along);
    series->attachAxis(axis == 1 && rightaxis ? rightaxis : left);
    onright = onright || axis == 1;
  }
  // "Both" alone: the right axis shows the left one's scale.
  if (rightaxis && !onright) {
    rightaxis->setRange(left->min(), left->max());
    connect(left, &QValueAxis::rangeChanged, rightaxis, &QValueAxis::setRange);
  }
}

// Draws every series into the chart again: pies on their own; bar series share one bar series
// (vertical or horizontal) whose categories are the first bar series' labels; line series on
// the bars' category axis sit at the bar of their point number.
void CHARTFORM::rebuild() {
  clearseries();
  SERIESBUILD b;
  addseries(b);
  if (!b.xy.empty()) {
    if (b.hbars) horizontalaxes(b);
    else verticalaxes(b);
  }
  for (const SERIESBUILD::PENDING& p : b.marks) {
    double total = 0;
    for (const CHARTPOINT& q : p.s->points) total += pointvalue(*p.s, q);
    auto* item = new QGraphicsSimpleTextItem(marktext(*p.s, p.s->points[p.point], total), m_chart);
    item->setData(0, "mark");
    item->setZValue(10);
    m_marks.push_back({item, p.series, p.at, p.s->horizontal});
  }
  applylegend();
  applypiesize();
  placemarks();
  make3d();
}

void CHARTFORM::make3d() {
  if (!view3d) return;
  for (QAbstractSeries* qs : m_chart->series()) {
    auto* bars = qobject_cast<QAbstractBarSeries*>(qs);
    if (!bars || bars->count() == 0) continue;
    const bool horizontal = qobject_cast<QHorizontalBarSeries*>(qs) != nullptr;
    const double width = bars->barWidth() / bars->count();
    for (int k = 0; k < bars->count(); k++) {
      QBarSet* set = bars->barSets()[k];
      for (int i = 0; i < set->count(); i++) {
        const double lo = i - bars->barWidth() / 2 + k * width, hi = lo + width, v = set->at(i);
        FACE f{new QGraphicsPolygonItem(m_chart), new QGraphicsPolygonItem(m_chart), qs, {}, horizontal};
        if (horizontal) {   // along X from 0 to v, the upper edge at hi
          f.at[0] = QPointF(0, hi);
          f.at[1] = QPointF(v, hi);
          f.at[2] = QPointF(v, lo);
        } else {            // up from 0 to v, the left edge at lo
          f.at[0] = QPointF(lo, v);
          f.at[1] = QPointF(hi, v);
          f.at[2] = QPointF(hi, 0);
        }
        QColor c = set->color();
        for (auto [item, shade] : {std::pair{f.top, 120}, std::pair{f.end, 150}}) {
          item->setBrush(c.darker(shade));
          item->setPen(QPen(c.darker(180), 0.5));
          item->setZValue(0.5);
          item->setData(0, "3d");
        }
        m_faces.push_back(f);
      }
    }
  }
  place3d();
}

void CHARTFORM::place3d() {
  for (FACE& f : m_faces) {
    QPointF p[3];
    for (int i = 0; i < 3; i++) p[i] = m_chart->mapToPosition(f.at[i], f.series);
    const double thick = f.horizontal ? std::abs(p[2].y() - p[1].y()) : std::abs(p[1].x() - p[0].x());
    const QPointF d(thick * percent3d / 100.0, -thick * percent3d / 100.0);
    f.top->setPolygon(QPolygonF({p[0], p[1], p[1] + d, p[0] + d}));
    f.end->setPolygon(QPolygonF({p[1], p[1] + d, p[2] + d, p[2]}));
  }
}

// Each mark centred above its point, or beside the end of a horizontal bar.
void CHARTFORM::placemarks() {
  for (MARK& m : m_marks) {
    QPointF at = m_chart->mapToPosition(m.at, m.series);
    QRectF r = m.item->boundingRect();
    if (m.beside) m.item->setPos(at.x() + 3, at.y() - r.height() / 2);
    else m.item->setPos(at.x() - r.width() / 2, at.y() - r.height() - 3);
  }
}

// Legend styles: series names (a pie shows one entry, its title), values (a pie's entries
// carry their values) and last values (each entry carries its series' last value).
void CHARTFORM::applylegend() {
  for (QAbstractSeries* qs : m_chart->series()) {
    const QList<QLegendMarker*> markers = m_chart->legend()->markers(qs);
    if (auto* pie = qobject_cast<QPieSeries*>(qs)) {
      for (int i = 0; i < markers.size(); i++) {
        QString label = pie->slices()[i]->property("pointlabel").toString();
        if (m_legendstyle == 1) {
          markers[i]->setVisible(i == 0);
          label = pie->name();
        } else if (m_legendstyle == 2 || m_legendstyle == 3) {
          label += " " + numtext(pie->slices()[i]->value());
        }
        markers[i]->setLabel(label);
      }
    } else if (m_legendstyle == 3) {
      for (QLegendMarker* mk : markers) {
        if (auto* line = qobject_cast<QLineSeries*>(qs)) {
          if (line->count() > 0) mk->setLabel(line->name() + " " + numtext(line->at(line->count() - 1).y()));
        } else if (auto* bm = qobject_cast<QBarLegendMarker*>(mk)) {
          QBarSet* set = bm->barset();
          if (set->count() > 0) mk->setLabel(set->label() + " " + numtext(set->at(set->count() - 1)));
        }
      }
    }
  }
}

// Custom pie radii: a circle of the smaller radius (Qt draws no ellipse), relative to the plot.
void CHARTFORM::applypiesize() {
  if (m_pierx <= 0 || m_piery <= 0) return;
  QRectF plot = m_chart->plotArea();
  double room = std::min(plot.width(), plot.height());
  if (room <= 0) return;
  double size = std::min(1.0, 2.0 * std::min(m_pierx, m_piery) / room);
  for (QAbstractSeries* s : m_chart->series())
    if (auto* pie = qobject_cast<QPieSeries*>(s)) pie->setPieSize(size);
}

bool CHARTFORM::printon(QPagedPaintDevice& device) {
  QPainter p;
  if (!p.begin(&device)) return false;
  QRect page = p.viewport();
  QSize size = m_page->size();
  if (size.isEmpty()) size = QSize(569, 379);
  double scale = std::min(page.width() / double(size.width()), page.height() / double(size.height()));
  p.scale(scale, scale);
  m_page->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return p.end();
}

void CHARTFORM::printchart() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct RESTORE {
    ~RESTORE() { QApplication::restoreOverrideCursor(); }
  } restore;
  printon(m_printer);
}
