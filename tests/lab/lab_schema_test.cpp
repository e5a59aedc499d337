// The lab's schema: made once by lab init, owned by the role that ran it, with the roles a lab
// grants to its logins; its records append-only for every role, the owner included; a schema
// newer than the program's, or one that init did not make, refused with a message.
#include <gtest/gtest.h>

#include <string>

#include "history/history.h"
#include "lab/sync.h"
#include "lab_fixture.h"

namespace lab_testing {
namespace {

TEST_F(LabTest, InitMakesTheSchemaOnceOwnedByItsRunnerWithTheRolesForTheLabsLogins) {
  // Init is given the admin connection as its argument, an empty lab, and a history path that must
  // stay absent; the lab already holds the schema, so init reports version 2 and exits 0.
  const Ran again = Tool(History("none"), {"lab", "init", Admin()}, "");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("at version 2 already"), std::string::npos) << again.out;
  EXPECT_FALSE(std::filesystem::exists(History("none"))) << "init makes no history";

  Sql admin(Admin());
  // The table list is exact and sorted by name, so a table added to the schema must be added here,
  // owned by the admin role like the rest.
  EXPECT_EQ(admin.Rows("SELECT tablename, tableowner FROM pg_tables WHERE schemaname = "
                       "'systemcal' ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"assignments", kAdmin},
                                                   {"contents", kAdmin},
                                                   {"lab", kAdmin},
                                                   {"notes", kAdmin},
                                                   {"runs", kAdmin},
                                                   {"schema_versions", kAdmin},
                                                   {"stations", kAdmin}}));
  EXPECT_EQ(admin.Value("SELECT max(version) FROM systemcal.schema_versions"), "2");
  // Both group roles are not logins (rolcanlogin f); the backslash makes LIKE match a literal
  // underscore rather than any one character.
  EXPECT_EQ(admin.Rows("SELECT rolname, rolcanlogin FROM pg_roles WHERE rolname LIKE "
                       "'systemcal\\_%' ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"systemcal_reader", "f"},
                                                   {"systemcal_station", "f"}}));
  // One expected answer of has_table_privilege, where has is the boolean as PostgreSQL prints it,
  // t or f.
  struct Right {
    const char* role;
    const char* table;
    const char* privilege;
    const char* has;
  };
  // The station may insert runs and read notes but not update, delete or truncate; the reader may
  // read runs but not insert stations.
  for (const Right& r : {Right{"systemcal_station", "runs", "INSERT", "t"},
                         Right{"systemcal_station", "notes", "SELECT", "t"},
                         Right{"systemcal_station", "contents", "UPDATE", "f"},
                         Right{"systemcal_station", "runs", "DELETE", "f"},
                         Right{"systemcal_station", "notes", "TRUNCATE", "f"},
                         Right{"systemcal_reader", "runs", "SELECT", "t"},
                         Right{"systemcal_reader", "stations", "INSERT", "f"}}) {
    SCOPED_TRACE(std::string(r.role) + " " + r.privilege + " " + r.table);
    EXPECT_EQ(admin.Value(std::string("SELECT has_table_privilege('") + r.role + "', 'systemcal." +
                          r.table + "', '" + r.privilege + "')"),
              r.has);
  }
  // A login granted neither reads nothing, and is told what it lacks.
  Record(History("a"), 1);
  // The stranger login belongs to neither role, so list fails with status 1 and names the role to
  // grant.
  const Ran stranger = Tool(History("a"), {"--lab", "list"}, Lab("stranger"));
  EXPECT_EQ(stranger.status, 1);
  EXPECT_NE(stranger.err.find("grant the login systemcal_station"), std::string::npos)
      << stranger.err;
}

TEST_F(LabTest, TheLabsRecordsCannotBeChangedByAStationNorByTheOwner) {
  Record(History("a"), 4);
  {
    // Scoped so the recorder is closed before the admin reads the counts.
    history::Recorder h = history::OpenForRecording(History("a"));
    lab::Sync(Lab(), h);
  }
  Sql admin(Admin());
  const std::string counts =
      "SELECT (SELECT count(*) FROM systemcal.runs) || ' ' || (SELECT count(*) FROM "
      "systemcal.notes) || ' ' || (SELECT count(*) FROM systemcal.contents)";
  // The four recorded runs arrive with one note and six contents; the same string is read again at
  // the end, so any edit that got through would change it.
  const std::string before = admin.Value(counts);
  ASSERT_EQ(before, "4 1 6");
  const char* edits[] = {
      "UPDATE systemcal.runs SET cal_gain = 1",
      "DELETE FROM systemcal.runs WHERE local_id = 2",
      "UPDATE systemcal.notes SET text = 'nothing happened'",
      "DELETE FROM systemcal.notes",
      "UPDATE systemcal.contents SET data = ''",
      "DELETE FROM systemcal.contents",
      "TRUNCATE systemcal.runs CASCADE",
      "TRUNCATE systemcal.notes",
      "TRUNCATE systemcal.contents CASCADE",
  };
  Sql station(Lab("station_a"));
  // Each edit is tried twice: a station lacks the privilege, while the owner holds it and must be
  // stopped by the schema itself. Refusal is called again only to print the message when a check
  // fails.
  for (const char* edit : edits) {
    SCOPED_TRACE(edit);
    EXPECT_NE(station.Refusal(edit).find("permission denied"), std::string::npos)
        << station.Refusal(edit);
    EXPECT_NE(admin.Refusal(edit).find("never changed or deleted"), std::string::npos)
        << admin.Refusal(edit);
  }
  // Any non-empty refusal passes: the quality login may not add a station.
  EXPECT_NE(Sql(Lab("quality")).Refusal("INSERT INTO systemcal.stations VALUES ('x', 'x', 'x')"),
            "");
  EXPECT_EQ(admin.Value(counts), before);
}

TEST_F(LabTest, ASchemaNewerThanTheProgramsIsRefusedWithAMessage) {
  Record(History("a"), 2);
  // Version 3 is one past the version 2 this program knows, so every command must refuse the lab.
  Sql(Admin()).Rows("INSERT INTO systemcal.schema_versions (version) VALUES (3)");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"sync"}, {"--lab", "list"}, {"lab", "init"}}) {
    SCOPED_TRACE(command[0]);
    // Only lab init connects as the admin; sync and list use the plain lab login.
    const Ran ran = Tool(History("a"), command, command[0] == "lab" ? Admin() : Lab());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("the lab's schema is version 3, newer than this systemcal's (2)"),
              std::string::npos)
        << ran.err;
    // Exactly one newline in stderr: the refusal is a single line.
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << "one line why";
  }
  // The refusal comes before anything is sent, so the history still counts its two records and one
  // note as waiting.
  EXPECT_EQ(Sql(Admin()).Value("SELECT count(*) FROM systemcal.runs"), "0") << "nothing sent";
  EXPECT_NE(Tool(History("a"), {"lab"}, Lab()).out.find("2 records and 1 note not yet sent"),
            std::string::npos);
}

TEST_F(LabTest, InitLeavesASchemaItDidNotMakeAndAStationIsToldToRunIt) {
  const std::string other = database_ + "_other";
  // A fresh database, made through the postgres database, with no systemcal schema at all.
  Sql(TheCluster().Connection("postgres")).Rows("CREATE DATABASE " + other);
  const std::string otherLab = TheCluster().Connection(other);
  Record(History("a"), 1);
  // Sync against it fails and tells the user to run init.
  const Ran before = Tool(History("a"), {"sync"}, otherLab);
  EXPECT_EQ(before.status, 1);
  EXPECT_NE(before.err.find("no systemcal schema: run systemcal-history lab init"),
            std::string::npos)
      << before.err;

  // A systemcal schema that init did not make, holding one foreign table.
  Sql(otherLab).Rows("CREATE SCHEMA systemcal; CREATE TABLE systemcal.calibrations (x integer)");
  // Init refuses it rather than adopting it, and the check below shows the one table left
  // untouched.
  const Ran init = Tool(History("a"), {"lab", "init", otherLab}, "");
  EXPECT_EQ(init.status, 1);
  EXPECT_NE(init.err.find("a schema systemcal that lab init did not make"), std::string::npos)
      << init.err;
  EXPECT_EQ(Sql(otherLab).Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'systemcal'"),
            "1");
}

}  // namespace
}  // namespace lab_testing
