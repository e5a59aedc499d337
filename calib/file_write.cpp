#include "calib/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "calib/file_descriptor.h"

namespace calib {
namespace {

constexpr int kMaxLinkHops = 40;       // as the kernel allows before ELOOP
constexpr std::size_t kNameMax = 255;  // longest name of one directory entry
constexpr int kNewFileAttempts = 100;
// Written in place, a file is first copied into memory to be put back on failure; beyond
// this a target cannot be anything the user meant to overwrite with a calibration.
constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 20;

[[noreturn]] void ThrowCannotCreate(const std::string& path) {
  throw FileWriteError("Cannot create file " + path);
}

[[noreturn]] void ThrowCannotWrite(const std::string& path, const std::string& reason) {
  throw FileWriteError("Cannot write file " + path + ": " + reason);
}

std::string Reason(int error) {
  return std::generic_category().message(error);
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

// True when an existing `target` may be written over, or when there is none.
bool MayReplace(const std::string& target, struct stat& existing, bool& exists) {
  exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists) return errno == ENOENT;
  // A device, a pipe or a directory is not a file to save over: never touch one.
  if (!S_ISREG(existing.st_mode)) return false;
  // With the effective ids, as opening the file would; an immutable file fails here too.
  return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// Failures that mean the folder may not be changed, rather than that the disk failed.
bool FolderRefuses(int error) {
  return error == EACCES || error == EPERM;
}

// Failures of the rename that mean the name may not be replaced: they read as the file not
// being creatable.
bool IsRefusal(int error) {
  return FolderRefuses(error) || error == EROFS || error == EISDIR || error == ENOTDIR ||
         error == ENOTEMPTY || error == EEXIST || error == ENAMETOOLONG;
}

// Every byte from the descriptor's offset on, across short writes and interrupted calls.
// 0 or the error; `stalled` when the file system took no more.
int WriteAll(const detail::FileWriter& writer, int fd, std::string_view bytes, bool& stalled) {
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

// The new file beside the target. Until Keep() it is closed and removed when this goes out
// of scope, or on Discard(), so that no failure leaves it behind.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }

  // A hidden, unused name in the target's directory, so that the rename stays within one
  // file system. The permissions start from 0666 and the user's umask, as for any new file.
  // 0, or the error that stopped it.
  int Create(const std::string& target) {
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
      file_ = FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (file_.valid()) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }
  // The data has been synced by then.
  int Close() { return file_.Close(); }
  void Keep() { name_.clear(); }

  void Discard() {
    file_ = FileDescriptor();
    if (!name_.empty()) ::unlink(std::exchange(name_, std::string()).c_str());
  }

 private:
  FileDescriptor file_;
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

// The bytes a file held, from its start. 0 or the error.
int ReadAll(int fd, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // shrunk since: what is there is what there is to keep
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return 0;
}

// Puts `old` back as the whole file after a failed write in place. Straight through the
// system calls: the writer's calls are the ones that just failed. 0 or the error.
int Restore(int fd, std::string_view old) {
  std::size_t done = 0;
  while (done < old.size()) {
    const ssize_t n = ::pwrite(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The target is written over where it stands, its old bytes kept to be put back on failure.
void WriteInPlace(const std::string& path, const std::string& target, std::string_view bytes,
                  const detail::FileWriter& writer) {
  // Without O_CREAT: in a sticky folder the kernel may refuse O_CREAT on another user's file
  // (fs.protected_regular) where a plain open is allowed. Reading the old bytes needs read
  // permission: a file the user may write but not read cannot be kept, so it is refused.
  FileDescriptor file(
      ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!file.valid()) ThrowCannotCreate(path);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) ThrowCannotWrite(path, Reason(errno));
  if (!S_ISREG(info.st_mode)) ThrowCannotCreate(path);
  if (static_cast<std::size_t>(info.st_size) > kMaxKeptBytes) {
    ThrowCannotWrite(path,
                     "its folder may not be written, and the file is too large to keep a copy "
                     "of while it is written over");
  }
  std::string old;
  if (const int error = ReadAll(file.get(), static_cast<std::size_t>(info.st_size), old)) {
    ThrowCannotWrite(path, Reason(error));
  }

  std::string failure;
  bool stalled = false;
  if (const int error = WriteAll(writer, file.get(), bytes, stalled)) {
    failure = Reason(error);
  } else if (stalled) {
    failure = "the file system accepted no more data";
  } else if (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0) {
    failure = Reason(errno);
  } else if (writer.sync(file.get()) != 0) {
    failure = Reason(errno);
  }
  if (failure.empty()) return;  // synced: close has nothing left to report
  if (const int error = Restore(file.get(), old)) {
    failure += "; its previous content could not be put back: " + Reason(error);
  }
  ThrowCannotWrite(path, failure);
}

}  // namespace

void SaveFile(const std::string& path, std::string_view bytes) {
  detail::SaveFile(path, bytes, detail::SystemFileWriter());
}

namespace detail {

FileWriter SystemFileWriter() {
  return {[](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
            return ::write(fd, data, size);
          },
          [](int fd) { return ::fsync(fd); }};
}

void SaveFile(const std::string& path, std::string_view bytes, const FileWriter& writer) {
  // An empty name or one ending in "/" names no file (the new file would land in the
  // directory itself).
  if (path.empty() || path.ends_with('/')) ThrowCannotCreate(path);
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) ThrowCannotCreate(path);
  struct stat existing;
  bool exists = false;
  if (!MayReplace(*target, existing, exists)) ThrowCannotCreate(path);

  NewFile file;
  if (const int error = file.Create(*target)) {
    if (exists && FolderRefuses(error)) return WriteInPlace(path, *target, bytes, writer);
    ThrowCannotCreate(path);
  }
  if (exists) {
    if (const int error = CopyOwnerAndMode(file.fd(), existing)) {
      ThrowCannotWrite(path, Reason(error));
    }
  }
  bool stalled = false;
  if (const int error = WriteAll(writer, file.fd(), bytes, stalled)) {
    ThrowCannotWrite(path, Reason(error));
  }
  if (stalled) ThrowCannotWrite(path, "the file system accepted no more data");
  if (writer.sync(file.fd()) != 0) ThrowCannotWrite(path, Reason(errno));
  if (const int error = file.Close()) ThrowCannotWrite(path, Reason(error));

  // Opened before the rename, so that after it only the sync itself can fail; a directory
  // the user may not read is simply not synced.
  const std::string directory = DirectoryPart(*target);
  FileDescriptor folder(
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (::rename(file.name().c_str(), target->c_str()) != 0) {
    const int error = errno;
    // A sticky folder lets the user add files but not replace another user's.
    if (exists && FolderRefuses(error)) {
      file.Discard();
      return WriteInPlace(path, *target, bytes, writer);
    }
    if (IsRefusal(error)) ThrowCannotCreate(path);
    ThrowCannotWrite(path, Reason(error));
  }
  file.Keep();
  // Makes the rename itself durable. A file system that cannot sync a directory (EINVAL)
  // has nothing to sync.
  if (folder.valid()) {
    const int synced = writer.sync(folder.get());
    const int error = errno;
    if (synced != 0 && error != EINVAL) ThrowCannotWrite(path, Reason(error));
  }
}

}  // namespace detail
}  // namespace calib
