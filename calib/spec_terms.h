#pragma once
// The terms that a reference's uncertainty and a tolerance are written in, as a data sheet or
// a calibration certificate gives them: "0.002 % of reading + 20 uV". Each term is a
// non-negative number and a unit; the terms add up. Numbers are written with "." whatever the
// user's decimal separator, so that a setting reads the same on every station.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calib {

enum class SpecUnit {
  PercentOfReading,  ///< "% of reading": of the magnitude of the reference value
  PpmOfReading,      ///< "ppm of reading"
  PercentOfSpan,     ///< "% of span": of the range's full width
  Counts,            ///< "counts": of the range's 65,536
  Volts,             ///< "V"
  Millivolts,        ///< "mV"
  Microvolts,        ///< "uV", also read as "µV"
};

struct SpecTerm {
  double value = 0;  ///< never negative
  SpecUnit unit = SpecUnit::Volts;
  bool operator==(const SpecTerm&) const = default;
};

// What a term is measured against: the magnitude of the reading is taken, the span and the
// count are the range's.
struct SpecScale {
  double reading = 0;        ///< volts
  double span = 0;           ///< volts
  double voltsPerCount = 0;  ///< volts
};

// Parsed terms, or the sentence that says which part of it could not be read.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;  ///< empty when `value` is set
};

// The unit as stored: "% of reading", "counts", "uV".
std::string_view UnitText(SpecUnit unit);

// The sum of the terms in volts.
double TermsVolts(const std::vector<SpecTerm>& terms, const SpecScale& scale);

// The terms as stored, joined by " + ", each number in its shortest form that reads back to
// the same double: "0.002 % of reading + 20 uV".
std::string TermsText(const std::vector<SpecTerm>& terms);

// Reads terms joined by "+", each a number and one of `units`, optionally inside "±(" and ")"
// as a data sheet prints them. `what` names the statement in messages ("a tolerance").
Parsed<std::vector<SpecTerm>> ParseTerms(std::string_view text, std::span<const SpecUnit> units,
                                         std::string_view what);

// The message for a number written with a decimal comma ("0,002"), naming it; nullopt when
// no comma stands between two digits.
std::optional<std::string> DecimalCommaError(std::string_view text);

// A number as the terms write it: digits with at most one ".", an optional exponent; no sign.
// nullopt for anything else or beyond the range of a double.
std::optional<double> ParseSpecNumber(std::string_view text);

// The shortest fixed-point text that reads back to `value`: 0.002 gives "0.002", 20 gives "20".
std::string SpecNumberText(double value);

// "cannot read \"PART\": WHY", the form of every message about such a statement.
std::string CannotReadSpec(std::string_view part, std::string_view why);

// The text without the spaces around it.
std::string_view TrimSpaces(std::string_view text);

}  // namespace calib
