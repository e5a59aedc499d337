// The simulated library answers bad calls as a careful one does, resolves the reserved index,
// and fails on command.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "device/korvex.h"
#include "device/korvex_protocol.h"
#include "simulator/control.h"
#include "simulator/status.h"
#include "tests/simulator/test_bench.h"

namespace {

using korvex_sim::BenchConfig;
using korvex_sim::Operation;
using test_bench::BenchWith;
using test_bench::Configure;
using test_bench::KnownBoard;
using test_bench::Scan;

// Each operation called well for `index`; only the index can make it fail.
struct NamedCall {
  // Streamed into failure messages, so a failure names the call that broke.
  const char* name;
  std::function<std::uint32_t(std::int32_t)> call;
};

// Other tests select entries by position: 0 is QueryDeviceInfo, 2 is ADC_SetCal, 3 is
// ADC_SetConfig and 4 is ADC_GetScan. Reordering the entries breaks FaultCase.callIndex and
// CallLogTest.
const std::array<NamedCall, 5> kCalls = {{
    {"QueryDeviceInfo",
     [](std::int32_t index) {
       std::uint32_t id = 0;
       // The size goes in as the name buffer's capacity.
       std::uint32_t size = device::kNameBufferSize;
       std::array<char, device::kNameBufferSize> name{};
       // The two trailing pointers stay null; NullPointerTest shows the call succeeds without
       // them.
       return QueryDeviceInfo(index, &id, &size, name.data(), nullptr, nullptr);
     }},
    {"ADC_QueryCal", [](std::int32_t index) { return ADC_QueryCal(index); }},
    {"ADC_SetCal", [](std::int32_t index) { return ADC_SetCal(index, ":1TO1:"); }},
    {"ADC_SetConfig", [](std::int32_t index) { return Configure(index, 1, false); }},
    {"ADC_GetScan",
     [](std::int32_t index) {
       std::array<std::uint16_t, device::kScanWords> buffer{};
       return ADC_GetScan(index, buffer.data());
     }},
}};

class BadIndexTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(BadIndexTest, EveryOperationRefusesIt) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  // Board 7 is present, so index 8 lies just past a real board, and 3 is an empty slot inside the
  // range.
  bench.boards[7] = KnownBoard();
  korvex_sim::SetBench(bench);
  for (const NamedCall& c : kCalls) {
    EXPECT_EQ(c.call(GetParam()), korvex_sim::kStatusNoDevice) << c.name;
    // Each call also succeeds on board 0, so the refusal above comes from the index and not from
    // the call.
    EXPECT_EQ(c.call(0), 0u) << c.name << " on the present board";
  }
}

// Board 3 is absent; the rest are outside 0 to 7 and not the reserved index.
INSTANTIATE_TEST_SUITE_P(Indexes, BadIndexTest,
                         testing::Values(3, 8, -1, -2, -4, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));

TEST(NullPointerTest, EveryPointerTheOperationNeedsIsChecked) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  // Range 5 differential sets block[0] to 5 | 8 = 13, the value checked at the end.
  ASSERT_EQ(Configure(0, 5, true), 0u);
  std::uint32_t id = 0;
  std::uint32_t nameSize = device::kNameBufferSize;
  std::array<char, device::kNameBufferSize> name{};
  device::ConfigBlockBytes block{};
  std::uint32_t size = device::kConfigBlockSize;

  // A null id pointer is refused even when a name buffer is given.
  EXPECT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, name.data(), nullptr, nullptr),
            korvex_sim::kStatusBadArgument);
  // A size pointer given without a name buffer is refused.
  EXPECT_EQ(QueryDeviceInfo(0, &id, &nameSize, nullptr, nullptr, nullptr),
            korvex_sim::kStatusBadArgument);
  EXPECT_EQ(ADC_SetCal(0, nullptr), korvex_sim::kStatusBadArgument);
  EXPECT_EQ(ADC_SetConfig(0, nullptr, &size), korvex_sim::kStatusBadArgument);
  EXPECT_EQ(ADC_SetConfig(0, block.data(), nullptr), korvex_sim::kStatusBadArgument);
  EXPECT_EQ(ADC_GetScan(0, nullptr), korvex_sim::kStatusBadArgument);

  // The calls that only need a product id are fine without a name.
  EXPECT_EQ(QueryDeviceInfo(0, &id, nullptr, nullptr, nullptr, nullptr), 0u);
  // A name buffer without a size pointer is accepted as well.
  EXPECT_EQ(QueryDeviceInfo(0, &id, nullptr, name.data(), nullptr, nullptr), 0u);
  EXPECT_EQ(id, 0x8040u);
  // Nothing refused reached the board.
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 13);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
}

TEST(ConfigSizeTest, OnlyABlockOf21BytesIsTaken) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  ASSERT_EQ(Configure(0, 2, false), 0u);
  // The array is 64 bytes so the pointer covers every size tried. block[0] = 7 would select range
  // 7 if any block were taken.
  std::array<std::uint8_t, 64> block{};
  block[0] = 7;
  for (const std::uint32_t size : {0u, 20u, 22u, 64u}) {
    std::uint32_t given = size;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &given), korvex_sim::kStatusBadArgument) << size;
  }
  // The value is still 2, so no block of a wrong size was taken.
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 2);
}

TEST(QueryDeviceInfoTest, TheNameNeverPassesTheCapacity) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard(0x8041, "TR-340")));
  std::uint32_t id = 0;
  std::array<char, 16> name;

  name.fill('#');
  std::uint32_t size = 16;
  ASSERT_EQ(QueryDeviceInfo(0, &id, &size, name.data(), nullptr, nullptr), 0u);
  EXPECT_EQ(id, 0x8041u);
  // Six goes in as the capacity of 16 and comes out as the name's length, without its terminator.
  // STREQ shows that the terminator was written.
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(name.data(), "TR-340");

  name.fill('#');
  size = 4;
  ASSERT_EQ(QueryDeviceInfo(0, &id, &size, name.data(), nullptr, nullptr), 0u);
  EXPECT_EQ(size, 4u);
  // With a capacity of 4, four characters are copied and size reports 4. The fifth byte keeps its
  // '#', so no terminator is written past the capacity, and none fits inside it.
  EXPECT_EQ(std::string(name.data(), 5), "TR-3#");
}

TEST(ReservedIndexTest, ResolvesToTheFirstPresentBoardOfTheFamily) {
  BenchConfig bench;
  // Board 1's id is outside the family and is passed over. Board 2 is the lowest present index in
  // the family, ahead of board 4.
  bench.boards[1] = KnownBoard(0x9000, "Other");
  bench.boards[2] = KnownBoard(0x8150, "TR-360");
  bench.boards[4] = KnownBoard(0x8040, "TR-340");
  korvex_sim::SetBench(bench);

  std::uint32_t id = 0;
  ASSERT_EQ(QueryDeviceInfo(device::kReservedIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(id, 0x8150u);
  ASSERT_EQ(Configure(device::kReservedIndex, 6, false), 0u);
  // Configure through the reserved index reaches board 2 and leaves board 4 alone.
  EXPECT_EQ(korvex_sim::Calls(2).setConfigCalls, 1);
  EXPECT_EQ(korvex_sim::Calls(4).setConfigCalls, 0);
}

TEST(ReservedIndexTest, DoesNotAnswerWhenTheBenchSaysSoOrNoBoardIsOfTheFamily) {
  BenchConfig silent = BenchWith(0, KnownBoard());
  // With reservedAnswers false, the reserved index is refused even though a family board is
  // present. The foreign bench has a board, but none of the family.
  silent.reservedAnswers = false;
  BenchConfig foreign = BenchWith(0, KnownBoard(0x9040, "Other"));
  for (const BenchConfig& bench : {silent, foreign}) {
    korvex_sim::SetBench(bench);
    for (const NamedCall& c : kCalls) {
      EXPECT_EQ(c.call(device::kReservedIndex), korvex_sim::kStatusNoDevice) << c.name;
    }
    // Board 0 still answers by its own index on both benches.
    EXPECT_EQ(kCalls[0].call(0), 0u);
  }
}

TEST(GetDevicesTest, ReportsThePresentBoardsAndTheExtraBits) {
  BenchConfig bench;
  bench.boards[0] = KnownBoard();
  bench.boards[5] = KnownBoard();
  bench.extraDeviceBits = 0x300;
  korvex_sim::SetBench(bench);
  // Boards 0 and 5 set bits 0x1 and 0x20, and OR-ing in the extra 0x300 gives 0x321.
  EXPECT_EQ(GetDevices(), 0x321u);
  korvex_sim::SetBench(BenchConfig{});
  EXPECT_EQ(GetDevices(), 0u);
}

struct FaultCase {
  Operation op;
  // Must point at the kCalls entry for the same operation as op.
  int callIndex;  ///< into kCalls
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << kCalls[c.callIndex].name;
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, FailsTheNextNCallsThenRecovers) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  const NamedCall& c = kCalls[GetParam().callIndex];
  // Board 0 fails its next 2 calls of this operation, with status 1000.
  korvex_sim::InjectFault(0, GetParam().op, 1000, 2);
  EXPECT_EQ(c.call(0), 1000u);
  // The reserved index resolves to board 0, so this call spends board 0's second fault.
  EXPECT_EQ(c.call(device::kReservedIndex), 1000u);
  EXPECT_EQ(c.call(0), 0u);
  // The board read back compares equal to the one that was set, so the spent fault leaves nothing
  // in the bench.
  EXPECT_EQ(korvex_sim::GetBench().boards[0], KnownBoard()) << "a spent fault is gone";
}

TEST_P(FaultTest, FailsEveryCallUntilCleared) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  const NamedCall& c = kCalls[GetParam().callIndex];
  // A count of -1 keeps the fault for every call until ClearFaults removes it.
  korvex_sim::InjectFault(0, GetParam().op, 0xDEAD, -1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.call(0), 0xDEADu);
  korvex_sim::ClearFaults(0);
  EXPECT_EQ(c.call(0), 0u);
}

// ADC_QueryCal, entry 1 of kCalls, has no Operation here, so it has no fault case.
INSTANTIATE_TEST_SUITE_P(Operations, FaultTest,
                         testing::Values(FaultCase{Operation::QueryDeviceInfo, 0},
                                         FaultCase{Operation::SetCal, 2},
                                         FaultCase{Operation::SetConfig, 3},
                                         FaultCase{Operation::GetScan, 4}));

TEST(FaultTest, AFailedScanLeavesTheBufferAlone) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  korvex_sim::InjectFault(0, Operation::GetScan, 5, 1);
  std::array<std::uint16_t, device::kScanWords> buffer;
  // The buffer is not zero-initialised; it is filled with a sentinel so that any write by a failed
  // scan would show.
  buffer.fill(0xABCD);
  EXPECT_EQ(ADC_GetScan(0, buffer.data()), 5u);
  EXPECT_EQ(buffer[0], 0xABCD);
}

TEST(FaultTest, AFailedConfigurationIsNotTaken) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard()));
  korvex_sim::SetInputVolts(3.3);
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  korvex_sim::InjectFault(0, Operation::SetConfig, 5, 1);
  EXPECT_EQ(Configure(0, 2, false), 5u);
  // 21669 is the count for 3.3 V in range 0 single-ended on the known board with the identity; a
  // fresh board counts in range 0 until it is configured.
  EXPECT_EQ(Scan(), 21669) << "still range 0";
}

TEST(CallLogTest, CountsWhatEachBoardWasAsked) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  bench.boards[1] = KnownBoard();
  korvex_sim::SetBench(bench);
  kCalls[0].call(0);
  kCalls[2].call(1);
  kCalls[4].call(0);
  // The reserved index resolves to board 0, so board 0 logs two scans and one query, and board 1
  // logs the one ADC_SetCal.
  kCalls[4].call(device::kReservedIndex);
  const korvex_sim::CallLog log = korvex_sim::Calls(0);
  EXPECT_EQ(log.queryInfoCalls, 1);
  EXPECT_EQ(log.getScanCalls, 2);
  EXPECT_EQ(log.setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(1).setCalCalls, 1);
  // The text given to ADC_SetCal is recorded as it was passed.
  EXPECT_EQ(korvex_sim::Calls(1).lastSetCalText, ":1TO1:");

  korvex_sim::ResetCalls();
  // ResetCalls zeroes the counts.
  EXPECT_EQ(korvex_sim::Calls(0).getScanCalls, 0);
  // Boards are indexed 0 to 7, so asking for 8 throws.
  EXPECT_THROW(korvex_sim::Calls(8), std::out_of_range);
}

}  // namespace
