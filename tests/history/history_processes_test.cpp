// Two processes that make, migrate and record into one history at the same moment: both land.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "history/history.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

constexpr int kRounds = 5;
constexpr int kRunsEach = 10;

// In a child: opens (making it when first) and records kRunsEach runs; the exit status says
// how many failed.
[[noreturn]] void RecordInChild(const std::string& path, int child, int round) {
  int failures = 0;
  for (int k = 0; k < kRunsEach; ++k) {
    try {
      History h = History::OpenForRecording(path);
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
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "runs that failed to record";
    }
    const std::optional<History> h = History::OpenForReading(path);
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

}  // namespace
}  // namespace history
