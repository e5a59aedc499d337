// Saving over a file that the user may write in a folder the user may not: the file is written
// in place, and put back as it was when that fails. Root may write anywhere, so every write
// here runs in a child process that has become the unprivileged user nobody.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "cal_file_fixture.h"

namespace calib {
namespace {

using namespace file_test;

// Runs `action` in a child process as nobody and returns what it reported.
std::string AsNobody(const std::function<std::string()>& action) {
  int report[2];
  if (::pipe(report) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string said;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      said = "(cannot become nobody)";
    } else {
      try {
        said = action();
      } catch (const std::exception& error) {
        said = std::string("(raised ") + error.what() + ")";
      }
    }
    (void)!::write(report[1], said.data(), said.size());
    ::_exit(0);  // nothing of the parent's test runner may run twice
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "(the child did not finish)";
  }
  return said;
}

// The message of the write run as nobody, "(no CalFileError)" when it succeeded.
std::string WriteAsNobody(const fs::path& path, const detail::FileWriter& writer) {
  return AsNobody(
      [&] { return Message([&] { detail::WriteCalFile(path.string(), kIdentity, writer); }); });
}

std::string WriteAsNobody(const fs::path& path) {
  return WriteAsNobody(path, detail::SystemFileWriter());
}

bool IsIdentityTable(const Bytes& file) {
  if (file.size() != kCalFileBytes) return false;
  for (std::size_t i = 0; i < kCalTableSize; ++i) {
    if (Entry(file, i) != i) return false;
  }
  return true;
}

Bytes OldBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 13 + 5);
  return bytes;
}

class InPlaceTest : public CalFileTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: to give files to other users and to become nobody";
    CalFileTest::SetUp();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    if (AsNobody([&] { return ::access(dir_.c_str(), X_OK) == 0 ? "yes" : "no"; }) != "yes") {
      GTEST_SKIP() << "nobody cannot reach " << dir_ << " (a folder above it is closed)";
    }
  }

  // A folder of root's with `mode`.
  fs::path Folder(const std::string& name, mode_t mode) {
    const fs::path folder = dir_ / name;
    fs::create_directory(folder);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  }

  // `bytes` in a file of `owner` with `mode`.
  static fs::path File(const fs::path& folder, uid_t owner, mode_t mode, const Bytes& bytes) {
    const fs::path path = folder / "cal.bin";
    WriteBytes(path, bytes);
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
};

TEST_F(InPlaceTest, FileTheUserMayWriteInAFolderTheUserMayNotIsWrittenInPlace) {
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t owner;
    mode_t mode;
    std::size_t oldSize;
  };
  const Case cases[] = {
      {"a folder of another owner, mode 755", 0755, kNobody, 0644, kCalFileBytes},
      {"another user's 0666 file in a sticky folder", 01777, 0, 0666, kCalFileBytes},
      {"an old file longer than the table", 0755, kNobody, 0640, 3 * kCalFileBytes / 2},
      {"an old file shorter than the table", 0755, kNobody, 0600, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("case" + std::to_string(n++), c.folderMode);
    const fs::path path = File(folder, c.owner, c.mode, OldBytes(c.oldSize));
    // Written in place, the file keeps its inode: a hard link sees the new bytes.
    fs::create_hard_link(path, folder / "hard-link");

    EXPECT_EQ(WriteAsNobody(path), "(no CalFileError)");

    EXPECT_TRUE(IsIdentityTable(ReadBytes(path)));
    EXPECT_TRUE(ReadBytes(folder / "hard-link") == ReadBytes(path));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.owner);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(Names(folder), (std::set<std::string>{"cal.bin", "hard-link"}));
  }
}

TEST_F(InPlaceTest, WhatTheUserMayNotWriteIsStillRefusedAsBefore) {
  const fs::path folder = Folder("closed", 0755);
  const Bytes old = OldBytes(kCalFileBytes);
  struct Case {
    const char* what;
    fs::path path;
  };
  const Case cases[] = {
      {"a file nobody may not write", File(Folder("root-file", 0755), 0, 0644, old)},
      // Its old bytes could not be kept to put back.
      {"a file nobody may write but not read",
       File(Folder("write-only", 0755), kNobody, 0200, old)},
      {"a new name in a folder nobody may not write", folder / "new.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::set<std::string> namesBefore = Names(c.path.parent_path());
    EXPECT_EQ(WriteAsNobody(c.path), "Cannot create file " + c.path.string());
    EXPECT_EQ(Names(c.path.parent_path()), namesBefore);
    if (fs::exists(c.path)) {
      EXPECT_TRUE(ReadBytes(c.path) == old);
    }
  }
}

TEST_F(InPlaceTest, FailedWriteInPlacePutsTheOldBytesBack) {
  // Longer than the table, so that putting it back must undo the cut to length too.
  const Bytes old = OldBytes(3 * kCalFileBytes / 2);
  int n = 0;
  for (const FailingWriter& c : FailingWriters()) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("case" + std::to_string(n++), 0755);
    const fs::path path = File(folder, kNobody, 0644, old);

    EXPECT_EQ(WriteAsNobody(path, c.writer),
              "Cannot write file " + path.string() + ": " + c.reason);

    EXPECT_TRUE(ReadBytes(path) == old);
    EXPECT_EQ(Names(folder), (std::set<std::string>{"cal.bin"}));
  }
}

}  // namespace
}  // namespace calib
