// The history database: what it keeps, how it is made, what it refuses and leaves alone, and
// the migration from its first version.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <regex>
#include <string>

#include "history/content_codec.h"
#include "history/history.h"
#include "history/sha256.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

// Opens its own read-only connection, so it counts only rows already committed to the file. The
// table name is joined straight into the SQL, so it must be one of the schema's fixed table names.
int Count(const std::string& path, const char* table) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt();
}

// Keeps only the permission, setuid, setgid and sticky bits, so a folder made 0700 compares as
// 0700 rather than as 040700. A failed stat is recorded as a test failure, and the zeroed struct
// then yields 0.
mode_t Mode(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Zero seconds is the epoch itself. The result always carries seconds and a trailing Z, even when
// they are zero.
TEST(UtcTime, IsoWithSecondsAndZ) {
  EXPECT_EQ(UtcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTime(1797441605), "2026-12-16T17:20:05Z");
}

TEST_F(HistoryTest, MadeOnFirstUseWithPrivateFolderAndFile) {
  // With umask 022, files would default to 0644 and folders to 0755. A 0700 or 0600 result below
  // can then come only from the code making them.
  const mode_t umask = ::umask(022);
  const std::string path = Path("data/systemcal/history.sqlite3");
  // The returned Recorder is a temporary destroyed at the end of this statement, so the history is
  // closed before the modes and the version are read.
  OpenForRecording(path);
  ::umask(umask);
  EXPECT_EQ(Mode(Path("data")), 0700u);
  EXPECT_EQ(Mode(Path("data/systemcal")), 0700u);
  EXPECT_EQ(Mode(path), 0600u);
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion);
}

TEST_F(HistoryTest, RecordsComeBackInFullNewestFirst) {
  Recorder h = OpenForRecording(Path("h.sqlite3"));
  const std::string replacedBytes = "not a calibration file\n";
  // Keep returns the hex SHA-256 of the bytes it stores, which is the key that Content and
  // Replaced use.
  const std::string replacedSha = h.Keep(replacedBytes);
  EXPECT_EQ(replacedSha, Sha256Hex(replacedBytes));

  Record first = SampleRun(0, "/lab/a.bin");
  const std::string tableA = Table(113.41, 0.9961);
  const std::int64_t a = h.Add(first, tableA);
  Record second = SampleRun(-3, "/lab/b.bin");
  second.boardName = "";
  second.differential = true;
  // The largest 32-bit product id must come back unchanged and not turn negative on the way
  // through the database.
  second.productId = 0xFFFFFFFF;
  second.replaced = Replaced{replacedSha, static_cast<std::int64_t>(replacedBytes.size())};
  const std::int64_t b = h.Add(second, Table(-5, 1.01));
  Record third = SampleRun(0, "/lab/a.bin");
  // The same table as the first run, so both records point to one stored content.
  const std::int64_t c = h.Add(third, tableA);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(first.sha256, Sha256Hex(tableA));

  // Ids grow with each Add, so newest first puts c at index 0 and a at index 2.
  const std::vector<Record> all = h.List();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, c);
  EXPECT_EQ(all[2].id, a);
  const Record& got = all[1];
  EXPECT_EQ(got.time, second.time);
  EXPECT_EQ(got.version, second.version);
  EXPECT_EQ(got.boardIndex, -3);
  EXPECT_EQ(got.productId, 0xFFFFFFFFu);
  EXPECT_EQ(got.boardName, "");
  EXPECT_EQ(got.rangeIndex, 1);
  EXPECT_EQ(got.rangeCaption, "\u00B110 Volts");
  EXPECT_TRUE(got.differential);
  EXPECT_EQ(got.offsetExpected, "-9.50");
  EXPECT_EQ(got.offsetObserved, "-9.5346");
  EXPECT_EQ(got.gainExpected, "9.50");
  EXPECT_EQ(got.gainObserved, "9.5759");
  EXPECT_EQ(got.calOffset, second.calOffset);
  EXPECT_EQ(got.calGain, second.calGain);
  EXPECT_EQ(got.file, "/lab/b.bin");
  ASSERT_TRUE(got.replaced);
  EXPECT_EQ(got.replaced->sha256, replacedSha);
  EXPECT_EQ(got.replaced->bytes, static_cast<std::int64_t>(replacedBytes.size()));
  EXPECT_FALSE(all[0].replaced);

  // An empty optional in the filter means that field is not matched. Three cases: board only,
  // board and file together, and a file no record has.
  EXPECT_EQ(h.List({.boardIndex = -3, .file = {}}).size(), 1u);
  EXPECT_EQ(h.List({.boardIndex = 0, .file = "/lab/a.bin"}).size(), 2u);
  EXPECT_TRUE(h.List({.boardIndex = {}, .file = "/lab/c.bin"}).empty());
  const std::vector<Record> withA = h.WithTable(Sha256Hex(tableA));
  ASSERT_EQ(withA.size(), 2u);
  EXPECT_EQ(withA[0].id, c);
  EXPECT_EQ(h.Find(b)->file, "/lab/b.bin");
  // No id above c was ever assigned, so Find returns an empty optional rather than throwing.
  EXPECT_FALSE(h.Find(c + 1));

  EXPECT_EQ(h.Content(Sha256Hex(tableA)), tableA);
  EXPECT_EQ(h.Content(replacedSha), replacedBytes);
  EXPECT_FALSE(h.Content(Sha256Hex("never kept")));
  // One content, however often it was written or replaced.
  EXPECT_EQ(Count(h.Path(), "contents"), 3);
}

// Paths and names are kept as the bytes they are, UTF-8 or not.
TEST_F(HistoryTest, TextsThatAreNotUtf8AreKeptAsBytes) {
  Recorder h = OpenForRecording(Path("h.sqlite3"));
  // The bytes 0xff 0xfe are not valid UTF-8, and the comma, quote and newline would break naive
  // text quoting.
  Record r = SampleRun(0, std::string("/lab/\xff\xfe name,\"quoted\"\n.bin"));
  // The explicit length of 7 keeps the embedded NUL; without it the name would stop at "TR".
  r.boardName = std::string("TR\0-340", 7);
  h.Add(r, Table(0, 1));
  // at(0) throws if the filter matches nothing, so a lost record fails the test instead of reading
  // past the end.
  const Record got = h.List({.boardIndex = {}, .file = r.file}).at(0);
  EXPECT_EQ(got.file, r.file);
  EXPECT_EQ(got.boardName, r.boardName);
}

TEST_F(HistoryTest, AReaderMakesNothingAndSeesNothingMissing) {
  const std::string path = Path("none/history.sqlite3");
  // A reader on a missing path returns no history and must not create the missing folder.
  EXPECT_FALSE(OpenForReading(path));
  EXPECT_FALSE(std::filesystem::exists(Path("none")));
  // An empty file is an empty history.
  WriteBytes(Path("empty.sqlite3"), "");
  const std::optional<Reader> empty = OpenForReading(Path("empty.sqlite3"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->List().empty());
  // Opening an empty file to read must not write a database header into it.
  EXPECT_EQ(ReadBytes(Path("empty.sqlite3")), "");
}

TEST_F(HistoryTest, ADatabaseHeldLongerThanTheTimeoutIsReportedLocked) {
  const std::string path = Path("h.sqlite3");
  OpenForRecording(path);
  SQLite::Database holder(path, SQLite::OPEN_READWRITE);
  // A second connection holds an exclusive lock, so the 50 ms open below must time out.
  holder.exec("BEGIN EXCLUSIVE");
  try {
    Recorder h = OpenForRecording(path, std::chrono::milliseconds(50));
    ADD_FAILURE() << "opened a locked history";
  } catch (const HistoryError& e) {
    EXPECT_EQ(std::string(e.what()), "History " + path + ": database is locked");
  }
  holder.exec("ROLLBACK");
  // After the lock is released, the same short timeout is enough to open and add.
  Recorder h = OpenForRecording(path, std::chrono::milliseconds(50));
  Record r = SampleRun(0, "/lab/a.bin");
  EXPECT_GT(h.Add(r, Table(0, 1)), 0);
}

// A folder that may not be written: no history, and nothing made in it.
TEST_F(HistoryTest, HistoryThatCannotBeMadeSaysWhy) {
  WriteBytes(Path("file"), "x");
  try {
    // A regular file stands where a folder is needed, so the error carries the system's ENOTDIR
    // text.
    OpenForRecording(Path("file/history.sqlite3"));
    ADD_FAILURE() << "made a history inside a file";
  } catch (const HistoryError& e) {
    EXPECT_EQ(std::string(e.what()),
              "History " + Path("file/history.sqlite3") + ": Not a directory");
  }
  EXPECT_THROW(OpenForRecording(""), HistoryError);
}

// The first version, as its schema was: every content deflated as it is, no coding column.
void MakeFirstVersion(const std::string& path, const std::string& table, const Record& r) {
  // Builds version 1 by hand: the fixture's tables, user_version 1, one content row of sha256,
  // size and zlib-compressed bytes, and one run with the fixed id 7.
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(std::string(testing::kFirstVersionTables) + "PRAGMA user_version = 1;");
  // compressBound gives the worst-case compressed size; the buffer is shrunk to the real size
  // after compress.
  uLongf size = compressBound(static_cast<uLong>(table.size()));
  std::string deflated(size, '\0');
  // On failure this ASSERT returns from this void helper only, so the calling test goes on with a
  // partial file.
  ASSERT_EQ(
      compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
               reinterpret_cast<const Bytef*>(table.data()), static_cast<uLong>(table.size())),
      Z_OK);
  deflated.resize(size);
  SQLite::Statement content(db, "INSERT INTO contents VALUES (?, ?, ?)");
  content.bind(1, Sha256Hex(table));
  content.bind(2, static_cast<std::int64_t>(table.size()));
  content.bind(3, deflated.data(), static_cast<int>(deflated.size()));
  content.exec();
  SQLite::Statement run(db,
                        "INSERT INTO runs VALUES (7, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, "
                        "?, NULL)");
  const std::string values[] = {r.time, r.version};
  run.bind(1, values[0]);
  run.bind(2, values[1]);
  run.bind(3, r.boardIndex);
  run.bind(4, static_cast<std::int64_t>(r.productId));
  run.bind(5, r.boardName);
  run.bind(6, r.rangeIndex);
  run.bind(7, r.rangeCaption);
  run.bind(8, r.offsetExpected);
  run.bind(9, r.offsetObserved);
  run.bind(10, r.gainExpected);
  run.bind(11, r.gainObserved);
  run.bind(12, r.calOffset);
  run.bind(13, r.calGain);
  run.bind(14, r.file);
  run.bind(15, Sha256Hex(table));
  run.exec();
}

TEST_F(HistoryTest, FirstVersionIsReadAsItIsAndMigratedWhenRecording) {
  const std::string path = Path("v1.sqlite3");
  const std::string oldTable = Table(-40, 1.002);
  MakeFirstVersion(path, oldTable, SampleRun(2, "/lab/old.bin"));
  const std::string before = ReadBytes(path);

  // A reader leaves it at version 1 and still finds everything.
  {
    // The reader lives in this block, so it is closed before the file's bytes are compared.
    const std::optional<Reader> reader = OpenForReading(path);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->List().size(), 1u);
    EXPECT_EQ(reader->Find(7)->file, "/lab/old.bin");
    EXPECT_EQ(reader->Content(Sha256Hex(oldTable)), oldTable);
  }
  // Reading a first-version history changes not one byte of it.
  EXPECT_EQ(ReadBytes(path), before);

  // Opening to record migrates the file: its version becomes kSchemaVersion and its application id
  // is set.
  Recorder h = OpenForRecording(path);
  {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion);
    EXPECT_EQ(db.execAndGet("PRAGMA application_id").getInt(), kApplicationId);
  }
  const std::optional<Record> old = h.Find(7);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->boardIndex, 2);
  EXPECT_EQ(old->sha256, Sha256Hex(oldTable));
  EXPECT_EQ(h.Content(old->sha256), oldTable);
  Record next = SampleRun(2, "/lab/old.bin");
  const std::string newTable = Table(-41, 1.002);
  // The old table is already stored, so Keep returns the old record's sha256.
  next.replaced = Replaced{h.Keep(oldTable), static_cast<std::int64_t>(oldTable.size())};
  // The migrated runs keep id 7, so the next Add gets 8.
  EXPECT_EQ(h.Add(next, newTable), 8);
  EXPECT_EQ(h.Content(next.sha256), newTable);
  EXPECT_EQ(h.WithTable(Sha256Hex(newTable)).at(0).replaced->sha256, old->sha256);
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  // The coding column exists only after migration. New content is stored as table differences
  // rather than deflated whole.
  SQLite::Statement coding(db, "SELECT coding FROM contents WHERE sha256 = ?");
  coding.bind(1, Sha256Hex(newTable));
  ASSERT_TRUE(coding.executeStep());
  EXPECT_EQ(coding.getColumn(0).getInt(), static_cast<int>(Coding::TableDifferences));
}

// A thousand calibrations of a lab stay small.
TEST_F(HistoryTest, ThousandDifferentCalibrationsTakeUnder16MiB) {
  // The history is kept in a memory-backed folder.
  UseMemoryFolder();
  const std::string path = Path("h.sqlite3");
  Recorder h = OpenForRecording(path);
  // Each run replaces the file of the one before, as a board calibrated again in place.
  std::string previous = Table(-1, 1.0);
  for (int k = 0; k < 1000; ++k) {
    Record r = SampleRun(k % 8, "/lab/board-" + std::to_string(k % 8) + ".bin");
    // Each previous table except the first was already stored by the Add before, so the contents
    // hold 1000 tables plus the first Table(-1), 1001 in all.
    r.replaced = Replaced{h.Keep(previous), static_cast<std::int64_t>(previous.size())};
    std::string table = Table(k, 1.0 + k * 1e-5);
    h.Add(r, table);
    previous = std::move(table);
  }
  EXPECT_EQ(Count(path, "contents"), 1001);
  // 16u << 20 is 16,777,216 bytes, which is 16 MiB.
  EXPECT_LT(std::filesystem::file_size(path), 16u << 20);
}

}  // namespace
}  // namespace history
