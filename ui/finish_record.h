#pragma once
// Finish's record in the calibration history, around the write of the calibration file. Made
// before the write, it reads the bytes of the file the write will replace; told of the write,
// it records the run with them in one transaction (history/record_run.h). A history that cannot
// be opened or written never stops the save: the file is written all the same, and a warning
// box then says what the history lacks and why: the run, or the file it replaced; and when a
// damaged history was set aside for a new one, where it went.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calib/coefficients.h"
#include "device/board.h"
#include "history/history.h"
#include "history/run_to_record.h"

namespace ui {

// What the window knows of the run when Finish has written its file, given by name.
struct FinishedRun {
  const device::Board& board;
  int rangeIndex = 0;  ///< the range the coefficients belong to
  bool differential = false;
  // Each point as typed and read, with the raw count behind the reading the coefficients were
  // computed from.
  history::PointTaken offset;
  history::PointTaken gain;
  calib::Coefficients coefficients;
  std::string_view table;  ///< the bytes written, exactly
};

class FinishRecord {
 public:
  // `path` as typed: the file the write is about to replace, if any, is read now.
  explicit FinishRecord(const std::string& path);
  // After the write succeeded: records the run, and shows the warning when there is one.
  void Written(const FinishedRun& run);

 private:
  std::string path_;
  std::optional<std::string> replaced_;  ///< the bytes the write replaces
  std::optional<std::uint32_t> replacedMode_;
  std::string notKept_;  ///< why the file it replaces cannot be kept
};

// How long Finish waits for a history that another process holds (history::kBusyTimeout).
void SetHistoryBusyTimeoutForTesting(std::chrono::milliseconds timeout);

}  // namespace ui
