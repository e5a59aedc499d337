// A lab made at the first version, brought to this one by lab init: its records and contents
// read as before, its stations listed as held by no login, each bound to the login of its next
// sync, and another login refused from then on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "history/history.h"
#include "lab/lab_rows.h"
#include "lab/lab_schema.h"
#include "lab/session.h"
#include "lab_fixture.h"

namespace lab_testing {
namespace {

using namespace lab::detail;

// A database made a lab of the first version, with the grants that version gave.
std::string FirstVersionLab(const std::string& name) {
  Sql(TheCluster().Connection("postgres")).Rows("CREATE DATABASE " + name);
  const std::string connection = TheCluster().Connection(name);
  Session admin(connection);
  admin.Script(sql::kVersionScripts[0]);
  admin.Exec(sql::kRecordVersion, Params().Integer(1));
  admin.Script(
      "GRANT USAGE ON SCHEMA systemcal TO systemcal_station, systemcal_reader;"
      "GRANT SELECT ON ALL TABLES IN SCHEMA systemcal TO systemcal_station, systemcal_reader;"
      "GRANT INSERT ON systemcal.stations, systemcal.runs, systemcal.contents, systemcal.notes"
      " TO systemcal_station");
  return connection;
}

// Records 1 to `last` of the history at `path`, sent as the first version's sync sent them.
void SendAsTheFirstVersion(const std::string& path, std::int64_t last, const std::string& lab) {
  history::Recorder h = history::OpenForRecording(path);
  Session station(lab);
  for (std::int64_t id = 1; id <= last; ++id) {
    const history::Record r = *h.Find(id);
    station.Exec(sql::kInsertStation,
                 Params().Text(r.stationId).Text("bench").Text("2027-01-01T00:00:00Z"));
    std::vector<std::string> named{r.sha256};
    if (r.replaced) named.push_back(r.replaced->sha256);
    for (const std::string& sha256 : named) {
      const history::KeptContent c = *h.Kept(sha256);
      station.Exec(
          "INSERT INTO systemcal.contents (sha256, bytes, coding, data) VALUES ($1, $2, $3, $4)"
          " ON CONFLICT DO NOTHING",
          Params()
              .Text(c.sha256)
              .Integer(c.bytes)
              .Integer(static_cast<int>(c.coding))
              .Bytes(c.data));
    }
    station.Exec(sql::kInsertRun, RunParams(r));
  }
}

TEST_F(LabTest, AFirstVersionLabIsUpgradedAndItsStationsBoundAtTheirNextSync) {
  const std::string old = database_ + "_v1";
  const std::string admin = FirstVersionLab(old);
  const std::string a = History("a");
  Record(a, 3);
  SendAsTheFirstVersion(a, 2, TheCluster().Connection(old, "station_a"));
  const std::string id = history::OpenForReading(a)->Station().id;

  const Ran init = Tool(History("none"), {"lab", "init", admin}, "");
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_NE(init.out.find("brought from version 1 to 2"), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("no login holds yet"), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("  " + id + " (bench)"), std::string::npos) << init.out;

  // The first version's content, kept by no station, still restores its record.
  const std::string restored = (dir_ / "restored.bin").string();
  const Ran before =
      Tool(a, {"--lab", "restore", "bench:1", restored}, TheCluster().Connection(old, "quality"));
  ASSERT_EQ(before.status, 0) << before.err;
  std::ifstream in(restored, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(std::optional(bytes),
            history::OpenForReading(a)->Content(history::OpenForReading(a)->Find(1)->sha256));

  // Another login is refused as long as the station's own login holds it, and from its first
  // sync on it does.
  const Ran first = Tool(a, {"sync"}, TheCluster().Connection(old, "station_a"));
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  Sql lab(admin);
  EXPECT_EQ(lab.Rows("SELECT login, assigned_by FROM systemcal.assignments"),
            (std::vector<std::vector<std::string>>{{"station_a", "station_a"}}));
  EXPECT_EQ(lab.Value("SELECT count(*) FROM systemcal.runs"), "3");
  const std::string copy = History("copy");
  std::filesystem::copy_file(a, copy);
  Record(copy, 1, 10);
  EXPECT_EQ(Tool(copy, {"sync"}, TheCluster().Connection(old, "station_b")).status, 1);
  EXPECT_EQ(lab.Value("SELECT count(*) FROM systemcal.runs"), "3");
  EXPECT_EQ(Tool(History("none"), {"lab", "init", admin}, "").out.find("no login holds yet"),
            std::string::npos);
}

}  // namespace
}  // namespace lab_testing
