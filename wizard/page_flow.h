#pragma once
// The wizard's rules as plain code, without any widget: what leaving and entering each page
// computes, where the user lands (the send-backs included), the chosen range and input mode,
// whether the live reading runs, and how the board is kept ready between readings. The main
// window turns its events into calls here and shows the view that results.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calib/calibration.h"
#include "calib/coefficients.h"
#include "calib/point_warnings.h"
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

// A measurement point as its coefficient was last computed, when its page was left: the two
// texts it was computed from, and the raw count of the reading whose text the reading field
// showed then. No count when the field showed no reading: the board's error, or a text this flow
// did not put there. Also the readings the page showed while it was last shown (the last
// calib::kReadingsKept that did not fail), and whether the user edited its expected field.
struct MeasuredPoint {
  PointTexts texts;
  std::optional<std::uint16_t> raw;
  std::optional<calib::ReadingStats> readings;
  bool typedByUser = false;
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
  // The range the coefficients belong to: the last valid index selected, which was sent to the
  // board and converts the readings, whatever the list shows since; -1 before the first.
  int CalibrationRange() const { return calibrationRange_; }

  // ---- The points ----

  const MeasuredPoint& OffsetPoint() const { return offsetPoint_; }
  const MeasuredPoint& GainPoint() const { return gainPoint_; }

  // The user edited the expected field of the shown page (Offset or Gain; others are ignored).
  void ExpectedEdited();
  // What looks wrong about the two points as they were last taken (calib/point_warnings.h).
  std::vector<calib::PointWarning> PointWarnings() const;

  // ---- The board ----

  // At start-up, once the board passed the calibration check: clears its calibration, so that
  // it reports raw counts. Only a board that passed the check is ever prepared again.
  void ClearBoardCalibration();

  // One reading of channel 0, as the text of the current reading field; nothing when no
  // measurement page has been entered yet. The board is prepared again first (its calibration
  // cleared, the configuration block last sent sent again) before the first reading of each
  // measurement page entered, since it may have been unplugged and plugged in again while no
  // reading ran, and whenever it refused its calibration or its configuration or its last
  // reading failed, since it may have gone and come back, starting afresh. The field shows the
  // board's error until it has taken both.
  std::optional<std::string> Read();

 private:
  void LeaveStep(const PointTexts& leaving);
  // The enter step of `page`; a jump changes the page and runs the enter step of the page
  // jumped to, which may jump again.
  void EnterStep(Page page, ReadingChange& change);
  void StartReading(calib::Stage stage, ReadingChange& change);
  MeasuredPoint Measured(calib::Stage stage, const PointTexts& leaving) const;
  std::uint32_t SendConfiguration();
  std::uint32_t PrepareBoard();

  // What a reading field shows, as this flow last wrote it.
  struct ShownReading {
    std::string text;
    std::optional<std::uint16_t> raw;  ///< none for the board's error
  };

  calib::Calibration& cal_;
  device::Board& board_;
  FlowView view_;
  int rangeIndex_ = -1;
  int calibrationRange_ = -1;
  bool differential_ = false;
  MeasuredPoint offsetPoint_;
  MeasuredPoint gainPoint_;
  std::array<ShownReading, 3> shown_;  ///< by calib::Stage
  // The shown measurement page's readings that did not fail, oldest first, the last
  // calib::kReadingsKept; each page entered starts afresh.
  std::vector<std::uint16_t> readings_;
  std::array<bool, 2> typedByUser_{};  ///< the Offset and Gain pages' expected fields
  // The block as the board was last sent it; a preparation sends exactly this again.
  std::optional<device::ConfigBlockBytes> lastSent_;
  bool boardChecked_ = false;  ///< the board passed the calibration check
  // Whether the board last took both the identity calibration and the configuration, with no
  // failed reading since and no measurement page entered since. Until then its counts need not
  // be those of the chosen range, raw, and are not shown.
  bool boardReady_ = false;
};

}  // namespace wizard
