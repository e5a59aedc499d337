#pragma once
// Writing a whole file so that no failure leaves a partial or truncated file under its name,
// nor destroys the file it was to replace. The calibration file and the bench file are both
// written this way.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace calib {

// Raised when a file cannot be written: "Cannot create file <path>" when it cannot be made
// under that name, "Cannot write file <path>: <reason>" when the data did not reach the disk.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

// The system calls through which SaveFile puts the data on the disk, each with the contract of
// its call (a count, 0 or a descriptor, or -1 with errno set). Tests replace one or another to
// make a write fail part of the way; left alone, each is the system call itself.
std::ptrdiff_t SystemWrite(int fd, const void* data, std::size_t size);
int SystemSync(int fd);
int SystemTruncate(int fd, off_t length);
std::ptrdiff_t SystemPutBack(int fd, const void* data, std::size_t size, off_t offset);
int SystemOpenUnnamed(int folder);

struct FileWriter {
  // write(2) of the new content, from the start of the file.
  std::function<std::ptrdiff_t(int fd, const void* data, std::size_t size)> write = SystemWrite;
  // fsync(2) of the new file, written in place or not, and of the folder after the rename.
  std::function<int(int fd)> sync = SystemSync;
  // ftruncate(2): a file written in place cut to its new length, and back to its old one.
  std::function<int(int fd, off_t length)> truncate = SystemTruncate;
  // pwrite(2) of the old bytes, put back after a failed write in place.
  std::function<std::ptrdiff_t(int fd, const void* data, std::size_t size, off_t offset)> putBack =
      SystemPutBack;
  // openat(2) of an unnamed new file (O_TMPFILE) in the open folder `folder`.
  std::function<int(int folder)> openUnnamed = SystemOpenUnnamed;
};

// The system calls themselves: what SaveFile uses.
FileWriter SystemFileWriter();

void SaveFile(const std::string& path, std::string_view bytes, const FileWriter& writer);

}  // namespace detail

// Writes `bytes` as the whole content of `path`, used as given (relative to the current
// directory). A symbolic link is kept: the file it leads to is written.
//
// Wherever the folder may be written, the data goes to a new file beside the target, is
// checked, synced and closed, and then replaces the target in one rename; the folder is synced
// after it. The new file takes the mode of the one it replaces, and its owner where the user
// may give it. A hard link to the old file keeps the old bytes.
//
// Where the folder may not be written but an existing target may (a folder of another owner;
// another user's file in a sticky folder such as /tmp), the target is written in place: its
// old bytes are kept first, the new ones written and checked, the file cut to their length and
// synced; on any failure the old bytes are put back. Owner, mode and hard links stay; every
// link sees the new bytes.
//
// On any failure an existing target is left as it was and FileWriteError is raised:
// "Cannot create file" for a name that cannot be made or a file that may not be written (a
// missing folder, an empty name, a directory, a name inside a non-directory, a pipe or device,
// a file without write permission, an immutable or append-only file), "Cannot write file"
// with the reason when writing failed. Only a failed sync of the folder after the rename comes
// too late to keep the old file: the new one is in place, but it is still reported, as it may
// not survive a power cut.
void SaveFile(const std::string& path, std::string_view bytes);

}  // namespace calib
