/*
 * Evaluates, prints and reads back a Tolerance through the shared spec-term helpers, and limits
 * parsing to the units a tolerance may use. Volts supplies the scale the terms are measured
 * against.
 */
#include "calib/tolerance.h"

#include <array>

namespace calib {

namespace {

// "ppm of reading" is left out, so ParseTerms refuses that unit in a tolerance.
constexpr std::array kToleranceUnits = {SpecUnit::PercentOfReading, SpecUnit::PercentOfSpan,
                                        SpecUnit::Counts,           SpecUnit::Volts,
                                        SpecUnit::Millivolts,       SpecUnit::Microvolts};

// Of 0.02 % of reading + 0.07 % of span (the reasons are beside DefaultTolerance).
constexpr double kDefaultPercentOfReading = 0.02;
constexpr double kDefaultPercentOfSpan = 0.07;

}  // namespace

double Tolerance::Volts(const RangeParams& range, double referenceVolts) const {
  // Span is 65,536 counts times volts per count: at 20/65536 V per count it is 20 V, and 0.07 % of
  // span is 14 mV.
  const double span = range.VoltsPerCount * 65536.0;
  return TermsVolts(terms, {referenceVolts, span, range.VoltsPerCount});
}

std::string Tolerance::Text() const {
  return TermsText(terms);
}

std::string Tolerance::CertificateText() const {
  std::string text = Text();
  for (std::size_t at = text.find(" uV"); at != std::string::npos; at = text.find(" uV", at))
    text.replace(at, 3, " \u00B5V");
  // Parentheses go only around a sum, so a single term prints as "±20 µV".
  return terms.size() > 1 ? "\u00B1(" + text + ")" : "\u00B1" + text;
}

Tolerance DefaultTolerance() {
  return {{{kDefaultPercentOfReading, SpecUnit::PercentOfReading},
           {kDefaultPercentOfSpan, SpecUnit::PercentOfSpan}}};
}

Parsed<Tolerance> ParseTolerance(std::string_view text) {
  // The decimal comma is checked first so that "0,002" gets its own message. Any comma left after
  // that, as in "0.02 % of reading, 0.07 % of span", is refused, and the message names the text
  // from the comma on.
  if (std::optional<std::string> comma = DecimalCommaError(text)) return {std::nullopt, *comma};
  const std::size_t comma = text.find(',');
  if (comma != std::string_view::npos)
    return {std::nullopt,
            CannotReadSpec(TrimSpaces(text.substr(comma)),
                           "a tolerance is terms joined by \"+\", and nothing after")};
  Parsed<std::vector<SpecTerm>> terms = ParseTerms(text, kToleranceUnits, "a tolerance");
  if (!terms.value) return {std::nullopt, terms.error};
  return {Tolerance{std::move(*terms.value)}, {}};
}

}  // namespace calib
