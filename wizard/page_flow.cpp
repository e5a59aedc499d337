#include "wizard/page_flow.h"

#include "wizard/live_reading.h"

namespace wizard {

ReadingChange PageFlow::Start(Page first) {
  ReadingChange change;
  EnterStep(first, change);
  return change;
}

ReadingChange PageFlow::Step(Page to, const PointTexts& leaving) {
  ReadingChange change;
  LeaveStep(leaving);
  EnterStep(to, change);
  return change;
}

ReadingChange PageFlow::Next(const PointTexts& leaving) {
  if (view_.page == Page::Save) return {};
  return Step(static_cast<Page>(static_cast<int>(view_.page) + 1), leaving);
}

ReadingChange PageFlow::Previous(const PointTexts& leaving) {
  if (view_.page == Page::Overview) return {};
  return Step(static_cast<Page>(static_cast<int>(view_.page) - 1), leaving);
}

ReadingChange PageFlow::Leave(const PointTexts& leaving) {
  LeaveStep(leaving);
  return {};
}

void PageFlow::LeaveStep(const PointTexts& leaving) {
  calib::Coefficients& c = cal_.coefficients;
  switch (view_.page) {
    case Page::Overview:
      view_.prevEnabled = true;
      break;
    case Page::Offset:
      view_.timerRunning = false;
      c.CalOffset = calib::ComputeOffset(cal_.Range(), leaving.expected, leaving.observed);
      offsetPoint_ = Measured(calib::Stage::Offset, leaving);
      break;
    case Page::Gain:
      view_.timerRunning = false;
      c.CalGain = calib::ComputeGain(cal_.Range(), c.CalOffset, leaving.expected, leaving.observed);
      gainPoint_ = Measured(calib::Stage::Gain, leaving);
      break;
    case Page::Save:
      view_.finishCaption = false;
      break;
    case Page::Range:
    case Page::Confirm:  // the reading goes on, into the Confirm field
      break;
  }
}

void PageFlow::EnterStep(Page page, ReadingChange& change) {
  view_.page = page;
  calib::Coefficients& c = cal_.coefficients;
  switch (page) {
    case Page::Overview:
      view_.prevEnabled = false;
      break;
    case Page::Offset:
      c.CalOffset = calib::NotSet;
      StartReading(calib::Stage::Offset, change);
      break;
    case Page::Gain:
      if (calib::IsNotSet(c.CalOffset)) return EnterStep(Page::Offset, change);
      c.CalGain = calib::NotSet;
      StartReading(calib::Stage::Gain, change);
      break;
    case Page::Confirm:
      if (calib::IsNotSet(c.CalGain)) return EnterStep(Page::Gain, change);
      StartReading(calib::Stage::Confirm, change);
      break;
    case Page::Save:
      view_.finishCaption = true;
      break;
    case Page::Range:
      break;
  }
}

// The board may have been unplugged and plugged in again while no reading ran, which nothing
// reports: it is prepared again before the page's first reading.
void PageFlow::StartReading(calib::Stage stage, ReadingChange& change) {
  view_.reading = stage;
  readings_.clear();
  view_.timerRunning = true;
  change.readAtOnce = true;
  boardReady_ = false;
}

MeasuredPoint PageFlow::Measured(calib::Stage stage, const PointTexts& leaving) const {
  const ShownReading& shown = shown_[static_cast<std::size_t>(stage)];
  return {leaving, shown.text == leaving.observed ? shown.raw : std::nullopt,
          calib::SummariseReadings(readings_), typedByUser_[static_cast<std::size_t>(stage)]};
}

void PageFlow::ExpectedEdited() {
  if (view_.page == Page::Offset) typedByUser_[0] = true;
  if (view_.page == Page::Gain) typedByUser_[1] = true;
}

std::vector<calib::PointWarning> PageFlow::PointWarnings() const {
  const auto taken = [](const MeasuredPoint& p, const std::string& target) {
    return calib::PointTaken{p.texts.expected, p.texts.observed, p.raw,
                             p.typedByUser,    p.readings,       target};
  };
  return calib::PointWarnings(cal_.Range(), taken(offsetPoint_, cal_.OffsetTarget()),
                              taken(gainPoint_, cal_.GainTarget()));
}

// ---- Range and input mode ---------------------------------------------------------------------

bool PageFlow::SelectRange(int index) {
  rangeIndex_ = index;
  if (index < 0 || index >= calib::kRangeCount) return false;
  cal_.SelectRange(index);
  calibrationRange_ = index;
  SendConfiguration();
  return true;
}

void PageFlow::SelectInputMode(bool differential) {
  differential_ = differential;
  SendConfiguration();
}

// A board that refused the configuration still measures in the range and mode it had.
std::uint32_t PageFlow::SendConfiguration() {
  const std::uint32_t status = board_.ApplyInputMode(rangeIndex_, differential_);
  lastSent_ = board_.ConfigBlock;
  if (status != 0) boardReady_ = false;
  return status;
}

// ---- The board --------------------------------------------------------------------------------

void PageFlow::ClearBoardCalibration() {
  boardChecked_ = true;
  boardReady_ = board_.LoadIdentityCal() == 0;
}

// The block sent again is the one last sent, never one formed anew from the list: with nothing
// selected that would be range 0's, while the readings are converted with the range selected
// last. A board that failed the calibration check is left as it is.
std::uint32_t PageFlow::PrepareBoard() {
  if (boardReady_ || !boardChecked_) return 0;
  if (const std::uint32_t status = board_.LoadIdentityCal(); status != 0) return status;
  if (lastSent_) {
    board_.ConfigBlock = *lastSent_;
    if (const std::uint32_t status = board_.SendConfigBlock(); status != 0) return status;
  }
  boardReady_ = true;
  return 0;
}

std::optional<std::string> PageFlow::Read() {
  if (!view_.reading) return std::nullopt;
  device::Reading reading;
  reading.status = PrepareBoard();
  if (reading.status == 0) {
    reading = board_.ReadChannel0();
    // The board may have been unplugged and plugged in again: it would start afresh, with its
    // factory calibration in range 0, single-ended.
    if (reading.status != 0) boardReady_ = false;
  }
  ShownReading& shown = shown_[static_cast<std::size_t>(*view_.reading)];
  shown.text = ReadingText(reading, *view_.reading, cal_.coefficients, cal_.Range());
  shown.raw = reading.status == 0 ? std::optional<std::uint16_t>(reading.raw) : std::nullopt;
  if (shown.raw && *view_.reading != calib::Stage::Confirm) {
    if (readings_.size() == static_cast<std::size_t>(calib::kReadingsKept))
      readings_.erase(readings_.begin());
    readings_.push_back(*shown.raw);
  }
  return shown.text;
}

}  // namespace wizard
