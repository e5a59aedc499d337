#include "history/set_aside.h"

#ifdef _WIN32
#include <windows.h>

#include <system_error>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "calib/civil_time.h"
#include "calib/file_identity.h"
#include "calib/open_file.h"
#include "history/errors.h"

namespace history {
namespace {

constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw HistoryError("History " + path + ": cannot set the damaged history aside: " + reason);
}

#ifdef _WIN32
bool Exists(const std::string& path) {
  return ::GetFileAttributesW(calib::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Reason(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}
#else
bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}
#endif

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
#ifdef _WIN32
void Move(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(calib::WidePath(from).c_str(), calib::WidePath(to).c_str(),
                     MOVEFILE_WRITE_THROUGH))
    Refuse(from, "cannot rename it to " + to + ": " + Reason(::GetLastError()));
}
#else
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
#endif

}  // namespace

std::string SetAsideName(const std::string& path, std::time_t when) {
  const std::tm utc = calib::UtcTime(when);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return path + ".damaged-" + stamp;
}

#ifdef _WIN32
// Windows: SQLite keeps a database open without delete sharing, so the history's connection is
// closed before this is called (the recorder that found the damage never opened). The file is
// held open here sharing reading and deletion only: no one may write it meanwhile, and this
// handle does not stop the move. A move that Windows refuses (another program has the history
// open) is reported, and the damaged history stays where it is, refused by every reader.
std::optional<std::string> SetAside(const std::string& path, const FileIdentity& damaged,
                                    std::time_t when) {
  const HANDLE held = ::CreateFileW(calib::WidePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    Refuse(path, Reason(error));
  }
  struct Closer {
    HANDLE handle;
    ~Closer() { ::CloseHandle(handle); }
  } closer{held};
  const std::optional<calib::FileIdentity> named = calib::IdentityOf(path);
  if (!named || FileIdentity{named->volume, named->index} != damaged) return std::nullopt;
  const std::string aside = FreeName(path, when);
  for (const char* companion : kCompanions)
    if (Exists(path + companion)) Move(path + companion, aside + companion);
  Move(path, aside);
  return aside;
}
#else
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

#endif

}  // namespace history
