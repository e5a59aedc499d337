#pragma once
// A scratch folder for a history of the test's own, and tables to record.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "calib/cal_file.h"
#include "calib/coefficients.h"
#include "history/history.h"

namespace history::testing {

// The bytes of the calibration file the wizard writes for these coefficients.
inline std::string Table(double offset, double gain) {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({offset, gain}, *table);
  return calib::EncodeCalTable(*table);
}

// A run as the wizard records it, of board `board` into `file`.
inline Record SampleRun(int board, const std::string& file) {
  Record r;
  r.time = "2026-12-16T17:20:05Z";
  r.version = "1.0.0";
  r.boardIndex = board;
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

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeScratch("/tmp"); }
  void TearDown() override { RemoveScratch(); }

  // For a test of many commits: a memory file system, where a sync does not wait for a disk,
  // when there is one.
  void UseMemoryFolder() {
    if (!std::filesystem::is_directory("/dev/shm")) return;
    RemoveScratch();
    MakeScratch("/dev/shm");
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;

 private:
  void MakeScratch(const std::string& parent) {
    std::string folder = parent + "/history-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    dir_ = folder;
  }
  void RemoveScratch() {
    std::error_code error;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(dir_, error);
  }
};

}  // namespace history::testing
