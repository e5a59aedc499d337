#include "history/record_run.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <ctime>

#include "history/commit_stamp.h"
#include "history/set_aside.h"
#include "history/sql.h"

namespace history {
namespace {

// What a damaged history still tells of its station; none when that much is damaged too.
std::optional<StationSettings> SettingsOfDamaged(const std::string& damaged) {
  try {
    SQLite::Database db(damaged.starts_with('/') ? damaged : "./" + damaged, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, detail::sql::kSettings);
    StationSettings station;
    while (query.executeStep()) {
      const std::string name = query.getColumn(0).getString();
      const std::string value = query.getColumn(1).getString();
      if (name == "id") station.id = value;
      if (name == "reference") station.reference = value;
      if (name == "interval_days") station.intervalDays = std::stoi(value);
      if (name == "lab") station.lab = value;
    }
    if (station.id.empty()) return std::nullopt;
    // Without them the station's id cannot be kept: the new history's ids would be its old
    // ones again.
    station.runsAfter = db.execAndGet(detail::sql::kLastRunId).getInt64();
    station.notesAfter = db.execAndGet(detail::sql::kLastNoteId).getInt64();
    if (station.runsAfter < 0 || station.notesAfter < 0) return std::nullopt;
    return station;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RecordedRun RecordRun(const std::string& path, Record& run, std::string_view table,
                      std::optional<ReplacedFile> replaced, std::chrono::milliseconds busyTimeout) {
  RecordedRun recorded = RecordRun(path, RunOf(run), table, replaced, busyTimeout);
  run = recorded.record;
  return recorded;
}

RecordedRun RecordRun(const std::string& path, const RunToRecord& run, std::string_view table,
                      std::optional<ReplacedFile> replaced, std::chrono::milliseconds busyTimeout) {
  RecordedRun recorded;
  std::optional<StationSettings> carried;
  // A few attempts at most: a history set aside (once at most) is followed by a new, empty one;
  // one moved away by another Finish, by the new one that Finish started.
  constexpr int kAttempts = 5;
  bool checkedWhole = false;
  for (int attempt = 1;; ++attempt) {
    try {
      Recorder recorder = OpenForRecording(path, busyTimeout);
      if (carried) recorder.AdoptStation(*carried);
      carried.reset();
      recorded.record = recorder.Add(run, table, replaced);
      recorded.id = recorded.record.id;
      // The run is recorded: nothing read after it may send it round the loop again.
      try {
        recorded.lab = recorder.Station().lab;
      } catch (const HistoryError&) {
      }
      return recorded;
    } catch (const MovedError&) {
      // Set aside by another Finish under this one's hands: the new history is there now.
      if (attempt == kAttempts) throw;
    } catch (const DamagedError& e) {
      if (attempt == kAttempts || recorded.setAside || !e.File()) throw;
      // The open may have believed the history's stamp: it is set aside only once a check of
      // every page, on the next attempt, finds it damaged, or the run cannot be recorded after
      // that check.
      if (!checkedWhole) {
        detail::ForgetStamp(path);
        checkedWhole = true;
        continue;
      }
      // Another Finish may have set it aside already: then there is nothing to move, and the
      // new history it started is used.
      if (std::optional<std::string> aside = SetAside(path, *e.File(), std::time(nullptr))) {
        carried = SettingsOfDamaged(*aside);
        recorded.stationKept = carried.has_value();
        recorded.setAside = std::move(aside);
      }
    }
  }
}

}  // namespace history
