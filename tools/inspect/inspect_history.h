#pragma once
// Where an inspected file came from: the calibration history's records that wrote its content.
// The history is opened read-only; one that is missing or cannot be read gives no records and
// a note, never an error.

#include <optional>
#include <string>
#include <vector>

#include "tools/inspect/inspect.h"

namespace inspect {

// Fills `records` of every usable report from the history at `historyPath`. Returns a note for
// the user when the history is missing or cannot be read.
std::optional<std::string> AddHistoryRecords(std::vector<FileReport>& reports,
                                             const std::string& historyPath);

}  // namespace inspect
