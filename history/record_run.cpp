#include "history/record_run.h"

#include <ctime>

#include "history/set_aside.h"

namespace history {

RecordedRun RecordRun(const std::string& path, Record& run, std::string_view table,
                      std::optional<std::string_view> replaced,
                      std::chrono::milliseconds busyTimeout) {
  RecordedRun recorded;
  // Twice at most: a history set aside is followed by a new, empty one.
  for (int attempt = 0;; ++attempt) {
    try {
      Recorder recorder = OpenForRecording(path, busyTimeout);
      recorded.id = recorder.Add(run, table, replaced);
      return recorded;
    } catch (const DamagedError& e) {
      if (attempt > 0 || !e.File()) throw;
      // Another Finish may have set it aside already: then there is nothing to move, and the
      // new history it started is used.
      if (std::optional<std::string> aside = SetAside(path, *e.File(), std::time(nullptr)))
        recorded.setAside = std::move(aside);
    }
  }
}

}  // namespace history
