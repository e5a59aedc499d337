#pragma once
// What the lab's tests share: a database of their own in the program's cluster, made a lab by
// `lab init`, with station logins granted systemcal_station and a reader granted
// systemcal_reader; histories in a scratch folder; statements sent as the lab's administrator or
// as any login; and systemcal-history run as a user runs it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "history/history.h"
#include "lab_cluster.h"

struct pg_conn;

namespace lab_testing {

// Statements over one connection of their own, for what the tests check in the lab.
class Sql {
 public:
  explicit Sql(const std::string& connection);
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;
  ~Sql();
  // Every row, each column as text, NULL as "NULL"; std::runtime_error when it is refused.
  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  std::string Value(const std::string& sql);
  std::int64_t Count(const std::string& sql) { return std::stoll(Value(sql)); }
  // Why the lab refused `sql`; empty when it ran.
  std::string Refusal(const std::string& sql);

 private:
  ::pg_conn* connection_;
};

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A program started and not yet waited for, its output going to files of its own.
struct Started {
  pid_t pid = -1;
  std::string folder;
};

// `program` with `args`, this process's environment with `environment` put over it (an empty
// value removes a variable); Finished waits for it and collects its output.
Started StartProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment);
Ran Finished(const Started& started);
Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment);

class LabTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // This test's database as `user`: a station's login, the reader, or the administrator.
  std::string Lab(const std::string& user = "station_a") const;
  std::string Admin() const { return Lab(kAdmin); }
  std::string History(const std::string& name) const;
  // What names the station of the history at `path` in the lab when it is the only station that
  // systemcal-history sync named after this host.
  static std::string StationLabel(const std::string& path);

  // Adds `count` runs to the history at `path`, each with a table of its own (from `seed` on),
  // every third replacing a text file, every fourth with a note.
  static void Record(const std::string& path, int count, int seed = 0);

  // systemcal-history with the history at `history` and the lab `lab` (none when empty).
  Ran Tool(const std::string& history, const std::vector<std::string>& args,
           const std::string& lab) const;
  Started StartTool(const std::string& history, const std::vector<std::string>& args,
                    const std::string& lab) const;

  std::string database_;
  std::filesystem::path dir_;
};

}  // namespace lab_testing
