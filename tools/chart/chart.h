#pragma once
// A small line chart drawn with QPainter on a QImage, for the pictures the tools write: the
// correction of a calibration file, and the walkthrough's accuracy. Needs a QGuiApplication
// (the offscreen platform will do) for its fonts.

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

namespace tools {

struct Series {
  QString name;  ///< as the legend shows it
  QColor color;
  std::vector<QPointF> points;  ///< in data units, in increasing x
  bool dots = false;            ///< mark every point as well as joining them
};

// A stretch of x that the chart shades and labels, such as where a table is clipped.
struct Band {
  double from;
  double to;
  QColor color;
  QString label;
};

// One point called out with a cross and a label.
struct Marker {
  QPointF at;
  QColor color;
  QString label;
};

struct Chart {
  QString title;
  QString xLabel;
  QString yLabel;
  std::vector<Series> series;
  std::vector<Band> bands;
  std::vector<Marker> markers;
};

// The whole chart in an image of `size`: white background, axes with labelled ticks, the
// bands, the series, the markers, and a legend. A series of more points than the plot is wide
// is drawn as the range it spans in each pixel column, which looks the same and costs far less.
QImage DrawChart(const Chart& chart, QSize size);

struct TickLabel {
  double value;
  QString text;
  QRectF box;  ///< where the text is drawn, in pixels of the image
};

// Where DrawChart puts things for a font of `metrics`. The plot keeps at least half the height
// between the title and the axis's labels: legend rows beyond that are summed up in a last
// row. Ticks are as many as their labels have room for, and no two labels overlap.
struct ChartLayout {
  QRectF plot;  ///< the curves' area
  std::vector<TickLabel> xTicks;
  std::vector<TickLabel> yTicks;
  int legendRows = 0;     ///< rows of the legend drawn, the last one may say how many more
  int legendEntries = 0;  ///< of those, the rows that are entries
  double legendTop = 0;
};
ChartLayout LayOutChart(const Chart& chart, QSize size, const QFontMetrics& metrics);

}  // namespace tools
