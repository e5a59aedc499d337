#pragma once
// A record and a note as the lab's tables hold them: the values bound to kInsertRun and
// kInsertNote, and the record read back from a row of the run queries (lab_schema.h).

#include <cstdint>
#include <string>

#include "history/record.h"
#include "lab/session.h"

namespace lab::detail {

// kInsertRun's values for `r`, its texts as text columns can hold them and, where one cannot,
// its canonical text beside them.
Params RunParams(const history::Record& r);
Params NoteParams(const std::string& stationId, std::int64_t runId, const history::Note& n);

// The record of row `row` of a run query, exactly as its station recorded it (from its
// canonical text where the lab keeps one), without its notes. LabError for a row that does not
// read as a record.
history::Record RunFromRow(const Result& result, int row);

// The note of a row of kAllNotes or kNotesOfRun, with the record it is on.
struct LabNote {
  std::string stationId;
  std::int64_t runId = 0;
  history::Note note;
};
LabNote NoteFromRow(const Result& result, int row);

}  // namespace lab::detail
