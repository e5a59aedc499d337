#pragma once
// The user's decimal separator, handed down to the number texts.

#include <QLocale>

namespace ui {

// The locale's decimal separator when it is a single character that the number texts can use,
// "." otherwise.
char DecimalSeparatorOf(const QLocale& locale);

// Reads the user's setting and hands it to the number texts; run at start-up and whenever the
// system announces a change of the regional settings.
void ApplyUserDecimalSeparator();

}  // namespace ui
