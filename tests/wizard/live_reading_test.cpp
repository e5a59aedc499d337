// What a reading field shows for one answer of the board, stage by stage.
#include "wizard/live_reading.h"

#include <gtest/gtest.h>

#include "calib/number_text.h"

namespace wizard {
namespace {

using calib::NotSet;
using calib::Stage;

struct ReadingCase {
  int range;
  Stage stage;
  calib::Coefficients c;
  device::Reading reading;
  const char* shown;
};

TEST(ReadingText, VoltsOfTheStagesCountWithFiveDecimals) {
  calib::SetDecimalSeparator('.');
  const ReadingCase cases[] = {
      // Offset: raw.
      {1, Stage::Offset, {NotSet, NotSet}, {0, 32768}, "0.00000"},
      {1, Stage::Offset, {NotSet, NotSet}, {0, 0}, "-10.00000"},
      {0, Stage::Offset, {NotSet, NotSet}, {0, 65535}, "9.99985"},
      {0, Stage::Offset, {NotSet, NotSet}, {0, 0}, "0.00000"},
      // Gain: raw + CalOffset, here 1065.536 counts.
      {0, Stage::Gain, {65.536, NotSet}, {0, 1000}, "0.16259"},
      // Confirm: raw x CalGain + CalOffset: 32768 x 1.5 - 16384 = 32768, zero volts.
      {1, Stage::Confirm, {-16384.0, 1.5}, {0, 32768}, "0.00000"},
      {1, Stage::Confirm, {0.0, 1.0}, {0, 65535}, "9.99969"},
      // A coefficient missing, which only the page control's own navigation brings about.
      {1, Stage::Confirm, {NotSet, 1.0}, {0, 1000}, "NAN"},
      // The board's error, whatever the stage.
      {1, Stage::Offset, {NotSet, NotSet}, {7, 0}, "Error 7"},
      {1, Stage::Confirm, {0.0, 1.0}, {0xFFFFFFFFu, 1234}, "Error 4294967295"},
  };
  for (const ReadingCase& c : cases) {
    EXPECT_EQ(ReadingText(c.reading, c.stage, c.c, calib::RangeParamsFor(c.range)), c.shown)
        << "range " << c.range << ", stage " << static_cast<int>(c.stage) << ", raw "
        << c.reading.raw << ", status " << c.reading.status;
  }
}

TEST(ReadingText, UsesTheUsersDecimalSeparator) {
  calib::SetDecimalSeparator(',');
  EXPECT_EQ(ReadingText({0, 0}, Stage::Offset, {}, calib::RangeParamsFor(1)), "-10,00000");
  calib::SetDecimalSeparator('.');
}

}  // namespace
}  // namespace wizard
