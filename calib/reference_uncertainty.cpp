/*
 * Reads and writes a reference's certificate uncertainty. The terms before the first comma go
 * through the shared term parser, limited to reading-relative and voltage units. An optional ",
 * k=NUMBER" after the comma sets the coverage factor. Expanded evaluates the terms at the
 * reference voltage alone, and Standard divides that by k.
 */
#include "calib/reference_uncertainty.h"

#include <array>

namespace calib {

namespace {

// Units tied to a span or to counts are not offered; Expanded passes zero for both.
constexpr std::array kReferenceUnits = {SpecUnit::PercentOfReading, SpecUnit::PpmOfReading,
                                        SpecUnit::Volts, SpecUnit::Millivolts,
                                        SpecUnit::Microvolts};

// A coverage factor below 1 would make the expanded uncertainty smaller than the standard one.
constexpr double kLeastCoverage = 1.0;

// ", k=2" after the terms: the k, or the message.
Parsed<double> ParseCoverage(std::string_view tail) {
  // tail starts at the comma, so once spaces are trimmed its first character is the comma, and
  // substr(1) skips it.
  const std::string_view whole = TrimSpaces(tail);
  std::string_view rest = TrimSpaces(whole.substr(1));  // after the comma
  if (!rest.starts_with('k') && !rest.starts_with('K'))
    return {std::nullopt,
            CannotReadSpec(whole, "only \", k=NUMBER\" may follow the terms, the coverage factor")};
  rest = TrimSpaces(rest.substr(1));
  if (!rest.starts_with('='))
    return {std::nullopt, CannotReadSpec(whole, "the coverage factor is written \"k=NUMBER\"")};
  const std::string_view number = TrimSpaces(rest.substr(1));
  const std::optional<double> k = ParseSpecNumber(number);
  if (!k)
    return {std::nullopt, CannotReadSpec(whole, "\"" + std::string(number) + "\" is not a number")};
  // k = 1 is accepted and 0.5 is refused.
  if (*k < kLeastCoverage) return {std::nullopt, CannotReadSpec(whole, "k is at least 1")};
  return {*k, {}};
}

}  // namespace

double ReferenceUncertainty::Expanded(double referenceVolts) const {
  // Only reading-relative and absolute terms count here. For example, 0.002 % of reading + 20 uV
  // at 10 V gives 0.0002 + 0.00002 = 0.00022 V, and Standard with k=2 gives 0.00011 V.
  return TermsVolts(terms, {referenceVolts, 0, 0});
}

double ReferenceUncertainty::Standard(double referenceVolts) const {
  return Expanded(referenceVolts) / k;
}

std::string ReferenceUncertainty::Text() const {
  // k is written even when it is the default, so the text reads back to an equal value.
  return TermsText(terms) + ", k=" + SpecNumberText(k);
}

Parsed<ReferenceUncertainty> ParseReferenceUncertainty(std::string_view text) {
  // A decimal comma such as "0,002" is refused first; otherwise the comma would be read as the
  // start of the coverage part.
  if (std::optional<std::string> comma = DecimalCommaError(text)) return {std::nullopt, *comma};
  // Only the first comma splits the text: everything after it must be the coverage part.
  const std::size_t comma = text.find(',');
  Parsed<std::vector<SpecTerm>> terms =
      ParseTerms(text.substr(0, comma), kReferenceUnits, "a reference's uncertainty");
  if (!terms.value) return {std::nullopt, terms.error};
  ReferenceUncertainty spec{std::move(*terms.value)};
  if (comma != std::string_view::npos) {
    const Parsed<double> k = ParseCoverage(text.substr(comma));
    if (!k.value) return {std::nullopt, k.error};
    // Without a comma, k keeps the default of 2.
    spec.k = *k.value;
  }
  return {std::move(spec), {}};
}

}  // namespace calib
