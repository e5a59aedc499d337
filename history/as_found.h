#pragma once
// A run's points as found and as left: what the measuring chain reported at each point's raw
// count with the table it used before the run, and with the run's own.

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <string_view>

#include "history/record.h"

namespace history::detail {

// Fills run.asFound and the points' as-found and as-left volts from `table`, the bytes the run
// wrote, and the table used before: the replaced file's bytes when they are a calibration
// file's (run.replaced names them), else the newest earlier record's of the same board, range
// and input mode. Nothing for a table or a range that is not a calibration's.
void FillAsFoundAndLeft(SQLite::Database& db, const std::string& path, Record& run,
                        std::string_view table, std::optional<std::string_view> replacedBytes);

}  // namespace history::detail
