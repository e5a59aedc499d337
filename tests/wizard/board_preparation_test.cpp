// The board between readings: a reading that fails means the board may have gone and come back,
// starting afresh with its factory calibration in range 0, single-ended. The page flow then
// clears its calibration and sends its configuration again before it reads, and shows the
// board's error until the board has taken both.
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

}  // namespace
}  // namespace wizard
