#include "calib/number_text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace calib {

namespace {

char g_decimalSeparator = '.';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exponent digits are read only while the exponent so far is below this.
constexpr long kExponentStop = 500;

// Powers of ten that long double holds exactly (5^27 < 2^64), so that the usual short
// fractions are scaled with a single rounding.
constexpr int kExactPowers = 28;
constexpr std::array<long double, kExactPowers> MakeExactPowers() {
  std::array<long double, kExactPowers> p{};
  long double v = 1.0L;
  for (auto& x : p) {
    x = v;
    v *= 10.0L;
  }
  return p;
}
constexpr auto kPowersOfTen = MakeExactPowers();

long double PowerOfTen(long long n) {
  if (n < kExactPowers) return kPowersOfTen[static_cast<std::size_t>(n)];
  return std::pow(10.0L, static_cast<long double>(n));
}

// m x 10^e for a finite, non-zero m; infinite beyond the long double range, 0 below it.
long double Scale(long double m, long long e) {
  if (e >= 0) return m * PowerOfTen(e);
  const long long down = -e;
  const long double p = PowerOfTen(down);
  if (std::isfinite(p)) return m / p;
  // Too far for one power: divide in two steps so tiny values underflow to 0, not NaN.
  return m / PowerOfTen(down / 2) / PowerOfTen(down - down / 2);
}

}  // namespace

void SetDecimalSeparator(char separator) {
  const auto c = static_cast<unsigned char>(separator);
  const bool clashes = c <= ' ' || c >= 0x7F || IsDigit(separator) || separator == '+' ||
                       separator == '-' || separator == 'e' || separator == 'E';
  g_decimalSeparator = clashes ? '.' : separator;
}

char DecimalSeparator() {
  return g_decimalSeparator;
}

std::optional<long double> ParseNumber(std::string_view text) {
  const char separator = g_decimalSeparator;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipSpaces = [&] {
    while (i < n && text[i] == ' ') ++i;
  };

  skipSpaces();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  long double mantissa = 0.0L;
  bool anyDigit = false;
  bool hasSeparator = false;
  long long fractionDigits = 0;
  for (; i < n && IsDigit(text[i]); ++i, anyDigit = true)
    mantissa = mantissa * 10 + (text[i] - '0');
  if (i < n && text[i] == separator) {
    hasSeparator = true;
    for (++i; i < n && IsDigit(text[i]); ++i, ++fractionDigits, anyDigit = true)
      mantissa = mantissa * 10 + (text[i] - '0');
  }
  if (!anyDigit && !hasSeparator) return std::nullopt;

  long exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    for (; i < n && IsDigit(text[i]) && exponent < kExponentStop; ++i)
      exponent = exponent * 10 + (text[i] - '0');
    if (exponentNegative) exponent = -exponent;
  }

  skipSpaces();
  if (i != n) return std::nullopt;
  if (!std::isfinite(mantissa)) return std::nullopt;

  long double value = mantissa == 0.0L ? 0.0L : Scale(mantissa, exponent - fractionDigits);
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::string FormatFixed(long double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (decimals < 0) decimals = 0;

  constexpr int kSignificant = 18;
  // The magnitude to 18 significant digits, correctly rounded (ties to even): d.ddd...e+XX.
  char sci[64];
  std::snprintf(sci, sizeof sci, "%.*Le", kSignificant - 1, std::fabs(value));
  char significant[kSignificant];
  significant[0] = sci[0];
  for (int k = 1; k < kSignificant; ++k) significant[k] = sci[k + 1];
  const int exponent = std::atoi(sci + kSignificant + 2);  // the leading digit is at 10^exponent
  const bool zero = significant[0] == '0';

  auto digitAt = [&](int power) -> int {  // the digit of 10^power in the rounded magnitude
    const int k = exponent - power;
    return (!zero && k >= 0 && k < kSignificant) ? significant[k] - '0' : 0;
  };

  // Kept digits, most significant first, from 10^top down to 10^-decimals.
  const int top = exponent > 0 ? exponent : 0;
  std::string kept;
  kept.reserve(static_cast<std::size_t>(top + decimals + 2));
  for (int p = top; p >= -decimals; --p) kept.push_back(static_cast<char>('0' + digitAt(p)));
  if (digitAt(-decimals - 1) >= 5) {
    std::size_t k = kept.size();
    while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
    if (k == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[k - 1];
    }
  }

  const bool roundsToZero = kept.find_first_not_of('0') == std::string::npos;
  const std::size_t integerDigits = kept.size() - static_cast<std::size_t>(decimals);
  std::string out;
  out.reserve(kept.size() + 2);
  if (std::signbit(value) && !roundsToZero) out.push_back('-');
  out.append(kept, 0, integerDigits);
  if (decimals > 0) {
    out.push_back(g_decimalSeparator);
    out.append(kept, integerDigits, std::string::npos);
  }
  return out;
}

std::string FormatInt(long long value, int width) {
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

std::string FormatGrouped(long long value) {
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  const std::string digits = std::to_string(magnitude);
  std::string grouped = value < 0 ? "-" : "";
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[k]);
  }
  return grouped;
}

std::string FormatHex4(std::uint16_t value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  return {kHexDigits[(value >> 12) & 0xF], kHexDigits[(value >> 8) & 0xF],
          kHexDigits[(value >> 4) & 0xF], kHexDigits[value & 0xF]};
}

std::string FormatStatus(std::uint32_t status) {
  return "Error " + std::to_string(status);
}

}  // namespace calib
