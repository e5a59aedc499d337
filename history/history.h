#pragma once
// The calibration history: a SQLite database of the runs the wizard finished and the contents
// of the files they wrote and replaced. What it promises:
//
// - Durable: every change is one transaction in a rollback journal, committed with
//   synchronous=EXTRA, so that the journal's deletion, which is the commit, is synced with its
//   folder before the call returns. A record that Add reported survives a power cut.
// - Ours alone: our histories carry our application id (kApplicationId). A file that is another
//   program's (another id; or id 0 with tables that are not ours, a view or a trigger under our
//   names, another program's database in WAL mode; or one made by a newer systemcal) is refused
//   with NotOursError and left exactly as it is, byte for byte, with its companion files. An
//   empty file, or a database without tables, may become a history; a history of ours made
//   before the id (id 0, our tables, version 1 or 2) is recognised by its tables.
// - Checked: opening runs PRAGMA quick_check over every page (about 8 ms for 10,000 records,
//   180 ms for 100,000), unless the history is exactly as a commit of ours left it
//   (commit_stamp.h): then nothing has changed it since its pages were last checked, and SQLite
//   checks each page a commit reads before changing it (cell_size_check). verify always checks
//   every page. A history of ours that fails a check, or that SQLite finds corrupt later, raises
//   DamagedError. Only Finish then sets it aside (record_run.h, set_aside.h) and starts afresh;
//   readers refuse it and leave it as it is.
// - Read whatever a killed writer left: a reader that may write the file and its folder opens it
//   read-write, without creating or migrating anything, so that SQLite rolls back the journal
//   an interrupted commit left; one that may not says so and what to do.
// - Sent to a lab without being changed: what the lab database acknowledged is marked in tables
//   that are only added to, after the lab's commit; the records and the chain stay as they are.
// - No size believed: a kept content's recorded size is checked before anything is allocated
//   for it (content_codec.h).
// - A history path is always a file name, never a SQLite URI.
//
// A database that another process holds is waited for up to the busy timeout.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/content_codec.h"
#include "history/errors.h"
#include "history/format.h"
#include "history/record.h"
#include "history/run_to_record.h"
#include "history/station.h"

namespace SQLite {
class Database;
}

namespace history {
namespace detail {
struct CommitStamp;
}

// Long enough for another wizard's Finish, or another process's creation of the database.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

struct ListFilter {
  std::optional<std::int32_t> boardIndex;
  std::optional<std::string> file;  ///< an absolute path, as recorded
};

// "2026-12-16T17:20:05Z".
std::string UtcTime(std::time_t when);

// The file a run's write replaced, as Finish read it before the write.
struct ReplacedFile {
  std::string_view bytes;
  std::optional<std::uint32_t> mode = std::nullopt;  ///< its permission bits
};

// What verify found: the records' and the notes' chains followed, every content checked
// against its digest.
struct Verification {
  bool chained = true;  ///< false for a history made before the chain, not yet migrated
  std::int64_t records = 0;
  std::int64_t notes = 0;
  std::int64_t contents = 0;
  std::vector<std::string> problems;  ///< the first names the first record that does not match
};

// How far a long task has come: `done` of `total` steps.
struct Progress {
  std::int64_t done = 0;
  std::int64_t total = 0;
};
// Told of the progress now and then, from the thread that called.
using ProgressReport = std::function<void(const Progress&)>;

// What the lab database (lab/) has not acknowledged yet.
struct LabBacklog {
  std::int64_t runs = 0;
  std::int64_t notes = 0;
};

// What the history marks as acknowledged by the lab: the records' ids, and each note's id with
// its record's, both in the order of their ids.
struct LabMarks {
  std::vector<std::int64_t> runs;
  std::vector<std::pair<std::int64_t, std::int64_t>> notes;  ///< note id, record id
};

// A history opened for reading: it has no way to write.
class Reader {
 public:
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  const std::string& Path() const { return path_; }

  // Newest first.
  std::vector<Record> List(const ListFilter& filter = {}) const;
  // The same, one record at a time, none kept: for a long history printed as it is read.
  void Each(const ListFilter& filter, const std::function<void(const Record&)>& each) const;
  std::optional<Record> Find(std::int64_t id) const;
  // The records whose table has this SHA-256, newest first.
  std::vector<Record> WithTable(std::string_view sha256) const;
  // A content kept under `sha256`, checked against it; none when there is none.
  std::optional<std::string> Content(std::string_view sha256) const;

  // For each board (product id, name and index), range and input mode, its newest record, in
  // the order of their due dates, those without one first.
  std::vector<Record> Newest() const;

  // The station's settings as the history keeps them (none before schema version 3: an empty
  // id and the defaults).
  StationSettings Station() const;

  // Checks every page, follows the chains and checks every content, on two cores where there
  // are two; nothing is changed. `progress` counts the records, notes and contents checked.
  Verification Verify(const ProgressReport& progress = {}) const;

  // What the lab has not acknowledged (before schema version 4, everything).
  LabBacklog NotSentToLab() const;
  // What the lab has acknowledged (nothing before schema version 4), for a sync to check that
  // the lab it reaches still holds it.
  LabMarks SentToLab() const;
  // Up to `limit` records the lab has not acknowledged whose ids follow `afterId`, oldest first,
  // each with all its notes.
  std::vector<Record> RunsNotSentToLab(std::int64_t afterId, std::size_t limit) const;
  // Up to `limit` notes the lab has not acknowledged whose ids follow `afterId`, oldest first, on
  // records that it has acknowledged.
  std::vector<NoteOn> NotesNotSentToLab(std::int64_t afterId, std::size_t limit) const;
  // The content kept under `sha256`, as it is kept, once checked to decode to bytes of that
  // SHA-256; none when there is none. DamagedError when it does not.
  std::optional<KeptContent> Kept(std::string_view sha256) const;

  int Version() const { return version_; }

 protected:
  Reader(std::string path, std::unique_ptr<SQLite::Database> db, int version,
         std::optional<FileIdentity> file = std::nullopt);
  // Raises the HistoryError `e` stands for: DamagedError for a corrupt database.
  [[noreturn]] void Fail(const std::exception& e) const;

  std::string path_;
  std::unique_ptr<SQLite::Database> db_;  ///< none for an empty file: an empty history
  int version_;
  std::optional<FileIdentity> file_;  ///< which file the path led to when it was opened

  friend std::optional<Reader> OpenForReading(const std::string&, std::chrono::milliseconds);
};

// A history opened for recording: our own, checked, at kSchemaVersion.
class Recorder : public Reader {
 public:
  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) noexcept;
  ~Recorder();

  // Keeps `bytes` (once per content) and returns their SHA-256.
  std::string Keep(std::string_view bytes);

  // Records `run` with `table`, the bytes written, kept in the same transaction, and returns the
  // record. With `replacedFile`, the file the write replaced is kept in that transaction too;
  // without, `run.replaced`, when given, must name a content already kept. In the same
  // transaction the history adds what it knows: the station's id and reference standard, the
  // due date, the table used before (the replaced file when it is a calibration file, else the
  // newest earlier record of the same board, range and input mode) and the points as found and
  // as left from the counts, the record's id, its digest and its link in the chain.
  Record Add(const RunToRecord& run, std::string_view table,
             std::optional<ReplacedFile> replacedFile = std::nullopt);
  // The same for a caller that holds a record, which becomes the one recorded; its id.
  std::int64_t Add(Record& run, std::string_view table,
                   std::optional<ReplacedFile> replacedFile = std::nullopt);

  // A note on record `runId`, chained as records are; raises HistoryError for a record that is
  // not there.
  Note AddNote(std::int64_t runId, const std::string& text, const std::string& operatorLogin,
               const std::string& time);

  // The station's settings; AdoptStation takes another history's whole (a damaged history's,
  // for the history that replaces it).
  void SetReference(const std::string& reference);
  void SetIntervalDays(int days);
  // The lab's connection string, as given (lab/ checks it first); empty for none.
  void SetLab(const std::string& connection);

  // Marks records and notes as acknowledged by the lab at `time`, all in one transaction; a mark
  // already there is kept as it is.
  void MarkSentToLab(const std::vector<std::int64_t>& runIds,
                     const std::vector<std::int64_t>& noteIds, const std::string& time);
  void AdoptStation(const StationSettings& settings);

 private:
  using Reader::Reader;
  friend Recorder OpenForRecording(const std::string&, std::chrono::milliseconds);

  std::unique_ptr<detail::CommitStamp> lastCommit_;  ///< what our last commit left
};

// The history at `path` for recording: the file (mode 0600) and its missing folders (0700)
// are made on first use, and its schema is brought to kSchemaVersion. NotOursError for a file
// that is not ours, DamagedError for one of ours that fails its check.
Recorder OpenForRecording(const std::string& path,
                          std::chrono::milliseconds busyTimeout = kBusyTimeout);

// The history at `path` for reading, nothing made or migrated: none when there is no file.
// Refuses what OpenForRecording refuses, and a damaged history with DamagedError.
std::optional<Reader> OpenForReading(const std::string& path,
                                     std::chrono::milliseconds busyTimeout = kBusyTimeout);

}  // namespace history
