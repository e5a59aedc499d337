#include "ui/page_flow.h"

namespace ui {

ReadingChange PageFlow::Start(Page first) {
  ReadingChange change;
  EnterStep(first, change);
  return change;
}

ReadingChange PageFlow::Step(Page to, const PointTexts& leaving) {
  ReadingChange change;
  LeaveStep(leaving, change);
  EnterStep(to, change);
  return change;
}

ReadingChange PageFlow::Leave(const PointTexts& leaving) {
  ReadingChange change;
  LeaveStep(leaving, change);
  return change;
}

void PageFlow::LeaveStep(const PointTexts& leaving, ReadingChange& change) {
  calib::Coefficients& c = cal_.coefficients;
  switch (view_.page) {
    case Page::Overview:
      view_.prevEnabled = true;
      break;
    case Page::Offset:
      view_.timerRunning = false;
      change.stopped = true;
      c.CalOffset = calib::ComputeOffset(cal_.Range(), leaving.expected, leaving.observed);
      break;
    case Page::Gain:
      view_.timerRunning = false;
      change.stopped = true;
      c.CalGain = calib::ComputeGain(cal_.Range(), c.CalOffset, leaving.expected, leaving.observed);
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

void PageFlow::StartReading(calib::Stage stage, ReadingChange& change) {
  view_.reading = stage;
  view_.timerRunning = true;
  change.startedAndReadAtOnce = true;
}

}  // namespace ui
