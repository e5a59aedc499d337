// Writers in processes of their own, as a user's would be: two at once on the same file, and
// writers stopped by a signal in the middle. Each runs a bounded number of rounds and fails at
// the first bad outcome. The writes in place run as nobody, in a folder nobody may not write,
// from a copy of the writer that nobody may run wherever the build tree is.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cal_file_fixture.h"
#include "tests/support/other_user.h"
#include "write_helper_content.h"

namespace calib {
namespace {

using namespace file_test;

// A running write_helper: its standard output readable through `notices`, its standard input
// writable through `pace`.
struct Writer {
  pid_t pid = -1;
  int notices = -1;
  int pace = -1;
};

Writer StartWriter(const std::string& helper, const fs::path& path, std::size_t size, unsigned seed,
                   const std::vector<std::string>& options, bool asNobody) {
  std::vector<std::string> args = {helper, path.string(), std::to_string(size),
                                   std::to_string(seed)};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  int in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    if (asNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(125);
    }
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  ::close(out[1]);
  ::close(in[0]);
  return {pid, out[0], in[1]};
}

// Lets a paced writer go on to its next step.
void Step(const Writer& writer) {
  ASSERT_EQ(::write(writer.pace, "g", 1), 1);
}

// Lets a paced writer go on to its end.
void Release(Writer& writer) {
  if (writer.pace >= 0) ::close(std::exchange(writer.pace, -1));
}

// The next notice of the writer, 0 at its end or after five seconds.
char NextNotice(const Writer& writer) {
  pollfd ready{writer.notices, POLLIN, 0};
  char notice = 0;
  if (::poll(&ready, 1, 5000) == 1 && ::read(writer.notices, &notice, 1) == 1) return notice;
  return 0;
}

int Finish(Writer& writer) {
  Release(writer);
  int status = -1;
  while (::waitpid(writer.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(writer.notices);
  return status;
}

std::string Outcome(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string ReadString(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteString(const fs::path& path, const std::string& bytes) {
  WriteBytes(path, Bytes(bytes.begin(), bytes.end()));
}

// Names a content for a failure message.
std::string Which(const std::string& file,
                  const std::vector<std::pair<const char*, std::string>>& known) {
  for (const auto& [name, bytes] : known) {
    if (file == bytes) return name;
  }
  return "neither (" + std::to_string(file.size()) + " bytes)";
}

class WriterProcessTest : public CalFileTest {
 protected:
  // A folder the writers may not write holding `cal.bin`, which they may: as root the writers
  // run as nobody, whose file it is, in a folder of root's; else the folder is made read-only.
  // Skips where nobody may run the writer from no folder.
  void MakeClosedFolder() {
    root_ = ::geteuid() == 0;
    if (root_) {
      copy_ = std::make_unique<test_support::ProgramCopy>(WRITE_HELPER, kNobody);
      if (copy_->path().empty()) GTEST_SKIP() << copy_->reason();
      helper_ = copy_->path();
    }
    folder_ = dir_ / "closed";
    fs::create_directory(folder_);
    path_ = folder_ / "cal.bin";
    WriteString(path_, std::string());
    if (root_) {
      ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
      ASSERT_EQ(::chown(path_.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(folder_.c_str(), root_ ? 0755 : 0555), 0);
  }
  void TearDown() override {
    if (!folder_.empty()) ::chmod(folder_.c_str(), 0755);
    CalFileTest::TearDown();
  }

  bool root_ = false;
  std::unique_ptr<test_support::ProgramCopy> copy_;
  std::string helper_ = WRITE_HELPER;
  fs::path folder_;
  fs::path path_;
};

// Each writer holds the file to itself from its first byte to its last: never a mix of the
// two, a content followed by the other's tail, or a cut one. The writes go in pieces with
// pauses between them, so that without the lock nearly every round mixes them.
TEST_F(WriterProcessTest, TwoWritersInPlaceLeaveOneOrTheOtherWholeContent) {
  MakeClosedFolder();
  if (IsSkipped()) return;
  const std::string old = HelperContent(kCalFileBytes, 0);
  const std::string shorter = HelperContent(70000, 1);
  const std::string longer = HelperContent(kCalFileBytes, 2);
  const std::vector<std::string> slow = {"--chunk=8192", "--pause-us=20", "--no-sync"};
  for (int round = 0; round < 15; ++round) {
    WriteString(path_, old);
    Writer first = StartWriter(helper_, path_, shorter.size(), 1, slow, root_);
    Writer second = StartWriter(helper_, path_, longer.size(), 2, slow, root_);
    const int firstStatus = Finish(first);
    const int secondStatus = Finish(second);
    const std::string file = ReadString(path_);
    ASSERT_EQ(Outcome(firstStatus), "exit 0") << "round " << round;
    ASSERT_EQ(Outcome(secondStatus), "exit 0") << "round " << round;
    ASSERT_TRUE(file == shorter || file == longer)
        << "round " << round << ": "
        << Which(file,
                 {{"the old content", old}, {"the shorter", shorter}, {"the longer", longer}});
    ASSERT_EQ(Names(folder_), (std::set<std::string>{"cal.bin"})) << "round " << round;
  }
}

// Stops a paced writer at a random one of its `chunks` write calls or at its sync, where it
// then waits: the moment for a signal or a kill.
void StopAtRandom(const Writer& writer, int chunks, std::mt19937& random) {
  const int steps = std::uniform_int_distribution<int>(0, chunks)(random);
  for (int step = 0; step < steps; ++step) {
    ASSERT_EQ(NextNotice(writer), 'w');
    Step(writer);
  }
  ASSERT_EQ(NextNotice(writer), steps < chunks ? 'w' : 's');
}

// SIGINT, SIGTERM, SIGHUP or SIGQUIT sent while the file is written in place waits until it
// is whole again, then has its effect: the program ends by it, or its own handler runs. The
// writer has a second thread that does not block the signal, as the wizard's Qt threads do.
TEST_F(WriterProcessTest, TerminatingSignalDuringAWriteInPlaceWaitsForTheWholeFile) {
  MakeClosedFolder();
  if (IsSkipped()) return;
  // Longer than the new content: a write cut short would leave the old tail.
  const std::string old = HelperContent(3 * kCalFileBytes / 2, 0);
  const std::string fresh = HelperContent(kCalFileBytes, 1);
  std::mt19937 random(20261216);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const bool handler : {false, true}) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(::strsignal(signal)) + (handler ? ", own handler" : "") +
                     ", round " + std::to_string(round));
        WriteString(path_, old);
        std::vector<std::string> options = {"--chunk=8192", "--paced", "--no-sync", "--thread"};
        if (handler) options.push_back("--handler");
        Writer writer = StartWriter(helper_, path_, fresh.size(), 1, options, root_);
        StopAtRandom(writer, 16, random);
        ::kill(writer.pid, signal);
        const std::string outcome = Outcome(Finish(writer));
        const std::string file = ReadString(path_);
        ASSERT_TRUE(file == fresh) << Which(file, {{"the old content", old}});
        ASSERT_EQ(outcome, handler ? "exit 3" : std::string("killed by ") + ::strsignal(signal));
      }
    }
  }
}

// A writer killed while it writes beside the target (SIGKILL cannot be held off) leaves
// neither a file behind nor a changed target: the new content has no name until it is whole.
TEST_F(WriterProcessTest, WriterKilledBeforeTheRenameLeavesNothingBehind) {
  const fs::path path = dir_ / "cal.bin";
  const std::string old = HelperContent(kCalFileBytes, 0);
  std::mt19937 random(20261216);
  for (int round = 0; round < 30; ++round) {
    // Every other round there is no file yet.
    const bool replacing = round % 2 == 0;
    SCOPED_TRACE(std::string(replacing ? "replacing" : "a new file") + ", round " +
                 std::to_string(round));
    if (replacing) WriteString(path, old);
    Writer writer =
        StartWriter(WRITE_HELPER, path, kCalFileBytes, 1, {"--chunk=8192", "--paced"}, false);
    StopAtRandom(writer, 16, random);
    ::kill(writer.pid, SIGKILL);
    ASSERT_EQ(Outcome(Finish(writer)), "killed by Killed");
    if (replacing) {
      ASSERT_EQ(Names(dir_), (std::set<std::string>{"cal.bin"}));
      ASSERT_TRUE(ReadString(path) == old);
    } else {
      ASSERT_TRUE(Names(dir_).empty()) << *Names(dir_).begin();
    }
    fs::remove(path);
  }
}

}  // namespace
}  // namespace calib
