// What the reader, the writer and the file identity promise on both systems, in the calls
// both share: the differences of Windows (text mode, no inode, wide names) show here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "calib/file_read.h"
#include "calib/file_write.h"
#include "calib/open_file.h"
#include "calib/same_file.h"

namespace calib {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("systemcal-platform-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string PathOf(const fs::path& name) const { return PathText(dir_ / name); }
  static std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

// A calibration table is any bytes: Windows' text mode ends a file at 0x1A and turns "\r\n"
// into "\n", which read 52 bytes of an identity table.
TEST_F(PlatformFiles, EveryByteValueIsWrittenAndReadBackWhole) {
  std::string bytes;
  for (int round = 0; round < 4; ++round)
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  bytes += "\r\n\x1a\r\r\n\n";
  const std::string path = PathOf("table.bin");
  SaveFile(path, bytes);
  EXPECT_EQ(Content(dir_ / "table.bin"), bytes);
  const FileContents read = ReadRegularFile(path, 1 << 20);
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.reason;
  EXPECT_EQ(read.bytes, bytes);
  // Written again over itself: the replacing path too.
  SaveFile(path, bytes + "more");
  EXPECT_EQ(ReadRegularFile(path, 1 << 20).bytes, bytes + "more");
}

// Windows' stat reports inode 0 for every file, which made any two files on one drive "the
// same": a second calibration into one folder was refused as the history itself.
TEST_F(PlatformFiles, SameFileTellsFilesApartAndFindsALinkedOne) {
  SaveFile(PathOf("a"), "first");
  SaveFile(PathOf("b"), "second");
  EXPECT_FALSE(SameFile(PathOf("a"), PathOf("b")));
  EXPECT_TRUE(SameFile(PathOf("a"), PathOf("a")));
  fs::create_hard_link(dir_ / "a", dir_ / "a-linked");
  EXPECT_TRUE(SameFile(PathOf("a"), PathOf("a-linked")));
  EXPECT_FALSE(SameFile(PathOf("a"), PathOf("missing")));
  EXPECT_FALSE(SameFile(PathOf("missing"), PathOf("missing")));
  EXPECT_TRUE(SameEntry(PathOf("new"), PathOf("new")));
}

// Names are UTF-8 on both systems: on Windows they go to the wide calls, not the code page.
TEST_F(PlatformFiles, NameOutsideAsciiIsWrittenReadAndReplaced) {
  const std::string name =
      "Kalibrierung \xc2\xb1"
      "10 V \xce\xa9 \xe6\xa0\xa1\xe6\xad\xa3.bin";
  const std::string path = PathText(dir_) + "/" + name;
  SaveFile(path, "one");
  SaveFile(path, "two");
  EXPECT_EQ(ReadRegularFile(path, 100).bytes, "two");
  EXPECT_THROW(SaveNewFile(path, "three"), FileExistsError);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u) << "the new file's hidden name is gone";
}

// A failure part of the way leaves the old file as it was, and nothing beside it.
TEST_F(PlatformFiles, FailedWriteKeepsTheOldFileAndLeavesNothing) {
  const std::string path = PathOf("kept.bin");
  SaveFile(path, "old content");
  detail::FileWriter failing = detail::SystemFileWriter();
  failing.write = [](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
    if (size > 3) return detail::SystemWrite(fd, data, 3);
    errno = ENOSPC;
    return -1;
  };
  EXPECT_THROW(detail::SaveFile(path, "new content", failing), FileWriteError);
  EXPECT_EQ(Content(dir_ / "kept.bin"), "old content");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
  // A sync that fails is a failure too.
  detail::FileWriter unsynced = detail::SystemFileWriter();
  unsynced.sync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_THROW(detail::SaveFile(path, "new content", unsynced), FileWriteError);
  EXPECT_EQ(Content(dir_ / "kept.bin"), "old content");
}

TEST_F(PlatformFiles, NoFileIsMadeWhereTheNameCannotBeOne) {
  EXPECT_THROW(SaveFile(PathOf("missing-folder/x.bin"), "x"), FileWriteError);
  EXPECT_THROW(SaveFile(PathText(dir_), "x"), FileWriteError);
  EXPECT_THROW(SaveFile("", "x"), FileWriteError);
  EXPECT_THROW(SaveFile(PathOf("ends-in-separator/"), "x"), FileWriteError);
}

}  // namespace
}  // namespace calib
