// A new file made exclusively: never over a name that something holds, never through a link
// planted there, whether it is there before the write or appears while the data is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cal_file_fixture.h"
#include "calib/file_write.h"

namespace calib {
namespace {

using namespace file_test;

// A full-size calibration file of one repeated byte, with its Bytes form for comparing against
// ReadBytes.
const std::string kNew(kCalFileBytes, '\x5a');
const Bytes kNewBytes(kNew.begin(), kNew.end());

// Turns SaveNewFile's outcome into one comparable string: "(written)" on success, the message
// prefixed with "exists: " for FileExistsError, and the bare message for other write errors.
std::string NewFileMessage(const std::string& path, const detail::FileWriter& writer) {
  try {
    detail::SaveNewFile(path, kNew, writer);
  } catch (const FileExistsError& error) {
    return std::string("exists: ") + error.what();
  } catch (const FileWriteError& error) {
    return error.what();
  }
  return "(written)";
}

// What can hold the name, planted beside `victim`, a file of the user's that must never change.
struct Planted {
  const char* what;
  // Receives the name being written and the victim file, so a link can point at the victim.
  std::function<void(const fs::path& name, const fs::path& victim)> plant;
};

const Planted kPlanted[] = {
    {"a file", [](const fs::path& name, const fs::path&) { WriteBytes(name, kPrevious); }},
    {"a symbolic link to a file",
     [](const fs::path& name, const fs::path& victim) { fs::create_symlink(victim, name); }},
    {"a symbolic link that leads nowhere yet",
     [](const fs::path& name, const fs::path& victim) {
       // The link's target does not exist. Following it would create "nowhere", which is checked
       // after the write.
       fs::create_symlink(victim.parent_path() / "nowhere", name);
     }},
    {"a hard link to a file",
     [](const fs::path& name, const fs::path& victim) { fs::create_hard_link(victim, name); }},
    {"a folder", [](const fs::path& name, const fs::path&) { fs::create_directory(name); }},
};

// With umask 027, a file created with mode 0666 ends up 0666 & ~027 = 0640, which is the mode
// expected below.
TEST_F(CalFileTest, NewFileIsWrittenWholeWithTheUsualModeAndNamedOnlyWhenComplete) {
  const mode_t previous = ::umask(027);
  for (const NewFileWay way : kNewFileWays) {
    SCOPED_TRACE(way.what);
    const fs::path path = dir_ / "new.bin";
    std::set<std::string> namesDuringTheWrite;
    detail::FileWriter writer = way.adapt(detail::SystemFileWriter());
    // Replaces the write step so the folder listing is taken while bytes are going out.
    writer.write = [&](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
      namesDuringTheWrite = Names(dir_);
      return ::write(fd, data, size);
    };
    EXPECT_EQ(NewFileMessage(path.string(), writer), "(written)");
    EXPECT_TRUE(ReadBytes(path) == kNewBytes);
    // The target name must not appear until the content is whole, so the data is written under no
    // name or another one first.
    EXPECT_FALSE(namesDuringTheWrite.contains("new.bin")) << "named before it was whole";
    // Only the target remains afterwards: nothing else is left in the folder.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"new.bin"}));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    fs::remove(path);
  }
  ::umask(previous);
}

TEST_F(CalFileTest, NewFileNeverGoesOverOrThroughWhatHoldsTheName) {
  const fs::path victim = dir_ / "victim.bin";
  const fs::path path = dir_ / "new.bin";
  for (const NewFileWay way : kNewFileWays) {
    for (const bool duringTheWrite : {false, true}) {
      for (const Planted& p : kPlanted) {
        SCOPED_TRACE(std::string(way.what) + ", " + p.what +
                     (duringTheWrite ? " planted while the data is written" : " already there"));
        WriteBytes(victim, kPrevious);
        detail::FileWriter writer = way.adapt(detail::SystemFileWriter());
        if (duringTheWrite) {
          // `planted` is kept across calls, so the name is taken on the first write call only.
          // Writes are capped at 4096 bytes so the rest of the file still goes out after the name
          // is taken.
          writer.write = [&, planted = false](int fd, const void* data,
                                              std::size_t size) mutable -> std::ptrdiff_t {
            if (!std::exchange(planted, true)) p.plant(path, victim);
            return ::write(fd, data, std::min<std::size_t>(size, 4096));
          };
        } else {
          p.plant(path, victim);
        }
        // Compared after the attempt, so a descriptor left open on the refused path is caught.
        const std::size_t descriptorsBefore = OpenDescriptors();

        // Before or during the write, every planted kind gives the same refusal, and nothing is
        // written through it.
        EXPECT_EQ(NewFileMessage(path.string(), writer),
                  "exists: Cannot create file " + path.string() + ": it exists");

        EXPECT_TRUE(ReadBytes(victim) == kPrevious) << "the file behind the name changed";
        EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "a link was followed";
        struct stat name, original;
        // lstat, so a symbolic link is examined itself and not its target.
        ASSERT_EQ(::lstat(path.c_str(), &name), 0) << "what held the name is gone";
        ASSERT_EQ(::stat(victim.c_str(), &original), 0);
        if (std::string(p.what) == "a hard link to a file") {
          EXPECT_EQ(name.st_ino, original.st_ino) << "the hard link was replaced";
        }
        if (std::string(p.what).starts_with("a symbolic link")) {
          EXPECT_TRUE(S_ISLNK(name.st_mode)) << "the link was replaced";
        }
        if (!fs::is_directory(fs::symlink_status(path))) {
          EXPECT_EQ(Names(dir_), (std::set<std::string>{"victim.bin", "new.bin"}));
        }
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
        // remove_all because the planted thing may be a folder. A symbolic link is removed itself,
        // not what it points to.
        fs::remove_all(path);
      }
    }
  }
}

// The same checks as every other write: each byte, the file's sync, then the folder's.
TEST_F(CalFileTest, NewFileIsSyncedAndThenItsFolderAndFailuresLeaveNothing) {
  const fs::path path = dir_ / "new.bin";
  for (const NewFileWay way : kNewFileWays) {
    SCOPED_TRACE(way.what);
    std::vector<std::string> synced;
    detail::FileWriter writer = way.adapt(detail::SystemFileWriter());
    // Classifies each synced descriptor with fstat, so the order of syncs can be checked: the file
    // first, then its folder.
    writer.sync = [&](int fd) {
      struct stat st;
      ::fstat(fd, &st);
      synced.push_back(S_ISDIR(st.st_mode) ? "folder" : S_ISREG(st.st_mode) ? "file" : "other");
      return ::fsync(fd);
    };
    EXPECT_EQ(NewFileMessage(path.string(), writer), "(written)");
    EXPECT_EQ(synced, (std::vector<std::string>{"file", "folder"}));
    fs::remove(path);

    // Each failing writer's reason must end the message, and the folder must be left empty, with
    // no partial or temporary file.
    for (const FailingWriter& c : FailingWriters()) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(NewFileMessage(path.string(), way.adapt(c.writer)),
                "Cannot write file " + path.string() + ": " + c.reason);
      EXPECT_TRUE(Names(dir_).empty());
    }
  }
  // An empty name, a name in a folder that does not exist, and a name ending in a slash all fail
  // at creation, with only the name in the message.
  for (const std::string& name :
       {std::string(), (dir_ / "missing" / "new.bin").string(), (dir_ / "sub/").string()}) {
    EXPECT_EQ(NewFileMessage(name, detail::SystemFileWriter()), "Cannot create file " + name);
  }
  EXPECT_TRUE(Names(dir_).empty());
}

}  // namespace
}  // namespace calib
