// Reading a calibration file back: the golden files entry for entry, and every file that must
// be refused without hanging and without touching the table it was to fill.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cal_file_fixture.h"
#include "calib/cal_file.h"

namespace calib {
namespace {

using namespace file_test;

// Entries unlike their neighbours, so that a refused file that left anything behind shows.
void FillWithPattern(CalTable& table) {
  // Because 40503 is odd, i * 40503 is distinct for every i below 65,536 after the 16-bit cast,
  // and the XOR keeps that. So no two entries of the table are equal, and entry 0 is 0x5A5A rather
  // than zero.
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = static_cast<std::uint16_t>(i * 40503u ^ 0x5A5Au);
}

// A fresh table with the same pattern is compared whole, so a single changed entry anywhere makes
// this false.
bool HoldsPattern(const CalTable& table) {
  CalTable pattern;
  FillWithPattern(pattern);
  return table == pattern;
}

// Gives the read checks their own suite name while keeping the CalFileTest setup, including dir_.
class CalFileRead : public CalFileTest {};

TEST_F(CalFileRead, GoldenFilesEntryForEntry) {
  // The table holds 65,536 two-byte entries, so it is kept on the heap rather than on the stack.
  auto table = std::make_unique<CalTable>();
  ReadCalFile(fs::path(GOLDEN_DIR) / "identity.bin", *table);
  for (std::size_t i = 0; i < kCalTableSize; ++i) ASSERT_EQ((*table)[i], i) << i;
  // The same table is read into again, so this read must overwrite every entry the first one set.
  // With offset 100, 65434 + 100 = 65534, and 65435 + 100 saturates at 65535.
  ReadCalFile(fs::path(GOLDEN_DIR) / "offset_100.bin", *table);
  EXPECT_EQ((*table)[0], 100);
  EXPECT_EQ((*table)[65434], 65534);
  EXPECT_EQ((*table)[65435], 65535);
}

// Entry i sits at bytes 2i and 2i + 1, so entry 1 is bytes 2 and 3.
TEST_F(CalFileRead, EncodingIsTheFilesByteOrder) {
  auto table = std::make_unique<CalTable>();
  FillWithPattern(*table);
  const std::string bytes = EncodeCalTable(*table);
  ASSERT_EQ(bytes.size(), kCalFileBytes);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), (*table)[1] & 0xFF) << "low byte first";
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), (*table)[1] >> 8);
  auto back = std::make_unique<CalTable>();
  // Decoding the encoded bytes must give back the pattern exactly, which checks the round trip.
  DecodeCalTable(bytes, *back);
  EXPECT_TRUE(*back == *table);
}

struct RefusedCase {
  const char* what;
  // For "missing" the function makes nothing, so the path does not exist.
  std::function<void(const fs::path&)> make;  ///< makes the thing at the path, or nothing
  CalFileFault fault;
  const char* reason;
};

// Each case gets its own path and a pattern-filled table. The read must throw CalFileReadError
// with the case's fault, a message that starts with the path, and the case's reason, and the table
// must be unchanged afterwards.
TEST_F(CalFileRead, RefusedFilesLeaveTheTableAsItWas) {
  const RefusedCase cases[] = {
      {"missing", [](const fs::path&) {}, CalFileFault::Missing, "no such file"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, CalFileFault::NotRegular,
       "a directory"},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       CalFileFault::NotRegular, "not a regular file"},
      // The size as it is, against the size a calibration file has.
      {"empty", [](const fs::path& p) { WriteBytes(p, {}); }, CalFileFault::WrongSize,
       ": 0 bytes, but a calibration file has exactly 131,072"},
      {"one byte", [](const fs::path& p) { WriteBytes(p, Bytes(1, 7)); }, CalFileFault::WrongSize,
       ": 1 byte, but"},
      {"one byte short", [](const fs::path& p) { WriteBytes(p, Bytes(kCalFileBytes - 1, 7)); },
       CalFileFault::WrongSize, ": 131,071 bytes, but a calibration file has exactly 131,072"},
      {"one byte over", [](const fs::path& p) { WriteBytes(p, Bytes(kCalFileBytes + 1, 7)); },
       CalFileFault::WrongSize, ": 131,073 bytes, but a calibration file has exactly 131,072"},
      {"far over, never read",
       [](const fs::path& p) {
         // resize_file extends the empty file to 5,000,000,000 bytes without writing any data. The
         // case expects the file to be refused on its size alone.
         WriteBytes(p, {});
         fs::resize_file(p, 5'000'000'000);
       },
       CalFileFault::WrongSize, ": 5,000,000,000 bytes, but a calibration file has exactly"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The case name is part of the file name, so no case sees what an earlier case made.
    const fs::path path = dir_ / (std::string("case ") + c.what);
    c.make(path);
    auto table = std::make_unique<CalTable>();
    FillWithPattern(*table);
    try {
      ReadCalFile(path, *table);
      // This line is reached only when the read returned instead of throwing.
      ADD_FAILURE() << "not refused";
    } catch (const CalFileReadError& e) {
      EXPECT_EQ(e.fault(), c.fault);
      const std::string message = e.what();
      // rfind with start 0 returns 0 only when the message begins with "Cannot read file <path>:
      // ".
      EXPECT_EQ(message.rfind("Cannot read file " + path.string() + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    // This is checked on both paths, so a read that wrongly succeeds is caught here as well.
    EXPECT_TRUE(HoldsPattern(*table));
  }
}

// /dev/zero never reaches an end, so a read that tried to consume it would not return. Only the
// error type is checked here, not the fault.
TEST_F(CalFileRead, DeviceWithoutEndIsRefusedAtOnce) {
  auto table = std::make_unique<CalTable>();
  FillWithPattern(*table);
  EXPECT_THROW(ReadCalFile("/dev/zero", *table), CalFileReadError);
  EXPECT_TRUE(HoldsPattern(*table));
}

}  // namespace
}  // namespace calib
