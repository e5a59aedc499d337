// The writer on Windows when the target cannot be replaced: another program has it open
// without delete sharing (as a board library may keep its table open). It is then written in
// place under a lock, and its old bytes are put back when the write fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "calib/file_write.h"
#include "calib/open_file.h"

namespace calib {
namespace {

namespace fs = std::filesystem;

class HeldOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("systemcal-held-" + std::to_string(random()));
    fs::create_directories(dir_);
    path_ = PathText(dir_ / "table.bin");
    SaveFile(path_, "old bytes, longer than the new");
    // A reader's handle: read access, sharing read and write but not delete.
    reader_ =
        ::CreateFileW(WidePath(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (reader_ != INVALID_HANDLE_VALUE) ::CloseHandle(reader_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Content() const {
    std::ifstream in(dir_ / "table.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The folder's entries, by name: only the target should be there.
  std::string Entries() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names += (names.empty() ? "" : " ") + PathText(entry.path().filename());
    return names;
  }
  fs::path dir_;
  std::string path_;
  HANDLE reader_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldOpen, FileHeldByAReaderIsWrittenInPlace) {
  SaveFile(path_, "new\x1a\r\nbytes");
  EXPECT_EQ(Content(), "new\x1a\r\nbytes");
  EXPECT_EQ(Entries(), "table.bin");
}

TEST_F(HeldOpen, FailedWriteInPlacePutsTheOldBytesBack) {
  detail::FileWriter writer = detail::SystemFileWriter();
  int calls = 0;
  writer.write = [&](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
    // The first write goes to the new file beside, which cannot replace the held one; the
    // in-place write then fails part of the way.
    if (++calls <= 1) return detail::SystemWrite(fd, data, size);
    if (calls == 2) return detail::SystemWrite(fd, data, size < 2 ? size : 2);
    errno = ENOSPC;
    return -1;
  };
  EXPECT_THROW(detail::SaveFile(path_, "new bytes", writer), FileWriteError);
  EXPECT_EQ(Content(), "old bytes, longer than the new");
  EXPECT_EQ(Entries(), "table.bin");
}

}  // namespace
}  // namespace calib
