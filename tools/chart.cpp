/*
 * Renders a Chart of series, bands and markers with its title and axis labels into a white image
 * of the given size. DrawChart reserves a legend strip below the plot, takes the data's padded
 * extent from Extent, and maps data to pixels through one Plotter shared by every drawing step.
 * Bands are shaded first so that the grid, curves and marker crosses lie over them. Curves and
 * markers are clipped to the plot area, and the legend is drawn last, below the x axis label.
 */
#include "tools/chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tools {

namespace {

// Pixel margins around the plot area; the bottom one holds the tick labels and the x axis label,
// and the legend's height is taken off below it.
constexpr int kLeft = 86;
constexpr int kRight = 24;
constexpr int kTop = 40;
constexpr int kBottom = 56;
constexpr int kTickLength = 5;
constexpr double kMinBandWidth = 4;
constexpr double kBandFoot = 6;
const QColor kAxisColor(60, 60, 60);
const QColor kGridColor(225, 225, 225);

// Band colours may be translucent for the shading across the plot; the band's foot and its legend
// sample use the same colour at full alpha.
QColor Opaque(QColor color) {
  color.setAlpha(255);
  return color;
}

// Starts inverted, so the first Include sets both ends and Empty holds until a value is included.
struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Include(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool Empty() const { return !(low <= high); }
};

// The data's extent, widened a little so that no curve or marker runs along the frame, and to
// a unit where everything is one value.
void Extent(const Chart& chart, Range& x, Range& y) {
  for (const Series& s : chart.series)
    for (const QPointF& p : s.points) {
      x.Include(p.x());
      y.Include(p.y());
    }
  for (const Band& b : chart.bands) {
    x.Include(b.from);
    x.Include(b.to);
  }
  for (const Marker& m : chart.markers) {
    x.Include(m.at.x());
    y.Include(m.at.y());
  }
  // With no data the unit range is used; a single value is widened by 0.5 each way, so all y at 3
  // gives 2.5..3.5, then a 5% pad of 0.05 gives 2.45..3.55.
  if (x.Empty()) x = {0, 1};
  if (y.Empty()) y = {0, 1};
  if (x.low == x.high) x = {x.low - 0.5, x.high + 0.5};
  if (y.low == y.high) y = {y.low - 0.5, y.high + 0.5};
  const double xPad = (x.high - x.low) * 0.015;
  const double yPad = (y.high - y.low) * 0.05;
  x = {x.low - xPad, x.high + xPad};
  y = {y.low - yPad, y.high + yPad};
}

// Tick positions from `low` to `high` at a step of 1, 2 or 5 times a power of ten, about
// `count` of them.
std::vector<double> NiceTicks(double low, double high, int count) {
  std::vector<double> ticks;
  if (!(high > low) || count < 1) return ticks;
  // Example: 0..10 with count 8 gives rough 1.25 and power 1; factor 1 is too small and 2 is
  // taken, giving ticks 0, 2, 4, 6, 8, 10. Factor 10 always satisfies the test, because rough is
  // below ten times power.
  const double rough = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  // The tiny tolerance keeps a last tick that lands on `high` but drifts just past it from
  // repeated addition.
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
    ticks.push_back(t);
  return ticks;
}

// Enough decimals to tell the ticks apart, none for whole steps.
QString TickText(double value, double step) {
  // One decimal for a step of 0.1 and two for 0.05; the epsilon keeps an exact power of ten from
  // rounding up to an extra decimal.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(value) < step * 1e-9) value = 0;  // no "-0"
  return QString::number(value, 'f', decimals);
}

class Plotter {
 public:
  Plotter(QRectF area, Range x, Range y) : area_(area), x_(x), y_(y) {}
  // Linear map of the extent onto the area, with y flipped because pixel rows grow downward.
  QPointF At(double x, double y) const {
    return {area_.left() + (x - x_.low) / (x_.high - x_.low) * area_.width(),
            area_.bottom() - (y - y_.low) / (y_.high - y_.low) * area_.height()};
  }
  double X(double x) const { return At(x, y_.low).x(); }

 private:
  QRectF area_;
  Range x_;
  Range y_;
};

// One point per pixel column's lowest and highest value once a series has more points than the
// plot has columns; the points themselves otherwise.
QPolygonF Outline(const Series& s, const Plotter& plot, const QRectF& area) {
  QPolygonF line;
  // Up to two points per pixel column are drawn as they are; past that, each column gives a
  // vertical stroke from its lowest to its highest pixel, so that spikes stay visible.
  if (s.points.size() <= static_cast<std::size_t>(2 * area.width())) {
    for (const QPointF& p : s.points) line << plot.At(p.x(), p.y());
    return line;
  }
  // The sentinel means no column has been started yet, so the first flush draws nothing.
  int column = std::numeric_limits<int>::min();
  double low = 0, high = 0;
  auto flush = [&] {
    if (column == std::numeric_limits<int>::min()) return;
    line << QPointF(column, low) << QPointF(column, high);
  };
  for (const QPointF& p : s.points) {
    const QPointF at = plot.At(p.x(), p.y());
    const int c = static_cast<int>(std::floor(at.x()));
    if (c != column) {
      flush();
      column = c;
      low = high = at.y();
    } else {
      low = std::min(low, at.y());
      high = std::max(high, at.y());
    }
  }
  flush();
  return line;
}

void DrawAxes(QPainter& painter, const Chart& chart, const QRectF& area, const Plotter& plot,
              Range x, Range y) {
  const QFontMetrics metrics(painter.font());
  const std::vector<double> xTicks = NiceTicks(x.low, x.high, 8);
  const std::vector<double> yTicks = NiceTicks(y.low, y.high, 6);
  // Tick labels take their decimals from the spacing of the first two ticks, or from a step of 1
  // when there are fewer than two.
  const double xStep = xTicks.size() > 1 ? xTicks[1] - xTicks[0] : 1;
  const double yStep = yTicks.size() > 1 ? yTicks[1] - yTicks[0] : 1;
  for (double t : xTicks) {
    const double px = plot.At(t, y.low).x();
    painter.setPen(kGridColor);
    painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    painter.setPen(kAxisColor);
    painter.drawLine(QPointF(px, area.bottom()), QPointF(px, area.bottom() + kTickLength));
    const QString text = TickText(t, xStep);
    painter.drawText(QPointF(px - metrics.horizontalAdvance(text) / 2.0,
                             area.bottom() + kTickLength + metrics.ascent() + 2),
                     text);
  }
  for (double t : yTicks) {
    const double py = plot.At(x.low, t).y();
    painter.setPen(kGridColor);
    painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    painter.setPen(kAxisColor);
    painter.drawLine(QPointF(area.left() - kTickLength, py), QPointF(area.left(), py));
    const QString text = TickText(t, yStep);
    painter.drawText(QPointF(area.left() - kTickLength - 3 - metrics.horizontalAdvance(text),
                             py + metrics.ascent() / 2.0 - 1),
                     text);
  }
  painter.setPen(kAxisColor);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);

  painter.drawText(QRectF(area.left(), area.bottom() + kTickLength + metrics.height() + 4,
                          area.width(), metrics.height()),
                   Qt::AlignHCenter, chart.xLabel);
  painter.save();
  // The y label is drawn rotated a quarter turn anticlockwise around a point 12 pixels in from the
  // left edge, centred on the plot's height.
  painter.translate(12, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-area.height() / 2, 0, area.height(), metrics.height()), Qt::AlignHCenter,
                   chart.yLabel);
  painter.restore();

  QFont bold = painter.font();
  bold.setBold(true);
  painter.save();
  painter.setFont(bold);
  painter.drawText(QRectF(area.left(), 8, area.width(), kTop - 12), Qt::AlignLeft, chart.title);
  painter.restore();
}

// Counts exactly the rows DrawLegend draws: every series and marker, and only bands that have a
// label. DrawChart uses this count to reserve the legend's height.
int LegendRows(const Chart& chart) {
  int rows = static_cast<int>(chart.series.size() + chart.markers.size());
  for (const Band& b : chart.bands)
    if (!b.label.isEmpty()) ++rows;
  return rows;
}

int LegendLine(const QFontMetrics& metrics) {
  return metrics.height() + 3;
}

// One entry to a line, under the x axis's label, where it hides no curve.
void DrawLegend(QPainter& painter, const Chart& chart, const QRectF& area, double top) {
  const QFontMetrics metrics(painter.font());
  const int line = LegendLine(metrics);
  double y = top;
  // Each row draws its sample in a 24-pixel box at the left, then the text 32 pixels in, and moves
  // down one legend line.
  auto row = [&](const QString& text, auto sample) {
    sample(QRectF(area.left(), y + 3, 24, line - 6));
    painter.setPen(kAxisColor);
    painter.drawText(QPointF(area.left() + 32, y + metrics.ascent()), text);
    y += line;
  };
  for (const Series& s : chart.series)
    row(s.name, [&](QRectF r) {
      painter.setPen(QPen(s.color, 2));
      painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    });
  for (const Band& b : chart.bands)
    if (!b.label.isEmpty()) row(b.label, [&](QRectF r) { painter.fillRect(r, Opaque(b.color)); });
  for (const Marker& m : chart.markers)
    row(m.label, [&](QRectF r) {
      painter.setPen(QPen(m.color, 2));
      const QPointF c = r.center();
      painter.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
      painter.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    });
}

}  // namespace

QImage DrawChart(const Chart& chart, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const int legend = LegendRows(chart) * LegendLine(QFontMetrics(painter.font()));
  const QRectF area(kLeft, kTop, size.width() - kLeft - kRight,
                    size.height() - kTop - kBottom - legend);
  // If the margins and legend leave less than 10 pixels either way, the image is returned blank.
  if (area.width() < 10 || area.height() < 10) return image;
  Range x, y;
  Extent(chart, x, y);
  const Plotter plot(area, x, y);

  // A band is shaded across the plot, at least a few pixels wide so that a short one shows,
  // and drawn solid along the foot of the plot.
  for (const Band& b : chart.bands) {
    const double left = plot.X(b.from);
    // A band covers `to` inclusively, so its right edge is at to + 1; a band from 5 to 5 spans x 5
    // to 6, widened to 4 pixels if that is narrower.
    const double right = std::max(plot.X(b.to + 1), left + kMinBandWidth);
    painter.fillRect(QRectF(left, area.top(), right - left, area.height()), b.color);
    painter.fillRect(QRectF(left, area.bottom() - kBandFoot, right - left, kBandFoot),
                     Opaque(b.color));
  }
  DrawAxes(painter, chart, area, plot, x, y);
  // Clipping keeps curve strokes, dots and crosses near the padded edges out of the margins; it is
  // lifted again before the legend is drawn there.
  painter.setClipRect(area);
  for (const Series& s : chart.series) {
    painter.setPen(QPen(s.color, 1.5));
    painter.drawPolyline(Outline(s, plot, area));
    if (!s.dots) continue;
    painter.setBrush(s.color);
    for (const QPointF& p : s.points) painter.drawEllipse(plot.At(p.x(), p.y()), 2.5, 2.5);
  }
  for (const Marker& m : chart.markers) {
    painter.setPen(QPen(m.color, 2));
    const QPointF c = plot.At(m.at.x(), m.at.y());
    painter.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
    painter.drawLine(c + QPointF(-6, 6), c + QPointF(6, -6));
  }
  painter.setClipping(false);
  // This equals the plot's bottom plus 48 pixels, which is below the tick labels and the x axis
  // label.
  DrawLegend(painter, chart, area, size.height() - kBottom - legend + 48);
  return image;
}

}  // namespace tools
