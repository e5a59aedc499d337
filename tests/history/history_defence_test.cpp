// A history that defends itself: a file that is not ours refused and left byte for byte, an
// empty one or an older one of ours taken up, the journal a killed writer left rolled back by a
// reader, a damaged history refused by readers and set aside by Finish's record alone, and a
// history path that is always a file name.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/location.h"
#include "history/record_run.h"
#include "history/set_aside.h"
#include "history/sha256.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

std::int64_t Pragma(const std::string& path, const char* name) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return db.execAndGet(std::string("PRAGMA ") + name).getInt64();
}

// A history of ours with `records` runs, each with a table of its own.
void MakeHistory(const std::string& path, int records) {
  Recorder h = OpenForRecording(path);
  for (int k = 0; k < records; ++k) {
    Record r = SampleRun(k % 8, "/lab/" + std::to_string(k) + ".bin");
    h.Add(r, Table(k, 1.0 + k * 1e-5));
  }
}

// Every open a reader, a recorder and Finish's record make of `path` is refused with `reason`;
// as a file that is not ours, unless it is no file at all.
void ExpectRefusedEverywhere(const std::string& path, const std::string& reason,
                             bool aFile = true) {
  const std::string message = "History " + path + ": " + reason;
  const std::vector<std::pair<const char*, std::function<void()>>> opens = {
      {"reader", [&] { OpenForReading(path); }},
      {"recorder", [&] { OpenForRecording(path); }},
      {"Finish's record",
       [&] {
         Record r = SampleRun(0, "/lab/a.bin");
         RecordRun(path, r, Table(0, 1), ReplacedFile{"replaced"});
       }},
  };
  for (const auto& [who, open] : opens) {
    try {
      open();
      ADD_FAILURE() << who << " opened " << path;
    } catch (const HistoryError& e) {
      EXPECT_EQ(std::string(e.what()), message) << who;
      EXPECT_EQ(dynamic_cast<const NotOursError*>(&e) != nullptr, aFile) << who;
    } catch (const std::exception& e) {
      ADD_FAILURE() << who << ": " << e.what();
    }
  }
}

// Never replaced, never taken over, never deleted: the user may need what it holds.
TEST_F(HistoryTest, FilesThatAreNotOursAreRefusedAndLeftByteForByte) {
  // Another program's database in WAL mode, still open, so that its -wal and -shm are there.
  std::optional<SQLite::Database> walHolder;
  // A view named as our table that never ends, under our own version number.
  std::string endlessRuns = "SELECT n AS id";
  for (const char* column :
       {"time", "version", "board_index", "product_id", "board_name", "range_index",
        "range_caption", "differential", "offset_expected", "offset_observed", "gain_expected",
        "gain_observed", "cal_offset", "cal_gain", "file", "sha256", "replaced_sha256"})
    endlessRuns += std::string(", '' AS ") + column;
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"notes.txt", [](const std::string& p) { WriteBytes(p, std::string(8192, 'n')); },
       "file is not a database"},
      {"newer.sqlite3",
       [](const std::string& p) {
         MakeHistory(p, 1);
         testing::ExecSql(p, "PRAGMA user_version = 99");
       },
       "made by a newer version of systemcal (schema 99)"},
      {"map.gpkg",
       [](const std::string& p) {
         testing::ExecSql(p, "PRAGMA application_id = 1196444487; CREATE TABLE gpkg_contents (x)");
       },
       "not a calibration history: another program's database (application id 0x47504B47)"},
      {"wal.sqlite3",
       [&](const std::string& p) {
         walHolder.emplace(p, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         walHolder->exec(
             "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
             " CREATE TABLE notes (text); INSERT INTO notes VALUES ('week 51')");
       },
       "not a calibration history: another program's database in WAL mode"},
      {"notes.sqlite3",
       [](const std::string& p) { testing::ExecSql(p, "CREATE TABLE notes (text)"); },
       "not a calibration history: it holds tables of another program (notes)"},
      {"endless.sqlite3",
       [&](const std::string& p) {
         testing::MakeSecondVersion(p, 1);
         testing::ExecSql(p,
                          "DROP TABLE runs; CREATE VIEW runs AS WITH RECURSIVE"
                          " c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) " +
                              endlessRuns + " FROM c");
       },
       "not a calibration history: runs is a view, not our table"},
      {"column.sqlite3",
       [](const std::string& p) {
         MakeHistory(p, 1);
         testing::ExecSql(p, "ALTER TABLE runs ADD COLUMN remark TEXT");
       },
       "not a calibration history: its table runs is not ours"},
      {"marks.sqlite3",
       [](const std::string& p) {
         MakeHistory(p, 1);
         testing::ExecSql(p,
                          "DROP TABLE lab_sent_runs;"
                          " CREATE VIEW lab_sent_runs AS SELECT id AS run_id, time FROM runs");
       },
       "not a calibration history: lab_sent_runs is a view, not our table"},
      {"extra.sqlite3",
       [](const std::string& p) {
         MakeHistory(p, 1);
         testing::ExecSql(p,
                          "CREATE TABLE shopping (item); CREATE TRIGGER t AFTER INSERT ON runs"
                          " BEGIN SELECT 1; END");
       },
       "not a calibration history: it holds tables of another program (shopping, trigger t)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    c.make(path);
    const auto before = Snapshot();
    ExpectRefusedEverywhere(path, c.reason);
    EXPECT_EQ(Snapshot(), before) << "every file, companions included, as it was";
    if (c.name == "wal.sqlite3") {
      EXPECT_EQ(walHolder->execAndGet("PRAGMA journal_mode").getString(), "wal");
      EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    }
  }
  ExpectRefusedEverywhere(dir_.string(), "Is a directory", false);
}

TEST_F(HistoryTest, EmptyFilesAndDatabasesWithoutTablesBecomeHistoriesOfOurs) {
  const std::string empty = Path("empty.sqlite3");
  WriteBytes(empty, "");
  const std::string tableless = Path("tableless.sqlite3");
  testing::ExecSql(tableless, "CREATE TABLE t (x); DROP TABLE t");
  ASSERT_GT(std::filesystem::file_size(tableless), 0u);
  for (const std::string& path : {empty, tableless}) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadBytes(path);
    const std::optional<Reader> reader = OpenForReading(path);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->List().empty());
    EXPECT_EQ(ReadBytes(path), bytes) << "a reader makes nothing";
    Record r = SampleRun(0, "/lab/a.bin");
    EXPECT_EQ(RecordRun(path, r, Table(0, 1), std::nullopt).id, 1);
    EXPECT_EQ(Pragma(path, "application_id"), kApplicationId);
    EXPECT_EQ(Pragma(path, "user_version"), kSchemaVersion);
  }
}

// As version 2 histories were before they carried our id: read as they are, and marked ours by
// the first recording.
TEST_F(HistoryTest, HistoriesMadeBeforeTheIdAreRecognisedByTheirTables) {
  const std::string path = Path("h.sqlite3");
  testing::MakeSecondVersion(path, 2);
  const std::string before = ReadBytes(path);
  {
    const std::optional<Reader> reader = OpenForReading(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->List().size(), 2u);
  }
  EXPECT_EQ(ReadBytes(path), before);
  Record r = SampleRun(0, "/lab/a.bin");
  EXPECT_EQ(RecordRun(path, r, Table(7, 1), std::nullopt).id, 3);
  EXPECT_EQ(Pragma(path, "application_id"), kApplicationId);
  EXPECT_EQ(OpenForReading(path)->List().size(), 3u);
}

TEST_F(HistoryTest, AJournalAKilledWriterLeftIsRolledBackByAReader) {
  const std::string path = Path("h.sqlite3");
  MakeHistory(path, 3);
  testing::LeaveHotJournal(path);
  const std::optional<Reader> reader = OpenForReading(path);
  ASSERT_TRUE(reader);
  const std::vector<Record> records = reader->List();
  ASSERT_EQ(records.size(), 3u);
  for (const Record& r : records) EXPECT_TRUE(reader->Content(r.sha256)) << r.id;
  EXPECT_FALSE(std::filesystem::exists(path + "-journal")) << "rolled back";
}

// One that may not write the folder cannot roll the journal back: it says so, and what to do.
TEST_F(HistoryTest, AReaderThatMayNotRollTheJournalBackSaysWhatToDo) {
  const std::string path = Path("h.sqlite3");
  MakeHistory(path, 1);
  testing::LeaveHotJournal(path);
  {
    const testing::ReadOnlyFolder readOnly(dir_.string());
    if (!readOnly.Made()) GTEST_SKIP() << "root, and no immutable folders here";
    try {
      OpenForReading(path);
      ADD_FAILURE() << "read past a journal it could not roll back";
    } catch (const HistoryError& e) {
      EXPECT_EQ(std::string(e.what()),
                "History " + path +
                    ": a recording was interrupted, and its journal must be rolled back before "
                    "the history can be read, which needs write access to the file and its "
                    "folder: run this again as the history's owner");
    }
  }
  EXPECT_EQ(OpenForReading(path)->List().size(), 1u);
}

TEST_F(HistoryTest, ADamagedHistoryIsRefusedByReadersAndSetAsideByFinishsRecordAlone) {
  UseMemoryFolder();
  const std::string path = Path("history.sqlite3");
  MakeHistory(path, 300);
  testing::DamageMiddle(path);
  const std::string damaged = ReadBytes(path);
  const auto before = Snapshot();
  for (const auto& open : std::vector<std::function<void()>>{[&] { OpenForReading(path); },
                                                             [&] { OpenForRecording(path); }}) {
    try {
      open();
      ADD_FAILURE() << "opened a damaged history";
    } catch (const DamagedError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("History " + path + ": damaged (")) << e.what();
    }
  }
  EXPECT_EQ(Snapshot(), before) << "refused and left as it is";

  Record r = SampleRun(3, "/lab/new.bin");
  const std::string replacedBytes = "the file the write replaced";
  const RecordedRun recorded = RecordRun(path, r, Table(1, 1), ReplacedFile{replacedBytes});
  ASSERT_TRUE(recorded.setAside);
  const std::string prefix = path + ".damaged-";
  ASSERT_TRUE(recorded.setAside->starts_with(prefix)) << *recorded.setAside;
  EXPECT_TRUE(
      std::regex_match(recorded.setAside->substr(prefix.size()), std::regex(R"(\d{8}T\d{6}Z)")))
      << *recorded.setAside;
  EXPECT_TRUE(ReadBytes(*recorded.setAside) == damaged) << "moved aside byte for byte";
  const std::optional<Reader> fresh = OpenForReading(path);
  ASSERT_TRUE(fresh);
  const std::vector<Record> records = fresh->List();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, "/lab/new.bin");
  EXPECT_EQ(fresh->Content(records[0].replaced->sha256), replacedBytes);
  EXPECT_FALSE(RecordRun(path, r, Table(2, 1), std::nullopt).setAside);
}

// A stamp beside `path` that names the history exactly as it stands now, as one of our commits
// leaves it, whatever happened to the file since.
void StampAsItStands(const std::string& path) {
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  const std::string header = HistoryTest::ReadBytes(path).substr(24, 4);
  std::uint32_t counter = 0;
  for (const char byte : header) counter = counter << 8 | static_cast<unsigned char>(byte);
  std::ofstream(path + "-checked")
      << "systemcal-checked 1 " << status.st_dev << ' ' << status.st_ino << ' ' << status.st_size
      << ' ' << status.st_ctim.tv_sec << ' ' << status.st_ctim.tv_nsec << ' ' << counter << ' '
      << status.st_ctim.tv_sec + 1 << " 0\n";
}

// Damage that leaves the file's times alone, as a failing disk may, is not seen by the stamp
// that lets an open skip the check of every page: verify checks every page all the same.
TEST_F(HistoryTest, VerifyChecksEveryPageWhateverTheStampSays) {
  UseMemoryFolder();
  const std::string path = Path("history.sqlite3");
  MakeHistory(path, 300);
  testing::DamageMiddle(path);
  StampAsItStands(path);
  const std::optional<Reader> reader = OpenForReading(path);
  ASSERT_TRUE(reader) << "the stamp was not believed: this tests nothing";
  try {
    reader->Verify();
    ADD_FAILURE() << "verified a damaged history";
  } catch (const DamagedError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("History " + path + ": damaged (")) << e.what();
  }
}

// A header too damaged to read as a database cannot be told from another program's file.
TEST_F(HistoryTest, AHistoryWhoseHeaderIsGoneIsLeftAlone) {
  const std::string path = Path("history.sqlite3");
  MakeHistory(path, 20);
  std::string bytes = ReadBytes(path);
  bytes.replace(0, 100, std::string(100, '\0'));
  WriteBytes(path, bytes);
  const auto before = Snapshot();
  ExpectRefusedEverywhere(path, "file is not a database");
  EXPECT_EQ(Snapshot(), before);
}

// Debian's SQLite takes a name beginning with "file:" as a URI: this one would record into
// memory and report success.
TEST_F(HistoryTest, AHistoryPathIsAFileNameNeverAUri) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  ::setenv(kHistoryVariable, "file:h.sqlite3?mode=memory", 1);
  const std::string path = HistoryPath();
  ::unsetenv(kHistoryVariable);
  Record r = SampleRun(0, "/lab/a.bin");
  RecordRun(path, r, Table(0, 1), std::nullopt);
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / path));
  const std::optional<Reader> reader = OpenForReading((dir_ / path).string());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->List().size(), 1u) << "recorded into the file of that name";
}

}  // namespace
}  // namespace history
