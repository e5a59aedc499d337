// Loading a calibration into a simulated board: the identity, a calibration file's table, and
// files that cannot serve, which leave the board's calibration as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "device/korvex.h"
#include "simulator/control.h"
#include "simulator/status.h"
#include "tests/simulator/test_bench.h"

namespace {

using test_bench::BenchWith;
using test_bench::Configure;
using test_bench::KnownBoard;
using test_bench::Scan;

// Raw count of the known board at 3.3 V in range 0, single-ended.
constexpr std::uint16_t kRaw = 21669;

// Each test starts from board 0 alone on the bench, with 3.3 V at its input and range 0
// single-ended set. With the identity loaded a scan gives kRaw, and with a table loaded it gives
// that table's entry at kRaw.
class CalibrationFileTest : public testing::Test {
 public:
  void SetUp() override {
    // The directory belongs to one test, so fixed names such as "table.bin" never meet a file that
    // another test left behind.
    dir_ = test_bench::MakeScratchDir("korvex-cal");
    korvex_sim::SetBench(BenchWith(0, KnownBoard()));
    korvex_sim::SetInputVolts(3.3);
    // An ASSERT in SetUp stops the test before its body runs, so no calibration call is made on a
    // board that refused the configuration.
    ASSERT_EQ(Configure(0, 0, false), 0u);
  }
  // remove_all also takes the file whose permissions were cleared and the fifo, because removing a
  // directory entry depends on the directory's permissions, not the file's.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An empty name yields the directory itself with a trailing separator, and the Directory case
  // relies on that.
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // A calibration file whose entry i is entry(i), little-endian.
  std::string WriteTable(const std::string& name, const std::function<std::uint16_t(int)>& entry) {
    std::vector<unsigned char> bytes;
    // 65536 entries of two bytes make 131072 bytes, the size that the wrong-size cases miss by one
    // byte either way. entry is called twice per index, so it must give the same value both times.
    for (int i = 0; i < 65536; ++i) {
      // The low byte goes first, so entry 0x1234 is written as 0x34 and then 0x12.
      bytes.push_back(static_cast<unsigned char>(entry(i) & 0xFF));
      bytes.push_back(static_cast<unsigned char>(entry(i) >> 8));
    }
    return WriteBytes(name, bytes);
  }

  std::string WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = PathOf(name);
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the path reaches ADC_SetCal. An empty vector still creates the file, with length
    // zero.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(CalibrationFileTest, ALoadedFileMapsEveryRawCount) {
  // Entry i is 65535 - i, so a scan of kRaw reads 65535 - 21669 = 43866.
  const std::string inverted = WriteTable("inverted.bin", [](int i) { return 65535 - i; });
  ASSERT_EQ(ADC_SetCal(0, inverted.c_str()), 0u);
  // A calibration loaded from a file is reported by the path it was loaded from.
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), inverted);
  EXPECT_EQ(Scan(), 65535 - kRaw);

  // The table's byte order: entry 0x1234 must read back as 0x1234, not 0x3412.
  const std::string constant = WriteTable("constant.bin", [](int) { return 0x1234; });
  ASSERT_EQ(ADC_SetCal(0, constant.c_str()), 0u);
  EXPECT_EQ(Scan(), 0x1234);

  // This text selects the identity instead of a file, and it replaces a table that is already
  // loaded.
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
  EXPECT_EQ(Scan(), kRaw);
}

// what names the case and its test. make builds the path only when the test runs, because the
// fixture's directory exists only after SetUp.
struct BadFileCase {
  const char* what;
  std::function<std::string(CalibrationFileTest&)> make;  ///< returns the path to load
  std::uint32_t status;
};

// Lets gtest name a failing case by its what, instead of dumping the struct's bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) {
  *os << c.what;
}

// Deriving from the fixture gives each bad case its own directory, bench and SetUp, and lets make
// write through the fixture.
class BadCalibrationFileTest : public CalibrationFileTest,
                               public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadCalibrationFileTest, IsRefusedAndTheLoadedCalibrationStays) {
  // Entry i is i / 2, so kRaw 21669 reads 10834, the same integer division as kRaw / 2 below.
  const std::string good = WriteTable("good.bin", [](int i) { return i / 2; });
  ASSERT_EQ(ADC_SetCal(0, good.c_str()), 0u);

  const std::string bad = GetParam().make(*this);
  EXPECT_EQ(ADC_SetCal(0, bad.c_str()), GetParam().status);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), good);
  EXPECT_EQ(Scan(), kRaw / 2);

  // The identity stays just as well.
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  // The same bad path is tried against the identity, which is not a file; make is not called
  // again, so the file is not recreated.
  EXPECT_EQ(ADC_SetCal(0, bad.c_str()), GetParam().status);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
  EXPECT_EQ(Scan(), kRaw);
}

// The wrong-size cases vary only the length, so every byte is zero.
std::vector<unsigned char> Zeros(std::size_t n) {
  return std::vector<unsigned char>(n, 0);
}

// Lengths 131071, 131073 and 0 sit around the 131072 bytes of a full table. A missing path and an
// empty name share one status, and a directory and a fifo share another. what becomes the test
// name, so it must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Files, BadCalibrationFileTest,
    testing::Values(
        BadFileCase{"OneByteShort",
                    [](CalibrationFileTest& t) { return t.WriteBytes("short", Zeros(131071)); },
                    korvex_sim::kStatusCalFileWrongSize},
        BadFileCase{"OneByteLong",
                    [](CalibrationFileTest& t) { return t.WriteBytes("long", Zeros(131073)); },
                    korvex_sim::kStatusCalFileWrongSize},
        BadFileCase{"Empty", [](CalibrationFileTest& t) { return t.WriteBytes("empty", {}); },
                    korvex_sim::kStatusCalFileWrongSize},
        BadFileCase{"Missing", [](CalibrationFileTest& t) { return t.PathOf("missing.bin"); },
                    korvex_sim::kStatusCalFileMissing},
        BadFileCase{"EmptyName", [](CalibrationFileTest&) { return std::string(); },
                    korvex_sim::kStatusCalFileMissing},
        BadFileCase{"Directory", [](CalibrationFileTest& t) { return t.PathOf(""); },
                    korvex_sim::kStatusCalFileUnreadable},
        BadFileCase{"Pipe",
                    [](CalibrationFileTest& t) {
                      const std::string path = t.PathOf("pipe");
                      // A named pipe exists but is not a regular file. EXPECT is used because an
                      // ASSERT cannot stand in a function that returns a value.
                      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                      return path;
                    },
                    korvex_sim::kStatusCalFileUnreadable}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.what); });

TEST_F(CalibrationFileTest, AFileWithoutReadPermissionIsRefused) {
  // Root ignores permission bits, so clearing them would not stop the read.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string locked = WriteTable("locked.bin", [](int i) { return i; });
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(ADC_SetCal(0, locked.c_str()), korvex_sim::kStatusCalFileUnreadable);
  // SetUp loads no calibration, so the board keeps the one it started with, reported as "factory".
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
}

TEST_F(CalibrationFileTest, ABoardWithoutCalibrationSupportRefusesEveryCalibration) {
  korvex_sim::BoardConfig board = KnownBoard();
  board.calSupport = false;
  korvex_sim::SetBench(BenchWith(0, board));
  const std::string table = WriteTable("table.bin", [](int i) { return i; });

  // Querying, loading the identity and loading a readable table all get the same refusal, and the
  // factory calibration stays.
  EXPECT_EQ(ADC_QueryCal(0), korvex_sim::kStatusCalNotSupported);
  EXPECT_EQ(ADC_SetCal(0, ":1TO1:"), korvex_sim::kStatusCalNotSupported);
  EXPECT_EQ(ADC_SetCal(0, table.c_str()), korvex_sim::kStatusCalNotSupported);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
}

TEST_F(CalibrationFileTest, AFailingSetCalKeepsTheCalibration) {
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  // Only board 0's next ADC_SetCal fails, with status 77; a count of 1 spends the fault in one
  // call.
  korvex_sim::InjectFault(0, korvex_sim::Operation::SetCal, 77, 1);
  const std::string table = WriteTable("table.bin", [](int) { return 5; });
  // The injected status comes back even though the file is a valid table, and the identity stays
  // loaded.
  EXPECT_EQ(ADC_SetCal(0, table.c_str()), 77u);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
  // The fault is spent, so the same file now loads. Every entry is 5, so the scan shows 5 whatever
  // the raw count.
  EXPECT_EQ(ADC_SetCal(0, table.c_str()), 0u);
  EXPECT_EQ(Scan(), 5);
}

}  // namespace
