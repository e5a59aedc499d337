// Recording: a run with the contents it wrote and replaced, and a note, each in one
// transaction under the write lock, so that two Finishes at once give one chain.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "calib/civil_time.h"
#include "history/as_found.h"
#include "history/chain.h"
#include "history/contents.h"
#include "history/failure.h"
#include "history/history.h"
#include "history/record_rows.h"
#include "history/sql.h"
#include "history/station_settings.h"
#include "history/write_transaction.h"

namespace history {
namespace {

using detail::KeepIn;

std::string LastLink(SQLite::Database& db, const char* query) {
  SQLite::Statement last(db, query);
  return last.executeStep() ? last.getColumn(0).getString() : kChainStart;
}

// The next id after `lastIdQuery`'s, and after `after`, the last the station's earlier history
// used.
std::int64_t NextId(SQLite::Database& db, const char* lastIdQuery, std::int64_t after) {
  return std::max(db.execAndGet(lastIdQuery).getInt64(), after) + 1;
}

}  // namespace

Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() {
  // Once the clock has passed our last commit's tick, its stamp is believed by the next open.
  if (lastCommit_) detail::Settle(*db_, path_, *lastCommit_);
}

std::string Recorder::Keep(std::string_view bytes) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    std::string sha256 = KeepIn(*db_, bytes);
    transaction.Commit();
    return sha256;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::int64_t Recorder::Add(Record& run, std::string_view table,
                           std::optional<ReplacedFile> replacedFile) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    if (replacedFile)
      run.replaced =
          Replaced{KeepIn(*db_, replacedFile->bytes),
                   static_cast<std::int64_t>(replacedFile->bytes.size()), replacedFile->mode};
    run.sha256 = KeepIn(*db_, table);
    const StationSettings station = detail::ReadStation(*db_);
    run.stationId = station.id;
    run.reference = station.reference;
    run.due = DueDate(run.time, station.intervalDays);
    detail::FillAsFoundAndLeft(*db_, path_, run, table,
                               replacedFile ? std::optional(replacedFile->bytes) : std::nullopt);
    run.notes.clear();
    run.id = NextId(*db_, detail::sql::kLastRunId, station.runsAfter);
    run.digest = Digest(run);
    run.chain = Link(LastLink(*db_, detail::sql::kLastRunLink), run.digest);
    detail::InsertRecord(*db_, run, run.digest);
    transaction.Commit();
    return run.id;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

Note Recorder::AddNote(std::int64_t runId, const std::string& text,
                       const std::string& operatorLogin, const std::string& time) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    SQLite::Statement run(*db_, detail::sql::kRunExists);
    run.bind(1, runId);
    if (!run.executeStep()) detail::Refuse(path_, "no record " + std::to_string(runId));
    NoteOn added{runId,
                 Note{NextId(*db_, detail::sql::kLastNoteId, detail::ReadStation(*db_).notesAfter),
                      time,
                      operatorLogin,
                      text,
                      {},
                      {}}};
    Note& note = added.note;
    note.digest = Digest(note, runId);
    note.chain = Link(LastLink(*db_, detail::sql::kLastNoteLink), note.digest);
    detail::InsertNote(*db_, added);
    transaction.Commit();
    return note;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
