// What looks wrong about a table: each limit at its edge, and the sentences people read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calib/table_analysis.h"
#include "calib/table_warnings.h"

namespace calib {
namespace {

// Runs the analysis and then the warnings on that analysis, so each case tests the thresholds and
// the analysis they read together.
std::vector<TableWarning> WarningsOf(const CalTable& table) {
  return TableWarnings(table, AnalyseTable(table));
}

// Builds a full table from an offset and a gain through FormCalTable; Line(0, 1) is the identity,
// where entry i holds i.
std::unique_ptr<CalTable> Line(double offset, double gain) {
  auto table = std::make_unique<CalTable>();
  FormCalTable({offset, gain}, *table);
  return table;
}

// Keeps the codes in the order the warnings come, so a case checks that order as well as which
// warnings appear.
std::vector<std::string> Codes(const std::vector<TableWarning>& warnings) {
  std::vector<std::string> codes;
  for (const TableWarning& w : warnings) codes.push_back(w.code);
  return codes;
}

// Entries 0 to `low - 1` at 0, the last `high` at 65535, the identity between.
std::unique_ptr<CalTable> Clipped(std::uint32_t low, std::uint32_t high) {
  // Entry 0 of the identity is already 0 and entry 65535 already 65535, so Clipped(3276, 0) has
  // exactly 3,276 entries at 0.
  auto table = Line(0, 1);
  for (std::uint32_t i = 0; i < low; ++i) (*table)[i] = 0;
  // Counts back from the last entry: i = 0 writes entry kCalTableSize - 1.
  for (std::uint32_t i = 0; i < high; ++i) (*table)[kCalTableSize - 1 - i] = 65535;
  return table;
}

TEST(TableWarnings, EachLimitAtItsEdge) {
  struct Case {
    const char* what;
    std::unique_ptr<CalTable> table;
    std::vector<std::string> codes;
  };
  // Gain 1.101 also clips the top: entries from about 59,524 upward exceed 65535, roughly 6,000
  // entries, beyond 3,276. Offset -3,277 puts entries 0 to 3,277 at 0, which is 3,278 entries, so
  // it warns clippedLow while the offset itself is at its limit.
  Case cases[] = {
      {"as the wizard writes them", Line(113.41, 0.9961), {}},
      {"identity", Line(0, 1), {}},
      // 5 % of 65,536 entries is 3,276.8: 3,276 are within it, 3,277 beyond.
      {"clipped at 0 within the limit", Clipped(3276, 0), {}},
      {"clipped at 0 beyond it", Clipped(3277, 0), {"clippedLow"}},
      {"clipped at 65535 beyond it", Clipped(0, 3277), {"clippedHigh"}},
      {"gain at 0.9", Line(0, 0.9), {}},
      {"gain below 0.9", Line(0, 0.899), {"gain"}},
      {"gain above 1.1", Line(0, 1.101), {"clippedHigh", "gain"}},
      {"offset at -3,277", Line(-3277, 1), {"clippedLow"}},
      {"offset beyond +3,277", Line(3278, 1), {"clippedHigh", "offset"}},
      {"decreasing", Line(65535, -1), {"gain", "offset", "notMonotonic"}},
  };
  // Each failure is labelled with its case's description.
  for (const Case& c : cases) EXPECT_EQ(Codes(WarningsOf(*c.table)), c.codes) << c.what;
}

TEST(TableWarnings, SentencesForPeople) {
  // A gain point taken without its input: nearly every entry at the top.
  EXPECT_EQ(WarningsOf(*Clipped(0, 63811)).at(0).text,
            "63,811 of 65,536 entries (97.4 %) are at 65535: was the gain input applied?");
  // 4,000 / 65,536 is 6.10 %, printed to one decimal with a thousands separator.
  EXPECT_EQ(WarningsOf(*Clipped(4000, 0)).at(0).text,
            "4,000 of 65,536 entries (6.1 %) are at 0: was the offset input applied?");
  EXPECT_EQ(WarningsOf(*Line(0, 0.5)).at(0).text,
            "The gain is 0.5, outside 0.9 to 1.1: were the points typed for this range?");
  // Two warnings come back, clipping first, so the offset sentence is read at index 1.
  EXPECT_EQ(Codes(WarningsOf(*Line(-4000.25, 1))),
            (std::vector<std::string>{"clippedLow", "offset"}));
  EXPECT_EQ(WarningsOf(*Line(-4000.25, 1)).at(1).text,
            "The offset is -4000.0 counts, beyond \u00B13,277 counts (5 % of the scale): was the "
            "offset input applied?");
  // Entry 30000 drops to 29990, below entry 29999, while entry 30001 is still above it, so exactly
  // one entry decreases; notMonotonic comes last, hence back().
  auto dip = Line(0, 1);
  (*dip)[30000] = 29990;
  EXPECT_EQ(WarningsOf(*dip).back().text,
            "1 entry is below the one before: a table the wizard writes never decreases");
}

}  // namespace
}  // namespace calib
