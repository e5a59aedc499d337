// The history on Windows: at a path as Windows writes it, and the station's identity from
// Windows' own calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "calib/cal_file.h"
#include "calib/coefficients.h"
#include "calib/open_file.h"
#include "history/history.h"
#include "history/station.h"

namespace history {
namespace {

namespace fs = std::filesystem;

std::string Table() {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({113.41, 0.9961}, *table);
  return calib::EncodeCalTable(*table);
}

Record SampleRun(const std::string& file) {
  Record r;
  r.time = "2026-12-16T17:20:05Z";
  r.version = "1.0.0";
  r.boardIndex = 0;
  r.productId = 0x8040;
  r.boardName = "TR-340";
  r.rangeIndex = 1;
  r.rangeCaption = "\u00B110 Volts";
  r.offsetExpected = "-9.50";
  r.offsetObserved = "-9.5346";
  r.gainExpected = "9.50";
  r.gainObserved = "9.5759";
  r.calOffset = 113.41;
  r.calGain = 0.9961;
  r.file = file;
  return r;
}

// "C:\...\h.sqlite3" was taken as relative and given "./" in front: the history was refused
// as moved away while in use, and a 0-byte file was left.
TEST(HistoryOnWindows, RecordsAtAnAbsolutePathAsWindowsWritesIt) {
  std::random_device random;
  const fs::path folder = fs::temp_directory_path() / ("systemcal-h-" + std::to_string(random()));
  const std::string path = calib::PathText((folder / "sub" / "h.sqlite3").make_preferred());
  ASSERT_TRUE(path.size() > 3 && path[1] == ':' && path[2] == '\\') << path;
  {
    Recorder h = OpenForRecording(path);
    Record run = SampleRun(calib::PathText(folder / "2026-12-16 17-20.bin"));
    h.Add(run, Table());
    ASSERT_EQ(h.List().size(), 1u);
    EXPECT_EQ(h.List()[0].file, run.file);
  }
  const std::optional<Reader> reader = OpenForReading(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->List().size(), 1u);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TEST(HistoryOnWindows, StationIdentityComesFromWindows) {
  EXPECT_FALSE(CurrentOperator().login.empty());
  EXPECT_FALSE(HostName().empty());
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = NewStationId();
  EXPECT_TRUE(std::regex_match(first, uuid)) << first;
  EXPECT_NE(first, NewStationId());
}

}  // namespace
}  // namespace history
