// The board between readings: a reading that fails means the board may have gone and come back,
// starting afresh with its factory calibration in range 0, single-ended, and so may a board while
// no reading runs. The page flow then clears its calibration and sends the configuration block
// last sent again before it reads, on entering each measurement page too, and shows the board's
// error until the board has taken both. A board that failed the calibration check is never
// prepared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/board.h"
#include "simulator/bench_json.h"
#include "simulator/control.h"
#include "wizard/page_flow.h"

namespace wizard {
namespace {

constexpr int kPlusMinus10 = 1;

class BoardComesBack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "board-back-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "bench.json").string();
    bench_.inputVolts = -9.5;
    korvex_sim::BoardConfig& board = bench_.boards[0];
    board.present = true;
    board.productId = 0x8040;
    board.name = "TR-340";
    board.gainError = 0.001;
    board.offsetError = 20.0;
    board.noise = 0.0;
    Write();
    ::setenv("KORVEX_BENCH", path_.c_str(), 1);
    korvex_sim::ReloadBenchFile();

    ASSERT_TRUE(board_.ProbeReservedIndex());
    board_.InitConfigBlock();
    flow_.ClearBoardCalibration();
    ASSERT_TRUE(flow_.SelectRange(kPlusMinus10));
    flow_.SelectInputMode(false);
    ASSERT_TRUE(flow_.Start(Page::Offset).readAtOnce);
    reference_ = flow_.Read().value();
    ASSERT_EQ(reference_.rfind("-9.4", 0), 0u) << reference_;
  }

  void TearDown() override {
    ::unsetenv("KORVEX_BENCH");
    korvex_sim::ReloadBenchFile();
    std::filesystem::remove_all(dir_);
  }

  // What korvex-bench does: the bench file changes and the library follows it at its next call.
  void Write() { korvex_sim::WriteBenchFile(path_, bench_); }
  void Unplug() {
    bench_.boards[0].present = false;
    Write();
  }
  void Plug() {
    bench_.boards[0].present = true;
    ++bench_.boards[0].plugs;
    Write();
  }

  std::string Reading() { return flow_.Read().value(); }

  korvex_sim::BenchConfig bench_;
  calib::Calibration cal_;
  device::Board board_;
  PageFlow flow_{cal_, board_};
  std::string reference_;  ///< -9.5 V read on +-10 V, raw, before anything went wrong

 private:
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(BoardComesBack, TheReadingIsRightAgainOncePluggedBackIn) {
  Unplug();
  EXPECT_EQ(Reading(), "Error 1");
  EXPECT_EQ(Reading(), "Error 1") << "still gone: preparing it fails too";
  Plug();
  EXPECT_EQ(Reading(), reference_);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], kPlusMinus10);
}

TEST_F(BoardComesBack, TheErrorStaysUntilTheBoardTakesItsConfiguration) {
  Unplug();
  EXPECT_EQ(Reading(), "Error 1");
  bench_.boards[0].faults[korvex_sim::Operation::SetConfig] = {5, 1};
  Plug();
  EXPECT_EQ(Reading(), "Error 5");
  EXPECT_EQ(Reading(), reference_);
}

TEST_F(BoardComesBack, TheErrorStaysUntilTheBoardTakesTheIdentityCalibration) {
  Unplug();
  EXPECT_EQ(Reading(), "Error 1");
  bench_.boards[0].faults[korvex_sim::Operation::SetCal] = {5, 2};
  Plug();
  EXPECT_EQ(Reading(), "Error 5");
  EXPECT_EQ(Reading(), "Error 5");
  EXPECT_EQ(Reading(), reference_);
}

TEST_F(BoardComesBack, ABoardThatStaysIsNotPreparedBeforeEveryReading) {
  korvex_sim::ResetCalls();
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(Reading(), reference_);
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
}

TEST_F(BoardComesBack, OneFailedScanPreparesTheBoardOnceBeforeTheNextReading) {
  korvex_sim::ResetCalls();
  bench_.boards[0].faults[korvex_sim::Operation::GetScan] = {9, 1};
  Write();
  EXPECT_EQ(Reading(), "Error 9");
  EXPECT_EQ(Reading(), reference_);
  EXPECT_EQ(Reading(), reference_);
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 1);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 1);
}

// With nothing selected in the list the block would carry range 0's code, while the readings are
// still converted with the range selected last: a preparation sends the block last sent instead.
// A radio click with nothing selected sends range 0's code, as it always did, and that block is
// then the one sent again.
TEST_F(BoardComesBack, APreparationSendsTheBlockLastSent) {
  struct Case {
    const char* what;
    bool radioClickAfterDeselect;
    std::uint8_t code;  ///< byte 0 of the block sent again
  };
  for (const Case& c :
       {Case{"the list emptied", false, kPlusMinus10}, Case{"then a radio click", true, 0x08}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(flow_.SelectRange(-1));
    if (c.radioClickAfterDeselect) flow_.SelectInputMode(true);
    korvex_sim::ResetCalls();
    korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 9, 1);
    EXPECT_EQ(Reading(), "Error 9");
    if (c.radioClickAfterDeselect) {
      Reading();
    } else {
      EXPECT_EQ(Reading(), reference_);
    }
    EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 1);
    EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], c.code);
    EXPECT_EQ(korvex_sim::Calls(0).lastConfig[19], device::kConfigByte19Value);
    EXPECT_EQ(flow_.CalibrationRange(), kPlusMinus10);
  }
}

// Each measurement page entered prepares the board once, before its first reading; the other
// pages, and the ticks that follow, leave it alone.
TEST_F(BoardComesBack, EachMeasurementPageEnteredPreparesTheBoardOnce) {
  struct Case {
    Page to;
    PointTexts leaving;
    int preparations;  ///< so far, counted from the Offset page
  };
  const Case steps[] = {
      {Page::Gain, {"-9.5", ""}, 1},
      {Page::Confirm, {"9.5", ""}, 2},
      {Page::Save, {}, 2},
      {Page::Confirm, {}, 3},
      {Page::Gain, {}, 4},
      {Page::Offset, {"9.5", ""}, 5},
      {Page::Range, {"-9.5", ""}, 5},
      {Page::Overview, {}, 5},
  };
  korvex_sim::ResetCalls();
  for (const Case& step : steps) {
    PointTexts leaving = step.leaving;
    if (!leaving.expected.empty()) leaving.observed = reference_;
    const ReadingChange change = flow_.Step(step.to, leaving);
    ASSERT_EQ(flow_.View().page, step.to);
    for (int tick = 0; tick < (change.readAtOnce ? 3 : 0); ++tick) Reading();
    EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, step.preparations) << static_cast<int>(step.to);
    EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, step.preparations) << static_cast<int>(step.to);
  }
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], kPlusMinus10);
}

// Unplugged and plugged in again while the Range page is shown, with no call in between: the
// board starts afresh, and the Offset page reads it as if it had stayed.
TEST_F(BoardComesBack, AReplugWhileNoReadingRunsIsUndoneOnTheNextMeasurementPage) {
  (void)flow_.Step(Page::Range, {"", ""});
  Unplug();
  Plug();
  ASSERT_EQ(korvex_sim::GetBench().boards[0].plugs, 1u);  // the library has seen it
  ASSERT_EQ(korvex_sim::LoadedCalibration(0), "factory");
  ASSERT_TRUE(flow_.Step(Page::Offset, {}).readAtOnce);
  EXPECT_EQ(Reading(), reference_);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
}

// Only a board that passed the calibration check is prepared; the page control's own navigation
// reaches the measurement pages on any board.
TEST(BoardWithoutCalibration, IsNeverPrepared) {
  korvex_sim::BenchConfig bench = korvex_sim::DefaultBench();
  bench.boards[0].calSupport = false;
  korvex_sim::SetBench(bench);
  calib::Calibration cal;
  device::Board board;
  PageFlow flow(cal, board);
  ASSERT_TRUE(board.ProbeReservedIndex());
  board.InitConfigBlock();
  ASSERT_FALSE(board.CheckCalSupport());  // start-up stops here, and so never clears it
  (void)flow.Start(Page::Overview);
  for (Page page : {Page::Offset, Page::Gain, Page::Confirm}) {
    (void)flow.Step(page, {});
    korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 9, 1);
    for (int tick = 0; tick < 3; ++tick) (void)flow.Read();
  }
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
}

}  // namespace
}  // namespace wizard
