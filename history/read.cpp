// Reading a history: its records, newest first or one by one, with their notes, and its kept
// contents, each checked against its digest.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>

#include "history/contents.h"
#include "history/failure.h"
#include "history/history.h"
#include "history/record_rows.h"
#include "history/sql.h"

namespace history {
namespace {

using detail::BindText;
using detail::ReadNote;

// Every note, by the record it is on: few beside the records, read once for a whole list.
std::map<std::int64_t, std::vector<Note>> NotesByRun(SQLite::Database& db, int version) {
  std::map<std::int64_t, std::vector<Note>> notes;
  // Notes begin at schema version 3; an older history gets an empty map.
  if (version < 3) return notes;
  SQLite::Statement query(db, detail::sql::kNotes);
  while (query.executeStep()) {
    NoteOn row = ReadNote(query);
    notes[row.runId].push_back(std::move(row.note));
  }
  return notes;
}

}  // namespace

Reader::Reader(std::string path, std::unique_ptr<SQLite::Database> db, int version,
               std::optional<FileIdentity> file)
    : path_(std::move(path)), db_(std::move(db)), version_(version), file_(file) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

// Raise turns a SQLite error into the matching HistoryError for this path. `file_` is set only for
// a history opened to record.
void Reader::Fail(const std::exception& e) const {
  detail::Raise(e, path_, file_);
}

std::vector<Record> Reader::List(const ListFilter& filter) const {
  std::vector<Record> records;
  // List is Each with every record kept, so filtering and note attachment live in one place.
  Each(filter, [&](const Record& r) { records.push_back(r); });
  return records;
}

void Reader::Each(const ListFilter& filter, const std::function<void(const Record&)>& each) const {
  if (!db_) return;
  try {
    // All notes are read once, before the records, so each record finds its notes by one map
    // lookup rather than a query per record.
    std::map<std::int64_t, std::vector<Note>> notes = NotesByRun(*db_, version_);
    SQLite::Statement query(*db_, detail::sql::ListRuns(version_));
    // A parameter left unbound is NULL to SQLite, so only the filters given are bound: 1 for the
    // board, 2 for the file.
    if (filter.boardIndex) query.bind(1, *filter.boardIndex);
    if (filter.file) BindText(query, 2, *filter.file);
    while (query.executeStep()) {
      Record r = detail::ReadRecord(query);
      if (const auto found = notes.find(r.id); found != notes.end())
        r.notes = std::move(found->second);
      // The callback runs inside the try, so anything it throws also goes through Fail.
      each(r);
    }
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<Record> Reader::Find(std::int64_t id) const {
  if (!db_) return std::nullopt;
  try {
    SQLite::Statement query(*db_, detail::sql::FindRun(version_));
    query.bind(1, id);
    std::vector<Record> found = detail::ReadRecords(*db_, version_, query);
    if (found.empty()) return std::nullopt;
    // Only the first row is returned, since an id names at most one record.
    return std::move(found[0]);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<Record> Reader::WithTable(std::string_view sha256) const {
  if (!db_) return {};
  try {
    SQLite::Statement query(*db_, detail::sql::RunsWithTable(version_));
    BindText(query, 1, sha256);
    return detail::ReadRecords(*db_, version_, query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<Record> Reader::Newest() const {
  if (!db_) return {};
  try {
    SQLite::Statement query(*db_, detail::sql::NewestRuns(version_));
    return detail::ReadRecords(*db_, version_, query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<std::string> Reader::Content(std::string_view sha256) const {
  if (!db_) return std::nullopt;
  try {
    // ContentIn checks the bytes against `sha256` before returning them.
    return detail::ContentIn(*db_, version_, path_, sha256);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<KeptContent> Reader::Kept(std::string_view sha256) const {
  if (!db_) return std::nullopt;
  try {
    std::optional<KeptContent> kept = detail::KeptIn(*db_, version_, sha256);
    // Decoding is only a check here, and a mismatch raises DamagedError. The content is returned
    // encoded, as kept, not decoded.
    if (kept) detail::Decoded(*kept, path_);
    return kept;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
