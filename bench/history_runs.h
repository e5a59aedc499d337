#pragma once
// What the history's benchmarks share: a scratch folder, a table, and a run as the wizard records
// it, of eight boards in every range and input mode.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "calib/cal_file.h"
#include "calib/ranges.h"
#include "history/record.h"

namespace bench {

namespace fs = std::filesystem;

// A scratch folder in `parent`, removed at the end.
class Scratch {
 public:
  explicit Scratch(const fs::path& parent) {
    std::string pattern = (parent / "history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  bool Made() const { return !path_.empty(); }
  const fs::path& Folder() const { return path_; }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string Table(double offset, double gain) {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({offset, gain}, *table);
  return calib::EncodeCalTable(*table);
}

inline history::Record Run(int k) {
  history::Record r;
  r.time = "2026-12-16T17:20:05Z";
  r.version = "1.0.0";
  r.boardIndex = k % 8;
  r.productId = 0x8040;
  r.boardName = "TR-340";
  // Eight boards in every range and input mode: 128 of them for due.
  r.rangeIndex = k / 8 % 8;
  r.rangeCaption = std::string(calib::kRanges[static_cast<std::size_t>(r.rangeIndex)].caption);
  r.differential = k / 64 % 2 != 0;
  r.stationName = "bench-pc-2";
  r.operatorLogin = "ada";
  r.operatorName = "Ada Lovelace";
  r.offsetCount = static_cast<std::uint16_t>(1500 + k % 40);
  r.gainCount = static_cast<std::uint16_t>(63900 + k % 40);
  r.offsetExpected = "-9.50";
  r.offsetObserved = "-9.53461";
  r.gainExpected = "9.50";
  r.gainObserved = "9.57593";
  r.calOffset = 113.410048 + k;
  r.calGain = 0.9961143873597076;
  r.file = "/home/lab/calibrations/2026-12-16 17-" + std::to_string(k % 60) + ".bin";
  return r;
}

// A memory file system where there is one: commits there need not wait for a disk.
inline fs::path MemoryFolder() {
  return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::current_path();
}

}  // namespace bench
