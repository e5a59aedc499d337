#pragma once
// What makes a file a history of ours, and the most it keeps: below everything else of the
// history, which the header's check, the codec and the schema read.

#include <cstddef>
#include <cstdint>

namespace history {

// The schema this program reads and writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 4;

// PRAGMA application_id of our histories: "SCAL".
inline constexpr std::int32_t kApplicationId = 0x5343414C;

// The largest content the history keeps: no calibration file comes near it.
inline constexpr std::size_t kMaxContentBytes = std::size_t{64} << 20;

}  // namespace history
