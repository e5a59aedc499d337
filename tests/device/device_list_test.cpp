// The device listing and the two product-id tests, against the simulated board library.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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

struct ProductIdCase {
  std::uint32_t id;
  bool family;  ///< accepted by the start-up probe
  bool usable;  ///< selectable in the listing
};

// GoogleTest calls this overload to name a parameter in its output, so a failing case shows as,
// for example, 0x8150 instead of the struct's raw bytes.
void PrintTo(const ProductIdCase& c, std::ostream* os) {
  *os << std::hex << "0x" << c.id;
}

class ProductIdTest : public testing::TestWithParam<ProductIdCase> {};

// The two checks use different ranges. The listing accepts only 0x8040 to 0x804F with every higher
// bit clear. The probe also takes 0x8050, 0x805F, 0x8140, 0x8150 and 0x815F, and ignores bits
// above the low 16, so 0xFFFF8040 passes the probe but is refused by the listing.
TEST_P(ProductIdTest, ProbeAcceptsTheWiderFamilyListingOnly0x8040To0x804F) {
  EXPECT_EQ(device::IsFamilyProductId(GetParam().id), GetParam().family);
  EXPECT_EQ(device::IsUsableProductId(GetParam().id), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ProductIdTest,
    testing::Values(ProductIdCase{0x8040, true, true}, ProductIdCase{0x804F, true, true},
                    ProductIdCase{0x8050, true, false}, ProductIdCase{0x805F, true, false},
                    ProductIdCase{0x8060, false, false}, ProductIdCase{0x8140, true, false},
                    ProductIdCase{0x8150, true, false}, ProductIdCase{0x815F, true, false},
                    ProductIdCase{0x803F, false, false},
                    // Upper bits: ignored by the probe, not by the listing.
                    ProductIdCase{0x00018040, true, false}, ProductIdCase{0xFFFF8040, true, false},
                    ProductIdCase{0, false, false}));

// Gathers every row's label into one array, so a single EXPECT_EQ compares all kListedDevices rows
// and prints the whole listing when any row differs.
std::array<std::string, device::kListedDevices> Labels(const device::DeviceListing& listing) {
  std::array<std::string, device::kListedDevices> labels;
  for (int i = 0; i < device::kListedDevices; ++i) labels[i] = listing.rows[i].label;
  return labels;
}

// A default BenchConfig holds no boards, so every index gets the placeholder label and no row can
// set anyUsable.
TEST(ListDevicesTest, NoDevicesGivesEightEmptyRowsAndAClearFlag) {
  korvex_sim::SetBench(BenchConfig{});
  const device::DeviceListing listing = device::ListDevices();
  for (int i = 0; i < device::kListedDevices; ++i) {
    EXPECT_EQ(listing.rows[i].label, std::to_string(i) + ": <no device at this index>");
    EXPECT_FALSE(listing.rows[i].usable) << i;
  }
  EXPECT_FALSE(listing.anyUsable);
}

// Boards sit at 0, 3, 5 and 6. 0x8040 and 0x804F fall in the listing's range and get plain labels.
// 0x8150 and 0x9000 get the suffix. The indexes without a board keep the placeholder.
TEST(ListDevicesTest, RowsFollowTheIndexesAndProductIds) {
  BenchConfig bench;
  bench.boards[0] = KnownBoard(0x8040, "TR-340");
  bench.boards[3] = KnownBoard(0x8150, "TR-360");
  bench.boards[5] = KnownBoard(0x804F, "TR-340 rev B");
  bench.boards[6] = KnownBoard(0x9000, "Other");
  korvex_sim::SetBench(bench);

  const device::DeviceListing listing = device::ListDevices();
  EXPECT_EQ(Labels(listing), (std::array<std::string, device::kListedDevices>{
                                 "0: TR-340",
                                 "1: <no device at this index>",
                                 "2: <no device at this index>",
                                 "3: TR-360 <not for this sample>",
                                 "4: <no device at this index>",
                                 "5: TR-340 rev B",
                                 "6: Other <not for this sample>",
                                 "7: <no device at this index>",
                             }));
  // Only rows 0 and 5 hold listable ids. One usable row is enough for anyUsable to be true.
  const std::array<bool, device::kListedDevices> usable = {true,  false, false, false,
                                                           false, true,  false, false};
  for (int i = 0; i < device::kListedDevices; ++i) EXPECT_EQ(listing.rows[i].usable, usable[i]);
  EXPECT_TRUE(listing.anyUsable);
}

TEST(ListDevicesTest, ABoardOutsideTheSampleAloneLeavesTheFlagClear) {
  // 0x8041 | 0x10000 is 0x18041. Its low 16 bits lie in 0x8040 to 0x804F, but bit 16 puts it
  // outside the listing, so the board's name is shown with the suffix and the flag stays clear.
  korvex_sim::SetBench(BenchWith(2, KnownBoard(0x8041 | 0x10000, "TR-340")));
  const device::DeviceListing listing = device::ListDevices();
  EXPECT_EQ(listing.rows[2].label, "2: TR-340 <not for this sample>");
  EXPECT_FALSE(listing.anyUsable);
}

TEST(ListDevicesTest, ProbeAccepts0x8150ButTheListingDoesNotOfferIt) {
  korvex_sim::SetBench(BenchWith(0, KnownBoard(0x8150, "TR-360")));
  device::Board board;
  // The probe accepts 0x8150, so a probe that succeeds does not mean the listing will offer a
  // selectable row.
  EXPECT_TRUE(board.ProbeReservedIndex());

  const device::DeviceListing listing = device::ListDevices();
  EXPECT_EQ(listing.rows[0].label, "0: TR-360 <not for this sample>");
  EXPECT_FALSE(listing.rows[0].usable);
  EXPECT_FALSE(listing.anyUsable);
}

TEST(ListDevicesTest, MaskBitsAbove7AreIgnored) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  // These bits lie above the eight indexes. The expected labels show that rows 1 to 7 stay empty,
  // so only bits 0 to 7 decide which rows are queried.
  bench.extraDeviceBits = 0xFFFFFF00;
  korvex_sim::SetBench(bench);

  const device::DeviceListing listing = device::ListDevices();
  EXPECT_EQ(listing.rows[0].label, "0: TR-340");
  for (int i = 1; i < device::kListedDevices; ++i) {
    EXPECT_EQ(listing.rows[i].label, std::to_string(i) + ": <no device at this index>");
  }
  EXPECT_TRUE(listing.anyUsable);
}

TEST(ListDevicesTest, AQueryThatFailsGivesAClearUnusableRow) {
  BenchConfig bench;
  bench.boards[1] = KnownBoard();
  // Board 1's device-info query is made to fail. Bit 4 has no board behind it, and it also reads
  // as "did not answer". A set bit whose query fails is reported differently from an index whose
  // bit is clear.
  bench.boards[1].faults[Operation::QueryDeviceInfo] = {42, -1};
  bench.extraDeviceBits = 1u << 4;  // a mask bit with no board behind it
  korvex_sim::SetBench(bench);

  const device::DeviceListing listing = device::ListDevices();
  EXPECT_EQ(listing.rows[1].label, "1: <device did not answer>");
  EXPECT_EQ(listing.rows[4].label, "4: <device did not answer>");
  EXPECT_FALSE(listing.rows[1].usable);
  EXPECT_FALSE(listing.rows[4].usable);
  EXPECT_FALSE(listing.anyUsable);
}

// The reported size is a signed 64-bit value so that the cases can hand back negative and
// oversized sizes.
struct NameSizeCase {
  std::int64_t reported;  ///< the name size the library hands back
  std::string label;
  bool usable;
};

void PrintTo(const NameSizeCase& c, std::ostream* os) {
  *os << "name size " << c.reported;
}

class NameSizeTest : public testing::TestWithParam<NameSizeCase> {};

TEST_P(NameSizeTest, OnlySizesWithinTheBufferAreBelieved) {
  korvex_sim::BoardConfig board = KnownBoard(0x8040, "TR-340");
  // Overrides only the size the library returns, not the name bytes. Sizes from 0 to
  // kNameBufferSize cut the name, so 3 gives "TR-". Larger or negative sizes make the row "did not
  // answer" and unusable.
  board.nameSizeOverride = GetParam().reported;
  korvex_sim::SetBench(BenchWith(2, board));

  const device::DeviceListing listing = device::ListDevices();
  EXPECT_EQ(listing.rows[2].label, GetParam().label);
  EXPECT_EQ(listing.rows[2].usable, GetParam().usable);
  // Only index 2 holds a board, so anyUsable must follow that row exactly.
  EXPECT_EQ(listing.anyUsable, GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NameSizeTest,
    testing::Values(NameSizeCase{0, "2: ", true},  //
                    NameSizeCase{3, "2: TR-", true},
                    // The whole buffer, zeros after the name: the zeros are not text.
                    NameSizeCase{7, "2: TR-340", true},
                    NameSizeCase{device::kNameBufferSize, "2: TR-340", true},
                    NameSizeCase{device::kNameBufferSize + 1, "2: <device did not answer>", false},
                    NameSizeCase{100000, "2: <device did not answer>", false},
                    NameSizeCase{-1, "2: <device did not answer>", false}));

TEST(ListDevicesTest, ANameFillingTheBufferIsShownWhole) {
  const std::string longName(300, 'N');
  korvex_sim::SetBench(BenchWith(0, KnownBoard(0x8040, longName)));
  const device::DeviceListing listing = device::ListDevices();
  // The 300-character name comes back with exactly kNameBufferSize characters. A name that fills
  // the buffer is shown, cut at the buffer, rather than refused.
  EXPECT_EQ(listing.rows[0].label, "0: " + std::string(device::kNameBufferSize, 'N'));
}

}  // namespace
