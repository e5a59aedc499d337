// Which lines of the correction table a paint request covers.
#include "wizard/table_lines.h"

#include <gtest/gtest.h>

#include <optional>

namespace wizard {
namespace {

// Each case is a paint rectangle's top and bottom edge and the span of table lines it should give,
// or none when it covers no line.
struct ClipCase {
  int top, bottom;
  std::optional<LineSpan> expected;
};

TEST(VisibleLines, ClippingRectangleToLines) {
  const ClipCase cases[] = {
      {20, 40, LineSpan{1, 2}},
      {0, 16, LineSpan{0, 0}},
      {0, 17, LineSpan{0, 1}},
      {15, 16, LineSpan{0, 0}},
      {16, 32, LineSpan{1, 1}},
      {0, 0, LineSpan{0, 65535}},  // an empty area means the whole box
      {500, 500, LineSpan{0, 65535}},
      {kTableHeight - 16, kTableHeight, LineSpan{65535, 65535}},
      {kTableHeight - 1, kTableHeight + 50, LineSpan{65535, 65535}},
      {40, 20, std::nullopt},
      {kTableHeight, kTableHeight + 10, std::nullopt},
  };
  // Presence is compared first so that the span fields are only read when both sides hold one.
  for (const ClipCase& c : cases) {
    const std::optional<LineSpan> got = VisibleLines(c.top, c.bottom);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.top << ".." << c.bottom;
    if (got) {
      EXPECT_EQ(got->first, c.expected->first) << c.top << ".." << c.bottom;
      EXPECT_EQ(got->last, c.expected->last) << c.top << ".." << c.bottom;
    }
  }
}

}  // namespace
}  // namespace wizard
