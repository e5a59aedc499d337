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
#include "history/run_to_record.h"
#include "history/sql.h"
#include "history/station_settings.h"
#include "history/write_transaction.h"

namespace history {
namespace {

using detail::KeepIn;

// With no rows it returns kChainStart, so the first record or note links to the chain's start.
std::string LastLink(SQLite::Database& db, const char* query) {
  SQLite::Statement last(db, query);
  return last.executeStep() ? last.getColumn(0).getString() : kChainStart;
}

// The next id after `lastIdQuery`'s, and after `after`, the last the station's earlier history
// used.
std::int64_t NextId(SQLite::Database& db, const char* lastIdQuery, std::int64_t after) {
  // Last id 12 with after 40 gives 41; with after 0 it gives 13.
  return std::max(db.execAndGet(lastIdQuery).getInt64(), after) + 1;
}

}  // namespace

Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() {
  // Once the clock has passed our last commit's tick, its stamp is believed by the next open.
  if (lastCommit_) detail::Settle(*db_, path_, *lastCommit_);
}

// Stores `bytes` in its own write transaction and returns their SHA-256; any failure, the commit's
// included, goes to Fail.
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

namespace {

// What the history adds to a run when it records it.
struct Added {
  // Filled by Add inside its transaction, so the station, id and due date are those current when
  // the record is inserted.
  std::int64_t id = 0;
  StationSettings station;
  std::optional<std::string> due;
  std::string sha256;
  std::optional<Replaced> replaced;
  detail::PointsFound points;
};

// The record of `run`, every field of it in this one place: what the caller knew, and what the
// history keeps. Its digest and its link in the chain are made of it afterwards.
Record RecordOf(const RunToRecord& run, Added added) {
  // `added` is taken by value so that its strings can be moved out; chain and digest start empty,
  // and Add's Digest call sees them that way.
  return Record{
      .id = added.id,
      .time = run.time,
      .version = run.version,
      .stationId = std::move(added.station.id),
      .stationName = run.stationName,
      .operatorLogin = run.who.login,
      .operatorName = run.who.name,
      .reference = std::move(added.station.reference),
      .boardIndex = run.board.index,
      .productId = run.board.productId,
      .boardName = run.board.name,
      .boardNameCut = run.board.nameCut,
      .rangeIndex = run.rangeIndex,
      .rangeCaption = run.rangeCaption,
      .differential = run.differential,
      .offsetExpected = run.offset.expected,
      .offsetObserved = run.offset.observed,
      .offsetCount = run.offset.count,
      .offsetAsFound = added.points.offsetAsFound,
      .offsetAsLeft = added.points.offsetAsLeft,
      .gainExpected = run.gain.expected,
      .gainObserved = run.gain.observed,
      .gainCount = run.gain.count,
      .gainAsFound = added.points.gainAsFound,
      .gainAsLeft = added.points.gainAsLeft,
      .calOffset = run.calOffset,
      .calGain = run.calGain,
      .file = run.file,
      .sha256 = std::move(added.sha256),
      .replaced = std::move(added.replaced),
      .asFound = std::move(added.points.asFound),
      .due = std::move(added.due),
      .notes = {},
      .chain = {},
      .digest = {},
  };
}

}  // namespace

// Only the caller's fields come back; id, station, due date, points, digest and chain are
// recomputed by Add. Replaced is kept, so re-recording keeps the replaced content unless a
// replacedFile is given.
RunToRecord RunOf(const Record& r) {
  return RunToRecord{
      .time = r.time,
      .version = r.version,
      .who = {.login = r.operatorLogin, .name = r.operatorName},
      .stationName = r.stationName,
      .board = {.index = r.boardIndex,
                .productId = r.productId,
                .name = r.boardName,
                .nameCut = r.boardNameCut},
      .rangeIndex = r.rangeIndex,
      .rangeCaption = r.rangeCaption,
      .differential = r.differential,
      .offset = {.expected = r.offsetExpected,
                 .observed = r.offsetObserved,
                 .count = r.offsetCount},
      .gain = {.expected = r.gainExpected, .observed = r.gainObserved, .count = r.gainCount},
      .calOffset = r.calOffset,
      .calGain = r.calGain,
      .file = r.file,
      .replaced = r.replaced,
  };
}

Record Recorder::Add(const RunToRecord& run, std::string_view table,
                     std::optional<ReplacedFile> replacedFile) {
  try {
    // Every read and write below runs in this one transaction. The last id and last link that the
    // new record follows therefore cannot change before its insert commits.
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    Added added;
    added.replaced = run.replaced;
    // A replacedFile takes the place of run.replaced; its bytes are kept now and their count
    // recorded.
    if (replacedFile)
      added.replaced =
          Replaced{KeepIn(*db_, replacedFile->bytes),
                   static_cast<std::int64_t>(replacedFile->bytes.size()), replacedFile->mode};
    added.sha256 = KeepIn(*db_, table);
    added.station = detail::ReadStation(*db_);
    // The due date comes from the run's time and the station's interval, as read in this
    // transaction.
    added.due = DueDate(run.time, added.station.intervalDays);
    added.points =
        detail::AsFoundAndLeft(*db_, path_, run, table, added.replaced,
                               replacedFile ? std::optional(replacedFile->bytes) : std::nullopt);
    added.id = NextId(*db_, detail::sql::kLastRunId, added.station.runsAfter);
    Record record = RecordOf(run, std::move(added));
    // The digest is made before the chain is set, and the link joins the previous record's chain
    // with it.
    record.digest = Digest(record);
    record.chain = Link(LastLink(*db_, detail::sql::kLastRunLink), record.digest);
    detail::InsertRecord(*db_, record, record.digest);
    transaction.Commit();
    return record;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::int64_t Recorder::Add(Record& run, std::string_view table,
                           std::optional<ReplacedFile> replacedFile) {
  // The caller's record becomes the one recorded, with the history's id, digest and chain.
  run = Add(RunOf(run), table, replacedFile);
  return run.id;
}

Note Recorder::AddNote(std::int64_t runId, const std::string& text,
                       const std::string& operatorLogin, const std::string& time) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    SQLite::Statement run(*db_, detail::sql::kRunExists);
    run.bind(1, runId);
    // A note on a missing record is refused inside the transaction, before any id is taken.
    if (!run.executeStep()) detail::Refuse(path_, "no record " + std::to_string(runId));
    // Note ids, like record ids, follow the larger of the table's last id and the station's
    // notesAfter.
    NoteOn added{runId,
                 Note{NextId(*db_, detail::sql::kLastNoteId, detail::ReadStation(*db_).notesAfter),
                      time,
                      operatorLogin,
                      text,
                      {},
                      {}}};
    Note& note = added.note;
    // The digest is made with the record's id as well as the note.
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
