// The record an auditor asks for: as found and as left at both points, the station's settings
// and the due date, notes, records that are never changed, the chain that shows edits made
// behind the history's back, and the migration of a version 2 history that keeps everything.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "calib/ranges.h"
#include "history/chain.h"
#include "history/history.h"
#include "history/record_run.h"
#include "history/sha256.h"
#include "history/station.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

// A chain that reads `rawOffset` and `rawGain` where `expectedOffset` and `expectedGain` volts are
// applied, calibrated as the wizard does it: the offset from the offset point's raw reading, the
// gain from the gain point's reading with that offset applied.
struct Calibrated {
  calib::Coefficients c;
  std::string table;
};

Calibrated Calibrate(int range, std::uint16_t rawOffset, double expectedOffset,
                     std::uint16_t rawGain, double expectedGain) {
  const calib::RangeParams p = calib::RangeParamsFor(range);
  const double zero = p.Bipolar ? 32768.0 : 0.0;
  const double offset = expectedOffset * p.CountsPerVolt - (rawOffset - zero);
  const double gain = (expectedGain * p.CountsPerVolt + zero - offset) / rawGain;
  return {{offset, gain}, Table(offset, gain)};
}

std::uint16_t Entry(const std::string& table, std::uint16_t raw) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(table[2 * raw]) |
                                    static_cast<unsigned char>(table[2 * raw + 1]) << 8);
}

Record RunOf(int range, bool differential, const Calibrated& cal, std::uint16_t rawOffset,
             std::uint16_t rawGain) {
  Record r = SampleRun(0, "/lab/board0.bin");
  r.rangeIndex = range;
  r.rangeCaption = std::string(calib::kRanges[static_cast<std::size_t>(range)].caption);
  r.differential = differential;
  r.calOffset = cal.c.CalOffset;
  r.calGain = cal.c.CalGain;
  r.offsetCount = rawOffset;
  r.gainCount = rawGain;
  return r;
}

// As found and as left, exactly: from the table before (the replaced calibration file, else the
// board's previous record of the same range and mode) and the new one, at the raw counts.
TEST_F(HistoryTest, AsFoundAndAsLeftAtBothPointsComeFromTheTablesBeforeAndAfter) {
  struct Case {
    const char* what;
    int range;  ///< 0: 0-10 V, unipolar; 1: ±10 V, bipolar
    std::uint16_t rawOffset;
    double expectedOffset;
    std::uint16_t rawGain;
    double expectedGain;
    enum { None, Replaced, Previous, OtherMode } before;
  };
  const Case cases[] = {
      {"unipolar, nothing earlier", 0, 1780, 0.25, 64120, 9.75, Case::None},
      {"unipolar, the replaced file", 0, 1780, 0.25, 64120, 9.75, Case::Replaced},
      {"unipolar, the previous record", 0, 1780, 0.25, 64120, 9.75, Case::Previous},
      {"bipolar, the replaced file", 1, 1510, -9.5, 63990, 9.5, Case::Replaced},
      {"bipolar, the previous record", 1, 1510, -9.5, 63990, 9.5, Case::Previous},
      {"bipolar, an earlier record in the other input mode only", 1, 1510, -9.5, 63990, 9.5,
       Case::OtherMode},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("h" + std::to_string(k++) + ".sqlite3");
    Recorder h = OpenForRecording(path);
    const calib::RangeParams p = calib::RangeParamsFor(c.range);
    const Calibrated older =
        Calibrate(c.range, c.rawOffset + 40, c.expectedOffset, c.rawGain - 90, c.expectedGain);
    if (c.before == Case::Previous || c.before == Case::OtherMode) {
      Record earlier = RunOf(c.range, c.before == Case::OtherMode, older, 1, 2);
      h.Add(earlier, older.table);
      // Another board's run in between is no part of this board's past.
      Record other = RunOf(c.range, false, older, 1, 2);
      other.boardIndex = 5;
      h.Add(other, Table(-300, 1.1));
    }
    const Calibrated now =
        Calibrate(c.range, c.rawOffset, c.expectedOffset, c.rawGain, c.expectedGain);
    Record run = RunOf(c.range, false, now, c.rawOffset, c.rawGain);
    if (c.before == Case::Replaced)
      h.Add(run, now.table, ReplacedFile{older.table});
    else
      h.Add(run, now.table);
    const Record got = *h.Find(run.id);

    // As left: the gain point reads its expected value to within a count; the offset point is
    // off by the residue the method leaves there, raw x (CalGain - 1) counts.
    ASSERT_TRUE(got.gainAsLeft && got.offsetAsLeft);
    EXPECT_NEAR(*got.gainAsLeft, c.expectedGain, p.VoltsPerCount);
    const double residue = c.rawOffset * (now.c.CalGain - 1) * p.VoltsPerCount;
    EXPECT_NEAR(*got.offsetAsLeft, c.expectedOffset + residue, 0.5 * p.VoltsPerCount);
    EXPECT_EQ(*got.offsetAsLeft, calib::CountsToVolts(p, Entry(now.table, c.rawOffset)));

    if (c.before == Case::None || c.before == Case::OtherMode) {
      EXPECT_FALSE(got.asFound);
      EXPECT_FALSE(got.offsetAsFound);
      EXPECT_FALSE(got.gainAsFound);
      continue;
    }
    ASSERT_TRUE(got.asFound);
    EXPECT_EQ(got.asFound->sha256, Sha256Hex(older.table));
    EXPECT_EQ(got.asFound->source,
              c.before == Case::Replaced ? kAsFoundReplaced : kAsFoundPrevious);
    ASSERT_TRUE(got.offsetAsFound && got.gainAsFound);
    EXPECT_EQ(*got.offsetAsFound, calib::CountsToVolts(p, Entry(older.table, c.rawOffset)));
    EXPECT_EQ(*got.gainAsFound, calib::CountsToVolts(p, Entry(older.table, c.rawGain)));
    EXPECT_NE(*got.gainAsFound, *got.gainAsLeft) << "the old table is not the new one";
  }
}

// Without the counts (a record of an older wizard) nothing can be said at the points.
TEST_F(HistoryTest, WithoutCountsNeitherAsFoundNorAsLeftIsKnown) {
  Recorder h = OpenForRecording(Path("h.sqlite3"));
  Record run = SampleRun(0, "/lab/a.bin");
  h.Add(run, Table(10, 1.001), ReplacedFile{Table(0, 1)});
  const Record got = *h.Find(run.id);
  ASSERT_TRUE(got.asFound) << "the table before is known all the same";
  EXPECT_FALSE(got.offsetCount || got.offsetAsFound || got.offsetAsLeft);
  EXPECT_FALSE(got.gainCount || got.gainAsFound || got.gainAsLeft);
}

TEST_F(HistoryTest, TheStationsSettingsAreRecordedWithEachRunAndItsDueDateKept) {
  const std::string path = Path("h.sqlite3");
  Recorder h = OpenForRecording(path);
  const StationSettings made = h.Station();
  EXPECT_EQ(made.id.size(), 36u) << made.id;
  EXPECT_EQ(made.reference, "");
  EXPECT_EQ(made.intervalDays, kDefaultIntervalDays);

  Record first = SampleRun(0, "/lab/a.bin");
  first.time = "2026-12-16T17:20:05Z";
  h.Add(first, Table(1, 1));
  h.SetReference("calibrator model, serial 123, certificate 456, due 2027-05-01");
  h.SetIntervalDays(180);
  Record second = SampleRun(0, "/lab/a.bin");
  second.time = "2026-12-31T23:59:59Z";
  h.Add(second, Table(2, 1));
  h.SetIntervalDays(30);

  const std::vector<Record> records = OpenForReading(path)->List();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].stationId, made.id);
  EXPECT_EQ(records[1].reference, "");
  EXPECT_EQ(records[1].due, "2027-12-16");
  EXPECT_EQ(records[0].reference, "calibrator model, serial 123, certificate 456, due 2027-05-01");
  EXPECT_EQ(records[0].due, "2027-06-29") << "180 days on, and not moved by the later change";
  EXPECT_EQ(OpenForReading(path)->Station().intervalDays, 30);
  EXPECT_EQ(DueDate("2028-02-28T10:00:00Z", 1), "2028-02-29");
  EXPECT_EQ(DueDate("not a time", 1), std::nullopt);
}

// Records, kept contents and notes are an audit trail: SQL that would change or delete them is
// refused, whoever runs it.
TEST_F(HistoryTest, RecordsContentsAndNotesCannotBeChangedOrDeleted) {
  const std::string path = Path("h.sqlite3");
  {
    Recorder h = OpenForRecording(path);
    Record run = SampleRun(0, "/lab/a.bin");
    h.Add(run, Table(1, 1));
    h.AddNote(run.id, "cable replaced", "technician", "2026-12-17T08:00:00Z");
  }
  const std::string before = ReadBytes(path);
  for (const char* sql : {"UPDATE runs SET cal_gain = 1", "DELETE FROM runs",
                          "UPDATE contents SET bytes = 0", "DELETE FROM contents",
                          "UPDATE notes SET text = 'nothing happened'", "DELETE FROM notes"}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(testing::ExecSql(path, sql), SQLite::Exception);
  }
  EXPECT_EQ(ReadBytes(path), before);
  const std::optional<Record> run = OpenForReading(path)->Find(1);
  ASSERT_EQ(run->notes.size(), 1u);
  EXPECT_EQ(run->notes[0].text, "cable replaced");
  EXPECT_EQ(run->notes[0].operatorLogin, "technician");
  EXPECT_EQ(run->notes[0].time, "2026-12-17T08:00:00Z");
  EXPECT_THROW(OpenForRecording(path).AddNote(9, "to nothing", "t", "2026-12-17T08:00:00Z"),
               HistoryError);
}

// Edits made behind the history's back with sqlite3, each in a history of its own: verify names
// the first record that does not match, and what differs.
TEST_F(HistoryTest, VerifyFindsEveryEditMadeBehindTheHistorysBack) {
  struct Case {
    const char* what;
    const char* sql;
    std::string problem;
  };
  const Case cases[] = {
      {"a changed field",
       "DROP TRIGGER runs_never_change; UPDATE runs SET offset_observed = '-9.50000' WHERE id = 3",
       "record 3: its fields are not those it was recorded with"},
      {"a changed time",
       "DROP TRIGGER runs_never_change; UPDATE runs SET time = "
       "'2026-12-01T08:00:00Z' WHERE id = 2",
       "record 2: its fields are not those it was recorded with"},
      {"a deleted record", "DROP TRIGGER runs_never_go; DELETE FROM runs WHERE id = 2",
       "record 3: the record before it, 2, was removed"},
      {"a record inserted out of order",
       "INSERT INTO runs SELECT 5, time, version, board_index, product_id, board_name,"
       " range_index, range_caption, differential, offset_expected, offset_observed,"
       " gain_expected, gain_observed, cal_offset, cal_gain, file, sha256, replaced_sha256,"
       " station_id, station_name, operator_login, operator_name, reference, board_name_cut,"
       " offset_count, offset_as_found, offset_as_left, gain_count, gain_as_found, gain_as_left,"
       " replaced_mode, as_found_sha256, as_found_source, due, digest, chain FROM runs WHERE id = "
       "2",
       "record 5: its fields are not those it was recorded with"},
      {"a changed content",
       "DROP TRIGGER contents_never_change; UPDATE contents SET data = zeroblob(length(data))"
       " WHERE rowid = 2",
       "content "},
      {"a changed note", "DROP TRIGGER notes_never_change; UPDATE notes SET text = 'all fine'",
       "note 1: its fields are not those it was recorded with"},
      {"a dropped trigger alone", "DROP TRIGGER notes_never_go",
       "the trigger notes_never_go that keeps records from being changed was dropped"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("h" + std::to_string(k++) + ".sqlite3");
    {
      Recorder h = OpenForRecording(path);
      for (int run = 0; run < 4; ++run) {
        Record r = SampleRun(run % 2, "/lab/" + std::to_string(run) + ".bin");
        h.Add(r, Table(run, 1.0 + run * 1e-4));
      }
      h.AddNote(2, "cable replaced", "technician", "2026-12-17T08:00:00Z");
      const Verification whole = h.Verify();
      ASSERT_TRUE(whole.problems.empty()) << whole.problems[0];
      EXPECT_EQ(whole.records, 4);
      EXPECT_EQ(whole.notes, 1);
      EXPECT_EQ(whole.contents, 4);
    }
    testing::ExecSql(path, c.sql);
    const Verification v = OpenForReading(path)->Verify();
    ASSERT_FALSE(v.problems.empty()) << "the edit went unseen";
    EXPECT_TRUE(v.problems[0].starts_with(c.problem)) << v.problems[0];
  }
}

// verify works out the digests in batches of records, on two threads: a long history verifies
// whole across the batches' edges, an edit on the first record of a batch is named, and the
// progress climbs to the number of records, notes and contents it checks.
TEST_F(HistoryTest, VerifyChecksALongHistoryAcrossItsBatchesAndSaysHowFarItHasCome) {
  UseMemoryFolder();
  const std::string path = Path("h.sqlite3");
  constexpr int kRecords = 2100;  // past one batch of 2048
  {
    Recorder h = OpenForRecording(path);
    const std::string table = Table(0, 1.0);
    for (int k = 0; k < kRecords; ++k) {
      Record r = SampleRun(k % 8, "/lab/a.bin");
      h.Add(r, k % 700 == 0 ? Table(k, 1.0) : table);
    }
    h.AddNote(2049, "cable replaced", "technician", "2026-12-17T08:00:00Z");
  }
  std::vector<Progress> seen;
  const Verification whole =
      OpenForReading(path)->Verify([&](const Progress& p) { seen.push_back(p); });
  ASSERT_TRUE(whole.problems.empty()) << whole.problems[0];
  EXPECT_EQ(whole.records, kRecords);
  ASSERT_FALSE(seen.empty());
  const std::int64_t total = whole.records + whole.notes + whole.contents;
  EXPECT_EQ(seen.front().done, 0);
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LE(seen[k - 1].done, seen[k].done);
  EXPECT_EQ(seen.back().done, total);
  for (const Progress& p : seen) EXPECT_EQ(p.total, total);

  testing::ExecSql(path,
                   "DROP TRIGGER runs_never_change;"
                   " UPDATE runs SET gain_observed = '9.5' WHERE id = 2049");
  const Verification edited = OpenForReading(path)->Verify();
  ASSERT_EQ(edited.problems.size(), 2u) << "the record, and the trigger dropped to change it";
  EXPECT_EQ(edited.problems[0], "record 2049: its fields are not those it was recorded with");
}

// Two Finishes at once still give one chain: each link is made under the write lock.
TEST_F(HistoryTest, TwoRecordersAtOnceGiveOneChain) {
  const std::string path = Path("h.sqlite3");
  OpenForRecording(path);
  for (int child = 0; child < 2; ++child) {
    if (::fork() == 0) {
      int failures = 0;
      for (int k = 0; k < 15; ++k) {
        try {
          Record r = SampleRun(child, "/lab/" + std::to_string(child) + ".bin");
          RecordRun(path, r, Table(child * 100 + k, 1.0), std::nullopt);
        } catch (const std::exception&) {
          ++failures;
        }
      }
      ::_exit(failures);
    }
  }
  for (int child = 0; child < 2; ++child) {
    int status = 0;
    ::wait(&status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Verification v = OpenForReading(path)->Verify();
  EXPECT_EQ(v.records, 30);
  EXPECT_TRUE(v.problems.empty()) << v.problems[0];
}

// A history made by the program before this one, with its own schema: every record and every
// content kept, the records chained, and what version 3 adds unknown for them.
TEST_F(HistoryTest, AVersion2HistoryIsMigratedWithEveryRecordAndContentKept) {
  const std::string path = Path("v2.sqlite3");
  testing::MakeSecondVersion(path, 30);
  std::vector<Record> before;
  std::vector<std::string> contents;
  {
    const std::optional<Reader> old = OpenForReading(path);
    ASSERT_EQ(old->Version(), 2);
    before = old->List();
    for (const Record& r : before) {
      contents.push_back(*old->Content(r.sha256));
      if (r.replaced) contents.push_back(*old->Content(r.replaced->sha256));
    }
    const Verification unchained = old->Verify();
    EXPECT_FALSE(unchained.chained);
    EXPECT_TRUE(unchained.problems.empty());
  }
  ASSERT_EQ(before.size(), 30u);

  OpenForRecording(path);
  const std::optional<Reader> h = OpenForReading(path);
  ASSERT_EQ(h->Version(), kSchemaVersion);
  const std::vector<Record> after = h->List();
  ASSERT_EQ(after.size(), before.size());
  std::size_t c = 0;
  for (std::size_t k = 0; k < after.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(after[k].id));
    const Record& a = after[k];
    const Record& b = before[k];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.boardIndex, b.boardIndex);
    EXPECT_EQ(a.differential, b.differential);
    EXPECT_EQ(a.offsetObserved, b.offsetObserved);
    EXPECT_EQ(a.calOffset, b.calOffset);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(a.sha256, b.sha256);
    EXPECT_EQ(a.replaced.has_value(), b.replaced.has_value());
    EXPECT_TRUE(*h->Content(a.sha256) == contents[c++]);
    if (a.replaced) {
      EXPECT_TRUE(*h->Content(a.replaced->sha256) == contents[c++]);
    }
    EXPECT_EQ(a.stationId, h->Station().id);
    EXPECT_FALSE(a.offsetCount || a.offsetAsFound || a.due || a.asFound);
    EXPECT_EQ(a.chain.size(), 64u);
  }
  const Verification v = h->Verify();
  EXPECT_TRUE(v.chained);
  EXPECT_EQ(v.records, 30);
  EXPECT_TRUE(v.problems.empty()) << v.problems[0];
}

// When Finish sets a damaged history aside, the new one is the same station's.
TEST_F(HistoryTest, TheHistoryThatReplacesADamagedOneKeepsTheStation) {
  UseMemoryFolder();
  const std::string path = Path("history.sqlite3");
  StationSettings station;
  {
    Recorder h = OpenForRecording(path);
    h.SetReference("calibrator 7");
    h.SetIntervalDays(90);
    h.SetLab("host=lab.example.org dbname=calibrations");
    station = h.Station();
    for (int k = 0; k < 200; ++k) {
      Record r = SampleRun(0, "/lab/a.bin");
      h.Add(r, Table(k, 1.0));
    }
    h.AddNote(1, "the first run", "ada", "2026-12-16T08:00:00Z");
  }
  testing::DamageMiddle(path);
  Record r = SampleRun(0, "/lab/a.bin");
  const RecordedRun recorded = RecordRun(path, r, Table(-1, 1), std::nullopt);
  ASSERT_TRUE(recorded.setAside);
  EXPECT_TRUE(recorded.stationKept);
  const StationSettings kept = OpenForReading(path)->Station();
  EXPECT_EQ(kept.id, station.id);
  EXPECT_EQ(kept.reference, "calibrator 7");
  EXPECT_EQ(kept.intervalDays, 90);
  EXPECT_EQ(kept.lab, "host=lab.example.org dbname=calibrations");
  EXPECT_EQ(recorded.lab, kept.lab) << "Finish learns of the lab from its own recording";
  // The new history goes on after the old one's ids: the lab knows a record by its station and
  // id, and station s's record 1 is already the damaged history's first.
  const std::optional<Reader> fresh = OpenForReading(path);
  EXPECT_EQ(recorded.id, 201);
  EXPECT_FALSE(fresh->Find(1));
  EXPECT_EQ(fresh->Find(201)->stationId, station.id);
  EXPECT_EQ(
      OpenForRecording(path).AddNote(201, "after the damage", "ada", "2026-12-17T08:00:00Z").id, 2)
      << "after the old history's one note";
  const Verification v = fresh->Verify();
  EXPECT_TRUE(v.problems.empty()) << v.problems[0];
}

}  // namespace
}  // namespace history
