#pragma once
// A scratch folder for a history of the test's own, and tables to record.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "calib/coefficients.h"
#include "history/chain.h"
#include "history/content_codec.h"
#include "history/history.h"
#include "history/sha256.h"

namespace history::testing {

// The bytes of the calibration file the wizard writes for these coefficients.
inline std::string Table(double offset, double gain) {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({offset, gain}, *table);
  return calib::EncodeCalTable(*table);
}

// A run as the wizard records it, of board `board` into `file`.
inline Record SampleRun(int board, const std::string& file) {
  Record r;
  r.time = "2026-12-16T17:20:05Z";
  r.version = "1.0.0";
  r.boardIndex = board;
  r.productId = 0x8040;
  r.boardName = "TR-340";
  r.rangeIndex = 1;
  r.rangeCaption = "\u00B110 Volts";
  r.offsetExpected = "-9.50";
  r.offsetObserved = "-9.5346";
  r.gainExpected = "9.50";
  r.gainObserved = "9.5759";
  r.calOffset = 113.41;
  r.calGain = 0.9961;
  r.file = file;
  return r;
}

// Sets or clears the immutable flag (chattr +i), which stops even root; false where the file
// system or the user cannot.
inline bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// While it lives, `folder` is one this process may not write: by its mode, and for root, which
// modes do not stop, by the immutable flag. Made() is false where that cannot be done.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    ::chmod(folder_.c_str(), 0500);
    made_ = ::geteuid() != 0 || (immutable_ = SetImmutable(folder_, true));
  }
  ~ReadOnlyFolder() {
    if (immutable_) SetImmutable(folder_, false);
    ::chmod(folder_.c_str(), 0700);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool Made() const { return made_; }

 private:
  std::string folder_;
  bool made_ = false;
  bool immutable_ = false;
};

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeScratch("/tmp"); }
  void TearDown() override { RemoveScratch(); }

  // For a test of many commits: a memory file system, where a sync does not wait for a disk,
  // when there is one.
  void UseMemoryFolder() {
    if (!std::filesystem::is_directory("/dev/shm")) return;
    RemoveScratch();
    MakeScratch("/dev/shm");
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 public:
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

 protected:
  // Every file of the scratch folder with its bytes: what "left as it was" is checked against,
  // companion files (-journal, -wal, -shm) included.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_regular_file())
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
  }

  std::filesystem::path dir_;

 private:
  void MakeScratch(const std::string& parent) {
    std::string folder = parent + "/history-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    dir_ = folder;
  }
  void RemoveScratch() {
    std::error_code error;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(dir_, error);
  }
};

// The tables of versions 1 and 2 as those versions made them, kept here as they were: the
// fixtures of older histories must not follow the schema's later changes.
inline constexpr char kFirstVersionTables[] = R"sql(
    CREATE TABLE contents (sha256 TEXT PRIMARY KEY NOT NULL CHECK (length(sha256) = 64),
                           bytes INTEGER NOT NULL CHECK (bytes >= 0), data BLOB NOT NULL);
    CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, version TEXT NOT NULL,
      board_index INTEGER NOT NULL, product_id INTEGER NOT NULL, board_name TEXT NOT NULL,
      range_index INTEGER NOT NULL, range_caption TEXT NOT NULL, differential INTEGER NOT NULL,
      offset_expected TEXT NOT NULL, offset_observed TEXT NOT NULL, gain_expected TEXT NOT NULL,
      gain_observed TEXT NOT NULL, cal_offset REAL NOT NULL, cal_gain REAL NOT NULL,
      file TEXT NOT NULL, sha256 TEXT NOT NULL REFERENCES contents (sha256),
      replaced_sha256 TEXT REFERENCES contents (sha256));
)sql";
inline const std::string kSecondVersionTables = std::string(kFirstVersionTables) + R"sql(
    ALTER TABLE contents ADD COLUMN coding INTEGER NOT NULL DEFAULT 0;
    CREATE INDEX runs_by_table ON runs (sha256);
    CREATE INDEX runs_by_file ON runs (file);
)sql";

// `bytes` kept in the contents table of a version 2 or 3 history, as those versions kept them;
// returns their SHA-256.
inline std::string KeepInOldContents(SQLite::Database& db, const std::string& bytes) {
  const EncodedContent encoded = EncodeContent(bytes);
  SQLite::Statement content(db, "INSERT OR IGNORE INTO contents VALUES (?, ?, ?, ?)");
  content.bind(1, Sha256Hex(bytes));
  content.bind(2, static_cast<std::int64_t>(bytes.size()));
  content.bind(3, encoded.data.data(), static_cast<int>(encoded.data.size()));
  content.bind(4, static_cast<int>(encoded.coding));
  content.exec();
  return Sha256Hex(bytes);
}

// A history as version 2 of the program made it (the last before the application id and the
// chain): its schema, exactly, and `records` runs of board k % 8, each with a table of its
// own, every third replacing a notes file.
inline void MakeSecondVersion(const std::string& path, int records) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(kSecondVersionTables + "PRAGMA user_version = 2;");
  const auto keep = [&](const std::string& bytes) { return KeepInOldContents(db, bytes); };
  SQLite::Transaction transaction(db);
  for (int k = 0; k < records; ++k) {
    const Record r = SampleRun(k % 8, "/lab/board-" + std::to_string(k % 8) + ".bin");
    const std::string table = keep(Table(k, 1.0 + k * 1e-5));
    SQLite::Statement run(db,
                          "INSERT INTO runs VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                          " ?, ?, ?, ?)");
    run.bind(1, r.time);
    run.bind(2, r.version);
    run.bind(3, r.boardIndex);
    run.bind(4, static_cast<std::int64_t>(r.productId));
    run.bind(5, r.boardName);
    run.bind(6, r.rangeIndex);
    run.bind(7, r.rangeCaption);
    run.bind(8, k % 2);
    run.bind(9, r.offsetExpected);
    run.bind(10, r.offsetObserved);
    run.bind(11, r.gainExpected);
    run.bind(12, r.gainObserved);
    run.bind(13, r.calOffset + k);
    run.bind(14, r.calGain);
    run.bind(15, r.file);
    run.bind(16, table);
    if (k % 3 == 0)
      run.bind(17, keep("notes " + std::to_string(k)));
    else
      run.bind(17);
    run.exec();
  }
  transaction.commit();
}

// A history as version 3 of the program made it (the last before the lab's marks): its schema
// exactly, our id, a station id, and `records` runs with every field of a lab's record, each
// with a table of its own, every third replacing a text file and every second with a note,
// records and notes chained as that version chained them. Returns the records as written.
inline std::vector<Record> MakeThirdVersion(const std::string& path, int records) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(kSecondVersionTables);
  db.exec(R"sql(
    ALTER TABLE runs ADD COLUMN station_id TEXT NOT NULL DEFAULT '';
    ALTER TABLE runs ADD COLUMN station_name TEXT NOT NULL DEFAULT '';
    ALTER TABLE runs ADD COLUMN operator_login TEXT NOT NULL DEFAULT '';
    ALTER TABLE runs ADD COLUMN operator_name TEXT NOT NULL DEFAULT '';
    ALTER TABLE runs ADD COLUMN reference TEXT NOT NULL DEFAULT '';
    ALTER TABLE runs ADD COLUMN board_name_cut INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE runs ADD COLUMN offset_count INTEGER;
    ALTER TABLE runs ADD COLUMN offset_as_found REAL;
    ALTER TABLE runs ADD COLUMN offset_as_left REAL;
    ALTER TABLE runs ADD COLUMN gain_count INTEGER;
    ALTER TABLE runs ADD COLUMN gain_as_found REAL;
    ALTER TABLE runs ADD COLUMN gain_as_left REAL;
    ALTER TABLE runs ADD COLUMN replaced_mode INTEGER;
    ALTER TABLE runs ADD COLUMN as_found_sha256 TEXT REFERENCES contents (sha256);
    ALTER TABLE runs ADD COLUMN as_found_source TEXT
      CHECK (as_found_source IN ('replaced', 'previous'));
    ALTER TABLE runs ADD COLUMN due TEXT;
    ALTER TABLE runs ADD COLUMN digest TEXT NOT NULL DEFAULT '';
    ALTER TABLE runs ADD COLUMN chain TEXT NOT NULL DEFAULT '';
    CREATE INDEX runs_by_board ON runs (product_id, board_name, board_index, range_index,
                                        differential);
    CREATE TABLE notes (id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs (id),
      time TEXT NOT NULL, operator_login TEXT NOT NULL, text TEXT NOT NULL,
      digest TEXT NOT NULL, chain TEXT NOT NULL);
    CREATE INDEX notes_by_run ON notes (run_id);
    CREATE TABLE station (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
    CREATE TRIGGER runs_never_change BEFORE UPDATE ON runs
      BEGIN SELECT RAISE(ABORT, 'a record of the calibration history is never changed'); END;
    CREATE TRIGGER runs_never_go BEFORE DELETE ON runs
      BEGIN SELECT RAISE(ABORT, 'a record of the calibration history is never deleted'); END;
    CREATE TRIGGER contents_never_change BEFORE UPDATE ON contents
      BEGIN SELECT RAISE(ABORT, 'a kept content is never changed'); END;
    CREATE TRIGGER contents_never_go BEFORE DELETE ON contents
      BEGIN SELECT RAISE(ABORT, 'a kept content is never deleted'); END;
    CREATE TRIGGER notes_never_change BEFORE UPDATE ON notes
      BEGIN SELECT RAISE(ABORT, 'a note is never changed'); END;
    CREATE TRIGGER notes_never_go BEFORE DELETE ON notes
      BEGIN SELECT RAISE(ABORT, 'a note is never deleted'); END;
    INSERT INTO station VALUES ('id', '5a0c3e9e-8a51-4c1f-9d2b-7e6f00c0ffee'),
                               ('reference', 'calibrator 5520A, serial 7'),
                               ('interval_days', '180');
    PRAGMA user_version = 3;
  )sql");
  db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
  const auto keep = [&](const std::string& bytes) { return KeepInOldContents(db, bytes); };
  const auto text = [](SQLite::Statement& s, int index, const std::string& value) {
    s.bind(index, value);
  };
  SQLite::Transaction transaction(db);
  std::vector<Record> made;
  std::string previous = kChainStart, previousNote = kChainStart;
  std::int64_t noteId = 0;
  for (int k = 0; k < records; ++k) {
    Record r = SampleRun(k % 8, "/lab/board-" + std::to_string(k % 8) + ".bin");
    r.id = k + 1;
    r.time = "2026-12-" + std::to_string(10 + k % 18) + "T08:00:00Z";
    r.stationId = "5a0c3e9e-8a51-4c1f-9d2b-7e6f00c0ffee";
    r.stationName = "bench-pc-3";
    r.operatorLogin = "grace";
    r.operatorName = k % 2 ? "Grace Hopper" : "";
    r.reference = "calibrator 5520A, serial 7";
    r.differential = k % 2 == 1;
    r.calOffset += k;
    r.offsetCount = static_cast<std::uint16_t>(1520 + k);
    r.offsetAsLeft = -9.5 + k * 1e-6;
    r.gainCount = static_cast<std::uint16_t>(63900 - k);
    r.gainAsLeft = 9.5 - k * 1e-6;
    r.sha256 = keep(Table(k, 1.0 + k * 1e-5));
    if (k % 3 == 0) r.replaced = Replaced{keep("notes " + std::to_string(k)), 0, 0640};
    if (k > 0) {
      r.asFound = AsFoundTable{made.back().sha256, kAsFoundPrevious};
      r.offsetAsFound = -9.49;
      r.gainAsFound = 9.51;
    }
    r.due = "2027-06-" + std::to_string(10 + k % 18);
    r.digest = Digest(r);
    r.chain = Link(previous, r.digest);
    previous = r.chain;
    SQLite::Statement run(db,
                          "INSERT INTO runs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                          " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    run.bind(1, r.id);
    text(run, 2, r.time);
    text(run, 3, r.version);
    run.bind(4, r.boardIndex);
    run.bind(5, static_cast<std::int64_t>(r.productId));
    text(run, 6, r.boardName);
    run.bind(7, r.rangeIndex);
    text(run, 8, r.rangeCaption);
    run.bind(9, r.differential ? 1 : 0);
    text(run, 10, r.offsetExpected);
    text(run, 11, r.offsetObserved);
    text(run, 12, r.gainExpected);
    text(run, 13, r.gainObserved);
    run.bind(14, r.calOffset);
    run.bind(15, r.calGain);
    text(run, 16, r.file);
    text(run, 17, r.sha256);
    if (r.replaced)
      text(run, 18, r.replaced->sha256);
    else
      run.bind(18);
    text(run, 19, r.stationId);
    text(run, 20, r.stationName);
    text(run, 21, r.operatorLogin);
    text(run, 22, r.operatorName);
    text(run, 23, r.reference);
    run.bind(24, 0);
    run.bind(25, static_cast<int>(*r.offsetCount));
    r.offsetAsFound ? run.bind(26, *r.offsetAsFound) : run.bind(26);
    run.bind(27, *r.offsetAsLeft);
    run.bind(28, static_cast<int>(*r.gainCount));
    r.gainAsFound ? run.bind(29, *r.gainAsFound) : run.bind(29);
    run.bind(30, *r.gainAsLeft);
    r.replaced ? run.bind(31, static_cast<int>(*r.replaced->mode)) : run.bind(31);
    r.asFound ? run.bind(32, r.asFound->sha256) : run.bind(32);
    r.asFound ? run.bind(33, r.asFound->source) : run.bind(33);
    text(run, 34, *r.due);
    text(run, 35, r.digest);
    text(run, 36, r.chain);
    run.exec();
    if (r.replaced)
      r.replaced->bytes = static_cast<std::int64_t>(("notes " + std::to_string(k)).size());
    if (k % 2 == 1) {
      Note n{++noteId, "2026-12-28T09:00:00Z", "ada", "checked, note " + std::to_string(noteId), {},
             {}};
      n.digest = Digest(n, r.id);
      n.chain = Link(previousNote, n.digest);
      previousNote = n.chain;
      SQLite::Statement note(db, "INSERT INTO notes VALUES (?, ?, ?, ?, ?, ?, ?)");
      note.bind(1, n.id);
      note.bind(2, r.id);
      text(note, 3, n.time);
      text(note, 4, n.operatorLogin);
      text(note, 5, n.text);
      text(note, 6, n.digest);
      text(note, 7, n.chain);
      note.exec();
      r.notes.push_back(n);
    }
    made.push_back(r);
  }
  transaction.commit();
  return made;
}

// 8 KiB of the middle of the file overwritten, as a failing disk or a stray write would, so that
// SQLite's integrity_check fails.
inline void DamageMiddle(const std::string& path) {
  std::string bytes = HistoryTest::ReadBytes(path);
  ASSERT_GT(bytes.size(), 64u * 1024) << "too small to damage in the middle";
  bytes.replace(bytes.size() / 2, 8192, std::string(8192, '\x55'));
  HistoryTest::WriteBytes(path, bytes);
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  ASSERT_NE(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << "not damaged";
}

// A history of ours with `records` runs, damaged as DamageMiddle damages one.
inline void MakeDamagedHistory(const std::string& path, int records = 150) {
  {
    Recorder h = OpenForRecording(path);
    for (int k = 0; k < records; ++k) {
      Record r = SampleRun(k % 8, "/lab/a.bin");
      h.Add(r, Table(k, 1.0));
    }
  }
  DamageMiddle(path);
}

// SQL run on the file behind the history's back, as sqlite3 would run it.
inline void ExecSql(const std::string& path, const std::string& sql) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(sql);
}

// In a child: a transaction larger than the page cache, so that its pages reach the database
// before the commit, and then an end without one, as a kill would leave it.
inline void LeaveHotJournal(const std::string& path) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      SQLite::Database db(path, SQLite::OPEN_READWRITE);
      db.exec("PRAGMA cache_size = 1");
      db.exec("BEGIN");
      db.exec(
          "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 40)"
          " INSERT INTO contents (sha256, bytes, coding, data)"
          " SELECT printf('%064d', n), 100000, 0, randomblob(100000) FROM k");
      ::_exit(0);  // with the connection open, as a kill leaves it
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ::_exit(1);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(path + "-journal")) << "no journal left: nothing tested";
  ASSERT_GT(std::filesystem::file_size(path + "-journal"), 512u);
}

}  // namespace history::testing
