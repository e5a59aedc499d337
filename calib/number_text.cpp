#include "calib/number_text.h"
#include "calib/x87_precision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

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

// Every power of ten long double can hold, each correctly rounded (to nearest, ties to even)
// from the exact 5^n x 2^n. The C library's powl does not promise that, and Windows' differs
// from Linux's from 10^28 up; made once, on first use.
class PowersOfTen {
 public:
  static constexpr int kLargest = std::numeric_limits<long double>::max_exponent10;

  PowersOfTen() {
    std::vector<std::uint32_t> five{1};  // 5^n, least significant limb first
    for (int n = 0; n <= kLargest; ++n) {
      int shift = 0;
      const long double top = RoundedTop64(five, shift);
      powers_[static_cast<std::size_t>(n)] = std::ldexp(top, shift + n);
      std::uint64_t carry = 0;
      for (auto& limb : five) {
        const std::uint64_t product = std::uint64_t{limb} * 5 + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
      }
      if (carry != 0) five.push_back(static_cast<std::uint32_t>(carry));
    }
  }

  long double operator[](long long n) const {
    return n > kLargest ? std::numeric_limits<long double>::infinity()
                        : powers_[static_cast<std::size_t>(n)];
  }

 private:
  static bool Bit(const std::vector<std::uint32_t>& value, long long bit) {
    return bit >= 0 && (value[static_cast<std::size_t>(bit / 32)] >> (bit % 32)) & 1u;
  }

  // The value's 64 leading bits rounded to nearest, ties to even, as a long double that is
  // exact; `shift` is what the value is to be scaled by.
  static long double RoundedTop64(const std::vector<std::uint32_t>& value, int& shift) {
    long long length = 32 * static_cast<long long>(value.size());
    while (length > 0 && !Bit(value, length - 1)) --length;
    const long long low = length - 64;  // the lowest bit kept
    std::uint64_t top = 0;
    for (long long bit = length - 1; bit >= std::max(low, 0LL); --bit)
      top = (top << 1) | (Bit(value, bit) ? 1u : 0u);
    shift = static_cast<int>(std::max(low, 0LL));
    if (low <= 0) return static_cast<long double>(top);
    const bool half = Bit(value, low - 1);
    bool below = false;
    for (long long bit = low - 2; bit >= 0 && !below; --bit) below = Bit(value, bit);
    if (half && (below || (top & 1u))) {
      if (++top == 0) {  // carried out of 64 bits: 2^64
        top = std::uint64_t{1} << 63;
        ++shift;
      }
    }
    return static_cast<long double>(top);
  }

  std::array<long double, kLargest + 1> powers_{};
};

long double PowerOfTen(long long n) {
  if (n < kExactPowers) return kPowersOfTen[static_cast<std::size_t>(n)];
  static const PowersOfTen powers;
  return powers[n];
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
  const ExtendedPrecision precision;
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
  const ExtendedPrecision precision;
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
