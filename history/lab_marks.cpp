// The history's marks of what the lab acknowledged, read whole: a file of its own beside the
// history's other reads, since only the lab's sync asks for them.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "history/history.h"

namespace history {

LabMarks Reader::SentToLab() const {
  LabMarks marks;
  if (!db_ || version_ < 4) return marks;
  try {
    SQLite::Statement runs(*db_, "SELECT run_id FROM lab_sent_runs ORDER BY run_id");
    while (runs.executeStep()) marks.runs.push_back(runs.getColumn(0).getInt64());
    SQLite::Statement notes(*db_,
                            "SELECT s.note_id, n.run_id FROM lab_sent_notes s JOIN notes n"
                            " ON n.id = s.note_id ORDER BY s.note_id");
    while (notes.executeStep())
      marks.notes.emplace_back(notes.getColumn(0).getInt64(), notes.getColumn(1).getInt64());
  } catch (const std::exception& e) {
    Fail(e);
  }
  return marks;
}

}  // namespace history
