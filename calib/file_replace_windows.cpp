// The file writer of file_write.h on Windows: the same promises, in Windows' calls.
//
// The new content goes to a hidden-named file beside the target, is flushed to the disk
// (FlushFileBuffers), given the target's attributes, and then takes the target's place in one
// step: MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH, which returns
// only once the new name is on the disk. (ReplaceFileW would keep the old file's access list
// too, but it is not written through, and where it fails it may leave a temporary file of its
// own beside the target.) Where the folder may not be written, or another program holds the
// target open so that it cannot be replaced, the target is written in place under LockFileEx,
// its old bytes kept and put back on failure, with Ctrl+C and the console's close held off.
//
// What differs from Linux: a symbolic link at the name is replaced rather than followed
// (Windows programs rarely meet one), the new file has the access list the folder gives new
// files rather than the old file's own, and `mode` is not applied.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "calib/file_write.h"
#include "calib/file_write_common.h"
#include "calib/open_file.h"
#include "calib/terminating_signals.h"

namespace calib {
namespace {

using namespace file_write_detail;

std::string SystemReason(DWORD error) {
  std::string text = std::system_category().message(static_cast<int>(error));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text;
}

bool EndsInSeparator(const std::string& path) {
  return path.ends_with('/') || path.ends_with('\\');
}

std::size_t NameStart(const std::wstring& path) {
  const auto separator = path.find_last_of(L"/\\:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// ".name.XXXXXX" beside `target`.
std::wstring HiddenName(const std::wstring& target) {
  static constexpr std::wstring_view kLetters =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  const std::size_t start = NameStart(target);
  std::wstring hidden = target.substr(0, start) + L"." + target.substr(start) + L".";
  for (int k = 0; k < 6; ++k) hidden += kLetters[pick(random)];
  return hidden;
}

struct Existing {
  bool exists = false;
  bool replaceable = false;  // a regular file, not read-only
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
};

Existing Inspect(const std::wstring& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  const bool regular = !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  return {true, regular && !(attributes & FILE_ATTRIBUTE_READONLY), attributes};
}

// A device name ("CON", "NUL", "COM1") is no file to write over, even without a folder.
bool IsDevice(const std::wstring& target) {
  const HANDLE handle = ::CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  return type != FILE_TYPE_DISK;
}

// A descriptor for the handle, so that the writer's seams see what they see on Linux.
int DescriptorOf(HANDLE handle) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The new file beside the target, removed again unless it took the target's place.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }

  // 0, or the system's error that stopped it.
  DWORD Create(const std::wstring& target) {
    for (int attempt = 0; attempt < kNewNameAttempts; ++attempt) {
      name_ = HiddenName(target);
      const HANDLE handle = ::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        fd_ = DescriptorOf(handle);
        if (fd_ < 0) break;
        return 0;
      }
      const DWORD error = ::GetLastError();
      name_.clear();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
    }
    name_.clear();
    return ERROR_FILE_EXISTS;
  }

  int fd() const { return fd_; }
  const std::wstring& name() const { return name_; }

  // Closed before it is moved: Windows moves no file that is open without delete sharing.
  int Close() {
    if (fd_ < 0) return 0;
    const int result = ::_close(fd_);
    fd_ = -1;
    return result;
  }

  void Kept() { name_.clear(); }

  void Discard() {
    Close();
    if (!name_.empty()) ::DeleteFileW(name_.c_str());
    name_.clear();
  }

 private:
  int fd_ = -1;
  std::wstring name_;
};

void WriteAndSync(const std::string& path, int fd, std::string_view bytes,
                  const detail::FileWriter& writer) {
  bool stalled = false;
  if (const int error = WriteAll(writer, fd, bytes, stalled)) ThrowCannotWrite(path, Reason(error));
  if (stalled) ThrowCannotWrite(path, "the file system accepted no more data");
  if (writer.sync(fd) != 0) ThrowCannotWrite(path, Reason(errno));
}

// Up to `size` bytes from the start of the file. 0 or the error.
int ReadAll(int fd, std::size_t size, std::string& bytes) {
  if (::_lseeki64(fd, 0, SEEK_SET) < 0) return errno;
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const int n = ::_read(fd, bytes.data() + done, static_cast<unsigned>(size - done));
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return 0;
}

int Restore(const detail::FileWriter& writer, int fd, std::string_view old) {
  std::size_t done = 0;
  while (done < old.size()) {
    const std::ptrdiff_t n =
        writer.putBack(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  if (writer.truncate(fd, static_cast<off_t>(old.size())) != 0) return errno;
  return ::FlushFileBuffers(HandleOf(fd)) ? 0 : EIO;
}

std::string Overwrite(const detail::FileWriter& writer, int fd, std::string_view bytes) {
  if (::_lseeki64(fd, 0, SEEK_SET) < 0) return Reason(errno);
  bool stalled = false;
  if (const int error = WriteAll(writer, fd, bytes, stalled)) return Reason(error);
  if (stalled) return "the file system accepted no more data";
  if (writer.truncate(fd, static_cast<off_t>(bytes.size())) != 0) return Reason(errno);
  if (writer.sync(fd) != 0) return Reason(errno);
  std::string back;
  if (const int error = ReadAll(fd, bytes.size() + 1, back)) return Reason(error);
  if (back != bytes) return "the file did not read back as it was written";
  return {};
}

// The target written over where it stands, locked, its old bytes kept to be put back.
void WriteInPlace(const std::string& path, const std::wstring& target, std::string_view bytes,
                  const detail::FileWriter& writer) {
  // Others may go on reading; no other writer may open it while this one has it.
  const HANDLE handle = ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowCannotCreate(path);
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    ThrowCannotCreate(path);
  }
  const int fd = DescriptorOf(handle);
  if (fd < 0) ThrowCannotWrite(path, Reason(errno));
  struct Closer {
    int fd;
    ~Closer() { ::_close(fd); }
  } closer{fd};
  // The whole file, however long it grows, until the handle is closed.
  OVERLAPPED whole{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    ThrowCannotWrite(path, SystemReason(::GetLastError()));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) ThrowCannotWrite(path, SystemReason(::GetLastError()));
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxKeptBytes) {
    ThrowCannotWrite(path,
                     "its folder may not be written, and the file is too large to keep a copy "
                     "of while it is written over");
  }
  std::string old;
  if (const int error = ReadAll(fd, static_cast<std::size_t>(size.QuadPart), old))
    ThrowCannotWrite(path, Reason(error));

  std::string failure;
  {
    const TerminatingSignalsHeld held;
    failure = Overwrite(writer, fd, bytes);
    if (!failure.empty()) {
      if (const int error = Restore(writer, fd, old))
        failure += "; its previous content could not be put back: " + Reason(error);
    }
  }
  if (!failure.empty()) ThrowCannotWrite(path, failure);
}

// The folder may not be changed, or another program keeps the target from being replaced.
bool Refused(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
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
  return ::_write(fd, data, static_cast<unsigned>(size));
}

int SystemSync(int fd) {
  if (::FlushFileBuffers(HandleOf(fd))) return 0;
  errno = EIO;
  return -1;
}

int SystemTruncate(int fd, off_t length) {
  const int error = ::_chsize_s(fd, length);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

std::ptrdiff_t SystemPutBack(int fd, const void* data, std::size_t size, off_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::_write(fd, data, static_cast<unsigned>(size));
}

// Windows has no unnamed files: the new file always has a hidden name.
int SystemOpenUnnamed(int /*folder*/) {
  errno = EOPNOTSUPP;
  return -1;
}

FileWriter SystemFileWriter() {
  return {};
}

void SaveFile(const std::string& path, std::string_view bytes, const FileWriter& writer,
              std::optional<mode_t> /*mode*/) {
  if (path.empty() || EndsInSeparator(path)) ThrowCannotCreate(path);
  const std::wstring target = WidePath(path);
  if (IsDevice(target)) ThrowCannotCreate(path);
  const Existing existing = Inspect(target);
  if (existing.exists && !existing.replaceable) ThrowCannotCreate(path);

  NewFile file;
  if (const DWORD error = file.Create(target)) {
    if (existing.exists && Refused(error)) return WriteInPlace(path, target, bytes, writer);
    ThrowCannotCreate(path);
  }
  WriteAndSync(path, file.fd(), bytes, writer);
  if (file.Close() != 0) ThrowCannotWrite(path, Reason(errno));

  // The attributes of the file it replaces (hidden, archive, not indexed) go with the new
  // content, as the Linux writer keeps the mode.
  if (existing.exists) ::SetFileAttributesW(file.name().c_str(), existing.attributes);
  const bool replaced = ::MoveFileExW(file.name().c_str(), target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    const DWORD error = ::GetLastError();
    if (existing.exists && Refused(error)) {
      file.Discard();
      return WriteInPlace(path, target, bytes, writer);
    }
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED) ThrowCannotCreate(path);
    ThrowCannotWrite(path, SystemReason(error));
  }
  file.Kept();
}

void SaveNewFile(const std::string& path, std::string_view bytes, const FileWriter& writer,
                 std::optional<mode_t> /*mode*/) {
  if (path.empty() || EndsInSeparator(path)) ThrowCannotCreate(path);
  const std::wstring target = WidePath(path);
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) ThrowExists(path);
  if (IsDevice(target)) ThrowCannotCreate(path);

  NewFile file;
  if (file.Create(target) != 0) ThrowCannotCreate(path);
  WriteAndSync(path, file.fd(), bytes, writer);
  if (file.Close() != 0) ThrowCannotWrite(path, Reason(errno));
  // Without MOVEFILE_REPLACE_EXISTING: a name taken in the meantime stays as it is.
  if (!::MoveFileExW(file.name().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) ThrowExists(path);
    if (Refused(error) || error == ERROR_PATH_NOT_FOUND) ThrowCannotCreate(path);
    ThrowCannotWrite(path, SystemReason(error));
  }
  file.Kept();
}

}  // namespace detail
}  // namespace calib
