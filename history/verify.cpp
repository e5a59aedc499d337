// verify: the records' and the notes' chains followed from their start, every kept content
// decoded and checked against its digest, and our triggers looked for; nothing is changed.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "history/chain.h"
#include "history/contents.h"
#include "history/errors.h"
#include "history/history.h"
#include "history/record_rows.h"
#include "history/sql.h"
#include "history/station_settings.h"

namespace history {

namespace sql = detail::sql;

Verification Reader::Verify() const {
  Verification v;
  v.chained = version_ >= 3;
  if (!db_) return v;
  try {
    if (v.chained) {
      SQLite::Statement runs(*db_, sql::Runs(version_));
      std::string previous = kChainStart;
      // A history that replaced a damaged one goes on after its ids.
      std::int64_t previousId = detail::ReadStation(*db_).runsAfter;
      while (runs.executeStep()) {
        const Record r = detail::ReadRecord(runs);
        const std::string& stored = r.digest;
        const std::string record = "record " + std::to_string(r.id);
        ++v.records;
        if (Digest(r) != stored)
          v.problems.push_back(record + ": its fields are not those it was recorded with");
        else if (r.id != previousId + 1)
          v.problems.push_back(record + ": the record before it, " + std::to_string(r.id - 1) +
                               ", was removed");
        else if (Link(previous, stored) != r.chain)
          v.problems.push_back(record + ": it does not follow " +
                               (previous == kChainStart ? std::string("the start of the chain")
                                                        : "record " + std::to_string(previousId)) +
                               " in the chain: a record was inserted or changed before it");
        previous = r.chain;
        previousId = r.id;
      }
      SQLite::Statement notes(*db_, sql::kNotes);
      previous = kChainStart;
      while (notes.executeStep()) {
        const NoteOn row = detail::ReadNote(notes);
        const Note& n = row.note;
        const std::string& stored = n.digest;
        ++v.notes;
        const std::string note = "note " + std::to_string(n.id);
        if (Digest(n, row.runId) != stored)
          v.problems.push_back(note + ": its fields are not those it was recorded with");
        else if (Link(previous, stored) != n.chain)
          v.problems.push_back(note +
                               ": it does not follow the note before it; a note was removed, "
                               "inserted or changed before it");
        previous = n.chain;
      }
    }
    SQLite::Statement contents(*db_, sql::kContentDigests);
    while (contents.executeStep()) {
      const std::string sha256 = contents.getColumn(0).getString();
      ++v.contents;
      try {
        detail::ContentIn(*db_, version_, path_, sha256);
      } catch (const DamagedError&) {
        v.problems.push_back("content " + sha256 + ": its bytes do not match its SHA-256");
      }
    }
    // Last: a trigger dropped is no edit itself, but lets one be made.
    for (const char* trigger : {"runs_never_change", "runs_never_go", "contents_never_change",
                                "contents_never_go", "notes_never_change", "notes_never_go"}) {
      if (!v.chained) break;
      SQLite::Statement there(*db_, sql::kTriggerExists);
      there.bind(1, trigger);
      if (!there.executeStep())
        v.problems.push_back(std::string("the trigger ") + trigger +
                             " that keeps records from being changed was dropped");
    }
    return v;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
