/*
 * Keeps the calibration file that the write replaces, and records the finished run in the history.
 * The constructor runs before the write. It reads the old file up to history::kMaxContentBytes and
 * keeps its bytes and permission bits, or else a reason why they cannot be kept. Written builds
 * the record from the run and the board as it was found, then stores it through
 * RecordRunThroughModule with those bytes and the busy timeout. It starts a lab sync when a lab
 * connection is set. Any problem becomes a warning, and all warnings appear together in one box.
 * BusyTimeout is a function-local static, shared by Written and the testing setter.
 */
#include "ui/finish_record.h"

#include <sys/stat.h>
#include <QString>
#include <QStringList>
#include <ctime>
#include <exception>

#include "calib/file_read.h"
#include "calib/ranges.h"
#include "history/absolute_path.h"
#include "history/location.h"
#include "history/station.h"
#include "ui/framework.h"
#include "ui/history_recording.h"
#include "ui/lab_sync.h"

namespace ui {
namespace {

// The value persists for the life of the process, so a test's setting applies to every later
// Written call.
std::chrono::milliseconds& BusyTimeout() {
  static std::chrono::milliseconds timeout = history::kBusyTimeout;
  return timeout;
}

// Decodes the bytes as UTF-8 using the string's size, not stopping at a NUL.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FinishRecord::FinishRecord(const std::string& path) : path_(path) {
  // Whatever it holds: a calibration file, or another file whose name was typed by mistake.
  calib::FileContents old = calib::ReadRegularFile(path, history::kMaxContentBytes);
  // A missing file leaves both replaced_ and notKept_ empty, so Written records no replaced file
  // and gives no warning about one.
  switch (old.status) {
    case calib::ReadStatus::Ok: {
      replaced_ = std::move(old.bytes);
      // Given back with it by restore --replaced.
      struct stat status {};
      // Masking to 07777 keeps the permission, setuid, setgid and sticky bits, so 0100644 becomes
      // 0644. If stat fails, the bytes are still kept but the mode is left empty.
      if (::stat(path.c_str(), &status) == 0)
        replacedMode_ = static_cast<std::uint32_t>(status.st_mode & 07777);
      break;
    }
    case calib::ReadStatus::Missing:
      break;
    case calib::ReadStatus::TooLarge:
      // The shift gives whole MiB, rounded down: a limit of 0x300000 bytes reads as 3.
      notKept_ = "it is larger than " + std::to_string(history::kMaxContentBytes >> 20) + " MiB";
      break;
    case calib::ReadStatus::NotRegular:
      notKept_ = "it is not a regular file";
      break;
    case calib::ReadStatus::Unreadable:
      notKept_ = old.reason;
      break;
  }
}

void FinishRecord::Written(const FinishedRun& run) {
  const std::string file = history::AbsolutePath(path_);
  const QString saved = "The calibration was saved to " + Utf8(file);
  QStringList warnings;
  std::string historyPath;
  try {
    // HistoryPath can throw; the catch below turns that, like any failure in recording, into the
    // not-recorded warning.
    historyPath = history::HistoryPath();
    // As it was found: a board that no longer answers is still the one calibrated.
    const device::BoardInfo& info = run.board.Found();
    // A range index outside kRanges is recorded with an empty caption rather than read out of
    // bounds.
    const history::RunToRecord toRecord{
        .time = history::UtcTime(std::time(nullptr)),
        .version = SYSTEMCAL_VERSION,
        .who = history::CurrentOperator(),
        .stationName = history::HostName(),
        .board = {.index = run.board.DeviceIndex,
                  .productId = info.productId,
                  .name = info.name,
                  .nameCut = info.nameCut},
        .rangeIndex = run.rangeIndex,
        .rangeCaption =
            run.rangeIndex >= 0 && run.rangeIndex < calib::kRangeCount
                ? std::string(calib::kRanges[static_cast<std::size_t>(run.rangeIndex)].caption)
                : std::string(),
        .differential = run.differential,
        .offset = run.offset,
        .gain = run.gain,
        .calOffset = run.coefficients.CalOffset,
        .calGain = run.coefficients.CalGain,
        .file = file,
        .replaced = std::nullopt,
    };
    // The replaced file goes into the record only when its bytes were read.
    const history::RecordedRun recorded = RecordRunThroughModule(
        historyPath, toRecord, run.table,
        replaced_ ? std::optional(history::ReplacedFile{*replaced_, replacedMode_}) : std::nullopt,
        BusyTimeout());
    // The lab gets it later, from a process of its own: Finish never waits for the network.
    history::StationSettings station;
    station.lab = recorded.lab;
    // Only the sync process is started here; an empty lab connection skips it.
    if (!history::LabConnection(station).empty()) StartLabSync();
    if (recorded.setAside)
      warnings << "The calibration history " + Utf8(historyPath) +
                      " was damaged. It was set aside as " + Utf8(*recorded.setAside) +
                      ", and a new history was started, in which the calibration is recorded. "
                      "\"sqlite3 " +
                      Utf8(*recorded.setAside) + " .recover\" may get its records back." +
                      (recorded.stationKept
                           ? QString()
                           : " The station's id and settings could not be read from it and "
                             "were lost: set the reference standard and the interval again "
                             "with systemcal-history station.");
    // This is reached only when recording succeeded; after an exception, only the not-recorded
    // warning is shown.
    if (!notKept_.empty())
      warnings << saved + ", but the file it replaced was not kept in the calibration history: " +
                      Utf8(notKept_);
  } catch (const std::exception& e) {
    warnings << saved + ", but it was not recorded in the calibration history.\n\n" +
                    ErrorBoxText(e.what());
  }
  // Warnings are joined by blank lines into one box; with none, nothing is shown.
  if (!warnings.isEmpty()) ShowWarningBox(warnings.join("\n\n"));
}

void SetHistoryBusyTimeoutForTesting(std::chrono::milliseconds timeout) {
  // Sets the shared static that every later Written call passes as its busy timeout.
  BusyTimeout() = timeout;
}

}  // namespace ui
