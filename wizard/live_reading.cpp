/*
 * Turns one board reading into a field's text, checking the error status first so that the count
 * of a failed reading is never converted.
 */
#include "wizard/live_reading.h"

#include "calib/number_text.h"

namespace wizard {

std::string ReadingText(const device::Reading& reading, calib::Stage stage,
                        const calib::Coefficients& c, const calib::RangeParams& range) {
  if (reading.status != 0) return calib::FormatStatus(reading.status);
  const double counts = calib::CorrectedCount(reading.raw, stage, c);
  return calib::FormatFixed(calib::CountsToVolts(range, counts), 5);
}

}  // namespace wizard
