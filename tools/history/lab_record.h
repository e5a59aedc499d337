#pragma once
// One record of the lab database with its table, for a command that prints a record (report):
// `systemcal-history --lab report STATION:ID ...` takes its record from here instead of the
// station's history.

#include <optional>
#include <string>

#include "history/record.h"

namespace history_cli {

struct LabRecordWithTable {
  history::Record record;
  std::string labId;                 ///< "STATION:ID", as --lab list names it
  std::optional<std::string> table;  ///< the bytes the run wrote; none where the lab lacks them
};

// Whether `text` has the form STATION:ID; anything else is a usage mistake.
bool IsLabId(const std::string& text);

// The record `labId` names in the lab this process reads (SYSTEMCAL_LAB, else the setting of the
// station whose history is at `historyPath`), with its table checked against its SHA-256.
// Raises std::runtime_error, its message one line why: no lab set, a lab that cannot be reached
// or refuses, a station it does not know, no such record, a table that does not match.
LabRecordWithTable ReadLabRecord(const std::string& labId, const std::string& historyPath);

}  // namespace history_cli
