#pragma once
// Finish's record in the history, from the open to the commit: the one place where a damaged
// history is set aside (set_aside.h) and a new one started, so that the run is recorded all
// the same. The readers (systemcal-history, the inspector) never do that.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"

namespace history {

struct RecordedRun {
  std::int64_t id = 0;
  std::optional<std::string> setAside;  ///< where a damaged history was moved, if one was
  bool stationKept = true;  ///< with setAside: the new history has the damaged one's station id
                            ///< and settings; false when they could not be read from it
  std::string lab;          ///< the station's lab setting, read as the run was recorded
  Record record;            ///< as recorded
};

// Opens the history at `path` for recording and records `run` with `table` and, when given,
// the file the write replaced, in one transaction. A history of ours found damaged on opening
// or while recording is set aside and the run recorded into a new one under the name, which
// keeps the station's id and settings where they can still be read from the damaged file.
// Raises HistoryError when the run cannot be recorded (NotOursError for a file that is not
// ours, which is left exactly as it is).
RecordedRun RecordRun(const std::string& path, const RunToRecord& run, std::string_view table,
                      std::optional<ReplacedFile> replaced,
                      std::chrono::milliseconds busyTimeout = kBusyTimeout);
// The same for a caller that holds a record, which becomes the one recorded.
RecordedRun RecordRun(const std::string& path, Record& run, std::string_view table,
                      std::optional<ReplacedFile> replaced,
                      std::chrono::milliseconds busyTimeout = kBusyTimeout);

}  // namespace history
