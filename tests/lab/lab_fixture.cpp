#include "lab_fixture.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "../history/history_fixture.h"
#include "history/location.h"
#include "history/station.h"
#include "lab/lab_init.h"

extern char** environ;

namespace lab_testing {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

Sql::Sql(const std::string& connection) : connection_(PQconnectdb(connection.c_str())) {
  if (PQstatus(connection_) != CONNECTION_OK)
    throw std::runtime_error("cannot connect: " + std::string(PQerrorMessage(connection_)));
  // The server's notices (a TRUNCATE that would cascade, say) are no part of what is tested.
  PQsetNoticeProcessor(
      connection_, [](void*, const char*) {}, nullptr);
}

Sql::~Sql() {
  PQfinish(connection_);
}

std::vector<std::vector<std::string>> Sql::Rows(const std::string& sql) {
  PGresult* result = PQexec(connection_, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    const std::string why = PQresultErrorMessage(result);
    PQclear(result);
    throw std::runtime_error(sql + ": " + why);
  }
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < PQntuples(result); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < PQnfields(result); ++c)
      row.push_back(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
    rows.push_back(std::move(row));
  }
  PQclear(result);
  return rows;
}

std::string Sql::Value(const std::string& sql) {
  const auto rows = Rows(sql);
  if (rows.empty() || rows[0].empty()) throw std::runtime_error(sql + ": no value");
  return rows[0][0];
}

std::string Sql::Refusal(const std::string& sql) {
  try {
    Rows(sql);
    return {};
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

Started StartProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (environment.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : environment)
    if (!value.empty()) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  char folder[] = "/tmp/lab-run-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder for the output");
  Started started{-1, folder};
  const std::string out = started.folder + "/out", err = started.folder + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
      0)
    started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

Ran Finished(const Started& started) {
  Ran ran;
  if (started.pid > 0) {
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ran.out = Read(started.folder + "/out");
  ran.err = Read(started.folder + "/err");
  std::error_code error;
  std::filesystem::remove_all(started.folder, error);
  return ran;
}

Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment) {
  return Finished(StartProgram(program, args, environment));
}

void LabTest::SetUp() {
  if (const std::string missing = Cluster::NotInstalled(); !missing.empty())
    GTEST_SKIP() << missing;
  ASSERT_TRUE(ClusterProblem().empty())
      << "PostgreSQL is installed, but no cluster started: " << ClusterProblem();
  ASSERT_TRUE(TheCluster().Running()) << "the cluster's server is not running";
  static int made = 0;
  database_ = "lab_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
  Sql(TheCluster().Connection("postgres")).Rows("CREATE DATABASE " + database_);
  lab::Init(Admin());
  // The logins are the cluster's, made once; the roles they are granted, by lab init.
  Sql(Admin()).Rows(R"sql(
    DO $$ BEGIN
      IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'station_a') THEN
        CREATE ROLE station_a LOGIN IN ROLE systemcal_station;
        CREATE ROLE station_b LOGIN IN ROLE systemcal_station;
        CREATE ROLE quality LOGIN IN ROLE systemcal_reader;
        CREATE ROLE stranger LOGIN;
        CREATE ROLE lab_password_login LOGIN PASSWORD 'correct horse' IN ROLE systemcal_station;
      END IF;
    END $$)sql");
  // On a memory file system where there is one: histories of a thousand records made quickly.
  std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/lab-test-XXXXXX"
                                                                 : "/tmp/lab-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  dir_ = folder;
}

void LabTest::TearDown() {
  std::error_code error;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, error);
}

std::string LabTest::Lab(const std::string& user) const {
  return TheCluster().Connection(database_, user);
}

std::string LabTest::History(const std::string& name) const {
  return (dir_ / (name + ".sqlite3")).string();
}

std::string LabTest::StationLabel(const std::string& path) {
  const std::string host = history::HostName();
  return host.empty() ? "~" + history::OpenForReading(path)->Station().id.substr(0, 8) : host;
}

void LabTest::Record(const std::string& path, int count, int seed) {
  history::Recorder h = history::OpenForRecording(path);
  for (int k = seed; k < seed + count; ++k) {
    history::Record r =
        history::testing::SampleRun(k % 8, "/lab/board-" + std::to_string(k % 8) + ".bin");
    r.time = history::UtcTime(1797000000 + k * 3600);
    r.stationName = "bench";
    r.operatorLogin = "grace";
    r.offsetCount = static_cast<std::uint16_t>(1500 + k % 100);
    r.gainCount = static_cast<std::uint16_t>(63900 - k % 100);
    r.differential = k % 2 == 1;
    const std::string table = history::testing::Table(k, 1.0 + k * 1e-6);
    if (k % 3 == 0)
      h.Add(r, table, history::ReplacedFile{"notes " + std::to_string(k), 0640});
    else
      h.Add(r, table);
    if (k % 4 == 0) h.AddNote(r.id, "checked " + std::to_string(k), "ada", r.time);
  }
}

Ran LabTest::Tool(const std::string& history, const std::vector<std::string>& args,
                  const std::string& lab) const {
  return Finished(StartTool(history, args, lab));
}

Started LabTest::StartTool(const std::string& history, const std::vector<std::string>& args,
                           const std::string& lab) const {
  return StartProgram(SYSTEMCAL_HISTORY_TOOL, args,
                      {{history::kHistoryVariable, history}, {history::kLabVariable, lab}});
}

}  // namespace lab_testing
