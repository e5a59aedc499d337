// The history between processes: two that make, migrate and record into one history at the
// same moment; a writer killed at random moments, after which every reader reads every
// committed record whole; two Finishes that meet one damaged history; and a commit that is on
// the disk, its folder synced, when Add returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/record_run.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

constexpr int kRounds = 5;
constexpr int kRunsEach = 10;

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// In a child: opens (making it when first) and records kRunsEach runs; the exit status says
// how many failed.
[[noreturn]] void RecordInChild(const std::string& path, int child, int round) {
  int failures = 0;
  for (int k = 0; k < kRunsEach; ++k) {
    try {
      Recorder h = OpenForRecording(path);
      Record r = SampleRun(child, "/lab/" + std::to_string(child) + ".bin");
      // Each run a different table, half of them shared between the two children.
      h.Add(r, Table(round * 100 + (k % 2 ? k : child * 50 + k), 1.0));
    } catch (const std::exception&) {
      ++failures;
    }
  }
  ::_exit(failures);
}

TEST_F(HistoryTest, TwoProcessesRecordingAtOnceBothLand) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A history that does not exist yet: both race to make it.
    const std::string path = Path("round" + std::to_string(round) + "/history.sqlite3");
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
      children[child] = ::fork();
      ASSERT_GE(children[child], 0);
      if (children[child] == 0) RecordInChild(path, child, round);
    }
    for (const pid_t pid : children) {
      const int status = Wait(pid);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "runs that failed to record";
    }
    const std::optional<Reader> h = OpenForReading(path);
    ASSERT_TRUE(h);
    const std::vector<Record> records = h->List();
    ASSERT_EQ(records.size(), 2u * kRunsEach);
    std::set<std::int64_t> ids;
    for (const Record& r : records) {
      ids.insert(r.id);
      ASSERT_TRUE(h->Content(r.sha256)) << "record " << r.id << " lost its table";
    }
    ASSERT_EQ(ids.size(), records.size());
  }
}

// In a child: Finish's record again and again, each id written to `report` once committed.
[[noreturn]] void RecordUntilKilled(const std::string& path, int report, int round) {
  for (int k = 0;; ++k) {
    try {
      Record r = SampleRun(k % 8, "/lab/" + std::to_string(k) + ".bin");
      const std::string replaced = Table(-round, 1.0 + k * 1e-6);
      const std::int64_t id =
          RecordRun(path, r, Table(round * 1000 + k, 1.0), ReplacedFile{replaced}, kBusyTimeout).id;
      if (::write(report, &id, sizeof id) != sizeof id) ::_exit(3);
    } catch (const std::exception&) {
      ::_exit(2);
    }
  }
}

// A writer killed at any moment, mid-commit included, leaves a history that every reader reads
// whole: each record reported committed is there with its table and the file it replaced.
TEST_F(HistoryTest, EveryReaderReadsEveryCommittedRecordAfterAWriterIsKilledAtRandom) {
  // On a disk, so that each commit takes the time its syncs take and kills land inside it.
  const std::string path = Path("history.sqlite3");
  constexpr int kKills = 40;
  // Kills spread over a few records' time, as this machine takes it now (a sanitizer build, a
  // loaded machine), so that they land in every phase of one: the open, its check, the commit.
  const auto start = std::chrono::steady_clock::now();
  Record first = SampleRun(0, "/lab/first.bin");
  RecordRun(path, first, Table(-1, 1.0), ReplacedFile{Table(-2, 1.0)});
  const auto oneRecord = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(20261217);
  std::uniform_int_distribution<long> delay(
      0, std::clamp<long>(static_cast<long>(oneRecord.count()) * 4, 5000, 500000));
  std::set<std::int64_t> committed{first.id};
  int journalsLeft = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      RecordUntilKilled(path, report[1], round);
    }
    ::close(report[1]);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    const int status = Wait(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder stopped by itself: " << WEXITSTATUS(status);
    for (std::int64_t id; ::read(report[0], &id, sizeof id) == sizeof id;) committed.insert(id);
    ::close(report[0]);
    if (std::filesystem::exists(path + "-journal")) ++journalsLeft;

    std::optional<Reader> reader;
    ASSERT_NO_THROW(reader = OpenForReading(path));
    if (committed.empty()) continue;
    ASSERT_TRUE(reader);
    std::set<std::int64_t> listed;
    for (const Record& r : reader->List()) {
      listed.insert(r.id);
      ASSERT_TRUE(reader->Content(r.sha256)) << "record " << r.id << " without its table";
      ASSERT_TRUE(r.replaced) << "record " << r.id;
      ASSERT_TRUE(reader->Content(r.replaced->sha256)) << "record " << r.id;
    }
    for (const std::int64_t id : committed)
      ASSERT_EQ(listed.count(id), 1u) << "committed record " << id << " is lost";
  }
  EXPECT_GT(journalsLeft, 0) << "no kill landed mid-commit: nothing was tested";
  RecordProperty("kills that left a journal", journalsLeft);
}

// Two Finishes that find the same damage move it aside once, and both record into the history
// that replaces it. A bounded number of rounds; the first bad outcome ends the test.
TEST_F(HistoryTest, TwoFinishesThatMeetOneDamageSetItAsideOnce) {
  UseMemoryFolder();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::filesystem::path folder = dir_ / ("round" + std::to_string(round));
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "history.sqlite3").string();
    {
      Recorder h = OpenForRecording(path);
      for (int k = 0; k < 200; ++k) {
        Record r = SampleRun(0, "/lab/a.bin");
        h.Add(r, Table(k, 1.0));
      }
    }
    testing::DamageMiddle(path);
    const std::string bytes = ReadBytes(path);

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
      children[k] = ::fork();
      ASSERT_GE(children[k], 0);
      if (children[k] == 0) {
        ::close(go[1]);
        char start = 0;
        if (::read(go[0], &start, 1) != 0) ::_exit(4);
        try {
          Record r = SampleRun(k, "/lab/finish" + std::to_string(k) + ".bin");
          RecordRun(path, r, Table(-k, 1.0), std::nullopt);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          ::_exit(1);
        }
        ::_exit(0);
      }
    }
    ::close(go[0]);
    ::close(go[1]);  // both start now
    for (const pid_t pid : children) {
      const int status = Wait(pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a Finish was not recorded";
    }
    int asides = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (std::regex_match(entry.path().filename().string(),
                           std::regex(R"(history\.sqlite3\.damaged-\d{8}T\d{6}Z)"))) {
        ++asides;
        EXPECT_TRUE(ReadBytes(entry.path().string()) == bytes) << "moved byte for byte";
      }
    ASSERT_EQ(asides, 1);
    ASSERT_EQ(OpenForReading(path)->List().size(), 2u) << "both Finishes in the new history";
  }
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// In rollback-journal mode the journal's deletion is the commit: it reaches the disk only with a
// sync of the folder after it, which synchronous=FULL leaves out. Traced as the system sees it.
TEST_F(HistoryTest, ACommitIsOnTheDiskWhenAddReturnsItsFolderSyncedAfterTheJournalGoes) {
  const std::string path = Path("history.sqlite3");
  const std::string trace = Path("trace.txt");
  const std::string err = Path("strace.err");
  // LeakSanitizer stops the process's threads with ptrace, which a traced process cannot: in the
  // sanitizer build the traced program runs without it.
  const std::string command =
      "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -e "
      "trace=openat,unlink,fsync,fdatasync -o '" +
      trace + "' '" RECORD_ONCE "' '" + path + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "no strace here";
  if (status != 0 && Slurp(err).find("ptrace") != std::string::npos)
    GTEST_SKIP() << "this machine does not let a process be traced: " << Slurp(err);
  ASSERT_EQ(status, 0) << Slurp(err);
  ASSERT_EQ(OpenForReading(path)->List().size(), 1u);

  // The last unlink of the journal, then the folder opened and that descriptor synced.
  std::vector<std::string> lines;
  std::istringstream in(Slurp(trace));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t commit = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].find("unlink(\"" + path + "-journal\") = 0") != std::string::npos) commit = k;
  ASSERT_LT(commit, lines.size()) << "no journal was deleted:\n" << Slurp(trace);
  const std::regex folderOpened("openat\\([^\"]*\"" + dir_.string() + "\", [^)]*\\) = ([0-9]+)");
  bool synced = false;
  std::string folderFd;
  for (std::size_t k = commit + 1; k < lines.size() && !synced; ++k) {
    std::smatch match;
    if (std::regex_search(lines[k], match, folderOpened)) folderFd = match[1];
    if (!folderFd.empty() && (lines[k].find("fsync(" + folderFd + ")") != std::string::npos ||
                              lines[k].find("fdatasync(" + folderFd + ")") != std::string::npos))
      synced = true;
  }
  EXPECT_TRUE(synced) << "the folder is not synced after the journal's deletion:\n" << Slurp(trace);
}

}  // namespace
}  // namespace history
