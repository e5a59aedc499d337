#pragma once
// What a walkthrough is asked to do, and what it found: the options of one walk, the points the
// user took, and the sweep across the range once the file was loaded.

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calib/point_warnings.h"

namespace walkthrough {

struct Options {
  int range = 1;  ///< 0 to 7, the range list's order
  bool differential = false;
  double gainError = 0.004;     ///< the simulated board's, as a ratio
  double offsetError = -120.0;  ///< the simulated board's, in counts
  double noise = 0.0;           ///< standard deviation in counts
  std::uint64_t seed = 1;
  QString outDir = "out/walkthrough";
  bool screenshots = true;  ///< also the accuracy picture, the sweep's table and the record
  int sweepPoints = 33;
  /// The answer to Finish's question before it saves a calibration that looks wrong: Yes saves
  /// it; No, the default, ends the walk with an error.
  bool saveAnyway = false;
  // The mistakes a person can make at the bench. Each point's input is its page's suggested
  // target unless given; the value typed is the input applied unless given.
  std::string applyOffset;  ///< volts, as typed on the command line; empty: the target
  std::string applyGain;
  std::string typeOffset;  ///< the text typed; empty: the input applied
  std::string typeGain;
  bool leaveUntyped = false;  ///< the offset field keeps its prefilled text
  QString asset;              ///< typed into the Save page's asset tag field; empty: none
};

struct SweepPoint {
  double volts = 0;
  std::uint16_t raw = 0;        ///< reading before calibration
  std::uint16_t corrected = 0;  ///< reading with the calibration file loaded
  double idealCount = 0;        ///< the count that `volts` should read as
  bool clipped = false;         ///< the raw reading is at 0 or 65535: nothing can recover it
  double Error() const { return corrected - idealCount; }
  double RawError() const { return raw - idealCount; }
};

// One measurement point as the user took it.
struct MeasuredPoint {
  double appliedVolts = 0;
  std::string typed;         ///< what was typed as the expected value
  std::string shown;         ///< the reading field's text when Next was pressed
  double expectedCount = 0;  ///< the count of the typed value
  std::uint16_t raw = 0;     ///< the raw count at that input
  std::uint16_t corrected = 0;
};

struct Result {
  double calOffset = 0;
  double calGain = 0;
  QString file;  ///< absolute path of the calibration file
  std::vector<QString> screenshots;
  QString accuracyPlot;    ///< accuracy.png: the errors before and after against the volts
  QString sweepTable;      ///< sweep.csv: the same numbers
  QString printedRecord;   ///< record.pdf: the history's record of the run; empty when unrecorded
  QString history;         ///< the calibration history Finish recorded into
  QString historyWarning;  ///< the wizard's warning when it could not record; empty when it did
  QString
      question;  ///< what Finish asked before it saved, answered Yes; empty when it asked nothing
  MeasuredPoint offsetPoint;
  MeasuredPoint gainPoint;
  std::vector<SweepPoint> sweep;
  double maxErrorAfter = 0;   ///< counts, over the points that are not clipped
  double maxErrorBefore = 0;  ///< counts, likewise
};

// Finish asked whether to save a calibration that looks wrong and was answered No: the warnings
// it listed, each with its code and sentence.
struct Declined : std::runtime_error {
  Declined(const std::string& what, std::vector<calib::PointWarning> asked)
      : std::runtime_error(what), warnings(std::move(asked)) {}
  std::vector<calib::PointWarning> warnings;
};

}  // namespace walkthrough
