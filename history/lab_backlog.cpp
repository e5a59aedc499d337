// What the lab database has acknowledged, kept in tables that are only added to: what is still
// to send, oldest first, and the marks its commits leave.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "history/history.h"
#include "history/record_rows.h"
#include "history/sql.h"
#include "history/write_transaction.h"

namespace history {

namespace sql = detail::sql;

// Without a database (an empty file) both counts stay 0. From schema version 4 the mark tables say
// what is unsent. Before that nothing was ever marked, so every run counts, and notes too from
// version 3, when they begin: a version 3 history with 10 runs and 2 notes gives {10, 2}.
LabBacklog Reader::NotSentToLab() const {
  if (!db_) return {};
  try {
    LabBacklog backlog;
    if (version_ >= 4) {
      backlog.runs = db_->execAndGet(sql::kCountRunsNotSentToLab).getInt64();
      backlog.notes = db_->execAndGet(sql::kCountNotesNotSentToLab).getInt64();
    } else {
      backlog.runs = db_->execAndGet(sql::kCountRuns).getInt64();
      if (version_ >= 3) backlog.notes = db_->execAndGet(sql::kCountNotes).getInt64();
    }
    return backlog;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

// Meant to be paged: the caller passes the last id of one batch as `afterId` for the next. The SQL
// depends on `version_`, and ReadRecords attaches each record's notes.
std::vector<Record> Reader::RunsNotSentToLab(std::int64_t afterId, std::size_t limit) const {
  if (!db_) return {};
  try {
    SQLite::Statement query(*db_, sql::RunsNotSentToLab(version_));
    query.bind(1, afterId);
    // SQLite binds 64-bit integers, so `limit` is cast, not narrowed.
    query.bind(2, static_cast<std::int64_t>(limit));
    return detail::ReadRecords(*db_, version_, query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

LabMarks Reader::SentToLab() const {
  LabMarks marks;
  // Before version 4 there are no mark tables to read.
  if (!db_ || version_ < 4) return marks;
  try {
    SQLite::Statement runs(*db_, sql::kRunsSentToLab);
    while (runs.executeStep()) marks.runs.push_back(runs.getColumn(0).getInt64());
    SQLite::Statement notes(*db_, sql::kNotesSentToLab);
    while (notes.executeStep())
      marks.notes.emplace_back(notes.getColumn(0).getInt64(), notes.getColumn(1).getInt64());
  } catch (const std::exception& e) {
    // Fail never returns, so a partly read `marks` is never handed back.
    Fail(e);
  }
  return marks;
}

std::vector<NoteOn> Reader::NotesNotSentToLab(std::int64_t afterId, std::size_t limit) const {
  // Unlike NotSentToLab, nothing is returned before version 4.
  if (!db_ || version_ < 4) return {};
  try {
    SQLite::Statement query(*db_, sql::kNotesNotSentToLab);
    query.bind(1, afterId);
    query.bind(2, static_cast<std::int64_t>(limit));
    std::vector<NoteOn> notes;
    while (query.executeStep()) notes.push_back(detail::ReadNote(query));
    return notes;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::MarkSentToLab(const std::vector<std::int64_t>& runIds,
                             const std::vector<std::int64_t>& noteIds, const std::string& time) {
  try {
    // Passing `lastCommit_` lets the commit record what it leaves, which later opens compare
    // against.
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    const auto mark = [&](const char* statement, const std::vector<std::int64_t>& ids) {
      SQLite::Statement insert(*db_, statement);
      for (const std::int64_t id : ids) {
        insert.bind(1, id);
        detail::BindText(insert, 2, time);
        insert.exec();
        // The one prepared statement is reset so it can be bound and run again for the next id.
        // With empty vectors the transaction still commits, having inserted nothing.
        insert.reset();
      }
    };
    mark(sql::kMarkRunSent, runIds);
    mark(sql::kMarkNoteSent, noteIds);
    transaction.Commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
