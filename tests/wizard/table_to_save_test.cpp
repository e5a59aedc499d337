// What Finish is about to write: the file's bytes formed once, and the doubts that make it ask
// first, which are the inspector's warnings when one of them is for the gain or the offset.
#include "wizard/table_to_save.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calib/cal_file.h"

namespace wizard {
namespace {

using calib::NotSet;

std::vector<std::string> Codes(const std::vector<calib::TableWarning>& warnings) {
  std::vector<std::string> codes;
  for (const calib::TableWarning& w : warnings) codes.push_back(w.code);
  return codes;
}

TEST(TableToSave, DoubtsOnlyWhenTheGainOrTheOffsetLooksWrong) {
  struct Case {
    const char* what;
    calib::Coefficients c;
    std::vector<std::string> doubts;
  };
  const Case cases[] = {
      {"the identity", {0.0, 1.0}, {}},
      {"clipped at the top only", {0.0, 1.06}, {}},
      {"an offset of -3,000 counts, within the limit", {-3000.0, 1.0}, {}},
      {"an offset of 5,000 counts", {5000.0, 1.0}, {"clippedHigh", "offset"}},
      {"a gain of 0.5", {0.0, 0.5}, {"gain"}},
      {"both", {31129.6, 0.5128}, {"gain", "offset"}},
      {"a falling table", {65535.0, -1.0}, {"gain", "offset", "notMonotonic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TableToSave save = FormTableToSave("cal.bin", c.c);
    EXPECT_EQ(Codes(save.doubts), c.doubts);
    auto table = std::make_unique<calib::CalTable>();
    calib::FormCalTable(c.c, *table);
    EXPECT_TRUE(save.bytes == calib::EncodeCalTable(*table));
  }
}

TEST(TableToSave, AnUnmeasuredCoefficientIsWriteCalFilesRefusal) {
  for (const calib::Coefficients c : {calib::Coefficients{NotSet, 1.0}, {0.0, NotSet}}) {
    try {
      (void)FormTableToSave("cal.bin", c);
      ADD_FAILURE() << "formed a table of an unmeasured coefficient";
    } catch (const calib::CalFileError& e) {
      EXPECT_STREQ(e.what(), "Cannot write file cal.bin: the offset or gain has not been measured");
    }
  }
}

TEST(TableToSave, TheQuestionGivesEverySentenceOnALineOfItsOwn) {
  EXPECT_EQ(
      SaveAnywayQuestion(
          {{"gain", "table", "The gain is 0.5."}, {"offset", "table", "The offset is 9."}}),
      "This calibration looks wrong:\n\nThe gain is 0.5.\nThe offset is 9.\n\nSave it anyway?");
}

// A table that only clips a little asks nothing by itself; with a point's warning, Finish lists
// the point's and then every one of the table's, its clipping included.
TEST(TableToSave, FinishListsThePointsAndThenTheTable) {
  const TableToSave clipping = FormTableToSave("cal.bin", {0.0, 1.06});
  ASSERT_FALSE(clipping.warnings.empty());
  EXPECT_TRUE(FinishWarnings({}, clipping).empty());
  const calib::PointWarning typo{"farFromReading", "gain", "You typed 9.05 V."};
  const std::vector<calib::PointWarning> both = FinishWarnings({typo}, clipping);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].code, "farFromReading");
  EXPECT_EQ(both[1].code, "clippedHigh");
  EXPECT_EQ(both[1].point, "table");
  const TableToSave wrong = FormTableToSave("cal.bin", {0.0, 0.5});
  EXPECT_EQ(FinishWarnings({}, wrong).at(0).code, "gain");
}

}  // namespace
}  // namespace wizard
