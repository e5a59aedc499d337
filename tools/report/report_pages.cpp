/*
 * Lays a document out in two phases. Heading, Field, Paragraph, Row, Rule, Picture and Space
 * append positioned lines, rules and pictures to the last Page. They move y_ down and call Reserve
 * to open a new page when needed. Draw later paints one stored page. Fonts are measured on
 * device_, the same device that is painted, so wrapping matches the drawn text. The constructor
 * opens the first page, so pages_.back() is always valid.
 */
#include "tools/report/report_pages.h"

#include <QFontMetricsF>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace tools {

ReportPages::ReportPages(const QPaintDevice& device, QRectF body) : device_(device), body_(body) {
  NewPage();
}

void ReportPages::NewPage() {
  pages_.emplace_back();
  y_ = body_.top();
}

void ReportPages::Reserve(double height) {
  // No new page while y_ is still at the top. This way an item taller than the body is placed on
  // the current page instead of opening blank pages without end.
  if (y_ > body_.top() && y_ + height > body_.bottom()) NewPage();
}

double ReportPages::LineHeight(const QFont& font) const {
  return QFontMetricsF(font, &device_).lineSpacing();
}

double ReportPages::Ascent(const QFont& font) const {
  return QFontMetricsF(font, &device_).ascent();
}

std::vector<QString> ReportPages::Wrap(const QString& text, const QFont& font, double width) const {
  std::vector<QString> lines;
  QTextLayout layout(text, font, &device_);
  QTextOption option;
  // Breaks at word boundaries where it can and anywhere otherwise, so a long path or digest still
  // wraps.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // The spaces a line was broken at are not drawn; those a text begins with are its own.
    QString part = text.mid(line.textStart(), line.textLength());
    while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
    lines.push_back(part);
  }
  layout.endLayout();
  // An empty text still yields one empty line, so a row with an empty cell takes one line height.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

void ReportPages::Heading(const QString& text, const QFont& font, double keepWith) {
  const double height = LineHeight(font);
  Reserve(height + keepWith);
  pages_.back().lines.push_back({{body_.left(), y_ + Ascent(font)}, text, font});
  y_ += height;
}

void ReportPages::Field(const QString& label, const QFont& labelFont, const QString& value,
                        const QFont& valueFont, double labelWidth) {
  // The gap between label and value is half the label font's line height.
  const double gap = LineHeight(labelFont) / 2;
  Row({{label, labelFont, 0, labelWidth - gap},
       {value, valueFont, labelWidth, body_.width() - labelWidth}});
}

void ReportPages::Paragraph(const QString& text, const QFont& font, double indent) {
  const double height = LineHeight(font);
  for (const QString& line : Wrap(text, font, body_.width() - indent)) {
    Reserve(height);
    pages_.back().lines.push_back({{body_.left() + indent, y_ + Ascent(font)}, line, font});
    y_ += height;
  }
}

void ReportPages::Row(const std::vector<Cell>& cells) {
  double height = 0;
  double ascent = 0;
  std::vector<std::vector<QString>> wrapped;
  std::size_t rows = 1;
  for (const Cell& cell : cells) {
    height = std::max(height, LineHeight(cell.font));
    ascent = std::max(ascent, Ascent(cell.font));
    wrapped.push_back(Wrap(cell.text, cell.font, cell.width));
    rows = std::max(rows, wrapped.back().size());
  }
  // A row taller than a page, such as a very long text, goes on from page to page by line.
  const bool whole = height * static_cast<double>(rows) <= body_.height();
  if (whole) Reserve(height * static_cast<double>(rows));
  for (std::size_t line = 0; line < rows; ++line) {
    if (!whole) Reserve(height);
    for (std::size_t k = 0; k < cells.size(); ++k)
      if (line < wrapped[k].size())
        pages_.back().lines.push_back(
            {{body_.left() + cells[k].left, y_ + ascent}, wrapped[k][line], cells[k].font});
    y_ += height;
  }
}

void ReportPages::Rule(double thickness) {
  Page& page = pages_.back();
  // The line is drawn at the middle of its thickness, so the rule fills exactly the height it adds
  // to y_.
  const double y = y_ + thickness / 2;
  page.rules.emplace_back(body_.left(), y, body_.right(), y);
  page.ruleWidths.push_back(thickness);
  y_ += thickness;
}

void ReportPages::Picture(const QImage& image) {
  // A null or zero-width image adds nothing and uses no space.
  if (image.isNull() || image.width() == 0) return;
  const double height = body_.width() * image.height() / image.width();
  Reserve(height);
  pages_.back().pictures.push_back({QRectF(body_.left(), y_, body_.width(), height), image});
  y_ += height;
}

void ReportPages::Space(double height) {
  // Space never starts a page. It stops at the bottom, and the next Reserve decides.
  y_ = std::min(y_ + height, body_.bottom());
}

void ReportPages::Draw(QPainter& painter, int index) const {
  const Page& page = pages_.at(static_cast<std::size_t>(index));
  // A chart's lines and labels stay sharp: no lossy compression for the pictures.
  painter.setRenderHint(QPainter::LosslessImageRendering);
  // Pictures first, then rules, then text, so text is never covered.
  for (const Placed& picture : page.pictures) painter.drawImage(picture.box, picture.image);
  for (std::size_t k = 0; k < page.rules.size(); ++k) {
    painter.setPen(QPen(Qt::black, page.ruleWidths[k]));
    painter.drawLine(page.rules[k]);
  }
  painter.setPen(Qt::black);
  for (const Line& line : page.lines) {
    painter.setFont(line.font);
    painter.drawText(line.baseline, line.text);
  }
}

}  // namespace tools
