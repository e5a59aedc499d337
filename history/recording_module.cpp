// The recording module's entry (recording_table.h): Finish's record, served to the wizard that
// opens the module when Finish records.
#include <exception>

#include "history/recording_table.h"

namespace {

bool RecordRunEntry(const std::string& path, const history::RunToRecord& run,
                    std::string_view table, const std::optional<history::ReplacedFile>& replaced,
                    std::chrono::milliseconds busyTimeout, history::RecordedRun& recorded,
                    std::string& error) {
  try {
    recorded = history::RecordRun(path, run, table, replaced, busyTimeout);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "History " + path + ": an unknown error";
  }
  return false;
}

constexpr history::RecordingTable kTable{history::kRecordingTableVersion, &RecordRunEntry};

}  // namespace

extern "C" __attribute__((visibility("default"))) const history::RecordingTable*
systemcal_recording_table() {
  return &kTable;
}
