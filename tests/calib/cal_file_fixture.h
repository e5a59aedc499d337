#pragma once
// What the calibration-file tests share: a scratch directory per test, reading and writing
// bytes, the names in a directory, and writers that fail part of the way.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "calib/cal_file.h"

namespace calib::file_test {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

inline constexpr Coefficients kIdentity{0.0, 1.0};

// The unprivileged user, and its group, of the tests that must not run as root.
inline constexpr uid_t kNobody = 65534;

inline Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Entry i of a file, read as the board library reads it: little-endian.
inline unsigned Entry(const Bytes& file, std::size_t i) {
  return file[2 * i] | (file[2 * i + 1] << 8);
}

inline std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

inline std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const CalFileError& error) {
    return error.what();
  }
  return "(no CalFileError)";
}

// What a calibration file held before a write that must not touch it.
inline const Bytes kPrevious = [] {
  Bytes bytes(kCalFileBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  return bytes;
}();

// write(2) that puts the first `limit` bytes on the disk and then fails with `error`
// (or, with error 0, returns 0 as if the disk took nothing more).
inline std::function<std::ptrdiff_t(int, const void*, std::size_t)> FailingAfter(std::size_t limit,
                                                                                 int error) {
  auto written = std::make_shared<std::size_t>(0);
  return [=](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
    if (*written >= limit) {
      errno = error;
      return error == 0 ? 0 : -1;
    }
    const ssize_t n = ::write(fd, data, std::min(size, limit - *written));
    if (n > 0) *written += static_cast<std::size_t>(n);
    return n;
  };
}

inline int FailingSync(int) {
  errno = EIO;
  return -1;
}

// Writers that fail part of the way, and the reason the error must give.
struct FailingWriter {
  const char* what;
  detail::FileWriter writer;
  const char* reason;
};

inline std::vector<FailingWriter> FailingWriters() {
  const detail::FileWriter system = detail::SystemFileWriter();
  return {
      {"disk full half-way",
       {FailingAfter(kCalFileBytes / 2, ENOSPC), system.sync},
       "No space left on device"},
      {"I/O error at once", {FailingAfter(0, EIO), system.sync}, "Input/output error"},
      {"no progress near the end",
       {FailingAfter(kCalFileBytes - 1, 0), system.sync},
       "the file system accepted no more data"},
      {"sync fails", {system.write, FailingSync}, "Input/output error"},
  };
}

// `writer` as on a file system without unnamed files (O_TMPFILE): the new file is made under
// a hidden name beside the target instead.
inline detail::FileWriter WithoutUnnamedFiles(detail::FileWriter writer) {
  writer.openUnnamed = [](int) {
    errno = EOPNOTSUPP;
    return -1;
  };
  return writer;
}

// The two ways a new file is made, for the tests that must hold for both.
struct NewFileWay {
  const char* what;
  detail::FileWriter (*adapt)(detail::FileWriter);
};
inline constexpr NewFileWay kNewFileWays[] = {
    {"an unnamed new file", [](detail::FileWriter writer) { return writer; }},
    {"a named new file", WithoutUnnamedFiles},
};

class CalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "cal_file_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(startDir_, ignored);
    fs::remove_all(dir_, ignored);
  }

  // The current directory goes back to where it was after the test.
  void EnterDir() { fs::current_path(dir_); }

  fs::path dir_;
  const fs::path startDir_ = fs::current_path();
};

}  // namespace calib::file_test
