#pragma once
// Finish's record in the calibration history, around the write of the calibration file. Made
// before the write, it keeps the bytes of the file the write will replace; told of the write,
// it records the run. A history that cannot be opened or written never stops the save: the
// file is written all the same, and a warning box then says it was not recorded, and why.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calib/coefficients.h"
#include "device/board.h"
#include "history/history.h"

namespace ui {

// What the window knows of the run when Finish has written its file.
struct FinishedRun {
  const device::Board& board;
  int rangeIndex = 0;  ///< the range the coefficients belong to
  bool differential = false;
  std::string offsetExpected;
  std::string offsetObserved;
  std::string gainExpected;
  std::string gainObserved;
  calib::Coefficients coefficients;
  std::string_view table;  ///< the bytes written, exactly
};

// A replaced file larger than this is not kept: no calibration file comes near it.
inline constexpr std::size_t kMaxReplacedBytes = std::size_t{64} << 20;

class FinishRecord {
 public:
  // `path` as typed: the file the write is about to replace, if any, goes into the history now.
  explicit FinishRecord(const std::string& path);
  // After the write succeeded: records the run, or shows the warning.
  void Written(const FinishedRun& run);

 private:
  std::string path_;
  std::optional<history::History> history_;
  std::optional<history::Replaced> replaced_;
  std::string failure_;  ///< why the history failed, empty while it works
};

// How long Finish waits for a history that another process holds (history::kBusyTimeout).
void SetHistoryBusyTimeoutForTesting(std::chrono::milliseconds timeout);

}  // namespace ui
