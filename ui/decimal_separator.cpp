/*
 * Passes the system locale's decimal separator to calib::SetDecimalSeparator as a single ASCII
 * character, using '.' when the locale's separator is anything else.
 */
#include "ui/decimal_separator.h"

#include "calib/number_text.h"

namespace ui {

char DecimalSeparatorOf(const QLocale& locale) {
  const QString point = locale.decimalPoint();
  if (point.size() != 1 || point.at(0).unicode() >= 0x80) return '.';
  return static_cast<char>(point.at(0).unicode());
}

void ApplyUserDecimalSeparator() {
  calib::SetDecimalSeparator(DecimalSeparatorOf(QLocale::system()));
}

}  // namespace ui
