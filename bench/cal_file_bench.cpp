// Cost of writing the calibration file end to end: forming the table, writing beside the
// target, syncing the file and the directory, and the rename; or, where the folder may not be
// written, writing the file in place after locking it and keeping its old bytes, with the
// signals held, and reading it back. The sync makes this a measure
// of the disk: run it on a local disk (TMPDIR, else /var/tmp, which is rarely held in memory).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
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

constexpr uid_t kNobody = 65534;

// Root may write any folder: for as long as this lives the process acts as nobody, so that a
// folder of root's is closed to it as it is to a user. Does nothing for another user.
class ActingAsNobody {
 public:
  ActingAsNobody()
      : acting_(::geteuid() == 0 && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0) {}
  ActingAsNobody(const ActingAsNobody&) = delete;
  ActingAsNobody& operator=(const ActingAsNobody&) = delete;
  ~ActingAsNobody() {
    if (acting_) (void)!(::seteuid(0) == 0 && ::setegid(0) == 0);
  }

 private:
  bool acting_;
};

// Writes the calibration file over one that the writer may write in a folder it may not: a
// folder closed to writing (`folderMode` when run as root, acting as nobody; 0555 otherwise)
// holding the file, which belongs to `owner` (root) or to the user running.
void WriteInPlace(benchmark::State& state, mode_t folderMode, uid_t owner, mode_t fileMode) {
  ScratchDir dir;
  if (dir.path().empty()) return state.SkipWithError("cannot create a scratch directory");
  const bool root = ::geteuid() == 0;
  const fs::path folder = dir.path() / "closed";
  const std::string path = (folder / "cal.bin").string();
  fs::create_directory(folder);
  calib::WriteCalFile(path, kMeasured);
  const bool ready = (!root || (::chmod(dir.path().c_str(), 0755) == 0 &&
                                ::chown(path.c_str(), owner, owner) == 0)) &&
                     ::chmod(path.c_str(), fileMode) == 0 &&
                     ::chmod(folder.c_str(), root ? folderMode : 0555) == 0;
  if (ready) {
    const ActingAsNobody nobody;
    for (auto _ : state) calib::WriteCalFile(path, kMeasured);
  }
  const auto entries = std::distance(fs::directory_iterator(folder), {});
  (void)!::chmod(folder.c_str(), 0755);  // so that the scratch directory can be removed
  if (!ready) return state.SkipWithError("cannot make a folder closed to writing");
  if (entries != 1)
    state.SkipWithError("the folder was written: the file was not written in place");
}

// A folder of another owner: the new file cannot be made beside the target, so the target is
// written in place at once.
void BM_WriteCalFileInPlace(benchmark::State& state) {
  WriteInPlace(state, 0755, kNobody, 0644);
}
BENCHMARK(BM_WriteCalFileInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another user's file in a sticky folder: the folder may be written, but the rename over that
// file would be refused, so it is written in place too. Needs root to make a file of another
// user.
void BM_WriteCalFileInPlaceInAStickyFolder(benchmark::State& state) {
  if (::geteuid() != 0) return state.SkipWithError("needs root to give the file to another user");
  WriteInPlace(state, 01777, 0, 0666);
}
BENCHMARK(BM_WriteCalFileInPlaceInAStickyFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
