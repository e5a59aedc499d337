/*
 * Parses and prints specification terms such as "0.002 % of reading + 20 uV". Unwrapped strips an
 * optional sign and parentheses. ParseTerms then splits the rest into terms and checks each unit
 * spelling against the units the caller allows. ParseSpecNumber checks a number's characters
 * before from_chars reads it. TermsVolts sums the terms into volts for a given reading, span and
 * count size. TermsText prints them with the stored spellings and SpecNumberText's fixed form, and
 * every refusal is worded through CannotReadSpec with the part that failed.
 */
#include "calib/spec_terms.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace calib {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// Every spelling a unit is read in; the first of each unit is the stored one.
constexpr std::array<std::pair<std::string_view, SpecUnit>, 10> kUnitNames = {{
    {"% of reading", SpecUnit::PercentOfReading},
    {"ppm of reading", SpecUnit::PpmOfReading},
    {"% of span", SpecUnit::PercentOfSpan},
    {"counts", SpecUnit::Counts},
    {"count", SpecUnit::Counts},
    {"V", SpecUnit::Volts},
    {"mV", SpecUnit::Millivolts},
    {"uV", SpecUnit::Microvolts},
    {"\u00B5V", SpecUnit::Microvolts},  // the micro sign
    {"\u03BCV", SpecUnit::Microvolts},  // the Greek small letter mu
}};

// Runs of spaces read as one, so that "%  of reading" is "% of reading".
std::string CollapseSpaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (IsSpace(c)) {
      // Tabs count as spaces. A leading run is dropped because out is still empty, and a trailing
      // single space is removed after the loop.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// "% of reading, ppm of reading, V, mV, uV or µV".
std::string UnitList(std::span<const SpecUnit> units) {
  std::vector<std::string_view> names;
  for (SpecUnit unit : units) {
    names.push_back(UnitText(unit));
    // The micro sign follows "uV" as a second spelling, giving "... mV, uV or µV".
    if (unit == SpecUnit::Microvolts) names.push_back("\u00B5V");
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Commas go between the names, and " or " goes before the last one.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

// Spellings match byte for byte, so case counts: "mv" is unknown. A spelling that is known but not
// among the caller's units is refused like an unknown one.
std::optional<SpecUnit> FindUnit(std::string_view name, std::span<const SpecUnit> units) {
  for (const auto& [spelling, unit] : kUnitNames) {
    if (spelling != name) continue;
    for (SpecUnit allowed : units)
      if (allowed == unit) return unit;
  }
  return std::nullopt;
}

// The end of the number that starts at `pos`: digits and points, then an exponent when one
// follows ("1e-3", "2E+4").
std::size_t NumberEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (IsDigit(text[pos]) || text[pos] == '.')) ++pos;
  // An "e" with no digits after it, as in "2eV", is not taken into the number and falls to the
  // unit text instead.
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t digits = pos + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits < text.size() && IsDigit(text[digits])) {
      pos = digits;
      while (pos < text.size() && IsDigit(text[pos])) ++pos;
    }
  }
  return pos;
}

// "±(...)" and "(...)" as data sheets print them read as what is inside.
Parsed<std::string_view> Unwrapped(std::string_view body) {
  const std::string_view whole = body;
  // At most one sign form is stripped, because the loop breaks at the first that matches.
  for (std::string_view sign : {std::string_view("\u00B1"), std::string_view("+/-")}) {
    if (body.starts_with(sign)) {
      body = TrimSpaces(body.substr(sign.size()));
      break;
    }
  }
  if (body.starts_with('(')) {
    if (!body.ends_with(')'))
      return {std::nullopt, CannotReadSpec(whole, "the \"(\" is not closed")};
    // Both brackets are dropped. A ")" with no "(" before it stays in the body.
    body = TrimSpaces(body.substr(1, body.size() - 2));
  }
  return {body, {}};
}

}  // namespace

std::string_view UnitText(SpecUnit unit) {
  for (const auto& [spelling, u] : kUnitNames)
    if (u == unit) return spelling;
  return {};
}

double TermsVolts(const std::vector<SpecTerm>& terms, const SpecScale& scale) {
  // The reading's magnitude is used, so -10 V gives the same result as 10 V.
  const double reading = std::fabs(scale.reading);
  double sum = 0;
  for (const SpecTerm& t : terms) {
    switch (t.unit) {
      case SpecUnit::PercentOfReading:
        sum += t.value / 100.0 * reading;
        break;
      case SpecUnit::PpmOfReading:
        sum += t.value * 1e-6 * reading;
        break;
      case SpecUnit::PercentOfSpan:
        sum += t.value / 100.0 * scale.span;
        break;
      case SpecUnit::Counts:
        // For example, 2 counts on a 20 V span are 2 × 20/65536 ≈ 0.00061 V.
        sum += t.value * scale.voltsPerCount;
        break;
      case SpecUnit::Volts:
        sum += t.value;
        break;
      case SpecUnit::Millivolts:
        sum += t.value * 1e-3;
        break;
      case SpecUnit::Microvolts:
        sum += t.value * 1e-6;
        break;
    }
  }
  return sum;
}

std::string TermsText(const std::vector<SpecTerm>& terms) {
  std::string out;
  for (const SpecTerm& t : terms) {
    if (!out.empty()) out += " + ";
    out += SpecNumberText(t.value);
    out += ' ';
    // A single count is written "1 count", which reads back because "count" is a known spelling.
    out += t.unit == SpecUnit::Counts && t.value == 1 ? "count" : UnitText(t.unit);
  }
  return out;
}

Parsed<std::vector<SpecTerm>> ParseTerms(std::string_view text, std::span<const SpecUnit> units,
                                         std::string_view what) {
  const std::string shape = std::string(what) + " is one or more terms joined by \"+\", each a " +
                            "non-negative number and one of " + UnitList(units);
  const Parsed<std::string_view> unwrapped = Unwrapped(TrimSpaces(text));
  if (!unwrapped.value) return {std::nullopt, unwrapped.error};
  const std::string_view body = *unwrapped.value;
  // An empty text, or "()" and "±" with nothing after them, is refused with the expected shape.
  if (body.empty()) return {std::nullopt, CannotReadSpec(TrimSpaces(text), shape)};

  std::vector<SpecTerm> terms;
  std::size_t pos = 0;
  while (true) {
    const std::size_t termStart = pos;
    while (pos < body.size() && IsSpace(body[pos])) ++pos;
    if (pos == body.size() || body[pos] == '+')
      return {std::nullopt, CannotReadSpec(body, "a \"+\" must stand between two terms")};
    const std::size_t numberEnd = NumberEnd(body, pos);
    // The search for "+" starts after the number, so the sign of an exponent, as in "1e+3 V", is
    // not taken as a separator.
    const std::size_t termEnd = std::min(body.find('+', numberEnd), body.size());
    // The term starts at termStart, before its spaces, and is trimmed for use in the messages.
    const std::string_view term = TrimSpaces(body.substr(termStart, termEnd - termStart));
    // NumberEnd takes no sign, so a minus sign can stand here only as the first character of a
    // term.
    if (body[pos] == '-')
      return {std::nullopt, CannotReadSpec(term, "a term's number cannot be negative")};
    if (numberEnd == pos)
      return {std::nullopt, CannotReadSpec(term, "a term starts with its number; " + shape)};
    const std::string_view numberText = body.substr(pos, numberEnd - pos);
    const std::optional<double> number = ParseSpecNumber(numberText);
    if (!number)
      return {std::nullopt,
              CannotReadSpec(term, "\"" + std::string(numberText) + "\" is not a number")};
    // The unit is the text between the number and the next "+", with runs of spaces collapsed, so
    // "20uV" and "20  uV" both read as uV.
    const std::string unitName = CollapseSpaces(body.substr(numberEnd, termEnd - numberEnd));
    const std::optional<SpecUnit> unit = FindUnit(unitName, units);
    if (!unit) {
      const std::string why = unitName.empty() ? "the number has no unit" : "unknown unit";
      return {std::nullopt, CannotReadSpec(term, why + "; the unit is one of " + UnitList(units))};
    }
    terms.push_back({*number, *unit});
    if (termEnd == body.size()) break;
    pos = termEnd + 1;
  }
  return {std::move(terms), {}};
}

std::optional<std::string> DecimalCommaError(std::string_view text) {
  // Looks for a comma with a digit on both sides, as in "0,002". In "1 V, k=2" a space follows the
  // comma, so that text passes.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != ',' || !IsDigit(text[i - 1]) || !IsDigit(text[i + 1])) continue;
    std::size_t first = i - 1;
    while (first > 0 && (IsDigit(text[first - 1]) || text[first - 1] == '.')) --first;
    std::size_t last = i + 1;
    while (last < text.size() && (IsDigit(text[last]) || text[last] == '.')) ++last;
    return CannotReadSpec(text.substr(first, last - first),
                          "numbers are written with \".\" whatever the language of the station");
  }
  return std::nullopt;
}

std::optional<double> ParseSpecNumber(std::string_view text) {
  std::size_t pos = 0;
  std::size_t digits = 0;
  bool point = false;
  // Only digits and at most one point may come before an optional exponent. A sign, a space or a
  // second point is refused, and "." alone has no digit.
  for (; pos < text.size() && (IsDigit(text[pos]) || text[pos] == '.'); ++pos) {
    if (text[pos] == '.') {
      if (point) return std::nullopt;
      point = true;
    } else {
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  if (pos < text.size()) {
    if (text[pos] != 'e' && text[pos] != 'E') return std::nullopt;
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    // An exponent needs digits: "1e" and "1e+" are refused.
    if (pos == text.size()) return std::nullopt;
    for (; pos < text.size(); ++pos)
      if (!IsDigit(text[pos])) return std::nullopt;
  }
  // The characters are checked above; from_chars reads them alike in every locale.
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond the range of a double, as in "1e999", is refused here.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string SpecNumberText(double value) {
  // Wide enough for the longest fixed-point form of a double, a subnormal's 0.000...5.
  std::array<char, 512> buffer;
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // and the fixed form has no exponent. So 1e-6 prints as "0.000001".
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "nan";
  return std::string(buffer.data(), end);
}

std::string CannotReadSpec(std::string_view part, std::string_view why) {
  return "cannot read \"" + std::string(part) + "\": " + std::string(why);
}

// Only spaces and tabs are trimmed, the same set the term scanner and CollapseSpaces treat as
// space.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace calib
