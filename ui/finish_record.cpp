#include "ui/finish_record.h"

#include <QString>
#include <ctime>
#include <exception>
#include <filesystem>

#include "calib/file_read.h"
#include "calib/ranges.h"
#include "history/location.h"
#include "ui/framework.h"

namespace ui {
namespace {

std::chrono::milliseconds& BusyTimeout() {
  static std::chrono::milliseconds timeout = history::kBusyTimeout;
  return timeout;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FinishRecord::FinishRecord(const std::string& path) : path_(path) {
  try {
    history_.emplace(history::History::OpenForRecording(history::HistoryPath(), BusyTimeout()));
    // Whatever it holds: a calibration file, or another file whose name was typed by mistake.
    const calib::FileContents old = calib::ReadRegularFile(path, kMaxReplacedBytes);
    if (old.status == calib::ReadStatus::Ok) {
      const std::int64_t size = static_cast<std::int64_t>(old.bytes.size());
      replaced_ = history::Replaced{history_->Keep(old.bytes), size};
    }
  } catch (const std::exception& e) {
    failure_ = e.what();
    history_.reset();
  }
}

void FinishRecord::Written(const FinishedRun& run) {
  const std::string file = AbsolutePath(path_);
  if (history_) {
    try {
      // As it was found: a board that no longer answers is still the one calibrated.
      const device::BoardInfo& info = run.board.Found();
      history::Record record;
      record.time = history::UtcTime(std::time(nullptr));
      record.version = SYSTEMCAL_VERSION;
      record.boardIndex = run.board.DeviceIndex;
      record.productId = info.productId;
      record.boardName = info.name;
      record.rangeIndex = run.rangeIndex;
      if (run.rangeIndex >= 0 && run.rangeIndex < calib::kRangeCount)
        record.rangeCaption = calib::kRanges[static_cast<std::size_t>(run.rangeIndex)].caption;
      record.differential = run.differential;
      record.offsetExpected = run.offsetExpected;
      record.offsetObserved = run.offsetObserved;
      record.gainExpected = run.gainExpected;
      record.gainObserved = run.gainObserved;
      record.calOffset = run.coefficients.CalOffset;
      record.calGain = run.coefficients.CalGain;
      record.file = file;
      record.replaced = replaced_;
      history_->Add(record, run.table);
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
    history_.reset();
  }
  if (failure_.empty()) return;
  ShowWarningBox(QString("The calibration was saved to %1, but it was not recorded in the "
                         "calibration history.\n\n%2")
                     .arg(Utf8(file), ErrorBoxText(failure_)));
}

void SetHistoryBusyTimeoutForTesting(std::chrono::milliseconds timeout) {
  BusyTimeout() = timeout;
}

}  // namespace ui
