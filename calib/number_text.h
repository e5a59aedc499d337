#pragma once
// The one number parser and the display forms through which every number reaches the user.
// The calibration reads the reading field's text back as the observed value, so these texts
// fix its precision: keep them exact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calib {

// The user's decimal separator, "." until the UI sets it. Parsing and display share it.
// A separator that could be mistaken for part of a number (a digit, a sign, a space, "e",
// "E" or a non-ASCII byte) is refused and "." is kept instead.
void SetDecimalSeparator(char separator);
char DecimalSeparator();

// Reads a number in the user's notation: spaces, an optional sign, digits with at most one
// decimal separator (a lone separator reads as 0), an optional exponent ("1E" reads as 1;
// reading of exponent digits stops once it reaches 500 and a digit left over fails), spaces.
// Accumulated and scaled in long double; nullopt for anything else or beyond its range.
std::optional<long double> ParseNumber(std::string_view text);

// Fixed-point display with `decimals` digits after the separator ("%.2f", "%.5f"): the
// magnitude rounded to 18 significant digits, then cut after the last decimal rounding half
// up on the first dropped digit; no minus on a zero result; NAN, INF and -INF.
std::string FormatFixed(long double value, int decimals);

// Decimal digits padded with "0" on the left to at least `width` ("%.4d", "%.2d").
std::string FormatInt(long long value, int width);

// Thousands grouped with commas, as messages and reports give sizes and counts ("131,072",
// "-3,277"), whatever the decimal separator.
std::string FormatGrouped(long long value);

// Four upper-case hexadecimal digits: 10 gives "000A".
std::string FormatHex4(std::uint16_t value);

// "Error " and the device status as an unsigned 32-bit number.
std::string FormatStatus(std::uint32_t status);

}  // namespace calib
