#pragma once
// What both of the file writer's implementations (file_write.cpp, file_replace_windows.cpp)
// say when a write fails, and the bounds they share: one wording on both systems.

#include <cstddef>
#include <string>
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

}  // namespace calib::file_write_detail
