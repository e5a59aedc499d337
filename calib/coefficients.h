#pragma once
// The two calibration coefficients and the straight-line correction built from them:
// corrected = raw x CalGain + CalOffset, the gain scaling from count 0 in every range.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "calib/ranges.h"

namespace calib {

// A coefficient that has not been measured, or whose measurement failed: the quiet NaN
// 0xFFF8000000000000. Recognised by its bit pattern only (IsNotSet), never by comparison.
inline constexpr std::uint64_t kNotSetBits = 0xFFF8000000000000ULL;
inline constexpr double NotSet = std::bit_cast<double>(kNotSetBits);
inline bool IsNotSet(double x) {
  return std::memcmp(&x, &NotSet, sizeof x) == 0;
}

struct Coefficients {
  double CalOffset = NotSet;  ///< counts added to every raw count
  double CalGain = NotSet;    ///< ratio multiplying the raw count
};

// (expected - observed) x CountsPerVolt; NotSet when a text does not parse or the result
// is not a finite double.
double ComputeOffset(const RangeParams& range, std::string_view expectedText,
                     std::string_view observedText);

// (expected x CountsPerVolt + base) / (observed x CountsPerVolt + base) in long double, base
// being the double 32768 - CalOffset in a bipolar range and -CalOffset otherwise; NotSet when
// a text does not parse, the divisor is zero or the result is not finite.
double ComputeGain(const RangeParams& range, double calOffset, std::string_view expectedText,
                   std::string_view observedText);

// What a reading field shows, in counts, before conversion to volts.
enum class Stage { Offset, Gain, Confirm };
double CorrectedCount(std::uint16_t raw, Stage stage, const Coefficients& c);

// The table entry for raw count i (only its low 16 bits count): i x CalGain + CalOffset in
// long double, rounded half to even, saturated to 0 ... 65535. Defined for every input and
// never traps: a NaN result (a coefficient NotSet) gives 0, and values beyond the 16-bit range,
// infinities included, saturate before any conversion to an integer.
std::uint16_t CalibratedCount(std::uint32_t i, const Coefficients& c);

// All 65,536 entries, entry i being CalibratedCount(i).
inline constexpr std::size_t kCalTableSize = 65536;
using CalTable = std::array<std::uint16_t, kCalTableSize>;
void FormCalTable(const Coefficients& c, CalTable& table);

}  // namespace calib
