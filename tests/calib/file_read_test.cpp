/*
 * Checks ReadRegularFile, which reads a path up to a byte bound and reports a status with a
 * reason. Only a regular file no larger than the bound comes back Ok with its bytes and an empty
 * reason. Every other path comes back with no bytes and a reason: missing paths, directories,
 * pipes, devices, paths through a file and files without read permission. The fixture supplies the
 * scratch folder dir_.
 */
#include "calib/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cal_file_fixture.h"

namespace calib {
namespace {

using namespace file_test;

using FileReadTest = CalFileTest;

// Small, so the "beyond" case needs only 1001 bytes.
constexpr std::size_t kBound = 1000;

// Every case must come back at once: a read that blocked would hang the test here.
TEST_F(FileReadTest, OnlyARegularFileWithinTheBoundIsRead) {
  // `make` builds its path only when the loop reaches the case, so each file or pipe exists just
  // before it is read.
  struct Case {
    const char* what;
    std::function<std::string()> make;  ///< returns the path to read
    ReadStatus status;
    std::size_t size;  ///< of what was read, for Ok
  };
  const auto file = [this](const char* name, std::size_t size) {
    const fs::path path = dir_ / name;
    WriteBytes(path, Bytes(size, 'x'));
    return path.string();
  };
  const Case cases[] = {
      {"an empty file", [&] { return file("empty", 0); }, ReadStatus::Ok, 0},
      {"a file at the bound", [&] { return file("at", kBound); }, ReadStatus::Ok, kBound},
      {"a file one byte beyond it", [&] { return file("beyond", kBound + 1); },
       ReadStatus::TooLarge, 0},
      {"a missing file", [&] { return (dir_ / "missing").string(); }, ReadStatus::Missing, 0},
      {"an empty name", [] { return std::string(); }, ReadStatus::Missing, 0},
      {"a directory", [&] { return dir_.string(); }, ReadStatus::NotRegular, 0},
      {"a named pipe without a writer",
       [&] {
         const fs::path path = dir_ / "pipe";
         // With no writer, a blocking open for reading would wait forever, so this case must be
         // rejected as NotRegular without waiting for a writer.
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path.string();
       },
       ReadStatus::NotRegular, 0},
      {"a device without end", [] { return std::string("/dev/zero"); }, ReadStatus::NotRegular, 0},
      {"a name inside a regular file", [&] { return file("plain", 1) + "/inner"; },
       ReadStatus::Unreadable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileContents contents = ReadRegularFile(c.make(), kBound);
    EXPECT_EQ(contents.status, c.status) << contents.reason;
    EXPECT_EQ(contents.bytes.size(), c.size);
    // The reason is empty exactly when the status is Ok.
    EXPECT_EQ(contents.reason.empty(), c.status == ReadStatus::Ok) << contents.reason;
  }
}

TEST_F(FileReadTest, ReadGivesTheBytesAndFailuresSayWhy) {
  const Bytes bytes = kPrevious;
  WriteBytes(dir_ / "cal.bin", bytes);
  const FileContents read = ReadRegularFile((dir_ / "cal.bin").string(), kCalFileBytes);
  ASSERT_EQ(read.status, ReadStatus::Ok);
  EXPECT_TRUE(Bytes(read.bytes.begin(), read.bytes.end()) == bytes);

  // The TooLarge reason names the bound that was passed in.
  EXPECT_EQ(ReadRegularFile((dir_ / "cal.bin").string(), 10).reason, "larger than 10 bytes");
  EXPECT_EQ(ReadRegularFile(dir_.string(), 10).reason, "not a regular file");
  EXPECT_EQ(ReadRegularFile((dir_ / "none").string(), 10).reason,
            "cannot open: No such file or directory");
}

TEST_F(FileReadTest, FileWithoutReadPermissionIsUnreadable) {
  // Root ignores permission bits, so the chmod to 0 below would not stop the read.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  WriteBytes(dir_ / "locked", Bytes{1, 2, 3});
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0), 0);
  const FileContents contents = ReadRegularFile((dir_ / "locked").string(), kBound);
  EXPECT_EQ(contents.status, ReadStatus::Unreadable);
  EXPECT_EQ(contents.reason, "cannot open: Permission denied");
}

}  // namespace
}  // namespace calib
