#pragma once
// How a simulated board turns the voltage on channel 0 into a count: the ideal count of its
// range, its gain and offset errors, noise and clamping; and the factory correction it ships
// with.

#include <cstdint>

#include "simulator/bench.h"

namespace korvex_sim {

struct InputMode {
  int range = 0;  ///< 0 to 7, as the range list orders them
  bool differential = false;
};

// Byte 0 of the configuration block: the range in bits 0 to 2, bit 3 for differential input.
InputMode DecodeRangeCode(std::uint8_t code);

// volts x 65536 / span, plus 32768 in a bipolar range; not clamped.
double IdealCount(double volts, int range);

struct Errors {
  double gain = 0.0;    ///< ratio
  double offset = 0.0;  ///< counts
};

// The errors that hold in this mode: the range's overrides where set, otherwise the board's
// own, with the differential offset for differential input.
Errors ErrorsFor(const BoardConfig& board, InputMode mode);

// Rounds half away from zero and saturates to 0 to 65535; not a number gives 0.
std::uint16_t ClampCount(double count);

// clamp(round(ideal x (1 + gain) + offset + noise)).
std::uint16_t RawCount(const BoardConfig& board, double volts, InputMode mode, double noise);

// The calibration a board leaves the factory with: it undoes the board's own single-ended gain
// and offset errors (not the per-range overrides), so an uncleared board reads close to true.
std::uint16_t FactoryCorrected(const BoardConfig& board, std::uint16_t raw);

}  // namespace korvex_sim
