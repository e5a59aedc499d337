// Saving over a file that the user may write in a folder the user may not: the file is written
// in place, and put back as it was when that fails. Root may write anywhere, so every write
// here runs in a child process that has become the unprivileged user nobody.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

// ftruncate(2) that fails with EIO from its `first` call on (0: every call).
std::function<int(int, off_t)> TruncateFailingFrom(int first) {
  auto calls = std::make_shared<int>(0);
  return [=](int fd, off_t length) {
    if ((*calls)++ >= first) return errno = EIO, -1;
    return ::ftruncate(fd, length);
  };
}

TEST_F(InPlaceTest, FailedWriteInPlacePutsTheOldBytesBack) {
  std::vector<FailingWriter> cases = FailingWriters();
  const detail::FileWriter system = detail::SystemFileWriter();
  detail::FileWriter cutFails = system;
  cutFails.truncate = [first = TruncateFailingFrom(0), calls = std::make_shared<int>(0)](
                          int fd, off_t length) {
    return (*calls)++ == 0 ? first(fd, length) : ::ftruncate(fd, length);
  };
  cases.push_back({"cutting to length fails", cutFails, "Input/output error"});
  // The write reports every byte written, but the file holds others.
  detail::FileWriter corrupting = system;
  corrupting.write = [](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
    std::string bytes(static_cast<const char*>(data), size);
    bytes[0] = static_cast<char>(bytes[0] ^ 1);
    return ::write(fd, bytes.data(), size);
  };
  cases.push_back(
      {"other bytes read back", corrupting, "the file did not read back as it was written"});

  // Shorter than the table, so that putting it back must cut off the new bytes beyond its
  // end; longer, so that it must undo the cut to length.
  for (const std::size_t oldSize : {std::size_t{3}, 3 * kCalFileBytes / 2}) {
    const Bytes old = OldBytes(oldSize);
    int n = 0;
    for (const FailingWriter& c : cases) {
      SCOPED_TRACE(std::to_string(oldSize) + " old bytes, " + c.what);
      const fs::path folder =
          Folder("case" + std::to_string(oldSize) + "-" + std::to_string(n++), 0755);
      const fs::path path = File(folder, kNobody, 0644, old);

      EXPECT_EQ(WriteAsNobody(path, c.writer),
                "Cannot write file " + path.string() + ": " + c.reason);

      EXPECT_TRUE(ReadBytes(path) == old);
      EXPECT_EQ(Names(folder), (std::set<std::string>{"cal.bin"}));
    }
  }
}

// When the old bytes cannot be put back either, the file may hold a mix: the user must hear
// both what failed and that the old content is lost.
TEST_F(InPlaceTest, OldBytesThatCannotBePutBackAreReported) {
  const detail::FileWriter system = detail::SystemFileWriter();
  const auto putBackFailing = [](int error) {
    return [error](int, const void*, std::size_t, off_t) -> std::ptrdiff_t {
      errno = error;
      return error == 0 ? 0 : -1;
    };
  };
  detail::FileWriter putBackFails = system;
  putBackFails.write = FailingAfter(kCalFileBytes / 2, ENOSPC);
  putBackFails.putBack = putBackFailing(EIO);
  detail::FileWriter putBackStalls = putBackFails;
  putBackStalls.putBack = putBackFailing(0);
  detail::FileWriter cutAlwaysFails = system;
  cutAlwaysFails.truncate = TruncateFailingFrom(0);
  detail::FileWriter cutBackFails = system;
  cutBackFails.write = FailingAfter(kCalFileBytes / 2, ENOSPC);
  cutBackFails.truncate = TruncateFailingFrom(0);
  const FailingWriter cases[] = {
      {"the write and the putting back fail", putBackFails,
       "No space left on device; its previous content could not be put back: Input/output error"},
      {"the putting back stalls", putBackStalls,
       "No space left on device; its previous content could not be put back: No space left on "
       "device"},
      {"cutting to length fails, and again when putting back", cutAlwaysFails,
       "Input/output error; its previous content could not be put back: Input/output error"},
      {"the write fails, and the cut back to the old length", cutBackFails,
       "No space left on device; its previous content could not be put back: Input/output "
       "error"},
  };
  int n = 0;
  for (const FailingWriter& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Folder("case" + std::to_string(n++), 0755);
    const fs::path path = File(folder, kNobody, 0644, OldBytes(3));

    EXPECT_EQ(WriteAsNobody(path, c.writer),
              "Cannot write file " + path.string() + ": " + c.reason);

    EXPECT_EQ(Names(folder), (std::set<std::string>{"cal.bin"}));
  }
}

// At the system's limit too, the file is written in place relative to its folder.
TEST_F(InPlaceTest, PathOfTheSystemsLimitIsWrittenInPlace) {
  std::string folder = (dir_ / "closed").string();
  while (folder.size() < 3900)
    folder += '/' + std::string(std::min<std::size_t>(3900 - folder.size() - 1, 200), 'd');
  fs::create_directories(folder);
  const fs::path path = fs::path(folder) / std::string(4095 - folder.size() - 1, 'c');
  ASSERT_EQ(path.string().size(), 4095u);
  File(folder, kNobody, 0644, OldBytes(kCalFileBytes));
  fs::rename(fs::path(folder) / "cal.bin", path);

  EXPECT_EQ(WriteAsNobody(path), "(no CalFileError)");

  EXPECT_TRUE(IsIdentityTable(ReadBytes(path)));
  EXPECT_EQ(Names(folder).size(), 1u);
}

}  // namespace
}  // namespace calib
