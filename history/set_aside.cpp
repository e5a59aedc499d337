#include "history/set_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "history/errors.h"

namespace history {
namespace {

constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw HistoryError("History " + path + ": cannot set the damaged history aside: " + reason);
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A name that neither the history nor any of its companions takes yet.
std::string FreeName(const std::string& path, std::time_t when) {
  const std::string base = SetAsideName(path, when);
  for (int k = 1;; ++k) {
    const std::string name = k == 1 ? base : base + "." + std::to_string(k);
    bool taken = Exists(name);
    for (const char* companion : kCompanions) taken = taken || Exists(name + companion);
    if (!taken) return name;
  }
}

// Never over an existing name.
void Move(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    Refuse(from, "cannot rename it to " + to + ": " + std::strerror(errno));
}

void SyncFolder(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string SetAsideName(const std::string& path, std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return path + ".damaged-" + stamp;
}

std::optional<std::string> SetAside(const std::string& path, const FileIdentity& damaged,
                                    std::time_t when) {
  // The damaged file itself is the lock: whoever holds it may move it, and then only while
  // the name still leads to it. (SQLite's own locks are POSIX record locks, which flock does
  // not touch.)
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Refuse(path, std::strerror(errno));
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  if (::flock(fd, LOCK_EX) != 0) Refuse(path, std::strerror(errno));
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0) Refuse(path, std::strerror(errno));
  const FileIdentity heldFile{static_cast<std::uint64_t>(held.st_dev),
                              static_cast<std::uint64_t>(held.st_ino)};
  // Moved already, and perhaps a new history made in its place.
  if (heldFile != damaged || ::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    return std::nullopt;
  const std::string aside = FreeName(path, when);
  for (const char* companion : kCompanions)
    if (Exists(path + companion)) Move(path + companion, aside + companion);
  Move(path, aside);
  SyncFolder(path);
  return aside;
}

}  // namespace history
