#pragma once
// A reference standard's uncertainty as its calibration certificate states it: an expanded
// uncertainty in terms of the value it gives, with the coverage factor the certificate names,
// "0.002 % of reading + 20 uV, k=2". Its standard uncertainty, the one a budget adds up, is the
// expanded one divided by k (GUM 4.3.3: an uncertainty quoted as a multiple of a standard
// deviation).

#include <string>
#include <string_view>
#include <vector>

#include "calib/spec_terms.h"

namespace calib {

// A certificate that names no coverage factor is read as k = 2, as most state it.
inline constexpr double kDefaultReferenceCoverage = 2.0;

struct ReferenceUncertainty {
  std::vector<SpecTerm> terms;           ///< in "% of reading", "ppm of reading", "V", "mV" or "uV"
  double k = kDefaultReferenceCoverage;  ///< at least 1

  // Volts: the expanded uncertainty at a reference value (its magnitude is taken).
  double Expanded(double referenceVolts) const;
  // Volts: Expanded / k.
  double Standard(double referenceVolts) const;
  // As stored and read back: "0.002 % of reading + 20 uV, k=2", k always given.
  std::string Text() const;

  bool operator==(const ReferenceUncertainty&) const = default;
};

// Terms joined by "+", each a non-negative number and "% of reading", "ppm of reading", "V",
// "mV", "uV" or "µV", then optionally ", k=NUMBER" (2 without it). Numbers are written with
// "." whatever the locale. Anything else is refused with a message that names the part it
// could not read.
Parsed<ReferenceUncertainty> ParseReferenceUncertainty(std::string_view text);

}  // namespace calib
