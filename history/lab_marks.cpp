// The history's marks of what the lab acknowledged, read whole: a file of its own beside the
// history's other reads, since only the lab's sync asks for them.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "history/history.h"
#include "history/sql.h"

namespace history {

LabMarks Reader::SentToLab() const {
  LabMarks marks;
  if (!db_ || version_ < 4) return marks;
  try {
    SQLite::Statement runs(*db_, detail::sql::kRunsSentToLab);
    while (runs.executeStep()) marks.runs.push_back(runs.getColumn(0).getInt64());
    SQLite::Statement notes(*db_, detail::sql::kNotesSentToLab);
    while (notes.executeStep())
      marks.notes.emplace_back(notes.getColumn(0).getInt64(), notes.getColumn(1).getInt64());
  } catch (const std::exception& e) {
    Fail(e);
  }
  return marks;
}

}  // namespace history
