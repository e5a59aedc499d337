// The board operations against the simulated board library: which board is addressed, what
// reaches it, and what comes back.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "device/board.h"
#include "simulator/control.h"
#include "tests/simulator/test_bench.h"

namespace {

using korvex_sim::BenchConfig;
using korvex_sim::Operation;
using test_bench::BenchWith;
using test_bench::KnownBoard;

// The bench is a function rather than a config, so each run of a case builds its own bench before
// SetBench.
struct ProbeCase {
  const char* what;
  std::function<BenchConfig()> bench;
  bool accepted;
};

// Lets gtest print a failing case by its description.
void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.what;
}

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

// Whatever the probe decides, it must leave DeviceIndex at kReservedIndex; starting at 5 shows
// that it overwrites the index rather than keeping it.
TEST_P(ProbeTest, AcceptsOnlyAnAnsweringBoardOfTheFamily) {
  korvex_sim::SetBench(GetParam().bench());
  device::Board board;
  board.DeviceIndex = 5;
  EXPECT_EQ(board.ProbeReservedIndex(), GetParam().accepted);
  EXPECT_EQ(board.DeviceIndex, device::kReservedIndex);
}

// 0x7FFF805F is accepted while 0x8060 is not, so only the low bits of the product id are judged.
// Each instantiation is named after its case's what field.
INSTANTIATE_TEST_SUITE_P(
    Benches, ProbeTest,
    testing::Values(
        ProbeCase{"Default", [] { return korvex_sim::DefaultBench(); }, true},
        ProbeCase{"Tr360", [] { return BenchWith(0, KnownBoard(0x8150)); }, true},
        ProbeCase{"UpperBitsIgnored", [] { return BenchWith(0, KnownBoard(0x7FFF805F)); }, true},
        ProbeCase{"FamilyBoardAtIndex6", [] { return BenchWith(6, KnownBoard(0x8041)); }, true},
        ProbeCase{"NoBoards", [] { return BenchConfig{}; }, false},
        ProbeCase{"OutsideTheFamily", [] { return BenchWith(0, KnownBoard(0x8060)); }, false},
        ProbeCase{"ReservedIndexSilent",
                  [] {
                    // The board exists, but nothing answers at the reserved index.
                    BenchConfig bench = BenchWith(0, KnownBoard());
                    bench.reservedAnswers = false;
                    return bench;
                  },
                  false},
        ProbeCase{"QueryFails",
                  [] {
                    BenchConfig bench = BenchWith(0, KnownBoard());
                    // The info query fails, so the probe gets no answer to judge.
                    bench.boards[0].faults[Operation::QueryDeviceInfo] = {9, -1};
                    return bench;
                  },
                  false}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.what); });

// What the board reported when it was found stays what Finish records, whatever the board
// answers later; a name that fills the whole buffer may be longer, and says so.
struct FoundCase {
  const char* what;
  std::string name;
  std::optional<std::int64_t> nameSize;  ///< the size the library reports back, if not the name's
  std::string foundName;
  bool nameCut;
};

TEST(BoardFoundTest, ByTheProbeAndByTheListing) {
  // 300 characters: a cut at 256 keeps all 200 A's and the first 56 B's.
  const std::string longName = std::string(200, 'A') + std::string(100, 'B');
  // The buffer is 256 bytes. A name of 255 fits with room to spare. One of exactly 256 fills it
  // and is marked cut, because a longer name would look the same. A reported size of 257 is not
  // believed: the name stays empty and is not marked cut.
  const FoundCase cases[] = {
      {"short name", "TR-360 bench 2", std::nullopt, "TR-360 bench 2", false},
      {"one byte short of the buffer", std::string(255, 'N'), std::nullopt, std::string(255, 'N'),
       false},
      {"exactly the buffer", std::string(256, 'N'), std::nullopt, std::string(256, 'N'), true},
      {"longer than the buffer", longName, std::nullopt, longName.substr(0, 256), true},
      {"a size beyond the buffer is not believed", "TR-360", 257, "", false},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    korvex_sim::BoardConfig reporting = KnownBoard(0x8041, c.name);
    reporting.nameSizeOverride = c.nameSize;

    korvex_sim::SetBench(BenchWith(0, reporting));
    device::Board probed;
    ASSERT_TRUE(probed.ProbeReservedIndex());
    // After the probe, the board stops answering; Found must still hold what the probe saw.
    korvex_sim::InjectFault(0, Operation::QueryDeviceInfo, 9);
    EXPECT_EQ(probed.QueryInfo().productId, 0u) << "the board no longer answers";
    EXPECT_EQ(probed.Found().productId, 0x8041u);
    EXPECT_EQ(probed.Found().name, c.foundName);
    EXPECT_EQ(probed.Found().nameCut, c.nameCut);

    // The same board at index 4 tests the second path: a listing row handed to UseListedDevice.
    korvex_sim::SetBench(BenchWith(4, reporting));
    const device::DeviceListing listing = device::ListDevices();
    device::Board chosen;
    chosen.UseListedDevice(4, listing.rows[4].reported);
    EXPECT_EQ(chosen.DeviceIndex, 4);
    // When the size is not believed, the listing records no product id, and Found shows that.
    if (c.nameSize) {
      EXPECT_EQ(chosen.Found().productId, 0u) << "the listing did not believe the answer";
    } else {
      EXPECT_EQ(chosen.Found().productId, 0x8041u);
    }
    EXPECT_EQ(chosen.Found().name, c.foundName);
    EXPECT_EQ(chosen.Found().nameCut, c.nameCut);
  }
}

// The same Board object gives both answers, so the support check asks the board on each call.
TEST(BoardTest, CheckCalSupportFollowsTheBoard) {
  korvex_sim::BoardConfig withCal = KnownBoard();
  korvex_sim::SetBench(BenchWith(0, withCal));
  device::Board board;
  EXPECT_TRUE(board.CheckCalSupport());

  withCal.calSupport = false;
  korvex_sim::SetBench(BenchWith(0, withCal));
  EXPECT_FALSE(board.CheckCalSupport());
}

// The bench starts with the factory calibration; loading the identity sends the text ":1TO1:".
TEST(BoardTest, LoadIdentityCalClearsTheBoardsCalibration) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  device::Board board;
  ASSERT_EQ(korvex_sim::LoadedCalibration(0), "factory");
  board.LoadIdentityCal();
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
  EXPECT_EQ(korvex_sim::Calls(0).lastSetCalText, ":1TO1:");
}

// Bytes 18 and 20 are set to 7 first, to show that InitConfigBlock clears them; the block is
// compared whole, so every byte except 19 must end up zero.
TEST(BoardTest, InitConfigBlockSetsBytes18To20AndSendsNothing) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  device::Board board;
  board.ConfigBlock[18] = 7;
  board.ConfigBlock[20] = 7;
  board.InitConfigBlock();

  device::ConfigBlockBytes expected{};
  expected[19] = device::kConfigByte19Value;
  EXPECT_EQ(board.ConfigBlock, expected);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
}

// Each mode is sent at once. Range 3 differential gives the code 3 | 8 = 11, and 8 ranges × 2
// modes make the 16 calls counted at the end.
TEST(BoardTest, ApplyInputModeSendsTheWholeBlockWithTheRangeCode) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  device::Board board;
  board.InitConfigBlock();
  for (int range = 0; range < 8; ++range) {
    for (const bool differential : {false, true}) {
      board.ApplyInputMode(range, differential);
      const std::uint8_t code = static_cast<std::uint8_t>(range | (differential ? 8 : 0));
      EXPECT_EQ(board.ConfigBlock[0], code);
      // The library refuses a block of any other size, so this also shows that 21 was sent.
      EXPECT_EQ(korvex_sim::Calls(0).lastConfig, board.ConfigBlock) << range;
    }
  }
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 16);
}

// Range 1 single-ended is code 1 and differential is 9; every other byte, including byte 19, must
// be the same in both blocks.
TEST(BoardTest, SwitchingTheInputModeFlipsOnlyBit3) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  device::Board board;
  board.InitConfigBlock();
  board.ApplyInputMode(1, false);
  const auto singleEnded = korvex_sim::Calls(0).lastConfig;
  board.ApplyInputMode(1, true);
  const auto differential = korvex_sim::Calls(0).lastConfig;

  EXPECT_EQ(singleEnded[0], 1);
  EXPECT_EQ(differential[0], 9);
  for (std::size_t i = 1; i < device::kConfigBlockSize; ++i) {
    EXPECT_EQ(singleEnded[i], differential[i]) << "byte " << i;
  }
  EXPECT_EQ(differential[19], device::kConfigByte19Value);
}

// With no range selected (-1), the range bits are 0 and only the differential bit 8 is sent.
TEST(BoardTest, NothingSelectedSendsRange0) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  device::Board board;
  board.ApplyInputMode(-1, true);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 8);
}

TEST(BoardTest, ReadChannel0ReturnsTheBoardsRawCount) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  korvex_sim::SetInputVolts(5.0);
  device::Board board;
  ASSERT_TRUE(board.ProbeReservedIndex());
  board.InitConfigBlock();
  board.LoadIdentityCal();
  board.ApplyInputMode(1, false);

  // +-10 V: 5 V is count 49152; x 1.001 + 20 = 49221.152.
  const device::Reading reading = board.ReadChannel0();
  EXPECT_EQ(reading.status, 0u);
  // The fraction of 49221.152 is dropped, giving 49221.
  EXPECT_EQ(reading.raw, 49221);
}

TEST(BoardTest, AFailedReadReturnsTheLibrarysStatus) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  // The next read returns status 0, so this fault covers only one call to GetScan.
  korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 0xFFFFFFFF, 1);
  device::Board board;

  const device::Reading failed = board.ReadChannel0();
  EXPECT_EQ(failed.status, 0xFFFFFFFFu);
  // A failed read reports its count as 0.
  EXPECT_EQ(failed.raw, 0);
  EXPECT_EQ(board.ReadChannel0().status, 0u);
}

// A board also sits at index 0; none of the set-calibration, set-config or scan calls may reach it
// once index 3 is chosen.
TEST(BoardTest, AChosenIndexIsUsedForEveryCall) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  bench.boards[3] = KnownBoard(0x8041, "TR-340");
  korvex_sim::SetBench(bench);
  device::Board board;
  board.DeviceIndex = 3;
  board.CheckCalSupport();
  board.LoadIdentityCal();
  board.InitConfigBlock();
  board.ApplyInputMode(2, false);
  board.ReadChannel0();

  const korvex_sim::CallLog chosen = korvex_sim::Calls(3);
  EXPECT_EQ(chosen.setCalCalls, 1);
  EXPECT_EQ(chosen.setConfigCalls, 1);
  EXPECT_EQ(chosen.getScanCalls, 1);
  const korvex_sim::CallLog other = korvex_sim::Calls(0);
  EXPECT_EQ(other.setCalCalls + other.setConfigCalls + other.getScanCalls, 0);
}

}  // namespace
