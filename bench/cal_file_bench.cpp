// Cost of writing the calibration file end to end: forming the table, writing beside the
// target, syncing the file and the directory, and the rename. The sync makes this a measure of
// the disk: run it on a local disk (TMPDIR, else /var/tmp, which is rarely held in memory).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "calib/cal_file.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for one benchmark, removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/cal_file_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const calib::Coefficients kMeasured{-152.37, 1.00812};

// The usual case of a second Finish: the file is there and is replaced.
void BM_WriteCalFileReplacing(benchmark::State& state) {
  ScratchDir dir;
  if (dir.path().empty()) return state.SkipWithError("cannot create a scratch directory");
  const std::string path = (dir.path() / "cal.bin").string();
  calib::WriteCalFile(path, kMeasured);
  for (auto _ : state) calib::WriteCalFile(path, kMeasured);
}
BENCHMARK(BM_WriteCalFileReplacing)->Unit(benchmark::kMillisecond)->UseRealTime();

// A name that does not exist yet, as with the default name of a new run.
void BM_WriteCalFileNew(benchmark::State& state) {
  ScratchDir dir;
  if (dir.path().empty()) return state.SkipWithError("cannot create a scratch directory");
  long n = 0;
  for (auto _ : state) {
    calib::WriteCalFile((dir.path() / ("cal-" + std::to_string(n++) + ".bin")).string(), kMeasured);
  }
}
BENCHMARK(BM_WriteCalFileNew)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
