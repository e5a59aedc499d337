#include "calib/file_write.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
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
#include "calib/file_write_common.h"
#include "calib/terminating_signals.h"

namespace calib {
namespace {

constexpr int kMaxLinkHops = 40;       // as the kernel allows before ELOOP
constexpr std::size_t kNameMax = 255;  // longest name of one directory entry
using namespace file_write_detail;

// "dir/" for "dir/name", "" for a bare name.
std::string DirectoryPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that will hold the file, open, and the file's name in it. Every later step works
// relative to the folder's descriptor: a name of any length the system accepts stays short
// there, and the folder cannot be swapped for another between the steps.
struct Place {
  FileDescriptor folder;
  bool syncable = false;  // opened for reading, as fsync needs; else only for lookups
  std::string name;
};

FileDescriptor OpenFolder(int at, const std::string& directory) {
  return FileDescriptor(
      ::openat(at, directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Reopens the folder for reading, as fsync needs. A folder the user may not read is simply not
// synced.
void MakeSyncable(Place& place) {
  FileDescriptor readable(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) {
    place.folder = std::move(readable);
    place.syncable = true;
  }
}

// Follows symbolic links at the end of `path` to the file they lead to, which need not exist
// yet; replacing that name keeps the user's link. nullopt for a loop, a folder that cannot be
// opened, or a link that names no file.
std::optional<Place> Locate(const std::string& path) {
  Place place{OpenFolder(AT_FDCWD, DirectoryPart(path)), false, NamePart(path)};
  if (!place.folder.valid()) return std::nullopt;
  std::array<char, PATH_MAX> buffer;
  for (int hop = 0;; ++hop) {
    if (place.name.empty()) return std::nullopt;  // a link ending in "/"
    const ssize_t length =
        ::readlinkat(place.folder.get(), place.name.c_str(), buffer.data(), buffer.size());
    if (length < 0) break;  // not a link, or nothing there yet
    if (hop == kMaxLinkHops) return std::nullopt;
    const std::string link(buffer.data(), static_cast<std::size_t>(length));
    // An absolute link's folder is found from the root: openat ignores the descriptor.
    if (const std::string directory = DirectoryPart(link); !directory.empty()) {
      place.folder = OpenFolder(place.folder.get(), directory);
      if (!place.folder.valid()) return std::nullopt;
    }
    place.name = NamePart(link);
  }
  MakeSyncable(place);
  return place;
}

// True when an existing target may be written over, or when there is none.
bool MayReplace(const Place& place, struct stat& existing, bool& exists) {
  exists = ::fstatat(place.folder.get(), place.name.c_str(), &existing, 0) == 0;
  if (!exists) return errno == ENOENT;
  // A device, a pipe or a directory is not a file to save over: never touch one.
  if (!S_ISREG(existing.st_mode)) return false;
  // With the effective ids, as opening the file would; an immutable file fails here too.
  return ::faccessat(place.folder.get(), place.name.c_str(), W_OK, AT_EACCESS) == 0;
}

// Whether a sticky folder (such as /tmp) keeps the user from replacing the existing file: only
// its owner, the folder's owner or a privileged user may, as rename(2) says. Known before
// anything is written, this spares writing and syncing a new file only to see it refused.
bool StickyFolderRefusesReplacing(const Place& place, const struct stat& existing) {
  struct stat folder;
  if (::fstat(place.folder.get(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return false;
  const uid_t user = ::geteuid();
  return user != 0 && existing.st_uid != user && folder.st_uid != user;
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

// A hidden, unused-looking name beside `name`: ".name.XXXXXX", the name cut so that the whole
// entry fits.
std::string HiddenName(const std::string& name) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t kSuffix = 7;  // "." and six letters
  static thread_local std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string hidden = ".";
  hidden.append(name, 0, kNameMax - 1 - kSuffix);
  hidden += '.';
  for (std::size_t k = 1; k < kSuffix; ++k) hidden += kLetters[pick(random)];
  return hidden;
}

// An unnamed file can be linked in through /proc/self/fd without any privilege.
bool UnnamedFilesLinkable() {
  return ::access("/proc/self/fd", X_OK) == 0;
}

// The new file in the target's folder, so that the rename stays within one file system. Where
// the file system offers it the file has no name (O_TMPFILE) until it is complete, so that a
// writer that is killed leaves nothing behind; elsewhere it has a hidden name beside the
// target. Whatever it has been linked as is removed again when this goes out of scope before
// Replace() succeeded, or on Discard().
class NewFile {
 public:
  explicit NewFile(int folder) : folder_(folder) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }

  // The permissions start from 0666 and the user's umask, as for any new file. 0, or the error
  // that stopped it.
  int Create(const std::string& target, const detail::FileWriter& writer) {
    if (UnnamedFilesLinkable()) {
      file_ = FileDescriptor(writer.openUnnamed(folder_));
      if (file_.valid()) return 0;
      // No O_TMPFILE on this file system (EOPNOTSUPP), or in this kernel (EISDIR, EINVAL):
      // a named file tells what the folder allows.
    }
    return MakeName(target, [&](const std::string& name) {
      file_ = FileDescriptor(
          ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      return file_.valid();
    });
  }

  int fd() const { return file_.get(); }

  // Puts the complete, synced file under `target`, in one rename where a file may be there
  // (`mayExist`). An unnamed file is linked in first: straight under the target where there is
  // none, else under a hidden name. 0 or the error.
  int Replace(const std::string& target, bool mayExist) {
    if (name_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
      const auto link = [&](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      };
      bool linked = false;
      if (!mayExist) {
        linked = link(target);
        if (linked) {
          name_ = target;
        } else if (errno != EEXIST) {
          return errno;
        }
      }
      if (!linked) {
        if (const int error = MakeName(target, link)) return error;
      }
    }
    // The data has been synced by then.
    if (const int error = file_.Close()) return error;
    if (name_ != target && ::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
      return errno;
    }
    name_.clear();
    return 0;
  }

  // Puts the complete, synced file under `target`, which nothing may hold: a link never replaces
  // a name, nor follows a symbolic link there. A hidden name is linked to the target and then
  // removed; where the file system has no hard links it is renamed to it instead, with the
  // rename told never to replace. 0 or the error, EEXIST when the name is taken.
  int LinkAs(const std::string& target) {
    if (name_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
      if (::linkat(AT_FDCWD, self.c_str(), folder_, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno;
      }
    } else if (::linkat(folder_, name_.c_str(), folder_, target.c_str(), 0) == 0) {
      ::unlinkat(folder_, name_.c_str(), 0);
    } else if (errno != EPERM) {
      return errno;
    } else if (::renameat2(folder_, name_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) !=
               0) {
      return errno;
    }
    // Removed again, as anything else of a failed write, should closing fail.
    name_ = target;
    if (const int error = file_.Close()) return error;
    name_.clear();
    return 0;
  }

  void Discard() {
    file_ = FileDescriptor();
    if (!name_.empty()) ::unlinkat(folder_, std::exchange(name_, std::string()).c_str(), 0);
  }

 private:
  // Tries hidden names with `make` until one is made, which then becomes the file's name. 0,
  // or the error that stopped it.
  template <typename Make>
  int MakeName(const std::string& target, const Make& make) {
    for (int attempt = 0; attempt < kNewNameAttempts; ++attempt) {
      std::string name = HiddenName(target);
      if (make(name)) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int folder_;
  FileDescriptor file_;
  std::string name_;  // what the file is linked as, until Replace() succeeds
};

// Every byte of the new file, then its sync; raises what went wrong.
void WriteAndSync(const std::string& path, int fd, std::string_view bytes,
                  const detail::FileWriter& writer) {
  bool stalled = false;
  if (const int error = WriteAll(writer, fd, bytes, stalled)) ThrowCannotWrite(path, Reason(error));
  if (stalled) ThrowCannotWrite(path, "the file system accepted no more data");
  if (writer.sync(fd) != 0) ThrowCannotWrite(path, Reason(errno));
}

// Makes the new name itself durable. A file system that cannot sync a directory (EINVAL) has
// nothing to sync.
void SyncFolder(const std::string& path, const Place& place, const detail::FileWriter& writer) {
  if (!place.syncable) return;
  const int synced = writer.sync(place.folder.get());
  const int error = errno;
  if (synced != 0 && error != EINVAL) ThrowCannotWrite(path, Reason(error));
}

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

// Up to `size` bytes of a file, from its start. 0 or the error.
int ReadAll(int fd, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return 0;
}

// An exclusive lock on the whole file, however long it grows, held until the descriptor is
// closed: another of our writers waits for it, so that two writes in place never mix. An
// open file description lock, so that no other descriptor of this process releases it. A file
// system without locks is written as before, unlocked. 0 or the error.
int LockWholeFile(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
    if (errno == EINTR) continue;
    return errno == ENOLCK || errno == EINVAL ? 0 : errno;
  }
  return 0;
}

// Puts `old` back as the whole file after a failed write in place, with the writer's put-back
// and truncate calls and the system's own sync. 0 or the error.
int Restore(const detail::FileWriter& writer, int fd, std::string_view old) {
  std::size_t done = 0;
  while (done < old.size()) {
    const std::ptrdiff_t n =
        writer.putBack(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  // A shorter old file must lose the new bytes beyond its end.
  if (writer.truncate(fd, static_cast<off_t>(old.size())) != 0) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Writes `bytes` over the file, cuts it to their length, syncs it and reads it back. "" or
// what went wrong.
std::string Overwrite(const detail::FileWriter& writer, int fd, std::string_view bytes) {
  bool stalled = false;
  if (const int error = WriteAll(writer, fd, bytes, stalled)) return Reason(error);
  if (stalled) return "the file system accepted no more data";
  if (writer.truncate(fd, static_cast<off_t>(bytes.size())) != 0) return Reason(errno);
  if (writer.sync(fd) != 0) return Reason(errno);
  // One byte more than written, to see that the file also ends where it should.
  std::string back;
  if (const int error = ReadAll(fd, bytes.size() + 1, back)) return Reason(error);
  if (back != bytes) return "the file did not read back as it was written";
  return {};
}

// The target is written over where it stands, its old bytes kept to be put back on failure.
void WriteInPlace(const std::string& path, const Place& place, std::string_view bytes,
                  const detail::FileWriter& writer) {
  // Without O_CREAT: in a sticky folder the kernel may refuse O_CREAT on another user's file
  // (fs.protected_regular) where a plain open is allowed. Reading the old bytes needs read
  // permission: a file the user may write but not read cannot be kept, so it is refused.
  FileDescriptor file(::openat(place.folder.get(), place.name.c_str(),
                               O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!file.valid()) ThrowCannotCreate(path);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) ThrowCannotWrite(path, Reason(errno));
  if (!S_ISREG(info.st_mode)) ThrowCannotCreate(path);
  if (const int error = LockWholeFile(file.get())) ThrowCannotWrite(path, Reason(error));
  // The old bytes as they are once the lock is held: another writer may have just finished.
  if (::fstat(file.get(), &info) != 0) ThrowCannotWrite(path, Reason(errno));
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
  {
    // From the first byte written until the file holds one whole content again.
    const TerminatingSignalsHeld held;
    failure = Overwrite(writer, file.get(), bytes);
    if (!failure.empty()) {
      if (const int error = Restore(writer, file.get(), old)) {
        failure += "; its previous content could not be put back: " + Reason(error);
      }
    }
  }
  if (!failure.empty()) ThrowCannotWrite(path, failure);
}

}  // namespace

void SaveFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
  detail::SaveFile(path, bytes, detail::SystemFileWriter(), mode);
}

void SaveNewFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
  detail::SaveNewFile(path, bytes, detail::SystemFileWriter(), mode);
}

namespace detail {

std::ptrdiff_t SystemWrite(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

int SystemSync(int fd) {
  return ::fsync(fd);
}

int SystemTruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}

std::ptrdiff_t SystemPutBack(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

int SystemOpenUnnamed(int folder) {
  return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

FileWriter SystemFileWriter() {
  return {};
}

void SaveFile(const std::string& path, std::string_view bytes, const FileWriter& writer,
              std::optional<mode_t> mode) {
  // An empty name or one ending in "/" names no file (the new file would land in the
  // directory itself).
  if (path.empty() || path.ends_with('/')) ThrowCannotCreate(path);
  const std::optional<Place> place = Locate(path);
  if (!place) ThrowCannotCreate(path);
  struct stat existing;
  bool exists = false;
  if (!MayReplace(*place, existing, exists)) ThrowCannotCreate(path);

  if (exists && StickyFolderRefusesReplacing(*place, existing)) {
    return WriteInPlace(path, *place, bytes, writer);
  }
  NewFile file(place->folder.get());
  if (const int error = file.Create(place->name, writer)) {
    if (exists && FolderRefuses(error)) return WriteInPlace(path, *place, bytes, writer);
    ThrowCannotCreate(path);
  }
  if (exists) {
    if (const int error = CopyOwnerAndMode(file.fd(), existing)) {
      ThrowCannotWrite(path, Reason(error));
    }
  }
  if (mode && ::fchmod(file.fd(), *mode & 07777) != 0) ThrowCannotWrite(path, Reason(errno));
  WriteAndSync(path, file.fd(), bytes, writer);

  if (const int error = file.Replace(place->name, exists)) {
    // A refusal that the sticky rule did not foresee: a privilege this process lacks, a
    // security module.
    if (exists && FolderRefuses(error)) {
      file.Discard();
      return WriteInPlace(path, *place, bytes, writer);
    }
    if (IsRefusal(error)) ThrowCannotCreate(path);
    ThrowCannotWrite(path, Reason(error));
  }
  SyncFolder(path, *place, writer);
}

void SaveNewFile(const std::string& path, std::string_view bytes, const FileWriter& writer,
                 std::optional<mode_t> mode) {
  if (path.empty() || path.ends_with('/')) ThrowCannotCreate(path);
  // The name itself, not what a link there leads to.
  Place place{OpenFolder(AT_FDCWD, DirectoryPart(path)), false, NamePart(path)};
  if (!place.folder.valid()) ThrowCannotCreate(path);
  MakeSyncable(place);
  struct stat existing;
  if (::fstatat(place.folder.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    ThrowExists(path);
  }
  if (errno != ENOENT) ThrowCannotCreate(path);

  NewFile file(place.folder.get());
  if (file.Create(place.name, writer) != 0) ThrowCannotCreate(path);
  if (mode && ::fchmod(file.fd(), *mode & 07777) != 0) ThrowCannotWrite(path, Reason(errno));
  WriteAndSync(path, file.fd(), bytes, writer);
  if (const int error = file.LinkAs(place.name)) {
    if (error == EEXIST) ThrowExists(path);
    if (IsRefusal(error)) ThrowCannotCreate(path);
    ThrowCannotWrite(path, Reason(error));
  }
  SyncFolder(path, place, writer);
}

}  // namespace detail
}  // namespace calib
