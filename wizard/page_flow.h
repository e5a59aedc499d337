#pragma once
// The wizard's rules as plain code, without any widget: what leaving and entering each page
// computes, where the user lands (the send-backs included), the chosen range and input mode,
// whether the live reading runs, and how the board is kept ready between readings. The main
// window turns its events into calls here and shows the view that results.

#include <cstdint>
#include <optional>
#include <string>

#include "calib/calibration.h"
#include "calib/coefficients.h"
#include "device/board.h"

namespace wizard {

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
  bool timerRunning = false;   ///< AcqTime, the one place its state is held
  /// Which page's reading field the live reading writes into (ReadingEdit); none before the
  /// first measurement page is entered.
  std::optional<calib::Stage> reading;
};

// What a step asks of the window besides showing the view: an enter step that starts the
// reading asks for one reading at once, without waiting for the timer.
struct ReadingChange {
  bool readAtOnce = false;
};

class PageFlow {
 public:
  // Computes into `cal`'s coefficients and sends the range to `board`; both outlive the flow.
  PageFlow(calib::Calibration& cal, device::Board& board) : cal_(cal), board_(board) {}

  const FlowView& View() const { return view_; }

  // ---- Pages ----

  // The first page at start-up: shown, and its enter step run, with no leave step before it.
  ReadingChange Start(Page first);

  // A step (the page control's own navigation, and the buttons): the leave step of the shown
  // page, the change to `to`, then the enter step of `to` with any jump it makes. `leaving`
  // holds the texts of the shown page; only the Offset and Gain pages read them.
  ReadingChange Step(Page to, const PointTexts& leaving);
  // The page after the shown one; on the Save page, where Next is Finish, nothing.
  ReadingChange Next(const PointTexts& leaving);
  // The page before the shown one; on the Overview, nothing.
  ReadingChange Previous(const PointTexts& leaving);

  // The leave step of the shown page alone (Cancel, before the window closes).
  ReadingChange Leave(const PointTexts& leaving);

  // ---- Range and input mode ----

  // The range list's selected index, -1 when nothing is selected. A valid index becomes the
  // range (both coefficients NotSet) and is sent to the board with the input mode; true then.
  // Any other index is only remembered: the input mode then sends the code of range 0.
  bool SelectRange(int index);
  void SelectInputMode(bool differential);
  int RangeIndex() const { return rangeIndex_; }
  bool Differential() const { return differential_; }

  // ---- The board ----

  // At start-up: clears the board's calibration, so that it reports raw counts.
  void ClearBoardCalibration();

  // One reading of channel 0, as the text of the current reading field; nothing when no
  // measurement page has been entered yet. A board that refused its calibration or its
  // configuration, or whose last reading failed (it may have gone and come back, starting
  // afresh), is prepared again first: its calibration cleared and its configuration sent. The
  // field shows the board's error until it has taken both.
  std::optional<std::string> Read();

 private:
  void LeaveStep(const PointTexts& leaving);
  // The enter step of `page`; a jump changes the page and runs the enter step of the page
  // jumped to, which may jump again.
  void EnterStep(Page page, ReadingChange& change);
  void StartReading(calib::Stage stage, ReadingChange& change);
  std::uint32_t SendConfiguration();
  std::uint32_t PrepareBoard();

  calib::Calibration& cal_;
  device::Board& board_;
  FlowView view_;
  int rangeIndex_ = -1;
  bool differential_ = false;
  // Whether the board last took both the identity calibration and the configuration, with no
  // failed reading since. Until then its counts need not be those of the chosen range, raw,
  // and are not shown.
  bool boardReady_ = false;
};

}  // namespace wizard
