// The lab with processes as users run them: two stations recording and syncing at once, a sync
// killed at random moments, the server stopped at Finish, and a lab that never answers, which
// Finish does not wait for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "history/chain.h"
#include "history/history.h"
#include "history/location.h"
#include "history/station.h"
#include "lab/lab_init.h"
#include "lab/lab_reader.h"
#include "lab_fixture.h"

namespace lab_testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using LabProcesses = LabTest;

// What the lab holds of the history at `path` agrees with it: every record marked as sent is in
// the lab with its digest, and the lab holds nothing the history does not.
void ExpectMarksAgreeWithTheLab(const std::string& path, Sql& admin) {
  const std::optional<history::Reader> h = history::OpenForReading(path);
  ASSERT_TRUE(h);
  std::map<std::int64_t, std::string> local;
  for (const history::Record& r : h->List()) local[r.id] = r.digest;
  std::map<std::int64_t, std::string> unsent;
  for (const history::Record& r : h->RunsNotSentToLab(0, 1 << 30)) unsent[r.id] = r.digest;
  std::map<std::int64_t, std::string> held;
  for (const auto& row : admin.Rows("SELECT local_id, digest FROM systemcal.runs WHERE "
                                    "station_id = '" +
                                    h->Station().id + "'"))
    held[std::stoll(row[0])] = row[1];
  for (const auto& [id, digest] : local) {
    if (unsent.count(id) != 0) continue;
    ASSERT_EQ(held.count(id), 1u) << "record " << id << " is marked as sent but not in the lab";
    ASSERT_EQ(held[id], digest) << "record " << id;
  }
  for (const auto& [id, digest] : held) {
    ASSERT_EQ(local.count(id), 1u) << "the lab holds a record " << id << " the history lacks";
    ASSERT_EQ(local[id], digest) << "record " << id;
  }
}

// Every record of the history in the lab, whole, and every content the lab holds right.
void ExpectEverythingSentWhole(const std::string& path, const std::string& lab) {
  const std::optional<history::Reader> h = history::OpenForReading(path);
  EXPECT_EQ(h->NotSentToLab().runs, 0);
  EXPECT_EQ(h->NotSentToLab().notes, 0);
  const lab::LabReader reader(lab);
  std::vector<history::Record> held;
  reader.List({}, [&](const lab::LabRecord& r) {
    if (r.record.stationId == h->Station().id) held.push_back(r.record);
  });
  std::map<std::int64_t, history::Record> local;
  for (history::Record& r : h->List()) local[r.id] = std::move(r);
  ASSERT_EQ(held.size(), local.size());
  for (const history::Record& r : held) {
    SCOPED_TRACE("record " + std::to_string(r.id));
    ASSERT_EQ(local.count(r.id), 1u);
    const history::Record& mine = local[r.id];
    EXPECT_EQ(r.digest, mine.digest);
    EXPECT_EQ(history::Digest(r), mine.digest) << "whole";
    ASSERT_EQ(r.notes.size(), mine.notes.size());
    for (std::size_t n = 0; n < r.notes.size(); ++n)
      EXPECT_EQ(r.notes[n].digest, mine.notes[n].digest);
    // Its contents there, and right: Content checks each against its SHA-256.
    EXPECT_TRUE(reader.Content(r, r.sha256));
    if (r.replaced) {
      EXPECT_EQ(reader.Content(r, r.replaced->sha256), h->Content(r.replaced->sha256));
    }
  }
}

bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

TEST_F(LabProcesses, TwoStationsRecordingAndSyncingAtOnceSendEveryRecordOnce) {
  const std::string stations[] = {History("a"), History("b")};
  const std::string logins[] = {Lab("station_a"), Lab("station_b")};
  Sql admin(Admin());
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> recorders;
    std::vector<Started> syncs;
    for (int s = 0; s < 2; ++s) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        try {
          Record(stations[s], 3, 1000 * s + 3 * round);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          ::_exit(1);
        }
        ::_exit(0);
      }
      recorders.push_back(child);
      // Two syncs of one history at once, beside its Finish.
      for (int k = 0; k < 2; ++k) syncs.push_back(StartTool(stations[s], {"sync"}, logins[s]));
    }
    for (const pid_t child : recorders) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a recording failed";
    }
    for (const Started& sync : syncs) {
      const Ran ran = Finished(sync);
      ASSERT_EQ(ran.status, 0) << "a sync beside another failed: " << ran.err;
    }
    for (const std::string& station : stations) ExpectMarksAgreeWithTheLab(station, admin);
    if (HasFatalFailure()) return;
  }
  for (int s = 0; s < 2; ++s) {
    const Ran last = Tool(stations[s], {"sync"}, logins[s]);
    ASSERT_EQ(last.status, 0) << last.err;
    ExpectEverythingSentWhole(stations[s], Lab());
  }
  EXPECT_EQ(admin.Count("SELECT count(*) FROM systemcal.runs"), 2 * 3 * kRounds);
}

TEST_F(LabProcesses, SyncKilledAtRandomMomentsThenRunToTheEndSendsEveryRecordOnceAndWhole) {
  const std::string a = History("a");
  Record(a, 400);
  // How long a sync takes here, record by record, so that the kills land anywhere in one: the
  // same history sent whole to a lab of its own.
  const std::string timing = database_ + "_timing";
  Sql(TheCluster().Connection("postgres")).Rows("CREATE DATABASE " + timing);
  lab::Init(TheCluster().Connection(timing));
  std::filesystem::copy_file(a, History("timing"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Tool(History("timing"), {"sync"}, TheCluster().Connection(timing)).status, 0);
  const double perRecord =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      400;

  Sql admin(Admin());
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int interrupted = 0;
  for (int kill = 0; kill < 30; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::int64_t waiting = history::OpenForReading(a)->NotSentToLab().runs;
    std::uniform_real_distribution<double> delay(0, 1.1 * perRecord * static_cast<double>(waiting));
    const Started sync = StartTool(a, {"sync"}, Lab());
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay(random)));
    const bool running = StillRunning(sync.pid);
    if (running) {
      ::kill(sync.pid, SIGKILL);
      ++interrupted;
    }
    const Ran ran = Finished(sync);
    if (!running) {
      ASSERT_EQ(ran.status, 0) << ran.err;
    }
    ExpectMarksAgreeWithTheLab(a, admin);
    if (HasFatalFailure()) return;
    // Always something left to send, so that the next kill may land in the middle of it.
    if (history::OpenForReading(a)->NotSentToLab().runs < 150) Record(a, 150, 2000 + 150 * kill);
  }
  EXPECT_GE(interrupted, 10) << "too few kills landed in a running sync to test anything";
  const Ran last = Tool(a, {"sync"}, Lab());
  ASSERT_EQ(last.status, 0) << last.err;
  ExpectEverythingSentWhole(a, Lab());
}

// Finish with the lab's server down: the walkthrough ends as ever, its record waits in the
// history, and a later sync sends it.
TEST_F(LabProcesses, TheServerStoppedAtFinishLeavesTheRecordWaitingForALaterSync) {
  struct Restart {
    ~Restart() {
      if (!TheCluster().Running()) TheCluster().Start();
    }
  } restart;
  const std::string w = History("walkthrough");
  TheCluster().Stop();
  const Ran walkthrough = RunProgram(SYSTEMCAL_WALKTHROUGH, {"--out", (dir_ / "out").string()},
                                     {{history::kHistoryVariable, w},
                                      {history::kLabVariable, Lab()},
                                      {"QT_QPA_PLATFORM", "offscreen"},
                                      {"XDG_RUNTIME_DIR", dir_.string()}});
  ASSERT_EQ(walkthrough.status, 0) << walkthrough.err;
  EXPECT_EQ(walkthrough.err, "") << "nothing said of the lab";
  const Ran waiting = Tool(w, {"lab"}, Lab());
  EXPECT_NE(waiting.out.find("1 record and 0 notes not yet sent"), std::string::npos)
      << waiting.out;
  const Ran down = Tool(w, {"sync"}, Lab());
  EXPECT_EQ(down.status, 1);
  EXPECT_NE(down.err.find("cannot connect to the lab"), std::string::npos) << down.err;

  TheCluster().Start();
  const Ran later = Tool(w, {"sync"}, Lab());
  ASSERT_EQ(later.status, 0) << later.err;
  ExpectEverythingSentWhole(w, Lab());
  EXPECT_EQ(Sql(Admin()).Count("SELECT count(*) FROM systemcal.runs"), 1);
}

// The process whose environment names `history` and whose arguments are `... sync`.
pid_t SyncOf(const std::string& history) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    const std::string env{std::istreambuf_iterator<char>(environment), {}};
    std::ifstream command(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(command), {}};
    if (env.find(std::string("SYSTEMCAL_HISTORY=") + history + '\0') != std::string::npos &&
        cmdline.ends_with(std::string("\0sync\0--detached\0", 17)))
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// A lab that takes the connection and never answers: Finish has closed while the sync it started
// still waits, on its own, reading and writing nothing of the wizard's.
TEST_F(LabProcesses, FinishDoesNotWaitForALabThatNeverAnswers) {
  const fs::path silent = dir_ / "silent";
  fs::create_directory(silent);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (silent / ".s.PGSQL.5432").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  const std::string w = History("walkthrough");
  const std::string lab =
      "host=" + silent.string() + " dbname=lab user=station_a connect_timeout=60";
  const Ran walkthrough = RunProgram(SYSTEMCAL_WALKTHROUGH, {"--out", (dir_ / "out").string()},
                                     {{history::kHistoryVariable, w},
                                      {history::kLabVariable, lab},
                                      {"QT_QPA_PLATFORM", "offscreen"},
                                      {"XDG_RUNTIME_DIR", dir_.string()}});
  ASSERT_EQ(walkthrough.status, 0) << walkthrough.err;
  const pid_t sync = SyncOf(w);
  ASSERT_GT(sync, 0) << "the sync Finish started is still waiting for the lab";
  const fs::path process = "/proc/" + std::to_string(sync);
  for (const char* fd : {"0", "1", "2"})
    EXPECT_EQ(fs::read_symlink(process / "fd" / fd).string(), "/dev/null") << "fd " << fd;
  EXPECT_NE(::getsid(sync), ::getsid(0));
  ::kill(sync, SIGKILL);
  ::close(listener);
  const Ran waiting = Tool(w, {"lab"}, lab);
  EXPECT_NE(waiting.out.find("1 record and 0 notes not yet sent"), std::string::npos)
      << waiting.out;
}

}  // namespace
}  // namespace lab_testing
