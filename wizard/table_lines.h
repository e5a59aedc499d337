#pragma once
// Which lines of the correction table a paint request covers. Plain arithmetic, no Qt.

#include <optional>

namespace wizard {

inline constexpr int kTableLines = 65536;
inline constexpr int kLineHeight = 16;
inline constexpr int kTableHeight = kTableLines * kLineHeight;  // 1,048,576 pixels

struct LineSpan {
  int first;
  int last;  ///< inclusive
};

// The lines between y = top and y = bottom (exclusive) of the paint box; an empty area
// (top == bottom) means the whole box. Nothing when no line is covered.
inline std::optional<LineSpan> VisibleLines(int top, int bottom) {
  if (top == bottom) {
    top = 0;
    bottom = kTableHeight;
  }
  if (top < 0) top = 0;
  if (bottom > kTableHeight) bottom = kTableHeight;
  const int first = top / kLineHeight;
  const int last = (bottom - 1) / kLineHeight;
  if (bottom <= 0 || last < first) return std::nullopt;
  return LineSpan{first, last};
}

}  // namespace wizard
