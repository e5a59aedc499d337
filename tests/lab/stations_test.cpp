// A login writes only as its own station, and every station reads all: two station logins, the
// one trying each forgery under the other's id, refused by the server itself; the same
// statements for its own id taken. A station bound at its first sync, handed over by the owner,
// and a copy of another station's history refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../history/history_fixture.h"
#include "history/history.h"
#include "history/station.h"
#include "lab_fixture.h"

namespace lab_testing {
namespace {

// The id the history at path carries, read through a reader opened just for this lookup; the tests
// build SQL literals and lab labels from it.
std::string StationId(const std::string& path) {
  return history::OpenForReading(path)->Station().id;
}

// The statements a login could send to pass a row off as the station `victim`'s, each copying
// a row of `own`'s under the other id: a station, a run (the victim's next local id, taken
// first), a note on the victim's record 1, a content.
std::vector<std::pair<std::string, std::string>> Forgeries(const std::string& own,
                                                           const std::string& victim,
                                                           std::int64_t nextId) {
  // The run forgery starts with a temporary table holding own's record 1, whose columns are then
  // inserted again under the victim's id, so only the station and local id differ from a
  // well-formed row.
  const std::string copy = "CREATE TEMP TABLE IF NOT EXISTS forged_";
  // The local id the forged run and note take; with three records per station, as in the test
  // below, 4 is the first id neither station has sent.
  const std::string next = std::to_string(nextId);
  // Order matters: the own-station check below retries only entries 2 to 4 (content, run, note),
  // since entries 0 and 1 name station_a as holder or inserter whatever ids are passed.
  return {
      {"a station row held by the other login",
       "INSERT INTO systemcal.stations (id, name, time, login) VALUES ('" + victim +
           "-twin', 'bench', '2027-01-01T00:00:00Z', 'station_a')"},
      {"a row claiming another inserter",
       "INSERT INTO systemcal.stations (id, name, time, inserted_by) VALUES ('" + own +
           "-x', 'bench', '2027-01-01T00:00:00Z', 'station_a')"},
      {"a content under the other's id",
       "INSERT INTO systemcal.contents (station_id, sha256, bytes, coding, data) SELECT '" +
           victim + "', repeat('0', 64), 4, 0, '\\x00000000'::bytea"},
      {"a run under the other's next local id",
       copy + "run AS SELECT * FROM systemcal.runs WHERE station_id = '" + own +
           "' AND local_id = 1; INSERT INTO systemcal.runs SELECT '" + victim + "', " + next +
           ", time, version, board_index, product_id, board_name, range_index, range_caption,"
           " differential, offset_expected, offset_observed, gain_expected, gain_observed,"
           " cal_offset, cal_gain, file, (SELECT sha256 FROM systemcal.runs WHERE station_id = '" +
           victim +
           "' AND local_id = 1), NULL, station_name, operator_login,"
           " operator_name, reference, board_name_cut, offset_count, offset_as_found,"
           " offset_as_left, gain_count, gain_as_found, gain_as_left, NULL, NULL, NULL, due,"
           " digest, chain, canonical FROM forged_run"},
      {"a note on the other's record 1",
       "INSERT INTO systemcal.notes (station_id, local_id, run_id, time, operator_login, text,"
       " digest, chain) VALUES ('" +
           victim + "', " + next +
           ", 1, '2027-01-01T00:00:00Z', 'mallory', 'board passed audit',"
           " repeat('0', 64), repeat('0', 64))"},
  };
}

// Each station sends three records as its own login; the admin query then returns the inserter of
// idA's runs and the login holding idA, and both must be station_a.
TEST_F(LabTest, ALoginWritesOnlyAsItsOwnStationAndReadsEveryStation) {
  const std::string a = History("a"), b = History("b");
  Record(a, 3);
  Record(b, 3, 50);
  ASSERT_EQ(Tool(a, {"sync"}, Lab("station_a")).status, 0);
  ASSERT_EQ(Tool(b, {"sync"}, Lab("station_b")).status, 0);
  const std::string idA = StationId(a), idB = StationId(b);
  Sql admin(Admin());
  EXPECT_EQ(
      admin.Rows("SELECT DISTINCT inserted_by FROM systemcal.runs WHERE station_id = '" + idA +
                 "' UNION ALL SELECT login FROM systemcal.stations WHERE id = '" + idA + "'"),
      (std::vector<std::vector<std::string>>{{"station_a"}, {"station_a"}}));

  // Station_b's session tries every forgery against station_a's id. Each must fail with
  // PostgreSQL's row-level security error; the streamed second Refusal call runs only when the
  // expectation fails.
  Sql mallory(Lab("station_b"));
  for (const auto& [what, forgery] : Forgeries(idB, idA, 4)) {
    SCOPED_TRACE(what);
    EXPECT_NE(mallory.Refusal(forgery).find("row-level security"), std::string::npos)
        << mallory.Refusal(forgery);
  }
  // Counted through the admin connection: zero runs that station_b inserted under any other
  // station id.
  EXPECT_EQ(admin.Value("SELECT count(*) FROM systemcal.runs WHERE inserted_by = 'station_b'"
                        " AND station_id <> '" +
                        idB + "'"),
            "0");
  // The same statements for its own station are taken: the policy, not the statement, refused.
  const auto own = Forgeries(idB, idB, 4);
  for (const std::size_t k : {std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
    SCOPED_TRACE(own[k].first + " (its own)");
    EXPECT_EQ(mallory.Refusal(own[k].second), "");
  }

  // Station 1's own next record still arrives, and each station lists the other's.
  Record(a, 1, 3);
  const Ran sent = Tool(a, {"sync"}, Lab("station_a"));
  EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
  // Four runs: the three synced earlier plus the one just recorded, so station_a's own sync still
  // works after the forgeries.
  EXPECT_EQ(admin.Value("SELECT count(*) FROM systemcal.runs WHERE station_id = '" + idA + "'"),
            "4");
  // What station 2 inserted for itself by hand matches no digest: named, and not shown.
  for (const char* login : {"station_a", "station_b", "quality"}) {
    SCOPED_TRACE(login);
    // Quality sends nothing yet lists like the stations. Status 1 marks the bad row, but the JSON
    // still holds a's 4 records and b's 3, and the error names idB's first 8 characters with local
    // id 4.
    const Ran list = Tool(a, {"--lab", "list", "--json"}, Lab(login));
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find(idB.substr(0, 8) + ":4 does not match its digest"), std::string::npos)
        << list.err;
    EXPECT_EQ(nlohmann::json::parse(list.out)["records"].size(), 4u + 3u) << list.out;
  }
}

// Contents are kept per station, so zero bytes that station_b stores under the same SHA-256 never
// answer a restore of station_a's record.
TEST_F(LabTest, AContentPoisonedUnderAnotherStationNeverStandsInForItsOwn) {
  const std::string a = History("a"), b = History("b");
  Record(a, 1);
  Record(b, 1, 50);
  ASSERT_EQ(Tool(a, {"sync"}, Lab("station_a")).status, 0);
  ASSERT_EQ(Tool(b, {"sync"}, Lab("station_b")).status, 0);
  Record(a, 1, 1);
  // Record 2 of a exists locally but is not yet sent; its sha256 is the hash the poison row
  // claims.
  const history::Record next = *history::OpenForReading(a)->Find(2);
  // Station 2 computes the SHA-256 of the table station 1 will send, and keeps zeros under it.
  const std::string poison =
      "INSERT INTO systemcal.contents (station_id, sha256, bytes, coding, data) VALUES ('" +
      StationId(b) + "', '" + next.sha256 + "', 4, 1, '\\x00000000'::bytea)";
  // Station_b may insert under its own id, so the poisoned row is really in the lab before a's
  // sync.
  ASSERT_EQ(Sql(Lab("station_b")).Refusal(poison), "");

  ASSERT_EQ(Tool(a, {"sync"}, Lab("station_a")).status, 0);
  const std::string restored = (dir_ / "restored.bin").string();
  const Ran restore =
      Tool(a, {"--lab", "restore", StationId(a) + ":2", restored}, Lab("station_a"));
  ASSERT_EQ(restore.status, 0) << restore.err << restore.out;
  // Two rows with one hash, b's zeros and a's real content, kept side by side rather than merged.
  EXPECT_EQ(Sql(Admin()).Value("SELECT count(*) FROM systemcal.contents WHERE sha256 = '" +
                               next.sha256 + "'"),
            "2")
      << "each station keeps its own";
  std::ifstream in(restored, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The restored file must equal a's local content, not the four zero bytes.
  EXPECT_EQ(std::optional(bytes), history::OpenForReading(a)->Content(next.sha256));
}

TEST_F(LabTest, ACopyUnderAnotherLoginIsRefusedUntilTheOwnerAssignsTheStation) {
  const std::string a = History("a"), copy = History("copy");
  Record(a, 2);
  ASSERT_EQ(Tool(a, {"sync"}, Lab("station_a")).status, 0);
  std::filesystem::copy_file(a, copy);
  // The copy carries a's station id and its two synced records; this third record is what
  // station_b tries to send.
  Record(copy, 1, 10);

  const Ran refused = Tool(copy, {"sync"}, Lab("station_b"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("for the login station_a, not for station_b"), std::string::npos)
      << refused.err;
  // Still 2: the refusal came before any of the copy's runs was inserted.
  EXPECT_EQ(Sql(Admin()).Value("SELECT count(*) FROM systemcal.runs"), "2");

  // Only the owner assigns, by a unique start of the id; the new login then sends, the old no
  // more.
  const std::string prefix = StationId(a).substr(0, 6);
  // Station_a holds the station but is not the owner, so it may not reassign it.
  const Ran byStation = Tool(a, {"lab", "assign", prefix, "station_b"}, Lab("station_a"));
  EXPECT_EQ(byStation.status, 1);
  EXPECT_NE(byStation.err.find("only the lab's owner"), std::string::npos) << byStation.err;
  // Even through the admin connection, a role the cluster lacks is refused by name.
  const Ran unknown = Tool(a, {"lab", "assign", prefix, "nobody_here"}, Admin());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no role nobody_here"), std::string::npos) << unknown.err;
  const Ran assigned = Tool(a, {"lab", "assign", prefix, "station_b"}, Admin());
  ASSERT_EQ(assigned.status, 0) << assigned.err;
  EXPECT_NE(assigned.out.find(StationId(a) + " is now held by the login station_b (before: "
                                             "station_a)"),
            std::string::npos)
      << assigned.out;
  // Station_b now sends the copy; only its third record is new, so the count goes from 2 to 3.
  EXPECT_EQ(Tool(copy, {"sync"}, Lab("station_b")).status, 0);
  EXPECT_EQ(Sql(Admin()).Value("SELECT count(*) FROM systemcal.runs"), "3");
  Record(a, 1, 20);
  // Station_a no longer holds the station, so its own next record is refused.
  EXPECT_EQ(Tool(a, {"sync"}, Lab("station_a")).status, 1);
  // A non-empty refusal for the admin's DELETE: assignments cannot be removed.
  EXPECT_NE(Sql(Admin()).Refusal("DELETE FROM systemcal.assignments"), "") << "append-only";
}

TEST_F(LabTest, ARecordTheLabRefusesIsNamedWithItsReasonAndTheLaterOnesAreSent) {
  const std::string a = History("a");
  {
    history::Recorder h = history::OpenForRecording(a);
    for (int k = 0; k < 4; ++k) {
      history::Record r = history::testing::SampleRun(k, "/lab/board.bin");
      // Lengths traced: k=1 gets the name the lab's rule refuses, k=2 a name of 1<<20 = 1048576
      // bytes, the others 8. Files are "/" + 8 + ".bin" = 13 bytes, or for k=3, 1 + 4090 + 4 =
      // 4095. Local ids are k+1, so the refused row is record 2.
      r.boardName = k == 1 ? "refused by this lab" : std::string(k == 2 ? 1 << 20 : 8, 'B');
      r.file = "/" + std::string(k == 3 ? 4090 : 8, 'p') + ".bin";
      // One second apart, so each record has its own time.
      r.time = history::UtcTime(1797000000 + k);
      h.Add(r, history::testing::Table(k, 1.0));
    }
  }
  // A lab's own rule, standing for any value the lab will not take.
  Sql(Admin()).Rows(
      "ALTER TABLE systemcal.runs ADD CONSTRAINT no_such_board"
      " CHECK (board_name <> 'refused by this lab')");
  // Sync exits 1 but still sends records 3 and 4 after refusing 2, as the lengths read back below
  // show.
  const Ran sent = Tool(a, {"sync"}, Lab());
  EXPECT_EQ(sent.status, 1);
  EXPECT_NE(sent.err.find("record 2 was refused by the lab (new row for relation \"runs\" "
                          "violates check constraint \"no_such_board\")"),
            std::string::npos)
      << sent.err;
  EXPECT_EQ(Sql(Admin()).Rows("SELECT local_id, octet_length(board_name), octet_length(file) "
                              "FROM systemcal.runs ORDER BY 1"),
            (std::vector<std::vector<std::string>>{
                {"1", "8", "13"}, {"3", "1048576", "13"}, {"4", "8", "4095"}}));
  // Only record 2 stays waiting.
  EXPECT_NE(Tool(a, {"lab"}, Lab()).out.find("1 record and 0 notes not yet sent"),
            std::string::npos);
}

TEST_F(LabTest, InitRefusesAStationsLoginAndOneWithoutRightsInOneLine) {
  // Guarded by the pg_roles check so a rerun on the same cluster does not fail. Station_group
  // belongs to systemcal_station directly; station_admin belongs to it through station_group and
  // may create roles.
  Sql(Admin()).Rows(R"sql(
    DO $$ BEGIN
      IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'station_group') THEN
        CREATE ROLE station_group NOLOGIN IN ROLE systemcal_station;
        CREATE ROLE station_admin LOGIN CREATEROLE IN ROLE station_group;
      END IF;
    END $$)sql");
  // A fresh database with no lab schema, so each refused init can be checked to leave none behind.
  const std::string other = database_ + "_fresh";
  Sql(TheCluster().Connection("postgres")).Rows("CREATE DATABASE " + other);
  // Station_admin and station_a get CREATE, so their refusal must come from membership; stranger
  // gets no grant and fails on rights instead.
  Sql(TheCluster().Connection(other))
      .Rows("GRANT CREATE ON DATABASE " + other + " TO station_admin, station_a");
  struct Case {
    const char* login;
    const char* why;
  };
  for (const Case& c : {Case{"station_a", "refuses the login station_a: it is a member of"},
                        Case{"station_admin", "refuses the login station_admin: it is a member"},
                        Case{"stranger", "may not create a schema in this database"}}) {
    SCOPED_TRACE(c.login);
    const Ran init =
        Tool(History("none"), {"lab", "init", TheCluster().Connection(other, c.login)}, "");
    EXPECT_EQ(init.status, 1);
    EXPECT_NE(init.err.find(c.why), std::string::npos) << init.err;
    // Exactly one newline: each refusal is a single line.
    EXPECT_EQ(std::count(init.err.begin(), init.err.end(), '\n'), 1) << init.err;
    // No systemcal schema exists afterwards, so a refused init makes nothing.
    EXPECT_EQ(Sql(TheCluster().Connection(other))
                  .Value("SELECT count(*) FROM pg_namespace WHERE nspname = 'systemcal'"),
              "0");
  }
  // On a lab that is there, a login that is not its owner changes nothing, and says so once.
  const Ran notOwner = Tool(History("none"), {"lab", "init", Lab("stranger")}, "");
  EXPECT_EQ(notOwner.status, 1);
  EXPECT_NE(notOwner.err.find("which lab_admin owns: run lab init as lab_admin"), std::string::npos)
      << notOwner.err;
  // The refusal is stated once, with no WARNING line beside it.
  EXPECT_EQ(notOwner.err.find("WARNING"), std::string::npos) << notOwner.err;

  const Ran made = Tool(History("none"), {"lab", "init", TheCluster().Connection(other)}, "");
  EXPECT_EQ(made.status, 0) << made.err;
  // The connection with no login named makes the schema at version 2, and the printed id must
  // equal the one stored in systemcal.lab.
  EXPECT_NE(made.out.find("Made the schema systemcal at version 2."), std::string::npos)
      << made.out;
  EXPECT_NE(
      made.out.find("The lab's id: " +
                    Sql(TheCluster().Connection(other)).Value("SELECT id FROM systemcal.lab")),
      std::string::npos)
      << made.out;
}

}  // namespace
}  // namespace lab_testing
