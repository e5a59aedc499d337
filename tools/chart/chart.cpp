#include "tools/chart/chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tools {

namespace {

constexpr int kLeft = 86;
constexpr int kRight = 24;
constexpr int kTop = 40;
constexpr int kBottom = 56;
constexpr int kTickLength = 5;
constexpr double kMinBandWidth = 4;
constexpr double kBandFoot = 6;
const QColor kAxisColor(60, 60, 60);
const QColor kGridColor(225, 225, 225);

QColor Opaque(QColor color) {
  color.setAlpha(255);
  return color;
}

struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Include(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool Empty() const { return !(low <= high); }
};

// The data's extent, widened a little so that no curve or marker runs along the frame (by a
// few pixels at least, in a plot `height` high), and to a unit where everything is one value.
void Extent(const Chart& chart, double height, Range& x, Range& y) {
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
  if (x.Empty()) x = {0, 1};
  if (y.Empty()) y = {0, 1};
  if (x.low == x.high) x = {x.low - 0.5, x.high + 0.5};
  if (y.low == y.high) y = {y.low - 0.5, y.high + 0.5};
  const double xPad = (x.high - x.low) * 0.015;
  constexpr double kMinPadPixels = 4;
  const double span = y.high - y.low;
  const double yPad =
      std::max(span * 0.05, span * kMinPadPixels / std::max(1.0, height - 2 * kMinPadPixels));
  x = {x.low - xPad, x.high + xPad};
  y = {y.low - yPad, y.high + yPad};
}

// Tick positions from `low` to `high` at a step of 1, 2 or 5 times a power of ten, about
// `count` of them.
std::vector<double> NiceTicks(double low, double high, int count) {
  std::vector<double> ticks;
  if (!(high > low) || count < 1) return ticks;
  const double rough = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
    ticks.push_back(t);
  return ticks;
}

// Enough decimals to tell the ticks apart, none for whole steps.
QString TickText(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(value) < step * 1e-9) value = 0;  // no "-0"
  return QString::number(value, 'f', decimals);
}

class Plotter {
 public:
  Plotter(QRectF area, Range x, Range y) : area_(area), x_(x), y_(y) {}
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
  if (s.points.size() <= static_cast<std::size_t>(2 * area.width())) {
    for (const QPointF& p : s.points) line << plot.At(p.x(), p.y());
    return line;
  }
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

// Minimum room between two tick labels, in pixels.
constexpr double kLabelGap = 6;

// Labels from `ticks`, each where `box` puts it, leaving out any that would overlap the one kept
// before it (by the `along` axis of the boxes).
template <typename Box, typename Overlaps>
std::vector<TickLabel> Labels(const std::vector<double>& ticks, Box box, Overlaps overlaps) {
  std::vector<TickLabel> labels;
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
  for (double t : ticks) {
    const QString text = TickText(t, step);
    TickLabel label{t, text, box(t, text)};
    if (labels.empty() || !overlaps(labels.back().box, label.box))
      labels.push_back(std::move(label));
  }
  return labels;
}

// The most ticks, from `most` down, whose labels keep apart; then any that still meet are left
// out, so that no two ever overlap.
template <typename Box, typename Overlaps>
std::vector<TickLabel> FittingTicks(Range range, int most, Box box, Overlaps overlaps) {
  for (int count = most; count > 1; --count) {
    const std::vector<double> ticks = NiceTicks(range.low, range.high, count);
    const std::vector<TickLabel> labels = Labels(ticks, box, overlaps);
    if (labels.size() == ticks.size()) return labels;
  }
  return Labels(NiceTicks(range.low, range.high, 1), box, overlaps);
}

void DrawAxes(QPainter& painter, const Chart& chart, const ChartLayout& layout) {
  const QFontMetrics metrics(painter.font());
  const QRectF& area = layout.plot;
  for (const TickLabel& t : layout.xTicks) {
    const double px = t.box.center().x();
    painter.setPen(kGridColor);
    painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    painter.setPen(kAxisColor);
    painter.drawLine(QPointF(px, area.bottom()), QPointF(px, area.bottom() + kTickLength));
    painter.drawText(QPointF(t.box.left(), t.box.top() + metrics.ascent()), t.text);
  }
  for (const TickLabel& t : layout.yTicks) {
    const double py = t.box.center().y();
    painter.setPen(kGridColor);
    painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    painter.setPen(kAxisColor);
    painter.drawLine(QPointF(area.left() - kTickLength, py), QPointF(area.left(), py));
    painter.drawText(QPointF(t.box.left(), t.box.top() + metrics.ascent()), t.text);
  }
  painter.setPen(kAxisColor);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);

  painter.drawText(QRectF(area.left(), area.bottom() + kTickLength + metrics.height() + 4,
                          area.width(), metrics.height()),
                   Qt::AlignHCenter, chart.xLabel);
  painter.save();
  painter.translate(12, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-area.height() / 2, 0, area.height(), metrics.height()), Qt::AlignHCenter,
                   chart.yLabel);
  painter.restore();

  QFont bold = painter.font();
  bold.setBold(true);
  painter.save();
  painter.setFont(bold);
  // From the image's edge rather than the plot's, so that a small picture keeps more of it.
  painter.drawText(QRectF(8, 8, painter.device()->width() - 16, kTop - 12), Qt::AlignLeft,
                   chart.title);
  painter.restore();
}

int LegendRows(const Chart& chart) {
  int rows = static_cast<int>(chart.series.size() + chart.markers.size());
  for (const Band& b : chart.bands)
    if (!b.label.isEmpty()) ++rows;
  return rows;
}

int LegendLine(const QFontMetrics& metrics) {
  return metrics.height() + 3;
}

// One entry to a line, under the x axis's label, where it hides no curve; as many as the layout
// has room for, and then a row that says how many more there are.
void DrawLegend(QPainter& painter, const Chart& chart, const ChartLayout& layout) {
  const QFontMetrics metrics(painter.font());
  const int line = LegendLine(metrics);
  const double left = layout.plot.left();
  double y = layout.legendTop;
  int drawn = 0;
  auto row = [&](const QString& text, auto sample) {
    if (drawn++ >= layout.legendEntries) return;
    sample(QRectF(left, y + 3, 24, line - 6));
    painter.setPen(kAxisColor);
    painter.drawText(QPointF(left + 32, y + metrics.ascent()), text);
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
  if (layout.legendRows > layout.legendEntries) {
    painter.setPen(kAxisColor);
    const int more = LegendRows(chart) - layout.legendEntries;
    painter.drawText(QPointF(left, y + metrics.ascent()), QString("+ %1 more").arg(more));
  }
}

}  // namespace

ChartLayout LayOutChart(const Chart& chart, QSize size, const QFontMetrics& metrics) {
  ChartLayout layout;
  const int line = LegendLine(metrics);
  const int rows = LegendRows(chart);
  const double between = size.height() - kTop - kBottom;
  const int room = std::max(0, static_cast<int>(std::floor(between / 2 / line)));
  layout.legendRows = std::min(rows, room);
  layout.legendEntries = rows <= room ? rows : std::max(0, room - 1);
  layout.plot =
      QRectF(kLeft, kTop, size.width() - kLeft - kRight, between - layout.legendRows * line);
  layout.legendTop = layout.plot.bottom() + 48;
  if (layout.plot.width() < 10 || layout.plot.height() < 10) return layout;

  Range x, y;
  Extent(chart, layout.plot.height(), x, y);
  const Plotter plot(layout.plot, x, y);
  const QRectF& area = layout.plot;
  layout.xTicks = FittingTicks(
      x, 8,
      [&](double t, const QString& text) {
        const double w = metrics.horizontalAdvance(text);
        return QRectF(plot.At(t, y.low).x() - w / 2, area.bottom() + kTickLength + 2, w,
                      metrics.height());
      },
      [](const QRectF& before, const QRectF& next) {
        return next.left() < before.right() + kLabelGap;
      });
  layout.yTicks = FittingTicks(
      y, 6,
      [&](double t, const QString& text) {
        const double w = metrics.horizontalAdvance(text);
        const double py = plot.At(x.low, t).y();
        return QRectF(area.left() - kTickLength - 3 - w, py - metrics.height() / 2.0, w,
                      metrics.height());
      },
      [](const QRectF& below, const QRectF& next) { return next.bottom() > below.top() - 1; });
  // In the corner, the lowest y label may meet the first x label.
  std::erase_if(layout.yTicks, [&](const TickLabel& label) {
    return std::any_of(layout.xTicks.begin(), layout.xTicks.end(),
                       [&](const TickLabel& x) { return x.box.intersects(label.box); });
  });
  return layout;
}

QImage DrawChart(const Chart& chart, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const ChartLayout layout = LayOutChart(chart, size, QFontMetrics(painter.font()));
  const QRectF& area = layout.plot;
  if (area.width() < 10 || area.height() < 10) return image;
  Range x, y;
  Extent(chart, area.height(), x, y);
  const Plotter plot(area, x, y);

  // A band is shaded across the plot, at least a few pixels wide so that a short one shows,
  // and drawn solid along the foot of the plot.
  for (const Band& b : chart.bands) {
    const double left = plot.X(b.from);
    const double right = std::max(plot.X(b.to + 1), left + kMinBandWidth);
    painter.fillRect(QRectF(left, area.top(), right - left, area.height()), b.color);
    painter.fillRect(QRectF(left, area.bottom() - kBandFoot, right - left, kBandFoot),
                     Opaque(b.color));
  }
  DrawAxes(painter, chart, layout);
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
  DrawLegend(painter, chart, layout);
  return image;
}

}  // namespace tools
