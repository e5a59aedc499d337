// Nothing read from the lab is taken on trust: a record or note that does not match its digest
// is named and left out, and the rest is shown; labels name one station each.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "history/history.h"
#include "lab/sync.h"
#include "lab_fixture.h"

namespace lab_testing {
namespace {

// The optional is dereferenced without a check, so the history at path must already exist.
std::string StationId(const std::string& path) {
  return history::OpenForReading(path)->Station().id;
}

// Sends the history to the lab under the station name given; the recorder closes when this
// returns.
void SyncNamed(const std::string& lab, const std::string& path, const std::string& name) {
  history::Recorder h = history::OpenForRecording(path);
  lab::Sync(lab, h, {200, name});
}

TEST_F(LabTest, ARowThatDoesNotMatchItsDigestIsNamedAndTheRestShown) {
  const std::string a = History("a");
  Record(a, 4);
  SyncNamed(Lab(), a, "bench");
  const std::string id = StationId(a);
  // The owner, whom row-level security does not hold, inserts what no station could send: a
  // copy of record 1 with another gain, a record whose canonical text does not read, a note
  // whose text is not the one its digest covers.
  const std::string copy = "INSERT INTO systemcal.runs SELECT station_id, ";
  // The column list is split around local_id, cal_gain and the last column, so each insert can put
  // its own value in those places.
  const std::string rest =
      ", time, version, board_index, product_id, board_name, range_index, range_caption,"
      " differential, offset_expected, offset_observed, gain_expected, gain_observed,"
      " cal_offset, ";
  const std::string tail =
      ", file, sha256, replaced_sha256, station_name, operator_login, operator_name, reference,"
      " board_name_cut, offset_count, offset_as_found, offset_as_left, gain_count, gain_as_found,"
      " gain_as_left, replaced_mode, as_found_sha256, as_found_source, due, digest, chain, ";
  // Row 98 copies record 2 with a single zero byte as its last column; row 99 copies record 1 with
  // its gain scaled by 1.001 but keeps its old digest; note 7 on record 3 takes note 1's digest
  // over new text.
  Sql(Admin()).Rows(copy + "98" + rest + "cal_gain" + tail +
                    "'\\x00'::bytea FROM systemcal.runs WHERE local_id = 2;" + copy + "99" + rest +
                    "cal_gain * 1.001" + tail +
                    "canonical FROM systemcal.runs WHERE local_id = 1;"
                    "INSERT INTO systemcal.notes SELECT station_id, 7, 3, time, operator_login,"
                    " 'board passed audit', digest, chain, canonical FROM systemcal.notes"
                    " WHERE local_id = 1");

  // The quality login reads across the lab; status 1 because rows were left out, yet stdout is
  // still valid JSON.
  const Ran list = Tool(a, {"--lab", "list", "--json"}, Lab("quality"));
  EXPECT_EQ(list.status, 1);
  std::vector<std::string> shown;
  const nlohmann::json listed = nlohmann::json::parse(list.out);
  for (const auto& r : listed["records"]) shown.push_back(r["labId"].get<std::string>());
  // Only the four genuine records, newest first; the forged 98 and 99 are missing.
  EXPECT_EQ(shown, (std::vector<std::string>{"bench:4", "bench:3", "bench:2", "bench:1"}))
      << list.out;
  for (const char* named : {"record bench:99 does not match its digest: not shown",
                            "record bench:98 does not match its digest: not shown",
                            "note 7 of record bench:3 does not match its digest: not shown"})
    EXPECT_NE(list.err.find(named), std::string::npos) << named << " in " << list.err;
  // The forged note's text appears nowhere in the output.
  EXPECT_EQ(list.out.find("board passed audit"), std::string::npos);

  // due takes the board's newest record that can be shown.
  const Ran due = Tool(a, {"--lab", "due", "--json"}, Lab("quality"));
  // Status 1 again, with the forged record named on stderr while due still prints its rows.
  EXPECT_EQ(due.status, 1);
  EXPECT_NE(due.out.find("\"bench:1\""), std::string::npos) << due.out;
  EXPECT_NE(due.out.find("\"bench:2\""), std::string::npos) << due.out;
  EXPECT_NE(due.err.find("record bench:99 does not match its digest"), std::string::npos);

  const Ran show = Tool(a, {"--lab", "show", "bench:99"}, Lab("quality"));
  // Asked for by name, the forged record is refused rather than shown.
  EXPECT_EQ(show.status, 1);
  EXPECT_NE(show.err.find("record bench:99 does not match its digest: not shown"),
            std::string::npos)
      << show.err;
  // The station's full id stands in for its label bench.
  EXPECT_EQ(Tool(a, {"--lab", "show", id + ":1"}, Lab("quality")).status, 0) << "by its full id";
}

TEST_F(LabTest, LabelsNameOneStationEachAndShowTakesEveryLabelItPrints) {
  const std::string b = History("b"), c = History("c"), a = History("a");
  Record(b, 1);
  Record(c, 1, 10);
  Record(a, 1, 20);
  // Two stations sent under the same name twin, by different logins.
  SyncNamed(Lab("station_a"), b, "twin");
  SyncNamed(Lab("station_b"), c, "twin");
  // A host named as the first digits of another station's id.
  Sql(Admin()).Rows(
      "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'station_c') THEN"
      " CREATE ROLE station_c LOGIN IN ROLE systemcal_station; END IF; END $$");
  // Station a is named with the first 8 digits of b's id, so a bare name can look like a station's
  // short id.
  SyncNamed(Lab("station_c"), a, StationId(b).substr(0, 8));
  const Ran list = Tool(a, {"--lab", "list", "--json"}, Lab("quality"));
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> labels;
  const nlohmann::json listed = nlohmann::json::parse(list.out);
  for (const auto& r : listed["records"]) labels.push_back(r["labId"].get<std::string>());
  std::sort(labels.begin(), labels.end());
  // A name held by one station stays bare, while the twins become twin~ plus their first 8 id
  // digits; with b's prefix P, station a prints P:1 and b prints twin~P:1.
  std::vector<std::string> expected{StationId(b).substr(0, 8) + ":1",
                                    "twin~" + StationId(b).substr(0, 8) + ":1",
                                    "twin~" + StationId(c).substr(0, 8) + ":1"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(labels, expected);
  // Every printed label must lead show back to the same record.
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    const Ran show = Tool(a, {"--lab", "show", "--json", label}, Lab("quality"));
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(nlohmann::json::parse(show.out)["labId"], label);
  }
  // The bare shared name names two stations, so show fails and lists both full labels.
  const Ran shared = Tool(a, {"--lab", "show", "twin:1"}, Lab("quality"));
  EXPECT_EQ(shared.status, 1);
  EXPECT_NE(shared.err.find("twin~" + StationId(b).substr(0, 8)), std::string::npos) << shared.err;
  EXPECT_NE(shared.err.find("twin~" + StationId(c).substr(0, 8)), std::string::npos) << shared.err;
}

}  // namespace
}  // namespace lab_testing
