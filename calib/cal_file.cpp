#include "calib/cal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "calib/number_text.h"

namespace calib {
namespace {

constexpr int kMaxLinkHops = 40;       // as the kernel allows before ELOOP
constexpr std::size_t kNameMax = 255;  // longest name of one directory entry
constexpr int kNewFileAttempts = 100;

[[noreturn]] void ThrowCannotCreate(const std::string& path) {
  throw CalFileError("Cannot create file " + path);
}

[[noreturn]] void ThrowCannotWrite(const std::string& path, const std::string& reason) {
  throw CalFileError("Cannot write file " + path + ": " + reason);
}

[[noreturn]] void ThrowCannotWrite(const std::string& path, int error) {
  ThrowCannotWrite(path, std::generic_category().message(error));
}

// "dir/" for "dir/name", "" for a bare name.
std::string DirectoryPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at the end of `path` to the name of the file they lead to, which
// need not exist yet; replacing that name keeps the user's link. nullopt for a loop.
std::optional<std::string> FollowLinks(std::string path) {
  std::array<char, PATH_MAX> buffer;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return path;  // not a link, or nothing there yet
    std::string link(buffer.data(), static_cast<std::size_t>(length));
    path = link.starts_with('/') ? link : DirectoryPart(path) + link;
  }
  return std::nullopt;
}

// True when an existing `target` may be replaced by a new file, or when there is none.
bool MayReplace(const std::string& target, struct stat& existing, bool& exists) {
  exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists) return errno == ENOENT;
  // A device, a pipe or a directory is not a calibration file: never rename over one.
  if (!S_ISREG(existing.st_mode)) return false;
  // With the effective ids, as opening the file would; an immutable file fails here too.
  return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// The calibration table as the file holds it: little-endian words whatever the host.
std::vector<unsigned char> EncodeCalTable(const Coefficients& c) {
  auto table = std::make_unique<CalTable>();
  FormCalTable(c, *table);
  std::vector<unsigned char> bytes(kCalFileBytes);
  for (std::size_t i = 0; i < kCalTableSize; ++i) {
    bytes[2 * i] = static_cast<unsigned char>((*table)[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>((*table)[i] >> 8);
  }
  return bytes;
}

// The new file beside the target. Until Keep() it is closed and removed when this goes out
// of scope, so that no failure leaves it behind.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // A hidden, unused name in the target's directory, so that the rename stays within one
  // file system. The permissions start from 0666 and the user's umask, as for any new file.
  bool Create(const std::string& target) {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t kSuffix = 7;  // "." and six letters
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    // "dir/.name." with the name cut so that the whole entry fits.
    std::string stem = DirectoryPart(target);
    stem += '.';
    stem.append(NamePart(target), 0, kNameMax - 1 - kSuffix);
    stem += '.';
    for (int attempt = 0; attempt < kNewFileAttempts; ++attempt) {
      std::string name = stem;
      for (std::size_t k = 1; k < kSuffix; ++k) name += kLetters[pick(random)];
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // 0, or the error close reported. EINTR leaves the descriptor closed on Linux, and the
  // data has been synced by then, so it is not a failure.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
  }

  void Keep() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

// Gives the new file the owner and mode bits of the file it replaces. The owner is kept only
// where the user may (root, or a group the user is in); the mode bits always.
int CopyOwnerAndMode(int fd, const struct stat& existing) {
  struct stat created;
  if (::fstat(fd, &created) != 0) return errno;
  if (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      (void)!::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
  }
  return ::fchmod(fd, existing.st_mode & 07777) == 0 ? 0 : errno;
}

// Every byte, across short writes and interrupted calls. 0 or the error.
int WriteAll(const detail::FileWriter& writer, int fd, const std::vector<unsigned char>& bytes,
             bool& stalled) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::ptrdiff_t written = writer.write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) {
      stalled = true;
      return 0;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// Failures of the rename that mean the name may not be replaced, rather than that the disk
// failed: they read as the file not being creatable.
bool IsRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EISDIR ||
         error == ENOTDIR || error == ENOTEMPTY || error == EEXIST || error == ENAMETOOLONG;
}

}  // namespace

std::string DefaultCalFileName(std::string_view directory, const std::tm& localTime) {
  std::string name(directory);
  // An unknown directory leaves a bare name, taken from the current directory when written,
  // rather than a name in the root directory.
  if (!name.empty() && !name.ends_with('/')) name += '/';
  name += FormatInt(localTime.tm_year + 1900LL, 4) + "-" + FormatInt(localTime.tm_mon + 1LL, 2) +
          "-" + FormatInt(localTime.tm_mday, 2) + " " + FormatInt(localTime.tm_hour, 2) + "-" +
          FormatInt(localTime.tm_min, 2) + ".bin";
  return name;
}

std::string DefaultCalFileName() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  const std::time_t now = std::time(nullptr);
  std::tm localTime{};
  ::localtime_r(&now, &localTime);
  return DefaultCalFileName(error ? std::string() : directory.string(), localTime);
}

void WriteCalFile(const std::string& path, const Coefficients& c) {
  detail::WriteCalFile(path, c, detail::SystemFileWriter());
}

namespace detail {

FileWriter SystemFileWriter() {
  return {[](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
            return ::write(fd, data, size);
          },
          [](int fd) { return ::fsync(fd); }};
}

void WriteCalFile(const std::string& path, const Coefficients& c, const FileWriter& writer) {
  // A coefficient can still be unmeasured when the pages were changed by the page control's
  // own navigation; its table would be meaningless.
  if (IsNotSet(c.CalOffset) || IsNotSet(c.CalGain)) {
    ThrowCannotWrite(path, "the offset or gain has not been measured");
  }
  // An empty name or one ending in "/" names no file (the new file would land in the
  // directory itself).
  if (path.empty() || path.ends_with('/')) ThrowCannotCreate(path);
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) ThrowCannotCreate(path);
  struct stat existing;
  bool exists = false;
  if (!MayReplace(*target, existing, exists)) ThrowCannotCreate(path);

  const std::vector<unsigned char> bytes = EncodeCalTable(c);

  NewFile file;
  if (!file.Create(*target)) ThrowCannotCreate(path);
  if (exists) {
    if (const int error = CopyOwnerAndMode(file.fd(), existing)) ThrowCannotWrite(path, error);
  }
  bool stalled = false;
  if (const int error = WriteAll(writer, file.fd(), bytes, stalled)) {
    ThrowCannotWrite(path, error);
  }
  if (stalled) ThrowCannotWrite(path, "the file system accepted no more data");
  if (writer.sync(file.fd()) != 0) ThrowCannotWrite(path, errno);
  if (const int error = file.Close()) ThrowCannotWrite(path, error);

  // Opened before the rename, so that after it only the sync itself can fail; a directory
  // the user may not read is simply not synced.
  const std::string directory = DirectoryPart(*target);
  const int directoryFd =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (::rename(file.name().c_str(), target->c_str()) != 0) {
    const int error = errno;
    if (directoryFd >= 0) ::close(directoryFd);
    if (IsRefusal(error)) ThrowCannotCreate(path);
    ThrowCannotWrite(path, error);
  }
  file.Keep();
  // Makes the rename itself durable. A file system that cannot sync a directory (EINVAL)
  // has nothing to sync.
  if (directoryFd >= 0) {
    const int synced = writer.sync(directoryFd);
    const int error = errno;
    ::close(directoryFd);
    if (synced != 0 && error != EINVAL) ThrowCannotWrite(path, error);
  }
}

}  // namespace detail
}  // namespace calib
