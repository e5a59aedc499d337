#pragma once
// A run's points as found and as left: what the measuring chain reported at each point's raw
// count with the table it used before the run, and with the run's own.

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <string_view>

#include "history/record.h"
#include "history/run_to_record.h"

namespace history::detail {

struct PointsFound {
  std::optional<AsFoundTable> asFound;
  std::optional<double> offsetAsFound;
  std::optional<double> offsetAsLeft;
  std::optional<double> gainAsFound;
  std::optional<double> gainAsLeft;
};

// The points of `run` through `table`, the bytes the run wrote, and through the table used
// before: the replaced file's bytes when they are a calibration file's (kept as `replaced`),
// else the newest earlier record's of the same board, range and input mode. Nothing for a table
// or a range that is not a calibration's.
PointsFound AsFoundAndLeft(SQLite::Database& db, const std::string& path, const RunToRecord& run,
                           std::string_view table, const std::optional<Replaced>& replaced,
                           std::optional<std::string_view> replacedBytes);

}  // namespace history::detail
