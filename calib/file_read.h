#pragma once
// Reading a file named from outside (a calibration file, a bench file) so that the name cannot
// hang or swamp the reader: the file is opened without blocking, so a named pipe or a device
// is refused rather than waited on; only a regular file is read; and never more than a bound
// the caller sets.

#include <cstddef>
#include <cstdint>
#include <string>

namespace calib {

enum class ReadStatus {
  Ok,
  Missing,     ///< nothing by that name
  NotRegular,  ///< a directory, a pipe, a device, a socket
  Unreadable,  ///< no permission, or the read itself failed
  TooLarge,    ///< more than the bound, whether at the start or grown while being read
};

struct FileContents {
  ReadStatus status = ReadStatus::Ok;
  std::string bytes;       ///< the whole file when status is Ok
  std::string reason;      ///< for a failure, what went wrong: "cannot open: Permission denied"
  std::uint64_t size = 0;  ///< for TooLarge, the file's size when it was refused
};

FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace calib
