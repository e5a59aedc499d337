#pragma once
// The statuses our simulated board library returns. 0 is success; a fault injected through the
// bench returns the status it names instead.

#include <cstdint>

namespace korvex_sim {

inline constexpr std::uint32_t kStatusOk = 0;
// The index is neither a present board nor the reserved index resolving to one.
inline constexpr std::uint32_t kStatusNoDevice = 1;
// A null pointer where the operation needs data, or a configuration size other than 21.
inline constexpr std::uint32_t kStatusBadArgument = 2;
// The board does not support calibration (ADC_QueryCal, ADC_SetCal).
inline constexpr std::uint32_t kStatusCalNotSupported = 3;
// ADC_SetCal: the calibration file does not exist.
inline constexpr std::uint32_t kStatusCalFileMissing = 4;
// ADC_SetCal: the calibration file exists but cannot be read (a directory, no permission).
inline constexpr std::uint32_t kStatusCalFileUnreadable = 5;
// ADC_SetCal: the calibration file is not exactly 131,072 bytes.
inline constexpr std::uint32_t kStatusCalFileWrongSize = 6;
// Something failed inside the library (out of memory).
inline constexpr std::uint32_t kStatusInternal = 7;

}  // namespace korvex_sim
