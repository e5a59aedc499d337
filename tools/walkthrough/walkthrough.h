#pragma once
// The walkthrough: the real wizard, on the offscreen platform, driven through one complete
// calibration of a simulated board with known errors, then the calibration file it wrote
// loaded into that board and checked across the whole range.

#include <string>

#include "tools/walkthrough/walk_result.h"

namespace walkthrough {

// Needs a QApplication. The wizard records into the history SYSTEMCAL_HISTORY names, set to
// history.sqlite3 in the output folder when it is unset: never into the user's own. Throws
// std::runtime_error when the wizard does not behave as a user expects (a page not reached, an
// error box, no file), and Declined when Finish asks whether to save a calibration that looks
// wrong and `saveAnyway` is not set.
Result Run(const Options& options);

// The report for a person, ending with the lines scripts read.
std::string Report(const Options& options, const Result& result);

}  // namespace walkthrough
