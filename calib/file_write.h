#pragma once
// Writing a whole file so that no failure leaves a partial or truncated file under its name,
// nor destroys the file it was to replace. The calibration file and the bench file are both
// written this way.
//
// What it cannot promise: where the folder is closed and the file is written in place, a
// kill -9 (SIGKILL) or a power cut during the write can leave a file that holds part of the new
// bytes and part of the old, with no error to tell; so can a crash of the program itself. The
// signals that usually end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) wait until the file is
// whole again. On the rename path any end leaves the old file or the new one, and at most, on a
// file system without unnamed files or in the instant between linking and renaming, a hidden
// ".NAME.XXXXXX" beside it. A new file made exclusively (SaveNewFile) leaves nothing or the whole
// file under its name, and at most, on a file system without unnamed files, such a hidden name.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace calib {

// Raised when a file cannot be written: "Cannot create file <path>" when it cannot be made
// under that name, "Cannot write file <path>: <reason>" when the data did not reach the disk.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by SaveNewFile when something already has the name: "Cannot create file <path>: it
// exists".
class FileExistsError : public FileWriteError {
 public:
  using FileWriteError::FileWriteError;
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

void SaveFile(const std::string& path, std::string_view bytes, const FileWriter& writer,
              std::optional<mode_t> mode = std::nullopt);
void SaveNewFile(const std::string& path, std::string_view bytes, const FileWriter& writer,
                 std::optional<mode_t> mode = std::nullopt);

}  // namespace detail

// Writes `bytes` as the whole content of `path`, used as given (relative to the current
// directory). A symbolic link is kept: the file it leads to is written. The target's folder is
// opened once and every step works relative to it, so that a path as long as the system allows
// works and the folder cannot be swapped for another in the middle.
//
// Wherever the folder may be written, the data goes to a new file in the target's folder, is
// checked and synced, and then replaces the target in one rename; the folder is synced after
// it. Where the file system offers it (O_TMPFILE) the new file has no name until it is whole,
// and is then linked in under the target's name where there is none yet, else under a hidden
// one that the rename puts over the target; elsewhere it has a hidden name ".NAME.XXXXXX" from
// the start. The new file takes the mode of the one it replaces, and its owner where the user
// may give it. A hard link to the old file keeps the old bytes. No lock is taken: the rename
// leaves one whole content or the other.
//
// Where the folder may not be written but an existing target may (a folder of another owner;
// another user's file in a sticky folder such as /tmp), the target is written in place. It is
// locked first (an exclusive open file description lock on the whole file, which another of
// these writers waits for); then its old bytes are kept, and with SIGINT, SIGTERM, SIGHUP and
// SIGQUIT held off for the whole process the new ones are written and checked, the file cut to
// their length, synced and read back; on any failure the old bytes are put back before the lock
// and the signals are let go. Owner, mode and hard links stay; every link sees the new bytes.
//
// On any failure an existing target is left as it was and FileWriteError is raised:
// "Cannot create file" for a name that cannot be made or a file that may not be written (a
// missing folder, an empty name, a directory, a name inside a non-directory, a pipe or device,
// a file without write permission, an immutable or append-only file), "Cannot write file"
// with the reason when writing failed, and the reason why the old bytes could not be put back
// when that failed too. Only a failed sync of the folder after the rename comes too late to keep
// the old file: the new one is in place, but it is still reported, as it may not survive a
// power cut.
// With `mode`, a file made anew gets those permission bits instead of those it replaces (a
// file written in place keeps its own).
void SaveFile(const std::string& path, std::string_view bytes,
              std::optional<mode_t> mode = std::nullopt);

// Writes `bytes` as a new file `path` that nothing may have had before: never over an existing
// name, never through a symbolic link at the name (one that leads nowhere included), whenever
// that name appears, also while the data is written. Folders on the way are followed as for
// SaveFile. The data is written beside the name, checked and synced as SaveFile does, and only
// then linked in under the name, which fails if the name has been taken in the meantime; the
// folder is synced after it. Where the file system offers it the new file has no name until
// then (O_TMPFILE); elsewhere it has a hidden name ".NAME.XXXXXX", which is linked to the name
// (or, where the file system has no hard links, renamed to it without replacing) and then
// removed. Its mode is `mode` where given, else 0666 less the user's umask; it has that mode
// before any byte is written.
//
// FileExistsError when the name is taken, before the write or by the time the file is linked
// in; then nothing is left of the new file. Otherwise the errors of SaveFile; a folder that may
// not be written is "Cannot create file", as there is no file to write in place.
void SaveNewFile(const std::string& path, std::string_view bytes,
                 std::optional<mode_t> mode = std::nullopt);

}  // namespace calib
