#pragma once
// What both of the file writer's implementations (file_write.cpp, file_replace_windows.cpp)
// share: what they say when a write fails, one wording on both systems, their bounds, and the
// loop that writes every byte.

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "calib/file_write.h"

namespace calib::file_write_detail {

inline constexpr int kNewNameAttempts = 100;
// Written in place, a file is first copied into memory to be put back on failure; beyond
// this a target cannot be anything the user meant to overwrite with a calibration.
inline constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 20;

[[noreturn]] inline void ThrowCannotCreate(const std::string& path) {
  throw FileWriteError("Cannot create file " + path);
}

[[noreturn]] inline void ThrowCannotWrite(const std::string& path, const std::string& reason) {
  throw FileWriteError("Cannot write file " + path + ": " + reason);
}

[[noreturn]] inline void ThrowExists(const std::string& path) {
  throw FileExistsError("Cannot create file " + path + ": it exists");
}

inline std::string Reason(int error) {
  return std::generic_category().message(error);
}

// Every byte from the descriptor's offset on, across short writes and interrupted calls.
// 0 or the error; `stalled` when the file system took no more.
inline int WriteAll(const detail::FileWriter& writer, int fd, std::string_view bytes,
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

}  // namespace calib::file_write_detail
