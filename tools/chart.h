#pragma once
// A small line chart drawn with QPainter on a QImage, for the pictures the tools write: the
// correction of a calibration file, and the walkthrough's accuracy. Needs a QGuiApplication
// (the offscreen platform will do) for its fonts.

#include <QColor>
#include <QImage>
#include <QPointF>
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

}  // namespace tools
