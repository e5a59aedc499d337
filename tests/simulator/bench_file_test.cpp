// The bench file: its JSON both ways, and the library following the file named by
// KORVEX_BENCH as it changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "device/korvex.h"
#include "device/korvex_protocol.h"
#include "simulator/bench_json.h"
#include "simulator/bench_ranges.h"
#include "simulator/control.h"
#include "simulator/status.h"
#include "tests/simulator/test_bench.h"

namespace {

using namespace std::string_literals;
using korvex_sim::BenchConfig;
using korvex_sim::BenchFileError;
using korvex_sim::Operation;
using test_bench::BenchWith;
using test_bench::Configure;
using test_bench::KnownBoard;
using test_bench::Scan;

BenchConfig EverythingSet() {
  BenchConfig bench;
  bench.inputVolts = -9.4999;
  bench.seed = 0xFFFFFFFFFFFFFFFFull;
  bench.reservedAnswers = false;
  bench.extraDeviceBits = 0xF0000100;
  korvex_sim::BoardConfig& board = bench.boards[6];
  board = KnownBoard(0xFFFF8150, "TR-360 \"bench\" \u00B1");
  board.calSupport = false;
  board.noise = 0.125;
  board.gainErrorByRange[0] = -1e-7;
  board.offsetErrorByRange[7] = 12.5;
  board.faults[Operation::GetScan] = {7, 3};
  board.faults[Operation::QueryDeviceInfo] = {0xFFFFFFFF, -1};
  board.faults[Operation::SetConfig] = {1, 1};
  board.faults[Operation::SetCal] = {2, 2};
  board.nameSizeOverride = -5;
  board.stuckCount = 65535;
  board.plugs = 3;
  bench.boards[7].present = true;
  return bench;
}

TEST(BenchJsonTest, EveryFieldSurvivesTheRoundTrip) {
  const BenchConfig bench = EverythingSet();
  EXPECT_EQ(korvex_sim::BenchFromJson(korvex_sim::BenchToJson(bench)), bench);
  EXPECT_EQ(korvex_sim::BenchFromJson(korvex_sim::BenchToJson(korvex_sim::DefaultBench())),
            korvex_sim::DefaultBench());
}

TEST(BenchJsonTest, FieldsLeftOutTakeTheirDefaults) {
  EXPECT_EQ(korvex_sim::BenchFromJson("{}"), BenchConfig{});
  const BenchConfig bench = korvex_sim::BenchFromJson(
      R"({"inputVolts": 2, "boards": [{}, {"present": true, "productId": 33090}]})");
  BenchConfig expected;
  expected.inputVolts = 2;
  expected.boards[1].present = true;
  expected.boards[1].productId = 0x8142;
  EXPECT_EQ(bench, expected);
}

struct MalformedCase {
  std::string text;
  const char* names;  ///< what the message must point at
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.text;
}

class MalformedBenchTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBenchTest, IsRefusedWithAMessageNamingTheField) {
  try {
    korvex_sim::BenchFromJson(GetParam().text);
    FAIL() << "accepted: " << GetParam().text;
  } catch (const BenchFileError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().names), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedBenchTest,
    testing::Values(
        MalformedCase{"", "not valid JSON"},
        MalformedCase{R"({"inputVolts": 1,})", "not valid JSON"}, MalformedCase{"[]", "bench"},
        MalformedCase{R"({"inputVolts": 1e400})", "not valid JSON"},  // beyond a double
        MalformedCase{R"({"inputVolt": 1})", "inputVolt: unknown field"},
        MalformedCase{R"({"inputVolts": "1"})", "inputVolts"},
        MalformedCase{R"({"seed": -1})", "seed"}, MalformedCase{R"({"seed": 1.5})", "seed"},
        MalformedCase{R"({"boards": {}})", "boards"},
        MalformedCase{R"({"boards": [{},{},{},{},{},{},{},{},{}]})", "boards"},
        MalformedCase{R"({"boards": [{"present": 1}]})", "boards[0].present"},
        MalformedCase{R"({"boards": [{}, {"productId": "0x1G"}]})", "boards[1].productId"},
        MalformedCase{R"({"boards": [{"productId": 4294967296}]})", "boards[0].productId"},
        MalformedCase{R"({"boards": [{"noise": -0.1}]})", "boards[0].noise"},
        MalformedCase{R"({"boards": [{"stuckCount": 65536}]})", "boards[0].stuckCount"},
        MalformedCase{R"({"boards": [{"gainErrorByRange": [0,0,0,0,0,0,0,0,0]}]})",
                      "boards[0].gainErrorByRange"},
        MalformedCase{R"({"boards": [{"offsetErrorByRange": [null, "x"]}]})",
                      "boards[0].offsetErrorByRange[1]"},
        MalformedCase{R"({"boards": [{"faults": {"scan": {}}}]})", "boards[0].faults.scan"},
        MalformedCase{R"({"boards": [{"faults": {"getScan": {"remaining": -2}}}]})",
                      "boards[0].faults.getScan.remaining"},
        // What the parser alone would let through: the text after a NUL byte, a key given
        // twice (its second value would win), nesting far deeper than any field.
        MalformedCase{"{\"inputVolts\":3}\0 garbage {{{{"s, "NUL byte at offset 16"},
        MalformedCase{"{\"inputVolts\":3,\0\"seed\":2}"s, "NUL byte"},
        MalformedCase{R"({"inputVolts": 3, "inputVolts": 4})", "inputVolts: given twice"},
        MalformedCase{R"({"boards": [{"present": true, "gainError": 0, "gainError": 0}]})",
                      "gainError: given twice"},
        MalformedCase{R"({"boards": [{"faults": {"setCal": {"status": 1, "status": 2}}}]})",
                      "status: given twice"},
        MalformedCase{std::string(100000, '[') + std::string(100000, ']'), "nested deeper"},
        MalformedCase{
            R"({"boards": [{"present": true, "a": 1, "b": 2, "c": 3, "d": 4, "e": 5,)"
            R"( "f": 6, "g": 7, "h": 8, "i": 9, "j": 10, "k": 11, "l": 12, "m": 13, "n": 14}]})",
            "n: one field too many"},
        MalformedCase{R"({"boards": [{"faults": {"setCal": {"status": true}}}]})",
                      "boards[0].faults.setCal.status"},
        // Every field beyond its range, at the extremes a double and a 64-bit integer reach.
        MalformedCase{R"({"inputVolts": 1e308})", "inputVolts: must lie in -100 to 100"},
        MalformedCase{R"({"inputVolts": -100.0001})", "inputVolts"},
        MalformedCase{R"({"boards": [{"gainError": -1}]})",
                      "boards[0].gainError: must lie in -0.5 to 0.5"},
        MalformedCase{R"({"boards": [{"gainError": 1e308}]})", "boards[0].gainError"},
        MalformedCase{R"({"boards": [{"gainErrorByRange": [null, -0.75]}]})",
                      "boards[0].gainErrorByRange[1]"},
        MalformedCase{R"({"boards": [{"offsetError": -1e308}]})",
                      "boards[0].offsetError: must lie in -65536 to 65536"},
        MalformedCase{R"({"boards": [{"offsetErrorDiff": 65537}]})", "boards[0].offsetErrorDiff"},
        MalformedCase{R"({"boards": [{"offsetErrorByRange": [1e9]}]})",
                      "boards[0].offsetErrorByRange[0]"},
        MalformedCase{R"({"boards": [{"noise": 1e308}]})", "boards[0].noise: must lie in 0 to"},
        MalformedCase{R"({"boards": [{"nameSizeOverride": -9223372036854775808}]})",
                      "boards[0].nameSizeOverride: must lie in -2147483648 to 2147483647"},
        MalformedCase{R"({"boards": [{"nameSizeOverride": 2147483648}]})",
                      "boards[0].nameSizeOverride"},
        MalformedCase{R"({"boards": [{"nameSizeOverride": 300.5}]})", "boards[0].nameSizeOverride"},
        MalformedCase{R"({"boards": [{"name": ")" + std::string(4097, 'N') + R"("}]})",
                      "boards[0].name: must be at most 4096 bytes"},
        MalformedCase{R"({"boards": [{"name": 5}]})", "boards[0].name"},
        MalformedCase{R"({"boards": [{"plugs": -1}]})",
                      "boards[0].plugs: must lie in 0 to 4294967295"},
        MalformedCase{R"({"boards": [{"plugs": 4294967296}]})", "boards[0].plugs"},
        MalformedCase{R"({"boards": [{"plugs": 1.5}]})", "boards[0].plugs"}));

// The edges of every range are part of it.
TEST(BenchJsonTest, EveryRangeHoldsItsEnds) {
  BenchConfig bench;
  bench.inputVolts = -100;
  korvex_sim::BoardConfig& board = bench.boards[0];
  board.name = std::string(korvex_sim::kMaxNameBytes, 'N');
  board.gainError = -0.5;
  board.offsetError = 65536;
  board.offsetErrorDiff = -65536;
  board.noise = 65536;
  board.gainErrorByRange = {0.5, -0.5};
  board.offsetErrorByRange = {-65536, 65536};
  board.nameSizeOverride = -2147483648LL;
  board.faults[Operation::SetCal] = {0xFFFFFFFF, 2147483647};
  bench.boards[1].nameSizeOverride = 2147483647;
  bench.boards[1].gainError = 0.5;
  bench.boards[2].stuckCount = 0;
  bench.boards[2].plugs = 4294967295u;
  EXPECT_EQ(korvex_sim::BenchFromJson(korvex_sim::BenchToJson(bench)), bench);
}

TEST(BenchJsonTest, ANameThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  BenchConfig bench;
  bench.boards[0].name = "TR-\xFF";
  EXPECT_EQ(korvex_sim::BenchFromJson(korvex_sim::BenchToJson(bench)).boards[0].name, "TR-\uFFFD");
}

// Follows a bench file of its own, named by KORVEX_BENCH for the test's length.
class BenchFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_bench::MakeScratchDir("korvex-bench");
    path_ = (dir_ / "bench.json").string();
    ASSERT_EQ(::setenv("KORVEX_BENCH", path_.c_str(), 1), 0);
  }
  void TearDown() override {
    ::unsetenv("KORVEX_BENCH");
    korvex_sim::SetBench(BenchConfig{});
    std::filesystem::remove_all(dir_);
  }

  void WriteText(const std::string& text) {
    const std::string temp = path_ + ".new";
    std::ofstream(temp) << text;
    std::filesystem::rename(temp, path_);
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(BenchFileTest, TheLibraryPicksUpEveryChangeOfTheFile) {
  korvex_sim::WriteBenchFile(path_, BenchWith(0, KnownBoard()));
  korvex_sim::ReloadBenchFile();
  EXPECT_EQ(GetDevices(), 0x01u);

  BenchConfig changed = BenchWith(2, KnownBoard());
  changed.boards[3] = KnownBoard();
  korvex_sim::WriteBenchFile(path_, changed);
  EXPECT_EQ(GetDevices(), 0x0Cu);
  EXPECT_EQ(korvex_sim::GetBench(), changed);
}

TEST_F(BenchFileTest, AChangedFileLeavesTheBoardsStateAlone) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  bench.inputVolts = 2.2;
  korvex_sim::WriteBenchFile(path_, bench);
  korvex_sim::ReloadBenchFile();
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  ASSERT_EQ(Configure(0, 3, true), 0u);
  EXPECT_EQ(Scan(), 47218);

  // A person applies another voltage: the board keeps its range, mode and calibration.
  bench.inputVolts = -1.0;  // +-5 V: 26214.4 x 1.001 - 15 = 26225.6144
  korvex_sim::WriteBenchFile(path_, bench);
  EXPECT_EQ(Scan(), 26226);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
}

// Unplugged and plugged in again while the library made no call: the file shows the board present
// throughout, and only the plug count tells that it left and came back with its factory state.
TEST_F(BenchFileTest, ABoardPluggedInAgainBetweenTwoCallsStartsAfresh) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  bench.boards[1] = KnownBoard();
  bench.inputVolts = 2.2;
  korvex_sim::WriteBenchFile(path_, bench);
  korvex_sim::ReloadBenchFile();
  for (std::int32_t board : {0, 1}) {
    ASSERT_EQ(ADC_SetCal(board, ":1TO1:"), 0u);
    ASSERT_EQ(Configure(board, 3, true), 0u);
  }
  const std::uint16_t configured = Scan(0);

  bench.boards[0].plugs += 1;
  korvex_sim::WriteBenchFile(path_, bench);
  EXPECT_NE(Scan(0), configured);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig, device::ConfigBlockBytes{}) << "range 0 again";
  EXPECT_EQ(korvex_sim::LoadedCalibration(1), "identity") << "the other board stayed";
  EXPECT_EQ(Scan(1), configured);

  // The count that wraps after its last value is a change too.
  bench.boards[0].plugs = 4294967295u;
  korvex_sim::WriteBenchFile(path_, bench);
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  bench.boards[0].plugs = 0;
  korvex_sim::WriteBenchFile(path_, bench);
  Scan(0);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
}

TEST_F(BenchFileTest, AFaultCountsDownAcrossUnrelatedChanges) {
  BenchConfig bench = BenchWith(0, KnownBoard());
  bench.boards[0].faults[Operation::GetScan] = {9, 2};
  korvex_sim::WriteBenchFile(path_, bench);
  korvex_sim::ReloadBenchFile();
  std::array<std::uint16_t, device::kScanWords> buffer{};
  EXPECT_EQ(ADC_GetScan(0, buffer.data()), 9u);

  bench.inputVolts = 1.0;
  korvex_sim::WriteBenchFile(path_, bench);
  EXPECT_EQ(ADC_GetScan(0, buffer.data()), 9u);
  EXPECT_EQ(ADC_GetScan(0, buffer.data()), 0u);

  // Stating the fault anew arms it again.
  bench.boards[0].faults[Operation::GetScan] = {9, 1};
  korvex_sim::WriteBenchFile(path_, bench);
  EXPECT_EQ(ADC_GetScan(0, buffer.data()), 9u);
  EXPECT_EQ(ADC_GetScan(0, buffer.data()), 0u);
}

TEST_F(BenchFileTest, ARefusedFileKeepsTheBenchAndIsReportedOnce) {
  // Each would otherwise be read as a bench with board 0 present, or fail inside the board.
  const std::string refused[] = {
      R"({"boards": [{"present": tru)",
      R"({"boards": [{"present": true}]})"
      "\0"
      R"(, "boards": [{}, {"present": true}]})"s,
      R"({"boards": [{"present": false}], "boards": [{"present": true}]})",
      R"({"boards": [{"present": true, "gainError": -1}]})",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    korvex_sim::WriteBenchFile(path_, BenchWith(1, KnownBoard()));
    korvex_sim::ReloadBenchFile();
    ASSERT_EQ(GetDevices(), 0x02u);

    testing::internal::CaptureStderr();
    WriteText(text);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetDevices(), 0x02u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(path_), std::string::npos) << said;
    EXPECT_EQ(said.find("keeping"), said.rfind("keeping")) << "said more than once: " << said;
    EXPECT_NE(said.find("keeping"), std::string::npos) << said;

    // Once mended, the file serves again.
    korvex_sim::WriteBenchFile(path_, BenchWith(4, KnownBoard()));
    EXPECT_EQ(GetDevices(), 0x10u);
  }
}

TEST_F(BenchFileTest, AMissingFileKeepsTheBench) {
  const BenchConfig inUse = BenchWith(5, KnownBoard());
  korvex_sim::SetBench(inUse);
  testing::internal::CaptureStderr();
  korvex_sim::ReloadBenchFile();
  EXPECT_EQ(GetDevices(), 0x20u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);

  // It is read as soon as it appears.
  korvex_sim::WriteBenchFile(path_, BenchWith(0, KnownBoard()));
  EXPECT_EQ(GetDevices(), 0x01u);
}

// What a pipe's writer hands the library when the library waits for one: a bench of its own,
// board 7 alone, which the library must never take.
constexpr char kPipeBench[] = R"({"boards": [{}, {}, {}, {}, {}, {}, {}, {"present": true}]})";

// Stands ready to write into the named pipe whenever a reader opens it, so that a library
// that waited in open(2) would wake up with kPipeBench rather than hang the test.
class PipeWriter {
 public:
  explicit PipeWriter(std::string path) : path_(std::move(path)), thread_([this] { Serve(); }) {}
  ~PipeWriter() {
    done_ = true;
    thread_.join();
  }

 private:
  void Serve() {
    // A reader that is gone before the write must not kill the test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!done_) {
      // Without a reader this fails at once (ENXIO): it never blocks.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        (void)!::write(fd, kPipeBench, sizeof kPipeBench - 1);
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// KORVEX_BENCH may name anything. The library's first call runs on the wizard's only thread:
// what is not a regular file of at most 1 MiB is refused at once, reported once, and the
// bench in use is kept.
TEST_F(BenchFileTest, ANameThatIsNoBenchFileIsRefusedAtOnceAndTheBenchKept) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  ///< returns the name for KORVEX_BENCH
    const char* reason;
  };
  const Case cases[] = {
      {"a named pipe",
       [&] {
         const std::string pipe = (dir_ / "pipe").string();
         EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
         return pipe;
       },
       "not a regular file"},
      {"a device without end", [] { return std::string("/dev/zero"); }, "not a regular file"},
      {"a directory", [&] { return dir_.string(); }, "not a regular file"},
      {"a valid bench padded beyond 1 MiB",
       [&] {
         const std::string big = (dir_ / "big.json").string();
         std::string text = R"({"boards": [{"present": true}]})";
         text.resize(korvex_sim::kMaxBenchFileBytes + 1, ' ');
         std::ofstream(big) << text;
         return big;
       },
       "larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    korvex_sim::WriteBenchFile(path_, BenchWith(1, KnownBoard()));
    ASSERT_EQ(::setenv("KORVEX_BENCH", path_.c_str(), 1), 0);
    korvex_sim::ReloadBenchFile();
    ASSERT_EQ(GetDevices(), 0x02u);

    const std::string name = c.make();
    ASSERT_EQ(::setenv("KORVEX_BENCH", name.c_str(), 1), 0);
    std::optional<PipeWriter> writer;
    if (std::filesystem::is_fifo(name)) writer.emplace(name);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetDevices(), 0x02u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(name + ": " + c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find("keeping"), said.rfind("keeping")) << "said more than once: " << said;
  }
}

// A board the reserved index has named stays its board: unplugged, the index names none until
// the board is back, rather than moving on to another board the caller never chose.
TEST_F(BenchFileTest, TheReservedIndexKeepsTheBoardItFirstNamed) {
  BenchConfig bench;
  bench.boards[2] = KnownBoard(0x8150, "TR-360");
  bench.boards[4] = KnownBoard(0x8040, "TR-340");
  korvex_sim::WriteBenchFile(path_, bench);
  korvex_sim::ReloadBenchFile();
  const auto reservedId = [](std::uint32_t& id) {
    return QueryDeviceInfo(device::kReservedIndex, &id, nullptr, nullptr, nullptr, nullptr);
  };
  std::uint32_t id = 0;
  ASSERT_EQ(reservedId(id), 0u);
  EXPECT_EQ(id, 0x8150u);

  bench.boards[2].present = false;
  korvex_sim::WriteBenchFile(path_, bench);
  EXPECT_EQ(reservedId(id), korvex_sim::kStatusNoDevice);
  EXPECT_EQ(test_bench::Configure(device::kReservedIndex, 1, false), korvex_sim::kStatusNoDevice);
  EXPECT_EQ(korvex_sim::Calls(4).queryInfoCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(4).setConfigCalls, 0);

  bench.boards[2].present = true;
  korvex_sim::WriteBenchFile(path_, bench);
  ASSERT_EQ(reservedId(id), 0u);
  EXPECT_EQ(id, 0x8150u);

  // A new bench is a new start: the index names the first board of the family on it.
  bench.boards[2].present = false;
  korvex_sim::SetBench(bench);
  ASSERT_EQ(reservedId(id), 0u);
  EXPECT_EQ(id, 0x8040u);
}

TEST_F(BenchFileTest, WithoutTheVariableTheDefaultBenchServes) {
  ::unsetenv("KORVEX_BENCH");
  korvex_sim::SetBench(BenchConfig{});
  korvex_sim::ReloadBenchFile();
  EXPECT_EQ(korvex_sim::GetBench(), korvex_sim::DefaultBench());
  EXPECT_EQ(GetDevices(), 0x01u);
}

TEST_F(BenchFileTest, SetBenchStopsFollowingTheFileUntilReloaded) {
  korvex_sim::WriteBenchFile(path_, BenchWith(0, KnownBoard()));
  korvex_sim::SetBench(BenchWith(6, KnownBoard()));
  korvex_sim::WriteBenchFile(path_, BenchWith(1, KnownBoard()));
  EXPECT_EQ(GetDevices(), 0x40u);
  korvex_sim::ReloadBenchFile();
  EXPECT_EQ(GetDevices(), 0x02u);
}

TEST_F(BenchFileTest, WritingReplacesTheFileWholeAndKeepsItsPermissions) {
  korvex_sim::WriteBenchFile(path_, BenchWith(0, KnownBoard()));
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  korvex_sim::WriteBenchFile(path_, EverythingSet());

  EXPECT_EQ(korvex_sim::ReadBenchFile(path_), EverythingSet());
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1) << "a temporary file was left beside the bench";
}

TEST_F(BenchFileTest, WritingIntoAMissingDirectoryFailsAndLeavesNothing) {
  EXPECT_THROW(korvex_sim::WriteBenchFile((dir_ / "no" / "bench.json").string(), BenchConfig{}),
               BenchFileError);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
