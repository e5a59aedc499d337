#pragma once
// A calibration file as the board applies it: entry i is the count reported for raw count i.

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvex_sim {

inline constexpr std::size_t kCalEntries = 65536;
inline constexpr std::size_t kCalFileSize = 2 * kCalEntries;  ///< little-endian 16-bit entries
using CalTable = std::array<std::uint16_t, kCalEntries>;

// Fills `table` from the file at `path` and returns 0, or returns the status saying why the
// file cannot serve (missing, unreadable, not exactly 131,072 bytes) and leaves `table` as it
// was.
std::uint32_t ReadCalFile(const char* path, CalTable& table);

}  // namespace korvex_sim
