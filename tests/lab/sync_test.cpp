// sync: every record once, with its contents and notes, and exactly the rest when run again; a
// record the lab holds another of under its key, named with both and kept waiting; texts that
// PostgreSQL cannot hold, sent and read back exactly; libpq's own password file used as libpq
// uses it.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../history/history_fixture.h"
#include "history/chain.h"
#include "history/history.h"
#include "history/location.h"
#include "history/station.h"
#include "lab/lab_init.h"
#include "lab/lab_reader.h"
#include "lab/sync.h"
#include "lab_fixture.h"
#include "tools/history/history_cli.h"

namespace lab_testing {
namespace {

using nlohmann::json;

// Every record of the history at `path` and of the lab, each the same to the last byte: its
// fields, digest, link, notes and the contents it names.
void ExpectTheLabHoldsExactly(const std::string& path, const std::string& lab) {
  const std::optional<history::Reader> local = history::OpenForReading(path);
  ASSERT_TRUE(local);
  std::map<std::int64_t, history::Record> held;
  const lab::LabReader reader(lab);
  reader.List({}, [&](const lab::LabRecord& r) {
    if (r.record.stationId == local->Station().id) held[r.record.id] = r.record;
  });
  const std::vector<history::Record> records = local->List();
  ASSERT_EQ(held.size(), records.size());
  for (const history::Record& r : records) {
    SCOPED_TRACE("record " + std::to_string(r.id));
    ASSERT_EQ(held.count(r.id), 1u);
    const history::Record& h = held[r.id];
    EXPECT_EQ(history::CanonicalText(h), history::CanonicalText(r));
    EXPECT_EQ(h.digest, r.digest);
    EXPECT_EQ(h.chain, r.chain);
    ASSERT_EQ(h.notes.size(), r.notes.size());
    for (std::size_t n = 0; n < r.notes.size(); ++n) {
      EXPECT_EQ(history::CanonicalText(h.notes[n], h.id), history::CanonicalText(r.notes[n], r.id));
      EXPECT_EQ(h.notes[n].chain, r.notes[n].chain);
    }
    EXPECT_EQ(reader.Content(h, h.sha256), local->Content(r.sha256));
    if (r.replaced) {
      EXPECT_EQ(h.replaced->bytes, r.replaced->bytes);
      EXPECT_EQ(reader.Content(h, h.replaced->sha256), local->Content(r.replaced->sha256));
    }
  }
}

TEST_F(LabTest, SyncSendsEveryRecordOnceWithItsContentsAndNotesThenExactlyTheRest) {
  const std::string a = History("a");
  Record(a, 25);
  const Ran first = Tool(a, {"sync"}, Lab());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Sent 25 records, 7 notes and 34 contents to the lab\n");
  ExpectTheLabHoldsExactly(a, Lab());
  EXPECT_NE(Tool(a, {"lab"}, Lab()).out.find("0 records and 0 notes not yet sent"),
            std::string::npos);

  const Ran again = Tool(a, {"sync"}, Lab());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "The lab has every record of this history\n");

  // A note on a record sent long ago, and new records with theirs.
  history::OpenForRecording(a).AddNote(3, "cable replaced", "grace", "2027-01-02T08:00:00Z");
  Record(a, 2, 25);
  const Ran rest = Tool(a, {"sync"}, Lab());
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.out, "Sent 2 records, 1 note and 2 contents to the lab\n");
  ExpectTheLabHoldsExactly(a, Lab());
  Sql admin(Admin());
  EXPECT_EQ(admin.Value("SELECT count(*) FROM systemcal.runs"), "27");
  EXPECT_EQ(admin.Value("SELECT count(*) FROM systemcal.notes"), "8");
}

// A history copied from another station's: the records both hold alike go once, and a record
// that differs under the same key is an error that names both, never dropped and never marked.
TEST_F(LabTest, ARecordTheLabHoldsWithAnotherDigestIsAnErrorThatNamesBoth) {
  const std::string a = History("a"), copy = History("copy");
  Record(a, 3);
  std::filesystem::copy_file(a, copy);
  Record(a, 1, 10);
  Record(copy, 1, 20);
  ASSERT_EQ(Tool(a, {"sync"}, Lab()).status, 0);
  const history::Record theirs = *history::OpenForReading(a)->Find(4);
  const history::Record ours = *history::OpenForReading(copy)->Find(4);

  const Ran copied = Tool(copy, {"sync"}, Lab());
  EXPECT_EQ(copied.status, 1);
  EXPECT_EQ(std::count(copied.err.begin(), copied.err.end(), '\n'), 1) << copied.err;
  for (const std::string& named :
       std::vector<std::string>{"record 4", theirs.time, theirs.digest.substr(0, 12), ours.time,
                                ours.digest.substr(0, 12)})
    EXPECT_NE(copied.err.find(named), std::string::npos) << named << " in " << copied.err;
  // Neither is blamed: which of the two is the station's own, the lab cannot tell.
  EXPECT_NE(copied.err.find("two histories share this station's id"), std::string::npos)
      << copied.err;
  EXPECT_NE(Tool(copy, {"lab"}, Lab()).out.find("1 record and 1 note not yet sent"),
            std::string::npos)
      << "the three alike are acknowledged, the fourth waits with its note";
  EXPECT_EQ(Sql(Admin()).Value("SELECT digest FROM systemcal.runs WHERE local_id = 4"),
            theirs.digest);
  EXPECT_EQ(Tool(copy, {"sync"}, Lab()).status, 1) << "and says so every time";
}

// A record changed with sqlite3 behind the history's back is never sent to the lab, where it
// could not be taken back; the others are.
TEST_F(LabTest, ARecordChangedBehindTheHistorysBackIsNotSent) {
  const std::string a = History("a");
  Record(a, 3);
  {
    SQLite::Database db(a, SQLite::OPEN_READWRITE);
    db.exec(
        "DROP TRIGGER runs_never_change; UPDATE runs SET offset_observed = '-9.50000' WHERE id = "
        "2");
  }
  const Ran sent = Tool(a, {"sync"}, Lab());
  EXPECT_EQ(sent.status, 1);
  EXPECT_NE(sent.err.find("record 2: its fields are not those it was recorded with"),
            std::string::npos)
      << sent.err;
  EXPECT_EQ(Sql(Admin()).Value("SELECT string_agg(local_id::text, ',' ORDER BY local_id) FROM "
                               "systemcal.runs"),
            "1,3");
}

// A board name cut inside a character, a path in Latin-1, a note with a NUL: the lab's text
// columns show them readably, and every command reads them back exactly.
TEST_F(LabTest, RecordsWhoseTextsPostgreSQLCannotHoldComeBackExactly) {
  const std::string a = History("a");
  {
    history::Recorder h = history::OpenForRecording(a);
    history::Record r = history::testing::SampleRun(2, "/lab/caf\xe9 \xff.bin");
    r.boardName = std::string("TR-340 \xe2\x82", 9);
    r.boardNameCut = true;
    h.Add(r, history::testing::Table(5, 1.001));
    h.AddNote(1, std::string("drift \0 2 counts \xb1", 19), "grace", "2027-01-02T08:00:00Z");
    history::Record plain = history::testing::SampleRun(1, "/lab/plain.bin");
    h.Add(plain, history::testing::Table(6, 1.002));
  }
  ASSERT_EQ(Tool(a, {"sync"}, Lab()).status, 0);
  ExpectTheLabHoldsExactly(a, Lab());
  Sql admin(Admin());
  EXPECT_EQ(admin.Value("SELECT board_name || '|' || (canonical IS NOT NULL) FROM systemcal.runs "
                        "WHERE local_id = 1"),
            "TR-340 \xef\xbf\xbd\xef\xbf\xbd|true");
  EXPECT_EQ(admin.Value("SELECT canonical IS NULL FROM systemcal.runs WHERE local_id = 2"), "t")
      << "a record of plain text keeps its text columns alone";

  ::setenv(history::kHistoryVariable, a.c_str(), 1);
  const history_cli::Output local = history_cli::Run({"list", "--json"});
  const history_cli::Output shownHere = history_cli::Run({"show", "1"});
  ::setenv(history::kLabVariable, Lab().c_str(), 1);
  const history_cli::Output inLab = history_cli::Run({"--lab", "list", "--json"});
  ASSERT_EQ(inLab.status, 0) << inLab.err;
  const std::string label = StationLabel(a);
  const history_cli::Output shownInLab = history_cli::Run({"--lab", "show", label + ":1"});
  ::unsetenv(history::kLabVariable);
  ::unsetenv(history::kHistoryVariable);
  json expected = json::parse(local.out)["records"];
  for (json& r : expected) r["labId"] = label + ":" + std::to_string(r["id"].get<int>());
  EXPECT_EQ(json::parse(inLab.out)["records"], expected);
  ASSERT_EQ(shownInLab.status, 0) << shownInLab.err;
  EXPECT_EQ(shownInLab.out.substr(shownInLab.out.find('\n')),
            shownHere.out.substr(shownHere.out.find('\n')));
  EXPECT_EQ(shownInLab.out.substr(0, shownInLab.out.find('\n')), "record " + label + ":1");
}

// The password of a login that needs one lives in libpq's password file, never in the setting.
TEST_F(LabTest, LibpqsOwnPasswordFileIsUsedAsLibpqUsesIt) {
  const std::string a = History("a");
  Record(a, 2);
  const std::string lab = Lab(kPasswordLogin);
  const std::string passfile = (dir_ / "pgpass").string();
  std::ofstream(passfile) << TheCluster().Folder() << ":5432:*:" << kPasswordLogin
                          << ":correct horse\n";
  ::chmod(passfile.c_str(), 0600);
  const Ran without = RunProgram(
      SYSTEMCAL_HISTORY_TOOL, {"sync"},
      {{history::kHistoryVariable, a}, {history::kLabVariable, lab}, {"HOME", dir_.string()}});
  EXPECT_EQ(without.status, 1);
  EXPECT_NE(without.err.find("cannot connect to the lab: "), std::string::npos) << without.err;
  EXPECT_NE(without.err.find("password"), std::string::npos) << without.err;
  EXPECT_EQ(std::count(without.err.begin(), without.err.end(), '\n'), 1) << without.err;
  const Ran with = RunProgram(
      SYSTEMCAL_HISTORY_TOOL, {"sync"},
      {{history::kHistoryVariable, a}, {history::kLabVariable, lab}, {"PGPASSFILE", passfile}});
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ((with.out + with.err).find("correct horse"), std::string::npos);
  EXPECT_EQ(Sql(Admin()).Value("SELECT count(*) FROM systemcal.runs"), "2");
}

// Marks say what some lab acknowledged: a lab reached since that lacks some of it (another
// database, or the lab restored from an older backup) is sent it again.
TEST_F(LabTest, ALabThatLacksWhatTheHistoryMarksAsSentIsSentItAgain) {
  const std::string a = History("a");
  Record(a, 4);
  ASSERT_EQ(Tool(a, {"sync"}, Lab()).status, 0);
  const std::string backup = database_ + "_backup";
  Sql(TheCluster().Connection("postgres"))
      .Rows("CREATE DATABASE " + backup + " TEMPLATE " + database_);
  Record(a, 3, 10);
  ASSERT_EQ(Tool(a, {"sync"}, Lab()).status, 0);

  const Ran restored = Tool(a, {"sync"}, TheCluster().Connection(backup, "station_a"));
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_NE(restored.out.find("Sent 3 records, 1 note"), std::string::npos) << restored.out;
  ExpectTheLabHoldsExactly(a, TheCluster().Connection(backup, "station_a"));

  const std::string other = database_ + "_other";
  Sql(TheCluster().Connection("postgres")).Rows("CREATE DATABASE " + other);
  lab::Init(TheCluster().Connection(other));
  const Ran elsewhere = Tool(a, {"sync"}, TheCluster().Connection(other, "station_a"));
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.out.find("Sent 7 records, 2 notes"), std::string::npos) << elsewhere.out;
  ExpectTheLabHoldsExactly(a, TheCluster().Connection(other, "station_a"));
  EXPECT_NE(Tool(a, {"sync"}, TheCluster().Connection(other, "station_a"))
                .out.find("The lab has every record of this history"),
            std::string::npos);
}

}  // namespace
}  // namespace lab_testing
