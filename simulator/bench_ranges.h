#pragma once
// What each bench field may hold. The bench file's reader and korvex-bench's verbs both check
// against these; readme.md and korvex-bench --help state the same figures.

#include <charconv>
#include <cstddef>
#include <string>

namespace korvex_sim {

struct FieldRange {
  const char* field;  ///< as the bench file names it
  double min;
  double max;
  bool Holds(double value) const { return value >= min && value <= max; }
};

// Ten times the widest range: anything beyond already saturates every range.
inline constexpr FieldRange kInputVoltsRange{"inputVolts", -100.0, 100.0};
// The factory correction divides by 1 + gain error, which stays at 0.5 or more.
inline constexpr FieldRange kGainErrorRange{"gainError", -0.5, 0.5};
// A whole span of the 16-bit count either way.
inline constexpr FieldRange kOffsetErrorRange{"offsetError", -65536.0, 65536.0};
inline constexpr FieldRange kNoiseRange{"noise", 0.0, 65536.0};
inline constexpr FieldRange kStuckCountRange{"stuckCount", 0.0, 65535.0};
// Reported as the library's 32-bit name size: negative sizes arrive as huge ones.
inline constexpr FieldRange kNameSizeRange{"nameSizeOverride", -2147483648.0, 2147483647.0};
inline constexpr FieldRange kFaultStatusRange{"status", 0.0, 4294967295.0};
inline constexpr FieldRange kFaultRemainingRange{"remaining", -1.0, 2147483647.0};
// A 32-bit count; the plug after the last one starts again from 0, which is a change as well.
inline constexpr FieldRange kPlugsRange{"plugs", 0.0, 4294967295.0};
// Any 32-bit value: the device listing's cases need masks and ids with any bit set.
inline constexpr FieldRange kWord32Range{"productId, extraDeviceBits", 0.0, 4294967295.0};

// Longer than any buffer a caller hands the library, so that cut names can be tried.
inline constexpr std::size_t kMaxNameBytes = 4096;

inline constexpr FieldRange kFieldRanges[] = {
    kInputVoltsRange, kGainErrorRange,   kOffsetErrorRange,    kNoiseRange, kStuckCountRange,
    kNameSizeRange,   kFaultStatusRange, kFaultRemainingRange, kPlugsRange, kWord32Range};

// "-0.5 to 0.5", as the messages and the help give a range.
inline std::string RangeText(const FieldRange& range) {
  const auto text = [](double value) {
    char digits[32];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  return text(range.min) + " to " + text(range.max);
}

}  // namespace korvex_sim
