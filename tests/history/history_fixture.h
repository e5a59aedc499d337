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

#include "calib/cal_file.h"
#include "calib/coefficients.h"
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

// A history as version 2 of the program made it (the last before the application id and the
// chain): its schema, exactly, and `records` runs of board k % 8, each with a table of its
// own, every third replacing a notes file.
inline void MakeSecondVersion(const std::string& path, int records) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(R"sql(
    CREATE TABLE contents (sha256 TEXT PRIMARY KEY NOT NULL CHECK (length(sha256) = 64),
                           bytes INTEGER NOT NULL CHECK (bytes >= 0), data BLOB NOT NULL);
    CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, version TEXT NOT NULL,
      board_index INTEGER NOT NULL, product_id INTEGER NOT NULL, board_name TEXT NOT NULL,
      range_index INTEGER NOT NULL, range_caption TEXT NOT NULL, differential INTEGER NOT NULL,
      offset_expected TEXT NOT NULL, offset_observed TEXT NOT NULL, gain_expected TEXT NOT NULL,
      gain_observed TEXT NOT NULL, cal_offset REAL NOT NULL, cal_gain REAL NOT NULL,
      file TEXT NOT NULL, sha256 TEXT NOT NULL REFERENCES contents (sha256),
      replaced_sha256 TEXT REFERENCES contents (sha256));
    ALTER TABLE contents ADD COLUMN coding INTEGER NOT NULL DEFAULT 0;
    CREATE INDEX runs_by_table ON runs (sha256);
    CREATE INDEX runs_by_file ON runs (file);
    PRAGMA user_version = 2;
  )sql");
  const auto keep = [&](const std::string& bytes) {
    const EncodedContent encoded = EncodeContent(bytes);
    SQLite::Statement content(db, "INSERT OR IGNORE INTO contents VALUES (?, ?, ?, ?)");
    content.bind(1, Sha256Hex(bytes));
    content.bind(2, static_cast<std::int64_t>(bytes.size()));
    content.bind(3, encoded.data.data(), static_cast<int>(encoded.data.size()));
    content.bind(4, static_cast<int>(encoded.coding));
    content.exec();
    return Sha256Hex(bytes);
  };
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
