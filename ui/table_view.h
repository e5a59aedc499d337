#pragma once
// The Confirm page's view of the whole correction table: one 16-pixel line per raw count,
// "raw > entry" in hexadecimal, computed for the visible lines at paint time and never held.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "calib/coefficients.h"

namespace ui {

// "raw > entry", both in four hexadecimal digits: "00FF > 0102".
std::string CalLineText(std::uint16_t raw, const calib::Coefficients& c);

class CalPaintBox : public QWidget {
 public:
  // `coefficients` is read at every paint, so the view always shows the current ones.
  CalPaintBox(std::function<calib::Coefficients()> coefficients, QWidget* parent);

  // Draws the lines that the area from y = top to y = bottom (exclusive) covers.
  void CalPaintPaint(QPainter& painter, int top, int bottom) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<calib::Coefficients()> coefficients_;
};

}  // namespace ui
