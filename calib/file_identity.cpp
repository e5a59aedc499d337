/*
 * Gives a file an identity that stays the same whichever path or descriptor reaches it, so two
 * names, or a name and an open file, can be compared. On Windows both entry points go through
 * IdentityOfHandle, which reads the volume serial and the file index. Elsewhere stat and fstat
 * supply the device and inode. Any failure gives nullopt.
 */
#include "calib/file_identity.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "calib/open_file.h"
#else
#include <sys/stat.h>
#endif

namespace calib {

#ifdef _WIN32

namespace {

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
    return std::nullopt;
  // The two 32-bit halves of the index form one 64-bit value: high 1 and low 5 give 0x100000005.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // No access asked, only the file's attributes; FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = IdentityOfHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> IdentityOfOpen(int fd) {
  return IdentityOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

#else

namespace {

FileIdentity IdentityOfStatus(const struct stat& status) {
  // Both values are widened to 64 bits, so each platform fills the same struct.
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link and its target give equal identities.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOfStatus(status);
}

std::optional<FileIdentity> IdentityOfOpen(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return IdentityOfStatus(status);
}

#endif

}  // namespace calib
