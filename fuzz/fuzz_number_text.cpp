// The number parser and the displays, which carry every value to and from the user. The
// calibration reads the reading field's text back as the observed value, so what a display
// writes must read back as the value it shows, and spaces around a text must never change
// what it reads as.
//
// Input: byte 0 is offered as the decimal separator (so "." and "," occur, and so does
// everything the setter must refuse); byte 1 minus '0', modulo 32, is a number of decimals
// ("5" means five); the rest is a text to parse, and its bytes also give raw values for the
// displays.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "calib/number_text.h"

namespace {

using calib::FormatFixed;
using calib::ParseNumber;

[[noreturn]] void Die(const char* property, const std::string& detail) {
  std::fprintf(stderr, "fuzz_number_text: %s\n%s\n", property, detail.c_str());
  std::abort();
}

void Check(bool holds, const char* property, const std::string& detail) {
  if (!holds) Die(property, detail);
}

std::string Show(long double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg (%La)", v, v);
  return text;
}

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "literal" + a temporary
// string.
std::string Around(std::string_view before, std::string_view text, std::string_view after) {
  std::string out;
  out.reserve(before.size() + text.size() + after.size());
  out.append(before).append(text).append(after);
  return out;
}

std::string Quote(std::string_view text) {
  return Around("text \"", text, "\"");
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool SameReading(const std::optional<long double>& a, const std::optional<long double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (*a == *b && std::signbit(*a) == std::signbit(*b));
}

// ---- The separator ------------------------------------------------------------------------

char ChooseSeparator(char offered) {
  calib::SetDecimalSeparator(offered);
  const char chosen = calib::DecimalSeparator();
  const std::string detail =
      Around("offered byte ", std::to_string(static_cast<unsigned char>(offered)), "");
  Check(chosen == offered || chosen == '.', "the separator is neither the one offered nor \".\"",
        detail);
  const auto c = static_cast<unsigned char>(chosen);
  Check(c > ' ' && c < 0x7F && !IsDigit(chosen) && chosen != '+' && chosen != '-' &&
            chosen != 'e' && chosen != 'E',
        "a separator that could be part of a number is taken", detail);
  if (offered == ',') Check(chosen == ',', "\",\" is refused as the separator", detail);
  return chosen;
}

// ---- Parsing ------------------------------------------------------------------------------

// A text read by the grammar alone, independently of the parser.
struct Grammar {
  bool negative = false;
  std::string digits;  ///< the mantissa's digits, those before and after the separator
  long fractionDigits = 0;
  long exponent = 0;
};

// Spaces, a sign, digits with at most one separator (at least a digit or the separator),
// optionally E or e with a sign and digits read until the exponent reaches 500, spaces.
std::optional<Grammar> ReadGrammar(std::string_view t, char separator) {
  Grammar g;
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) g.negative = t[i++] == '-';
  bool hasSeparator = false;
  while (i < t.size() && IsDigit(t[i])) g.digits.push_back(t[i++]);
  if (i < t.size() && t[i] == separator) {
    hasSeparator = true;
    for (++i; i < t.size() && IsDigit(t[i]); ++i, ++g.fractionDigits) g.digits.push_back(t[i]);
  }
  if (g.digits.empty() && !hasSeparator) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
    while (i < t.size() && IsDigit(t[i]) && g.exponent < 500)
      g.exponent = g.exponent * 10 + (t[i++] - '0');
    if (negativeExponent) g.exponent = -g.exponent;
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i != t.size()) return std::nullopt;
  return g;
}

// Mantissas of more digits than this may overflow while they are accumulated, which the
// parser is allowed to refuse; the range checks below leave such texts alone.
constexpr std::size_t kMaxCheckedDigits = 4800;

// Checks what a text reads as against the grammar and the correctly rounded value of the
// text (strtold), and that spaces before or after it change nothing.
std::optional<long double> CheckParse(std::string_view text, char separator) {
  const std::optional<long double> parsed = ParseNumber(text);
  const std::string t(text);
  for (const std::string& spaced :
       {Around(" ", t, ""), Around("", t, " "), Around("   ", t, "   ")}) {
    Check(SameReading(ParseNumber(spaced), parsed),
          "spaces before or after a text change what it reads as", Quote(t));
  }
  for (const std::string& tabbed : {Around("\t", t, ""), Around("", t, "\t")}) {
    Check(!ParseNumber(tabbed), "a text with a tab before or after it is accepted", Quote(t));
  }

  const std::optional<Grammar> g = ReadGrammar(text, separator);
  if (!g) {
    Check(!parsed, "a text outside the grammar is accepted",
          Quote(t) + " read as " + Show(*parsed));
    return parsed;
  }
  const std::size_t first = g->digits.find_first_not_of('0');
  if (first == std::string::npos) {
    Check(parsed && *parsed == 0, "a text of zeros does not read as 0", Quote(t));
    return parsed;
  }
  const std::size_t significant = g->digits.size() - first;
  if (significant > kMaxCheckedDigits) return parsed;

  // The value lies in [10^magnitude, 10^(magnitude + 1)).
  const long magnitude = static_cast<long>(significant) - 1 - g->fractionDigits + g->exponent;
  if (magnitude >= 4933) {  // beyond LDBL_MAX (1.19e4932) by a factor of 8 at least
    Check(!parsed, "a text beyond the long double range is accepted", Quote(t));
    return parsed;
  }
  if (magnitude <= -4953) {  // below half the least subnormal (3.6e-4951)
    Check(parsed && *parsed == 0, "a text below the long double range does not read as 0",
          Quote(t));
    return parsed;
  }
  // Between the edges the result is the text's value, up to the roundings of accumulating the
  // digits one at a time and of scaling.
  std::string plain = g->negative ? "-" : "";
  plain.append(g->digits, first).append("e");
  plain.append(std::to_string(magnitude - static_cast<long>(significant) + 1));
  const long double exact = std::strtold(plain.c_str(), nullptr);
  if (!(std::fabs(exact) >= 1e-4900L && std::fabs(exact) <= 1e4900L)) return parsed;
  Check(parsed.has_value(), "a text of the grammar within range is refused", Quote(t));
  const long double tolerance =
      std::fabs(exact) * static_cast<long double>(significant + 16) * LDBL_EPSILON;
  Check(std::fabs(*parsed - exact) <= tolerance, "a text reads as another value",
        Quote(t) + " read as " + Show(*parsed) + ", is " + Show(exact));
  return parsed;
}

// ---- Fixed-point display ------------------------------------------------------------------

// Checks the form of FormatFixed(v, decimals) and that it reads back within half a unit of
// its last decimal: the display rounds the magnitude to 18 significant digits first, so for
// large values the bound is relative.
void CheckFixed(long double v, int decimals, char separator) {
  const std::string shown = FormatFixed(v, decimals);
  const std::string detail =
      Show(v) + " with " + std::to_string(decimals) + " decimals shows \"" + shown + "\"";
  if (std::isnan(v)) {
    Check(shown == "NAN", "NaN is not shown as NAN", detail);
    return;
  }
  if (std::isinf(v)) {
    Check(shown == (v < 0 ? "-INF" : "INF"), "an infinity is not shown as INF or -INF", detail);
    return;
  }

  std::string_view rest = shown;
  const bool minus = !rest.empty() && rest.front() == '-';
  if (minus) rest.remove_prefix(1);
  std::size_t integerDigits = 0;
  while (integerDigits < rest.size() && IsDigit(rest[integerDigits])) ++integerDigits;
  Check(integerDigits >= 1, "no digit before the separator", detail);
  Check(integerDigits == 1 || rest.front() != '0', "a leading zero", detail);
  const std::size_t d = static_cast<std::size_t>(decimals);
  if (decimals > 0) {
    Check(rest.size() == integerDigits + 1 + d && rest[integerDigits] == separator,
          "not the separator and exactly the decimals after the integer digits", detail);
    for (char c : rest.substr(integerDigits + 1))
      Check(IsDigit(c), "a decimal is not a digit", detail);
  } else {
    Check(rest.size() == integerDigits, "something after the digits of a display without decimals",
          detail);
  }
  const bool zero = rest.find_first_not_of(std::string("0") + separator) == std::string_view::npos;
  Check(!(minus && zero), "a minus sign on a result of zero", detail);
  Check(minus == (std::signbit(v) && !zero), "the sign does not follow the value", detail);

  const std::optional<long double> back = ParseNumber(shown);
  // The parser accumulates every digit, the decimals too, before it scales, so a display whose
  // digits read as one integer exceed LDBL_MAX (|v| x 10^decimals > 1.19e4932) is refused.
  const long double slack = static_cast<long double>(shown.size() + 16) * LDBL_EPSILON;
  const long double scale = std::pow(10.0L, static_cast<long double>(decimals));
  if (!back && std::fabs(v) * scale > LDBL_MAX * (1 - slack)) return;
  Check(back.has_value(), "a display does not read back", detail);
  const long double halfUnit = 0.5L / scale;
  const long double tolerance = halfUnit * (1 + 1e-15L) + std::fabs(v) * (0.5e-17L + slack);
  Check(std::fabs(*back - v) <= tolerance,
        "a display reads back further than half a unit of its last decimal from the value",
        detail + ", reads back as " + Show(*back));

  // A text of up to 19 digits reads back correctly rounded, so it shows the same text again.
  const auto digits = static_cast<std::size_t>(integerDigits + (decimals > 0 ? d : 0));
  if (digits <= 19 && decimals <= 27) {
    Check(FormatFixed(*back, decimals) == shown, "a display read back shows another text",
          detail + ", reads back as " + Show(*back) + ", shows \"" + FormatFixed(*back, decimals) +
              "\"");
  }
}

// ---- Integer, hexadecimal and status displays ---------------------------------------------

void CheckInt(long long v, int width) {
  const std::string shown = calib::FormatInt(v, width);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.*lld", width > 1 ? width : 1, v);
  const std::string detail =
      std::to_string(v) + " width " + std::to_string(width) + " shows \"" + shown + "\"";
  Check(shown == expected, "an integer display is not the digits padded to the width", detail);
  const std::optional<long double> back = ParseNumber(shown);
  Check(back && *back == static_cast<long double>(v), "an integer display does not read back",
        detail);
}

void CheckHexAndStatus(std::uint16_t hex, std::uint32_t status) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(hex));
  Check(calib::FormatHex4(hex) == expected, "a hexadecimal display is not four upper-case digits",
        std::to_string(hex) + " shows \"" + calib::FormatHex4(hex) + "\"");
  std::snprintf(expected, sizeof expected, "Error %lu", static_cast<unsigned long>(status));
  Check(calib::FormatStatus(status) == expected, "a status display is wrong",
        std::to_string(status) + " shows \"" + calib::FormatStatus(status) + "\"");
}

// ---- Raw values from the input's bytes ----------------------------------------------------

// The first `n` bytes of `bytes`, zeros beyond its end.
template <std::size_t n>
void Take(std::string_view bytes, unsigned char (&out)[n]) {
  std::memset(out, 0, n);
  std::memcpy(out, bytes.data(), bytes.size() < n ? bytes.size() : n);
}

// Any x87 extended value, including subnormals, infinities and NaNs. The explicit integer bit
// is set as the exponent requires, so that no invalid encoding (which no arithmetic produces)
// comes out.
long double LongDoubleFrom(std::string_view bytes) {
  unsigned char raw[10];
  Take(bytes, raw);
  const bool hasExponent = ((raw[9] & 0x7F) | raw[8]) != 0;
  raw[7] = static_cast<unsigned char>(hasExponent ? (raw[7] | 0x80) : (raw[7] & 0x7F));
  long double v = 0;
  static_assert(LDBL_MANT_DIG == 64, "x87 extended precision expected");
  std::memcpy(&v, raw, sizeof raw);
  return v;
}

template <typename T>
T ValueFrom(std::string_view bytes) {
  unsigned char raw[sizeof(T)];
  Take(bytes, raw);
  T v;
  std::memcpy(&v, raw, sizeof raw);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char separator = ChooseSeparator(static_cast<char>(data[0]));
  const int decimals = static_cast<std::uint8_t>(data[1] - '0') % 32;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  if (const std::optional<long double> parsed = CheckParse(text, separator)) {
    CheckFixed(*parsed, 5, separator);
    CheckFixed(*parsed, decimals, separator);
  }

  const long double values[] = {LongDoubleFrom(text), ValueFrom<double>(text),
                                static_cast<long double>(ValueFrom<long long>(text))};
  for (long double v : values) {
    CheckFixed(v, 5, separator);
    CheckFixed(v, decimals, separator);
  }
  Check(FormatFixed(values[0], -decimals - 1) == FormatFixed(values[0], 0),
        "a negative number of decimals is not taken as none", Show(values[0]));

  CheckInt(ValueFrom<long long>(text), decimals - 2);
  CheckHexAndStatus(ValueFrom<std::uint16_t>(text), ValueFrom<std::uint32_t>(text));
  return 0;
}
