#pragma once
// The calibration file: the 65,536 table entries as little-endian 16-bit words, 131,072
// bytes, no header. The user's programs hand its name to the board library.

#include <cstddef>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "calib/coefficients.h"

namespace calib {

inline constexpr std::size_t kCalFileBytes = 2 * kCalTableSize;

// Raised when the file cannot be written; the message names the path and the reason.
class CalFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The current directory, "/", and the local time as "YYYY-MM-DD HH-MM", then ".bin".
std::string DefaultCalFileName();
std::string DefaultCalFileName(std::string_view directory, const std::tm& localTime);

// Writes the table of `c` to `path`, used as given (no extension added, relative to the
// current directory). Never leaves a partial file: the data goes to a new file beside the
// target, is checked, synced and closed, and then replaces the target in one rename. On any
// failure an existing target is left exactly as it was and CalFileError is raised.
//
// "Cannot create file <path>" when the file cannot be made under that name (a missing
// directory, an empty name, a directory, a name inside a non-directory, a target that is not
// a regular file or may not be written or replaced); "Cannot write file <path>: <reason>"
// when the data did not reach the disk; and, before anything is created, a refusal when
// either coefficient is NotSet. A symbolic link is kept: the file it points to is replaced.
// Only a failed sync of the directory after the rename comes too late to keep the old file:
// the new one is in place, but it is still reported, as it may not survive a power cut.
void WriteCalFile(const std::string& path, const Coefficients& c);

namespace detail {

// The two calls that put the data on the disk, with the contract of write(2) and fsync(2)
// (a count or -1 with errno set). Tests replace them to make a write fail part of the way.
struct FileWriter {
  std::function<std::ptrdiff_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> sync;
};

// write(2) and fsync(2) themselves: what WriteCalFile uses.
FileWriter SystemFileWriter();

void WriteCalFile(const std::string& path, const Coefficients& c, const FileWriter& writer);

}  // namespace detail

}  // namespace calib
