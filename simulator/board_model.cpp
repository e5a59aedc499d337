/*
 * RawCount chains the steps: ErrorsFor picks the mode's gain and offset, IdealCount scales the
 * voltage, and ClampCount rounds and saturates the sum. FactoryCorrected inverts the board's
 * single-ended errors through the same clamp.
 */
#include "simulator/board_model.h"

#include <cmath>

#include "calib/ranges.h"

namespace korvex_sim {

InputMode DecodeRangeCode(std::uint8_t code) {
  return {code & 0x07, (code & 0x08) != 0};
}

double IdealCount(double volts, int range) {
  const double count = volts * 65536.0 / calib::RangeSpan(range);
  // Odd ranges shift 0 V to mid-scale: with a span of 20, 5 V gives 16384 + 32768 = 49152.
  return (range & 1) ? count + 32768.0 : count;
}

Errors ErrorsFor(const BoardConfig& board, InputMode mode) {
  const double offset = mode.differential ? board.offsetErrorDiff : board.offsetError;
  return {board.gainErrorByRange[mode.range].value_or(board.gainError),
          board.offsetErrorByRange[mode.range].value_or(offset)};
}

std::uint16_t ClampCount(double count) {
  // Written negated because NaN fails every comparison and so lands here.
  if (!(count > 0.0)) return 0;
  if (count >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(std::round(count));
}

std::uint16_t RawCount(const BoardConfig& board, double volts, InputMode mode, double noise) {
  const Errors errors = ErrorsFor(board, mode);
  return ClampCount(IdealCount(volts, mode.range) * (1.0 + errors.gain) + errors.offset + noise);
}

std::uint16_t FactoryCorrected(const BoardConfig& board, std::uint16_t raw) {
  return ClampCount((raw - board.offsetError) / (1.0 + board.gainError));
}

}  // namespace korvex_sim
