// A connection string that holds a password is refused wherever it comes from (lab --connect,
// SYSTEMCAL_LAB, a setting written behind the tool's back), saying what to do instead, and no
// output ever repeats it. No server is needed: nothing is tried.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/location.h"
#include "history/station.h"
#include "lab/connection_string.h"
#include "lab/lab_error.h"
#include "tools/history/history_cli.h"

namespace {

namespace fs = std::filesystem;

class ConnectionString : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/lab-conninfo-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    history_ = (dir_ / "history.sqlite3").string();
    ::setenv(history::kHistoryVariable, history_.c_str(), 1);
    ::unsetenv(history::kLabVariable);
  }
  void TearDown() override {
    ::unsetenv(history::kHistoryVariable);
    ::unsetenv(history::kLabVariable);
    std::error_code error;
    fs::remove_all(dir_, error);
  }
  std::string StoredLab() const {
    const std::optional<history::Reader> h = history::OpenForReading(history_);
    return h ? h->Station().lab : std::string();
  }

  fs::path dir_;
  std::string history_;
};

struct Secret {
  const char* connection;
  const char* advice;  ///< what the message says instead
};

const Secret kSecrets[] = {
    {"host=lab.example.org dbname=calibrations password=s3cret-one", "~/.pgpass"},
    {"postgresql://bench:s3cret-two@lab.example.org/calibrations", "~/.pgpass"},
    {"postgresql://bench@lab.example.org/calibrations?password=s3cret-three", "~/.pgpass"},
    {"host=lab sslkey=/etc/bench.key sslpassword=s3cret-four", "client certificate"},
    // libpq's own message about this one quotes the whole URI.
    {"postgres://bench:s3cret-five@[::1/calibrations", "cannot be read"},
    {"host=lab password s3cret-six", "cannot be read"},
    // libpq keeps the last of a key given twice: the empty one would hide the first.
    {"host=lab password=s3cret-eight password=", "~/.pgpass"},
    {"host=lab password=", "~/.pgpass"},
};

TEST_F(ConnectionString, OneThatHoldsAPasswordIsRefusedAndNeverRepeated) {
  history_cli::Run({"lab", "--connect", "host=lab.example.org dbname=calibrations"});
  for (const Secret& s : kSecrets) {
    SCOPED_TRACE(s.connection);
    const history_cli::Output set = history_cli::Run({"lab", "--connect", s.connection});
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find(s.advice), std::string::npos) << set.err;
    EXPECT_EQ((set.out + set.err).find("s3cret"), std::string::npos) << set.err;
    EXPECT_EQ(StoredLab(), "host=lab.example.org dbname=calibrations") << "the setting stays";

    // Named for one process, it is refused by everything that would use it.
    ::setenv(history::kLabVariable, s.connection, 1);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"sync"},
                                                    {"sync", "--if-set"},
                                                    {"--lab", "list", "--json"},
                                                    {"--lab", "due"},
                                                    {"lab", "init"},
                                                    {"lab"}}) {
      SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
      const history_cli::Output o = history_cli::Run(command);
      EXPECT_EQ((o.out + o.err).find("s3cret"), std::string::npos) << o.out << o.err;
      if (command[0] != "lab" || command.size() > 1) {
        EXPECT_EQ(o.status, 1) << o.err;
      }
    }
    ::unsetenv(history::kLabVariable);
  }
}

TEST_F(ConnectionString, APasswordWrittenIntoTheHistoryBehindItsBackIsNeverShown) {
  history_cli::Run({"lab", "--connect", "host=lab.example.org dbname=calibrations"});
  {
    SQLite::Database db(history_, SQLite::OPEN_READWRITE);
    db.exec("UPDATE station SET value = 'host=lab password=s3cret-seven' WHERE name = 'lab'");
  }
  const history_cli::Output shown = history_cli::Run({"lab"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("refused"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("s3cret"), std::string::npos) << shown.out;
  const history_cli::Output sync = history_cli::Run({"sync"});
  EXPECT_EQ(sync.status, 1);
  EXPECT_EQ((sync.out + sync.err).find("s3cret"), std::string::npos) << sync.err;
}

TEST_F(ConnectionString, OnesWithoutAPasswordAreKeptAsGiven) {
  for (const char* connection :
       {"host=lab.example.org dbname=calibrations user=bench sslmode=verify-full "
        "sslrootcert=/etc/lab-ca.pem",
        "postgresql://bench@lab.example.org:5433/calibrations?sslmode=verify-full", "service=lab",
        "host=/run/postgresql dbname=calibrations passfile=/etc/bench.pgpass"}) {
    SCOPED_TRACE(connection);
    EXPECT_NO_THROW(lab::CheckConnectionString(connection));
    const history_cli::Output set = history_cli::Run({"lab", "--connect", connection});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(StoredLab(), connection);
    const history_cli::Output shown = history_cli::Run({"lab"});
    EXPECT_NE(shown.out.find(std::string("lab:       ") + connection + "\n"), std::string::npos)
        << shown.out;
  }
  const history_cli::Output cleared = history_cli::Run({"lab", "--connect", ""});
  EXPECT_EQ(cleared.status, 0);
  EXPECT_EQ(StoredLab(), "");
  EXPECT_EQ(history_cli::Run({"sync", "--if-set"}).status, 0) << "no lab, nothing to do";
  EXPECT_EQ(history_cli::Run({"sync"}).status, 1);
}

// Where the lab is reached from, and what TLS that gets: verify-full beyond this machine
// unless an sslmode is given, an explicit weaker one kept with a warning.
TEST(SslChoice, VerifyFullBeyondThisMachineUnlessAModeIsGiven) {
  struct Case {
    const char* connection;
    lab::LibpqEnvironment environment;
    const char* add;
    bool warns;
  };
  const lab::LibpqEnvironment none;
  const Case cases[] = {
      {"dbname=lab", none, "", false},
      {"host=/run/postgresql dbname=lab", none, "", false},
      {"host=@abstract dbname=lab", none, "", false},
      {"host=localhost dbname=lab", none, "", false},
      {"host=127.0.0.1 dbname=lab", none, "", false},
      {"host=127.8.9.10 dbname=lab", none, "", false},
      {"host=::1 dbname=lab", none, "", false},
      {"postgresql://[::1]:5433/lab", none, "", false},
      {"host=lab.example.org dbname=lab", none, "verify-full", false},
      {"postgresql://lab.example.org/lab", none, "verify-full", false},
      {"host=10.0.0.1 dbname=lab", none, "verify-full", false},
      {"host=::2 dbname=lab", none, "verify-full", false},
      {"host=localhost hostaddr=192.0.2.1 dbname=lab", none, "verify-full", false},
      {"host=lab.example.org hostaddr=127.0.0.1 dbname=lab", none, "", false},
      {"host=localhost,lab.example.org dbname=lab", none, "verify-full", false},
      {"host=/tmp,127.0.0.1 dbname=lab", none, "", false},
      {"dbname=lab", {std::string("lab.example.org"), {}, {}}, "verify-full", false},
      {"dbname=lab", {std::string("/run/postgresql"), {}, {}}, "", false},
      {"dbname=lab", {{}, std::string("192.0.2.1"), {}}, "verify-full", false},
      {"host=lab.example.org sslmode=verify-full", none, "", false},
      {"host=lab.example.org sslmode=require", none, "", true},
      {"host=lab.example.org sslmode=disable", none, "", true},
      {"host=lab.example.org", {{}, {}, std::string("prefer")}, "", true},
      {"host=lab.example.org", {{}, {}, std::string("verify-full")}, "", false},
      {"host=localhost sslmode=disable", none, "", false},
      {"service=lab", none, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    const lab::SslChoice choice = lab::ChooseSsl(c.connection, c.environment);
    EXPECT_EQ(choice.add, c.add);
    EXPECT_EQ(!choice.warning.empty(), c.warns) << choice.warning;
    if (c.warns) {
      EXPECT_NE(choice.warning.find("sslrootcert=FILE"), std::string::npos);
    }
  }
}

}  // namespace
