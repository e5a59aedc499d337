/*
 * These checks cover writing a calibration file. The bytes must match reviewed golden files, the
 * default name is built from a directory and the local time, and names that cannot be created or
 * replaced must fail with a fixed message. A replacement goes through a rename that keeps the
 * mode, the owner where allowed, and symlinks. Failures are injected through detail::WriteCalFile
 * with a detail::FileWriter, whose write and sync callbacks can be made to fail, write short, be
 * interrupted, or move the folder mid-write. Every failure must leave the previous file, no extra
 * directory entry, and no extra open descriptor, which is measured with the fixture's Names,
 * OpenDescriptors and Message helpers in dir_.
 */
#include "calib/cal_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "cal_file_fixture.h"
#include "calib/number_text.h"

namespace calib {
namespace {

using namespace file_test;

// --- The file's content -----------------------------------------------------------------

// Reviewed files in the repository: the table is checked byte for byte against them, not
// against the code that forms it.
struct GoldenCase {
  // The file name, taken relative to GOLDEN_DIR.
  const char* file;
  // The offset and gain that, when written, must reproduce the golden file exactly.
  Coefficients coefficients;
};

// What each golden file must hold by its definition, so that a damaged copy is noticed.
void CheckGoldenFile(const std::string& file, const Bytes& golden) {
  // Every golden file has 131,072 bytes, two for each of 65,536 entries. "measured.bin" has no
  // branch below, so only its size is checked.
  ASSERT_EQ(golden.size(), kCalFileBytes) << file;
  if (file == "identity.bin") {
    for (std::size_t i = 0; i < kCalTableSize; ++i) ASSERT_EQ(Entry(golden, i), i) << i;
  } else if (file == "offset_100.bin") {
    // The offset 100 stored low byte first is 0x64 then 0x00.
    EXPECT_EQ(golden[0], 0x64);
    EXPECT_EQ(golden[1], 0x00);
    EXPECT_EQ(Entry(golden, 65434), 65534u);
    for (std::size_t i = 65435; i < kCalTableSize; ++i) ASSERT_EQ(Entry(golden, i), 65535u) << i;
  } else if (file == "clipped.bin") {
    // Entries are raw x 1.25 - 2000. At 1600 this is exactly 0, and below that it is negative, so
    // it clips to 0. From 54028 on, 67535 - 2000 = 65535 and above, so entries saturate.
    for (std::size_t i = 0; i <= 1600; ++i) ASSERT_EQ(Entry(golden, i), 0u) << i;
    EXPECT_EQ(Entry(golden, 1601), 1u);       // 1.25
    EXPECT_EQ(Entry(golden, 1602), 2u);       // 2.5, to the even neighbour
    EXPECT_EQ(Entry(golden, 1603), 4u);       // 3.75
    EXPECT_EQ(Entry(golden, 54026), 65532u);  // 65532.5, to the even neighbour
    for (std::size_t i = 54028; i < kCalTableSize; ++i) ASSERT_EQ(Entry(golden, i), 65535u) << i;
  }
}

// Each golden file is checked against its definition first, so a damaged copy fails here rather
// than being matched by the code.
TEST_F(CalFileTest, TableIsWrittenByteForByteAsTheGoldenFiles) {
  const GoldenCase cases[] = {
      {"identity.bin", {0.0, 1.0}},
      {"offset_100.bin", {100.0, 1.0}},
      {"clipped.bin", {-2000.0, 1.25}},
      // Measured on the default simulated board in range 1 (+-10 V): offset "-9.5" against
      // "-9.48730", gain "9.5" against "9.54751".
      {"measured.bin", {-0x1.4cec41dd1a21fp+5, 0x1.fec1a3496f25fp-1}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes golden = ReadBytes(fs::path(GOLDEN_DIR) / c.file);
    CheckGoldenFile(c.file, golden);
    const fs::path path = dir_ / c.file;
    WriteCalFile(path.string(), c.coefficients);
    EXPECT_TRUE(ReadBytes(path) == golden);
  }
}

// The name sets below hold only if EnterDir makes dir_ the current directory. Only the two files
// appear, with no leftover temporary entries.
TEST_F(CalFileTest, NameIsUsedAsGivenRelativeToTheCurrentDirectory) {
  fs::create_directory(dir_ / "sub");
  EnterDir();
  WriteCalFile("cal", kIdentity);
  WriteCalFile("sub/cal.dat", kIdentity);

  EXPECT_EQ(Names(dir_), (std::set<std::string>{"cal", "sub"}));
  EXPECT_EQ(Names(dir_ / "sub"), (std::set<std::string>{"cal.dat"}));
  EXPECT_EQ(fs::file_size(dir_ / "cal"), kCalFileBytes);
}

// --- The default name -------------------------------------------------------------------

std::tm Time(int year, int month, int day, int hour, int minute, int second = 0) {
  // Value-initialisation leaves the weekday, day of year and DST fields zero, and mktime never
  // normalises them.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(DefaultCalFileNameTest, FormatsDirectoryAndLocalTime) {
  struct Case {
    const char* directory;
    std::tm time;
    const char* expected;
  };
  // A trailing slash is not doubled, seconds are dropped, years are zero-padded to four digits but
  // never cut, and an empty directory gives a bare name.
  const Case cases[] = {
      {"/home/cal", Time(2004, 3, 7, 14, 5), "/home/cal/2004-03-07 14-05.bin"},
      {"/home/cal/", Time(2004, 3, 7, 14, 5), "/home/cal/2004-03-07 14-05.bin"},
      {"/", Time(2004, 3, 7, 14, 5), "/2004-03-07 14-05.bin"},
      {"/data", Time(1999, 12, 31, 23, 59, 59), "/data/1999-12-31 23-59.bin"},  // no seconds
      {"/data", Time(2025, 1, 1, 0, 0), "/data/2025-01-01 00-00.bin"},
      {"/data", Time(987, 6, 5, 4, 3), "/data/0987-06-05 04-03.bin"},
      {"/data", Time(12345, 10, 10, 10, 10), "/data/12345-10-10 10-10.bin"},  // never cut
      {"/with space", Time(2004, 3, 7, 14, 5), "/with space/2004-03-07 14-05.bin"},
      // No directory known: a bare name rather than one in the root directory.
      {"", Time(2004, 3, 7, 14, 5), "2004-03-07 14-05.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultCalFileName(c.directory, c.time), c.expected) << c.directory;
  }
}

// Either minute is accepted, because the clock may pass a minute boundary between the two time
// calls.
TEST_F(CalFileTest, DefaultNameIsTheCurrentDirectoryAndTheLocalTime) {
  EnterDir();
  const std::string cwd = fs::current_path().string();
  const std::time_t before = std::time(nullptr);
  const std::string name = DefaultCalFileName();
  const std::time_t after = std::time(nullptr);

  std::tm beforeTm{};
  std::tm afterTm{};
  ::localtime_r(&before, &beforeTm);
  ::localtime_r(&after, &afterTm);
  EXPECT_TRUE(name == DefaultCalFileName(cwd, beforeTm) || name == DefaultCalFileName(cwd, afterTm))
      << name;
  // The remainder after the current directory must be a slash followed by a four-digit-year name.
  EXPECT_TRUE(
      std::regex_match(name.substr(cwd.size()), std::regex(R"(/\d{4}-\d\d-\d\d \d\d-\d\d\.bin)")))
      << name;
}

// --- Files that cannot be created -------------------------------------------------------

// The failure must hold for root too, for whom permissions do not stop a write.
TEST_F(CalFileTest, NamesThatCannotBeCreatedGiveTheCreateErrorAndChangeNothing) {
  // The setup is a plain file, a symlink to a directory, two symlinks pointing at each other, and
  // a FIFO. Each one is a target that cannot become a regular calibration file.
  fs::create_directory(dir_ / "sub");
  WriteBytes(dir_ / "plain.bin", kPrevious);
  fs::create_directory_symlink("sub", dir_ / "link-to-dir");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"an empty name", ""},
      {"a missing directory", (dir_ / "missing" / "cal.bin").string()},
      {"a directory", (dir_ / "sub").string()},
      {"a directory named with a slash", (dir_ / "sub").string() + "/"},
      {"a new name ending in a slash", (dir_ / "new").string() + "/"},
      {"a current-directory name", (dir_ / "sub" / ".").string()},
      {"a name inside a regular file", (dir_ / "plain.bin" / "cal.bin").string()},
      {"a link to a directory", (dir_ / "link-to-dir").string()},
      {"a loop of links", (dir_ / "loop-a").string()},
      {"a pipe", (dir_ / "fifo").string()},
      {"a name too long for a directory entry", (dir_ / std::string(300, 'a')).string()},
      {"a name in /proc", "/proc/systemcal-test.bin"},
      {"a name in /sys", "/sys/systemcal-test.bin"},
  };
  // The entry names and open descriptors are recorded once, and every case must leave both
  // unchanged. No temporary file and no leaked descriptor may remain.
  const std::set<std::string> namesBefore = Names(dir_);
  const std::size_t descriptorsBefore = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The message is exactly "Cannot create file " and the path, with no system reason after it.
    EXPECT_EQ(Message([&] { WriteCalFile(c.path, kIdentity); }), "Cannot create file " + c.path);
    EXPECT_EQ(Names(dir_), namesBefore);
    // The cases that name "sub" or a path inside it must not create anything there.
    EXPECT_TRUE(Names(dir_ / "sub").empty());
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
  }
  EXPECT_TRUE(ReadBytes(dir_ / "plain.bin") == kPrevious);
  EXPECT_FALSE(fs::exists("/proc/systemcal-test.bin"));
}

// Sets or clears an inode flag (chattr); false where the file system or the user cannot.
bool SetInodeFlag(const fs::path& path, int flag, bool on) {
  // The file is opened read-only because the flag ioctls need only a descriptor. The function
  // returns false if the open or either ioctl fails, leaving errno from that call, and the
  // descriptor is closed on every path after a successful open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only the requested bit changes, and all other inode flags keep their value.
    flags = on ? flags | flag : flags & ~flag;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Files that even root may not replace: the same error as a file that cannot be created,
// and the old calibration stays.
TEST_F(CalFileTest, ExistingFileThatMayNotBeReplacedIsLeftAsItWas) {
  struct Case {
    const char* what;
    int flag;
  };
  for (const Case c : {Case{"immutable", FS_IMMUTABLE_FL}, Case{"append-only", FS_APPEND_FL}}) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir_ / "locked.bin";
    WriteBytes(path, kPrevious);
    // GTEST_SKIP returns from the whole test, so a failure on "immutable" also skips
    // "append-only".
    if (!SetInodeFlag(path, c.flag, true)) {
      GTEST_SKIP() << "cannot make a file " << c.what << " here: " << std::strerror(errno);
    }
    const std::string message = Message([&] { WriteCalFile(path.string(), kIdentity); });
    // The flag is cleared before any check, so the file is writable and removable again however
    // the checks turn out.
    ASSERT_TRUE(SetInodeFlag(path, c.flag, false));
    EXPECT_EQ(message, "Cannot create file " + path.string());
    EXPECT_TRUE(ReadBytes(path) == kPrevious);
    // Only the locked file is listed, with no temporary entry left beside it.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"locked.bin"}));
  }
}

TEST_F(CalFileTest, PermissionsThatForbidTheWriteGiveTheCreateError) {
  // As root the chmod calls below would not stop the write, so the test is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  WriteBytes(dir_ / "read-only.bin", kPrevious);
  fs::permissions(dir_ / "read-only.bin", fs::perms::owner_read);
  fs::create_directory(dir_ / "closed");
  // The directory keeps read and search permission but not write, so no new entry can be created
  // in it.
  fs::permissions(dir_ / "closed", fs::perms::owner_read | fs::perms::owner_exec);

  for (const fs::path& path : {dir_ / "read-only.bin", dir_ / "closed" / "cal.bin"}) {
    EXPECT_EQ(Message([&] { WriteCalFile(path.string(), kIdentity); }),
              "Cannot create file " + path.string());
  }
  EXPECT_TRUE(ReadBytes(dir_ / "read-only.bin") == kPrevious);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"read-only.bin", "closed"}));
  // Write permission is given back before the final listing.
  fs::permissions(dir_ / "closed", fs::perms::owner_all);
  EXPECT_TRUE(Names(dir_ / "closed").empty());
}

// --- Replacing an existing file ---------------------------------------------------------

TEST_F(CalFileTest, ExistingFileIsReplacedAndKeepsItsMode) {
  const fs::path path = dir_ / "cal.bin";
  WriteBytes(path, Bytes{1, 2, 3});
  // The mode 0604 is one that no usual umask produces, so keeping it shows that it was copied.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

  WriteCalFile(path.string(), {100.0, 1.0});

  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), kCalFileBytes);
  EXPECT_EQ(Entry(file, 0), 100u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"cal.bin"}));
}

// The rename puts a new file under the name: a hard link to the old one keeps the old bytes.
// The owner is given to the new file where the user may give it, as root may.
TEST_F(CalFileTest, ReplacingLeavesAHardLinkWithTheOldBytesAndKeepsTheOwnerWhereAllowed) {
  const fs::path path = dir_ / "cal.bin";
  WriteBytes(path, kPrevious);
  fs::create_hard_link(path, dir_ / "hard-link");
  // chown to kNobody needs root, so ownership is checked only then.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }

  WriteCalFile(path.string(), kIdentity);

  EXPECT_EQ(Entry(ReadBytes(path), 1234), 1234u);
  EXPECT_TRUE(ReadBytes(dir_ / "hard-link") == kPrevious);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A link count of 1 shows that the name now refers to a new inode, while "hard-link" still holds
  // the old one.
  EXPECT_EQ(st.st_nlink, 1u);
  if (root) {
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
  }
}

TEST_F(CalFileTest, NewFileTakesTheUsualModeOfTheUmask) {
  // 0666 with umask 027 gives 0640. The previous umask is restored at once so that later file
  // creation in the process is unaffected.
  const mode_t previous = ::umask(027);
  WriteCalFile((dir_ / "cal.bin").string(), kIdentity);
  ::umask(previous);

  struct stat st;
  ASSERT_EQ(::stat((dir_ / "cal.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CalFileTest, LinkIsKeptAndTheFileItPointsToIsReplaced) {
  fs::create_directory(dir_ / "real");
  WriteBytes(dir_ / "real" / "cal.bin", kPrevious);
  fs::create_symlink("real/cal.bin", dir_ / "link");
  // The chain is link-to-link, then link (absolute), then real/cal.bin. "dangling" names a file
  // that does not exist yet, and the write creates it.
  fs::create_symlink(dir_ / "link", dir_ / "link-to-link");
  fs::create_symlink("real/new.bin", dir_ / "dangling");

  WriteCalFile((dir_ / "link-to-link").string(), kIdentity);
  WriteCalFile((dir_ / "dangling").string(), {100.0, 1.0});

  for (const char* link : {"link", "link-to-link", "dangling"}) {
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  }
  EXPECT_EQ(Entry(ReadBytes(dir_ / "real" / "cal.bin"), 1234), 1234u);
  EXPECT_EQ(Entry(ReadBytes(dir_ / "real" / "new.bin"), 0), 100u);
  EXPECT_EQ(Names(dir_ / "real"), (std::set<std::string>{"cal.bin", "new.bin"}));
  // All three names remain symlinks, and the new bytes land in the files they lead to.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"real", "link", "link-to-link", "dangling"}));
}

// --- Writes that fail part of the way ---------------------------------------------------

TEST_F(CalFileTest, FailedWriteKeepsThePreviousFileAndLeavesNothingBehind) {
  const fs::path path = dir_ / "cal.bin";
  const fs::path fresh = dir_ / "fresh.bin";
  // Every failing writer is combined with every way of making the new file.
  for (const NewFileWay way : kNewFileWays) {
    for (const FailingWriter& c : FailingWriters()) {
      SCOPED_TRACE(std::string(way.what) + ", " + c.what);
      const detail::FileWriter writer = way.adapt(c.writer);
      // The previous file is restored for each combination, so each one starts from the same
      // state.
      WriteBytes(path, kPrevious);
      const std::size_t descriptorsBefore = OpenDescriptors();
      // The same failure is tried with an existing target and with a name that does not exist yet,
      // and "fresh.bin" must not appear.
      for (const fs::path& target : {path, fresh}) {
        EXPECT_EQ(Message([&] { detail::WriteCalFile(target.string(), kIdentity, writer); }),
                  "Cannot write file " + target.string() + ": " + c.reason);
      }
      EXPECT_TRUE(ReadBytes(path) == kPrevious);
      EXPECT_EQ(Names(dir_), (std::set<std::string>{"cal.bin"}));
      EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }
  }
}

// --- Where the file goes ----------------------------------------------------------------

// A folder `length` characters long under `base`, made of names of up to 200 characters.
fs::path DeepFolder(const fs::path& base, std::size_t length) {
  std::string folder = base.string();
  while (folder.size() < length) {
    // The 1 allows for the slash. The last name takes the remaining room, so the result is exactly
    // length characters; for example, from 3,890 characters it adds "/" and 9 d's.
    const std::size_t room = length - folder.size() - 1;
    folder += '/' + std::string(std::min<std::size_t>(room, 200), 'd');
  }
  fs::create_directories(folder);
  return folder;
}

// The longest paths the system accepts (4,095 characters and the terminating NUL) are written
// like any other, whichever way the new file is made.
TEST_F(CalFileTest, PathsUpToTheSystemsLimitAreWritten) {
  // A 3,900-character folder leaves names of 187 to 194 characters for lengths 4,088 to 4,095.
  const fs::path folder = DeepFolder(dir_, 3900);
  for (const NewFileWay way : kNewFileWays) {
    for (std::size_t length = 4088; length <= 4095; ++length) {
      SCOPED_TRACE(std::string(way.what) + ", " + std::to_string(length) + " characters");
      const fs::path path = folder / std::string(length - folder.string().size() - 1, 'c');
      ASSERT_EQ(path.string().size(), length);
      // The first write creates the file and the second replaces it, so both paths are exercised
      // at each length.
      for (const Coefficients c : {Coefficients{100.0, 1.0}, kIdentity}) {  // new, then replaced
        EXPECT_EQ(Message([&] {
                    detail::WriteCalFile(path.string(), c, way.adapt(detail::SystemFileWriter()));
                  }),
                  "(no CalFileError)");
      }
      EXPECT_EQ(Entry(ReadBytes(path), 1234), 1234u);
      fs::remove(path);
      // After removing the file the folder must be empty, so no temporary name was left at these
      // lengths.
      EXPECT_TRUE(Names(folder).empty());
    }
  }
}

// The folder is held from the first step to the last: moved away and replaced by another in
// the middle of the write, it still receives the file, and the other stays empty.
TEST_F(CalFileTest, FolderMovedDuringTheWriteStillReceivesTheFile) {
  for (const NewFileWay way : kNewFileWays) {
    SCOPED_TRACE(way.what);
    const fs::path folder = dir_ / "folder";
    const fs::path moved = dir_ / "moved";
    fs::create_directory(folder);
    WriteBytes(folder / "cal.bin", kPrevious);
    bool swapped = false;
    detail::FileWriter writer = way.adapt(detail::SystemFileWriter());
    // std::exchange returns false only on the first call, so the folder is swapped once. That
    // happens before any byte is written.
    writer.write = [&](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
      if (!std::exchange(swapped, true)) {
        fs::rename(folder, moved);
        fs::create_directory(folder);
      }
      return ::write(fd, data, size);
    };

    // The path is given once, before the swap.
    detail::WriteCalFile((folder / "cal.bin").string(), kIdentity, writer);

    // The bytes reach the moved folder, not the new folder that now has the name.
    EXPECT_EQ(Entry(ReadBytes(moved / "cal.bin"), 1234), 1234u);
    EXPECT_EQ(Names(moved), (std::set<std::string>{"cal.bin"}));
    EXPECT_TRUE(Names(folder).empty());
    fs::remove_all(folder);
    fs::remove_all(moved);
  }
}

TEST_F(CalFileTest, ShortAndInterruptedWritesStillWriteEveryByte) {
  int calls = 0;
  const detail::FileWriter choppy{
      [&](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
        // Every odd call fails with EINTR, and every even call writes at most 1,000 bytes. The
        // 131,072 bytes then take 132 writes, each preceded by a failed call.
        if (++calls % 2 == 1) return errno = EINTR, -1;
        return ::write(fd, data, std::min<std::size_t>(size, 1000));
      },
      detail::SystemFileWriter().sync};
  const fs::path path = dir_ / "cal.bin";
  detail::WriteCalFile(path.string(), {100.0, 1.0}, choppy);

  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), kCalFileBytes);
  EXPECT_EQ(Entry(file, 0), 100u);
  // 30000 + 100 = 30100, and 65535 + 100 saturates at 65535.
  EXPECT_EQ(Entry(file, 30000), 30100u);
  EXPECT_EQ(Entry(file, 65535), 65535u);
}

// The file is in place, but the rename may not survive a power cut: the user must hear.
TEST_F(CalFileTest, FailedSyncOfTheDirectoryIsReported) {
  int syncs = 0;
  const detail::FileWriter writer{detail::SystemFileWriter().write, [&](int fd) {
                                    // The second of the two syncs fails with EIO.
                                    if (++syncs == 2) return errno = EIO, -1;
                                    return ::fsync(fd);
                                  }};
  const fs::path path = dir_ / "cal.bin";
  EXPECT_EQ(Message([&] { detail::WriteCalFile(path.string(), kIdentity, writer); }),
            "Cannot write file " + path.string() + ": Input/output error");
  EXPECT_EQ(syncs, 2);
  // The error is reported even though the file is already in place under its name.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"cal.bin"}));
}

// A real full disk: a small file system of our own, mounted where only this process sees it.
TEST_F(CalFileTest, FullFileSystemKeepsThePreviousFile) {
  // The mount namespace is unshared and every mount is made private, so the tmpfs mount below does
  // not appear outside this process.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
  }
  const fs::path mountPoint = dir_ / "small";
  fs::create_directory(mountPoint);
  // Room for the previous file and half of a new one.
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=192k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
  }
  const fs::path path = mountPoint / "cal.bin";
  WriteBytes(path, kPrevious);

  // The message, contents and names are captured before the file system is detached.
  const std::string message = Message([&] { WriteCalFile(path.string(), kIdentity); });
  const Bytes after = ReadBytes(path);
  const std::set<std::string> names = Names(mountPoint);
  ::umount2(mountPoint.c_str(), MNT_DETACH);

  // This is the strerror text for ENOSPC.
  EXPECT_EQ(message, "Cannot write file " + path.string() + ": No space left on device");
  EXPECT_TRUE(after == kPrevious);
  EXPECT_EQ(names, (std::set<std::string>{"cal.bin"}));
}

// --- Coefficients not measured ----------------------------------------------------------

TEST_F(CalFileTest, UnmeasuredCoefficientIsRefusedBeforeAnythingIsCreated) {
  const fs::path path = dir_ / "cal.bin";
  const fs::path fresh = dir_ / "fresh.bin";
  WriteBytes(path, kPrevious);
  const std::size_t descriptorsBefore = OpenDescriptors();
  // Each combination with NotSet in the offset, the gain, or both is tried.
  for (const Coefficients c :
       {Coefficients{NotSet, 1.0}, Coefficients{0.0, NotSet}, Coefficients{NotSet, NotSet}}) {
    // Each combination is tried against the existing file and against a new name.
    for (const fs::path& target : {path, fresh}) {
      EXPECT_EQ(
          Message([&] { WriteCalFile(target.string(), c); }),
          "Cannot write file " + target.string() + ": the offset or gain has not been measured");
    }
  }
  EXPECT_TRUE(ReadBytes(path) == kPrevious);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"cal.bin"}));
  // Equal descriptor counts show that nothing was opened before the refusal.
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// Given bytes are written as they are, and only a whole calibration file is: a caller that
// formed the table once hands the same bytes to the write and to whatever keeps them.
TEST_F(CalFileTest, GivenBytesAreWrittenExactlyAndOnlyAWholeFile) {
  const fs::path path = dir_ / "cal.bin";
  WriteBytes(path, kPrevious);
  std::string bytes(kCalFileBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  // The sizes are one byte short, one byte over (padded with 'x'), and empty. None of them is
  // written.
  for (const std::size_t size : {kCalFileBytes - 1, kCalFileBytes + 1, std::size_t{0}}) {
    std::string given = bytes;
    given.resize(size, 'x');
    // The size appears with digit groups, for example 131,071.
    EXPECT_EQ(Message([&] { WriteCalFileBytes(path.string(), given); }),
              "Cannot write file " + path.string() + ": " +
                  FormatGrouped(static_cast<long long>(size)) +
                  " bytes, but a calibration file has exactly 131,072");
  }
  EXPECT_TRUE(ReadBytes(path) == kPrevious);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"cal.bin"}));
  // With exactly 131,072 bytes the same string is written, and the file must equal it byte for
  // byte.
  WriteCalFileBytes(path.string(), bytes);
  const Bytes written = ReadBytes(path);
  EXPECT_TRUE(std::string(written.begin(), written.end()) == bytes);
}

}  // namespace
}  // namespace calib
