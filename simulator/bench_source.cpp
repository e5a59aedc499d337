#include "simulator/bench_source.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>

#include "calib/open_file.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "simulator/bench_json.h"

namespace korvex_sim {

namespace {

constexpr char kBenchVariable[] = "KORVEX_BENCH";
// Far beyond any file system's time granularity.
constexpr std::time_t kRecentSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool BenchSource::Stamp::operator==(const Stamp& other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

#ifdef _WIN32
namespace {

// 100-nanosecond ticks since 1601, as a timespec of the same moment since 1970.
timespec TimeOf(const LARGE_INTEGER& ticks) {
  constexpr long long kTicksPerSecond = 10'000'000;
  constexpr long long kSecondsFrom1601To1970 = 11'644'473'600;
  return {static_cast<std::time_t>(ticks.QuadPart / kTicksPerSecond - kSecondsFrom1601To1970),
          static_cast<long>(ticks.QuadPart % kTicksPerSecond * 100)};
}

}  // namespace

// Windows' stat has no inode and whole seconds only: the volume, file index and times come
// from the file's own handle.
BenchSource::Stamp BenchSource::StampOf(const std::string& path) {
  Stamp stamp;
  const HANDLE file = ::CreateFileW(calib::WidePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  const bool known = ::GetFileInformationByHandle(file, &info) &&
                     ::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times);
  const bool regular =
      ::GetFileType(file) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ::CloseHandle(file);
  if (!known) return stamp;
  stamp.exists = true;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (!regular) return stamp;
  stamp.size =
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  stamp.modified = TimeOf(times.LastWriteTime);
  stamp.changed = TimeOf(times.ChangeTime);
  return stamp;
}
#else
BenchSource::Stamp BenchSource::StampOf(const std::string& path) {
  struct stat info {};
  Stamp stamp;
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  // A pipe's or a device's times change with every write into it, by anyone: only a regular
  // file is read, so only its times and size say that it changed.
  if (!S_ISREG(info.st_mode)) return stamp;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  stamp.changed = info.st_ctim;
  return stamp;
}
#endif

bool BenchSource::Recent(const Stamp& stamp) {
  return stamp.exists && std::time(nullptr) - stamp.changed.tv_sec <= kRecentSeconds;
}

std::optional<BenchConfig> BenchSource::Poll() {
  const char* variable = std::getenv(kBenchVariable);
  const std::string path = variable ? variable : "";
  const bool samePath = known_ && path == path_;
  if (path.empty()) {
    known_ = true;
    path_.clear();
    if (samePath) return std::nullopt;
    return DefaultBench();
  }

  const Stamp stamp = StampOf(path);
  const bool sameStamp = samePath && stamp == stamp_;
  if (sameStamp && !recent_) return std::nullopt;
  known_ = true;
  path_ = path;
  stamp_ = stamp;
  recent_ = Recent(stamp);
  if (sameStamp) {
    // Within the window where a replaced file may look unchanged: the text decides.
    try {
      if (ReadBenchText(path) == text_) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;  // reported when the stamp changes
    }
  }
  return Read(path);
}

std::optional<BenchConfig> BenchSource::Read(const std::string& path) {
  const auto report = [](const std::string& what) {
    // stdio rather than iostream: the library is loaded into every program that calls the
    // board, and iostream's start-up would be paid by each of them.
    std::fprintf(stderr, "korvex simulator: bench file %s; keeping the bench in use\n",
                 what.c_str());
  };
  try {
    text_ = ReadBenchText(path);
  } catch (const std::exception& error) {
    report(error.what());
    return std::nullopt;
  }
  try {
    return BenchFromJson(text_);
  } catch (const std::exception& error) {
    report(path + ": " + error.what());
  }
  return std::nullopt;
}

}  // namespace korvex_sim
