#pragma once
// A calibration file as the board applies it: entry i is the count reported for raw count i.

#include <cstdint>

#include "calib/coefficients.h"

namespace korvex_sim {

using CalTable = calib::CalTable;

// Fills `table` from the calibration file at `path` (calib's reader: exactly 131,072 bytes of a
// regular file, never a blocking open) and returns 0, or returns the status saying why the
// file cannot serve (missing, unreadable, not exactly 131,072 bytes) and leaves `table` as it
// was.
std::uint32_t LoadCalFile(const char* path, CalTable& table);

}  // namespace korvex_sim
