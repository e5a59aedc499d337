// Reading the lab as a history is read: --lab list equal, record for record, to the stations' own
// lists with their station; show, which, due, report and restore across the lab, each record named
// STATION:ID; a content read from the lab checked before it is used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "../history/history_fixture.h"
#include "../tools/pdf_reader.h"
#include "history/history.h"
#include "history/location.h"
#include "history/station.h"
#include "lab/lab_error.h"
#include "lab/lab_records.h"
#include "lab/sync.h"
#include "lab_fixture.h"
#include "tools/history/history_cli.h"

namespace lab_testing {
namespace {

using nlohmann::json;

// Three stations: bench-a and bench-b by their names, and a second bench-a, so that both of
// that name are named by the first 8 digits of their ids.
class LabReadTest : public LabTest {
 protected:
  void SetUp() override {
    LabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Record(History("a"), 6);
    Record(History("b"), 4, 100);
    Record(History("c"), 3, 200);
    for (const auto& [history, name] :
         {std::pair{"a", "bench-a"}, std::pair{"b", "bench-b"}, std::pair{"c", "bench-a"}}) {
      history::Recorder h = history::OpenForRecording(History(history));
      lab::SyncOptions options;
      options.stationName = name;
      const lab::SyncOutcome sent = lab::Sync(Lab(), h, options);
      ASSERT_TRUE(sent.problems.empty()) << sent.problems[0];
    }
    labelA_ = "bench-a~" + StationId("a").substr(0, 8);
    labelC_ = "bench-a~" + StationId("c").substr(0, 8);
  }

  std::string StationId(const std::string& name) const {
    return history::OpenForReading(History(name))->Station().id;
  }

  // A command of the station whose history is `name`, in-process, reading the lab as `login`.
  history_cli::Output Run(const std::string& name, const std::vector<std::string>& args,
                          const std::string& login = "quality") const {
    ::setenv(history::kHistoryVariable, History(name).c_str(), 1);
    ::setenv(history::kLabVariable, Lab(login).c_str(), 1);
    history_cli::Output o = history_cli::Run(args);
    ::unsetenv(history::kLabVariable);
    ::unsetenv(history::kHistoryVariable);
    return o;
  }

  std::string labelA_, labelC_;
};

TEST_F(LabReadTest, ListIsEveryStationsOwnListPlusItsStation) {
  std::vector<json> expected;
  for (const auto& [name, label] :
       {std::pair{"a", labelA_}, std::pair{"b", std::string("bench-b")}, std::pair{"c", labelC_}}) {
    const json own = json::parse(Run(name, {"list", "--json"}).out);
    for (json r : own["records"]) {
      r["labId"] = label + ":" + std::to_string(r["id"].get<int>());
      expected.push_back(r);
    }
  }
  const history_cli::Output list = Run("a", {"--lab", "list", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  const json lab = json::parse(list.out);
  EXPECT_EQ(lab["lab"], Lab("quality"));
  std::vector<json> got(lab["records"].begin(), lab["records"].end());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 1; k < got.size(); ++k)
    EXPECT_GE(got[k - 1]["time"].get<std::string>(), got[k]["time"].get<std::string>())
        << "newest first";
  const auto byLabId = [](const json& x, const json& y) { return x["labId"] < y["labId"]; };
  std::sort(got.begin(), got.end(), byLabId);
  std::sort(expected.begin(), expected.end(), byLabId);
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[k]);

  const history_cli::Output text = Run("a", {"--lab", "list"});
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 13);
  EXPECT_NE(text.out.find("\nbench-b:4  "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(labelC_ + ":3  "), std::string::npos) << text.out;
  const history_cli::Output csv = Run("a", {"--lab", "list", "--csv", "--board", "4"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",chain,labId\r\n"), std::string::npos);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 2) << csv.out;
  EXPECT_NE(csv.out.find("," + labelA_ + ":5\r\n"), std::string::npos) << csv.out;
}

TEST_F(LabReadTest, ShowWhichAndDueAnswerAcrossTheLab) {
  const history_cli::Output here = Run("b", {"show", "2"});
  const history_cli::Output there = Run("a", {"--lab", "show", "bench-b:2"});
  ASSERT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.out, "record bench-b:2" + here.out.substr(here.out.find('\n')));
  EXPECT_EQ(Run("a", {"--lab", "show", labelC_ + ":1"}).status, 0);
  const history_cli::Output shared = Run("a", {"--lab", "show", "bench-a:1"});
  EXPECT_EQ(shared.status, 1);
  EXPECT_NE(shared.err.find("bench-a is no station's label in the lab: name it as"),
            std::string::npos)
      << shared.err;
  EXPECT_NE(shared.err.find(labelA_), std::string::npos);
  EXPECT_NE(shared.err.find(labelC_), std::string::npos);
  EXPECT_EQ(Run("a", {"--lab", "show", "bench-b:99"}).status, 1);
  EXPECT_EQ(Run("a", {"--lab", "show", "nobody:1"}).status, 1);
  EXPECT_EQ(Run("a", {"--lab", "show", "12"}).status, 2) << "a lab's record is STATION:ID";

  // Station b's second record wrote this table; the lab knows which station's run it was.
  const std::string file = (dir_ / "cal.bin").string();
  std::ofstream(file, std::ios::binary) << history::testing::Table(101, 1.0 + 101 * 1e-6);
  const std::string stranger = (dir_ / "other.bin").string();
  std::ofstream(stranger, std::ios::binary) << history::testing::Table(-7, 1.0);
  const history_cli::Output which = Run("a", {"--lab", "which", file, stranger});
  EXPECT_EQ(which.status, 1);
  EXPECT_EQ(which.out, file + ": record bench-b:2 (" + history::UtcTime(1797000000 + 101 * 3600) +
                           ")\n" + stranger + ": not in the lab\n");

  // Board 0 in range 1, single-ended, is calibrated on stations a and c: two boards of the lab.
  const history_cli::Output due = Run("a", {"--lab", "due", "--json"});
  const json rows = json::parse(due.out)["due"];
  std::size_t local = 0;
  for (const char* name : {"a", "b", "c"})
    local += json::parse(Run(name, {"due", "--json"}).out)["due"].size();
  EXPECT_EQ(rows.size(), local);
  std::set<std::string> boardZero;
  for (const json& row : rows)
    if (row["board"]["index"] == 0) boardZero.insert(row["labId"].get<std::string>());
  EXPECT_EQ(boardZero, (std::set<std::string>{labelA_ + ":1", labelC_ + ":1"}));
  const history_cli::Output dueText = Run("a", {"--lab", "due"});
  EXPECT_NE(dueText.out.find("  bench-b:1  board 4"), std::string::npos) << dueText.out;
}

TEST_F(LabReadTest, RestoreWritesWhatTheLabKeptOnceCheckedAndAddsNoNote) {
  const std::string table = (dir_ / "table.bin").string();
  const std::string replaced = (dir_ / "replaced.txt").string();
  const history_cli::Output wrote = Run("a", {"--lab", "restore", "bench-b:2", table});
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_EQ(wrote.out, "Wrote the table of record bench-b:2 to " + table + "\n");
  std::ifstream in(table, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            history::testing::Table(101, 1.0 + 101 * 1e-6));
  // Record 3 of station b replaced a text file of mode 0640.
  ASSERT_EQ(Run("a", {"--lab", "restore", "--replaced", "bench-b:3", replaced}).status, 0);
  struct stat status {};
  ASSERT_EQ(::stat(replaced.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Run("a", {"--lab", "restore", "bench-b:2", table}).status, 1) << "no --force";
  EXPECT_EQ(history::OpenForReading(History("b"))->Find(2)->notes.size(), 0u);

  // A content changed in the lab behind its back is refused before anything is written.
  Sql(Admin()).Rows(
      "ALTER TABLE systemcal.contents DISABLE TRIGGER contents_never_change;"
      " UPDATE systemcal.contents SET data = data || '\\x00'::bytea WHERE sha256 = (SELECT sha256"
      " FROM systemcal.runs r JOIN systemcal.stations s ON s.id = r.station_id"
      " WHERE s.name = 'bench-b' AND r.local_id = 4);"
      " ALTER TABLE systemcal.contents ENABLE TRIGGER contents_never_change");
  const std::string damaged = (dir_ / "damaged.bin").string();
  const history_cli::Output refused = Run("a", {"--lab", "restore", "bench-b:4", damaged});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is damaged"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(damaged));

  // The lab as a record source: a record with its label and its table, checked likewise.
  const lab::LabRecords records(Lab("quality"));
  const std::optional<history::LabelledRecord> r = records.Find("bench-b:2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "bench-b:2");
  EXPECT_EQ(r->record.id, 2);
  EXPECT_EQ(records.Content(r->record, r->record.sha256),
            history::testing::Table(101, 1.0 + 101 * 1e-6));
  const std::optional<history::LabelledRecord> changed = records.Find("bench-b:4");
  ASSERT_TRUE(changed);
  EXPECT_THROW(records.Content(changed->record, changed->record.sha256), lab::LabError);
  EXPECT_FALSE(records.Find("bench-b:9"));

  // Printed from the lab: the record named as the lab names it, its table read from there.
  if (!pdf_reader::Available()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is missing";
  const std::string pdf = (dir_ / "bench-b-2.pdf").string();
  const history_cli::Output printed = Run("a", {"--lab", "report", "bench-b:2", "--pdf", pdf});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out.find("Wrote the calibration record bench-b:2 ("), 0u) << printed.out;
  const std::string text = pdf_reader::Output({"pdftotext", "-layout", pdf, "-"});
  EXPECT_NE(text.find("Record bench-b:2"), std::string::npos) << text;
  EXPECT_NE(text.find("Correction curve"), std::string::npos) << "the table came from the lab";
  const history_cli::Output local = Run("a", {"--lab", "report", "2", "--pdf", pdf + "2"});
  EXPECT_EQ(local.status, 1);
  EXPECT_NE(local.err.find("a lab's record is STATION:ID, not \"2\""), std::string::npos)
      << local.err;
}

}  // namespace
}  // namespace lab_testing
