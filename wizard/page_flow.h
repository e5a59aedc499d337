#pragma once
// The wizard's page flow as plain rules, without any widget: what leaving and entering each
// page computes, where the user lands (the send-backs included), and what the window's buttons
// and live reading are left doing. The main window turns its events into steps and shows the
// result.

#include <optional>
#include <string>

#include "calib/calibration.h"
#include "calib/coefficients.h"

namespace ui {

// The pages in the wizard's order.
enum class Page { Overview, Range, Offset, Gain, Confirm, Save };
inline constexpr int kPageCount = 6;

// What a measurement page holds when it is left: the value the user typed and the text the
// reading field shows.
struct PointTexts {
  std::string expected;
  std::string observed;
};

// What the page flow leaves the window showing and running.
struct FlowView {
  Page page = Page::Overview;
  bool prevEnabled = true;     ///< PrevButton: disabled exactly while the Overview is shown
  bool finishCaption = false;  ///< NextButton reads "Fi&nish" (Save page) instead of "&Next"
  bool timerRunning = false;   ///< AcqTime
  /// Which page's reading field the live reading writes into (ReadingEdit); none before the
  /// first measurement page is entered.
  std::optional<calib::Stage> reading;
};

// What one step did to the live reading, in this order: the leave step may have stopped the
// timer; the enter step may have started it (a running timer is left running) and asks for
// one reading at once.
struct ReadingChange {
  bool stopped = false;
  bool startedAndReadAtOnce = false;
};

class PageFlow {
 public:
  // Computes into `cal`'s coefficients; the range comes from `cal` too.
  explicit PageFlow(calib::Calibration& cal) : cal_(cal) {}

  const FlowView& View() const { return view_; }

  // The first page at start-up: shown, and its enter step run, with no leave step before it.
  ReadingChange Start(Page first);

  // A step (the buttons, and the page control's own navigation): the leave step of the shown
  // page, the change to `to`, then the enter step of `to` with any jump it makes. `leaving`
  // holds the texts of the shown page; only the Offset and Gain pages read them.
  ReadingChange Step(Page to, const PointTexts& leaving);

  // The leave step of the shown page alone (Cancel, before the window closes).
  ReadingChange Leave(const PointTexts& leaving);

 private:
  void LeaveStep(const PointTexts& leaving, ReadingChange& change);
  // The enter step of `page`; a jump changes the page and runs the enter step of the page
  // jumped to, which may jump again.
  void EnterStep(Page page, ReadingChange& change);
  void StartReading(calib::Stage stage, ReadingChange& change);

  calib::Calibration& cal_;
  FlowView view_;
};

}  // namespace ui
