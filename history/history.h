#pragma once
// The calibration history: a SQLite database of the runs the wizard finished and the contents
// of the files they wrote and replaced. Every change is one transaction, committed durably
// (synced) before the call returns; a database that another process holds is waited for up to
// the busy timeout. A file that is not a database, or one made by a newer program, is refused
// and left exactly as it is.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "history/record.h"

namespace SQLite {
class Database;
}

namespace history {

// "History <path>: <reason>", the reason as SQLite or the system gives it ("database is
// locked", "file is not a database", "Permission denied").
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Long enough for another wizard's Finish, or another process's creation of the database.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// The schema this program reads and writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 2;

struct ListFilter {
  std::optional<std::int32_t> boardIndex;
  std::optional<std::string> file;  ///< an absolute path, as recorded
};

// "2026-12-16T17:20:05Z".
std::string UtcTime(std::time_t when);

class History {
 public:
  // The history at `path` for recording: the file (mode 0600) and its missing folders (0700)
  // are made on first use, and its schema is brought to kSchemaVersion.
  static History OpenForRecording(const std::string& path,
                                  std::chrono::milliseconds busyTimeout = kBusyTimeout);
  // The history at `path` opened read-only, nothing made or changed: none when there is no file.
  static std::optional<History> OpenForReading(
      const std::string& path, std::chrono::milliseconds busyTimeout = kBusyTimeout);

  History(History&&) noexcept;
  History& operator=(History&&) noexcept;
  ~History();

  const std::string& Path() const { return path_; }

  // Keeps `bytes` (once per content) and returns their SHA-256.
  std::string Keep(std::string_view bytes);

  // Records `run` with `table`, the bytes written, kept in the same transaction; `run.sha256` is
  // set from them and `run.replaced`, when given, must name a content already kept. Returns the
  // record's id.
  std::int64_t Add(Record& run, std::string_view table);

  // Newest first.
  std::vector<Record> List(const ListFilter& filter = {}) const;
  std::optional<Record> Find(std::int64_t id) const;
  // The records whose table has this SHA-256, newest first.
  std::vector<Record> WithTable(std::string_view sha256) const;
  // A content kept under `sha256`, checked against it; none when there is none.
  std::optional<std::string> Content(std::string_view sha256) const;

 private:
  History(std::string path, std::unique_ptr<SQLite::Database> db, int version);
  [[noreturn]] void Fail(const std::exception& e) const;

  std::string path_;
  std::unique_ptr<SQLite::Database> db_;
  int version_;
};

}  // namespace history
