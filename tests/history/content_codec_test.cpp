// What the history stores of a content: its digest and its compressed form.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calib/cal_file.h"
#include "history/content_codec.h"
#include "history/history.h"
#include "history/sha256.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

// The third input is built with an explicit length of 2, so the NUL byte is hashed as data and not
// taken as the end of the string.
TEST(Sha256, KnownDigestsAsLowercaseHex) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string("\0\xff", 2)),
            "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
}

// Seeded, so the same bytes come back on every run and a failure repeats. Each character keeps the
// low 8 bits of a 32-bit draw.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every content comes back byte for byte; the calibration tables, whatever their line, in
// under 1 KiB.
TEST(ContentCodec, RoundTripsAndTablesOfStepsStaySmall) {
  struct Case {
    const char* what;
    std::string bytes;
    bool isTable;
  };
  const Case cases[] = {
      {"identity", Table(0, 1), true},
      {"offset and gain", Table(113.41, 0.9961143873597076), true},
      {"clipped at both ends", Table(-3000, 1.2), true},
      {"steep gain", Table(0, 7.25), true},
      {"decreasing", Table(65535, -1), true},
      {"noise of a calibration file's size", RandomBytes(calib::kCalFileBytes, 1), false},
      {"empty", "", false},
      {"one byte", "x", false},
      {"odd size", RandomBytes(1001, 2), false},
      {"a typed name's text file", "Lab notes\nboard 0: ok\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedContent encoded = EncodeContent(c.bytes);
    // The coding depends only on the size. Exactly kCalFileBytes gives TableDifferences, and every
    // other size gives Deflate, so the random noise of that size goes through the table coding too
    // and must still come back whole.
    EXPECT_EQ(encoded.coding,
              c.bytes.size() == calib::kCalFileBytes ? Coding::TableDifferences : Coding::Deflate);
    EXPECT_EQ(
        DecodeContent(encoded.coding, encoded.data, static_cast<std::int64_t>(c.bytes.size())),
        c.bytes);
    // Only the generated tables are held to 1 KiB; random bytes are not expected to shrink.
    if (c.isTable) {
      EXPECT_LT(encoded.data.size(), 1024u);
    }
  }
}

TEST(ContentCodec, DamagedOrMisdescribedDataIsRefused) {
  const std::string table = Table(10, 1.001);
  const EncodedContent encoded = EncodeContent(table);
  // Five ways to misuse the data: half of it, one byte flipped by XOR, a size two bytes short,
  // table data read as Deflate with a size one byte long, and a coding value outside the enum.
  // Each must throw HistoryError.
  std::string cut = encoded.data.substr(0, encoded.data.size() / 2);
  std::string flipped = encoded.data;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
  const auto size = static_cast<std::int64_t>(table.size());
  EXPECT_THROW(DecodeContent(encoded.coding, cut, size), HistoryError);
  EXPECT_THROW(DecodeContent(encoded.coding, flipped, size), HistoryError);
  EXPECT_THROW(DecodeContent(encoded.coding, encoded.data, size - 2), HistoryError);
  EXPECT_THROW(DecodeContent(Coding::Deflate, encoded.data, size + 1), HistoryError);
  EXPECT_THROW(DecodeContent(static_cast<Coding>(7), encoded.data, size), HistoryError);
}

// A stored size is believed only when the data could hold it: a row that claims 1 GiB or 2^40
// bytes is refused as damaged before anything is allocated for it.
TEST(ContentCodec, AnImpossibleSizeIsDamageNotAnAllocation) {
  const std::string notes(5000, 'n');
  const EncodedContent small = EncodeContent(notes);
  const std::string big(kMaxContentBytes, '\0');
  const EncodedContent largest = EncodeContent(big);
  // The largest allowed content still decodes, so the refusals below come from the impossible
  // sizes and not from a limit below kMaxContentBytes.
  EXPECT_EQ(DecodeContent(largest.coding, largest.data, static_cast<std::int64_t>(big.size())), big)
      << "the largest content the history keeps still comes back";
  struct Case {
    const char* what;
    // Held by reference; small and largest outlive the array of cases.
    const EncodedContent& encoded;
    std::int64_t size;
  };
  const Case cases[] = {
      {"1 GiB from 5,000 bytes' data", small, std::int64_t{1} << 30},
      {"2^40 bytes", small, std::int64_t{1} << 40},
      {"more than the data can give", small, static_cast<std::int64_t>(small.data.size()) * 1033},
      {"over the largest content", largest, static_cast<std::int64_t>(kMaxContentBytes) + 1},
      {"negative", small, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodeContent(c.encoded.coding, c.encoded.data, c.size);
      ADD_FAILURE() << "decoded";
    } catch (const DamagedError& e) {
      EXPECT_EQ(std::string(e.what()),
                "its recorded size of " + std::to_string(c.size) + " bytes is impossible");
    }
  }
}

}  // namespace
}  // namespace history
