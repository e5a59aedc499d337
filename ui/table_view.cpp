/*
 * Paints the correction table only where the widget is exposed: the paint event hands its dirty
 * rows to CalPaintPaint, which asks the table layout which lines they cover and formats each one
 * from coefficients fetched once per paint.
 */
#include "ui/table_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <string>

#include "calib/number_text.h"
#include "wizard/table_lines.h"

namespace ui {

namespace {
constexpr int kTextLeft = 8;
}

std::string CalLineText(std::uint16_t raw, const calib::Coefficients& c) {
  std::string text = calib::FormatHex4(raw);
  text += " > ";
  text += calib::FormatHex4(calib::CalibratedCount(raw, c));
  return text;
}

CalPaintBox::CalPaintBox(std::function<calib::Coefficients()> coefficients, QWidget* parent)
    : QWidget(parent), coefficients_(std::move(coefficients)) {
  setObjectName("CalPaint");
  // Equal minimum and maximum pin the widget to the full table height, so a layout never squeezes
  // lines away.
  setMinimumHeight(wizard::kTableHeight);
  setMaximumHeight(wizard::kTableHeight);
}

void CalPaintBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  CalPaintPaint(painter, area.top(), area.top() + area.height());
}

void CalPaintBox::CalPaintPaint(QPainter& painter, int top, int bottom) const {
  const std::optional<wizard::LineSpan> lines = wizard::VisibleLines(top, bottom);
  // With no span nothing is drawn and the coefficients are not fetched.
  if (!lines) return;
  const calib::Coefficients c = coefficients_();
  const int textWidth = width() - kTextLeft;
  for (int i = lines->first; i <= lines->last; ++i) {
    const std::string text = CalLineText(static_cast<std::uint16_t>(i), c);
    // Line i starts at y = i × kLineHeight: with 16-pixel lines, raw count 3 is drawn from y = 48.
    painter.drawText(QRect(kTextLeft, i * wizard::kLineHeight, textWidth, wizard::kLineHeight),
                     Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(text));
  }
}

}  // namespace ui
