/*
 * Turns a walkthrough Result's sweep into a CSV text and an error chart. Both use each sweep
 * point's RawError and Error. The chart leaves clipped points out and counts them in the x label.
 * It also marks the residue predicted at the offset point.
 */
#include "tools/walkthrough/accuracy.h"

#include <charconv>

#include "calib/ranges.h"
#include "tools/chart/chart.h"

namespace walkthrough {

namespace {

std::string Number(double value) {
  char text[64];
  // Shortest text that reads back to the same double, the same in every locale.
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

double PredictedOffsetResidue(const Result& result) {
  // The offset point's raw count times (calGain − 1). For example, raw 1000 with calGain 1.002
  // gives 2 counts.
  return result.offsetPoint.raw * (result.calGain - 1.0);
}

}  // namespace

std::string SweepCsv(const Result& result) {
  // The column order here must match the fields appended for each point below.
  std::string csv = "volts,raw,calibrated,ideal_count,error_before,error_after,clipped\n";
  for (const SweepPoint& p : result.sweep) {
    csv += Number(p.volts) + "," + std::to_string(p.raw) + "," + std::to_string(p.corrected) + "," +
           Number(p.idealCount) + "," + Number(p.RawError()) + "," + Number(p.Error()) + "," +
           (p.clipped ? "yes" : "no") + "\n";
  }
  return csv;
}

QImage AccuracyChart(const Options& options, const Result& result, QSize size) {
  // options.range indexes calib::kRanges directly for the title's caption.
  const std::string_view caption = calib::kRanges[static_cast<std::size_t>(options.range)].caption;
  tools::Chart chart;
  chart.title = QString("Accuracy across %1, %2 input: error of each swept point")
                    .arg(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                         options.differential ? "differential" : "single-ended");
  chart.xLabel = "applied input (volts)";
  chart.yLabel = "error (counts)";
  tools::Series before{"before calibration (raw)", QColor(214, 39, 40), {}, true};
  tools::Series after{"after calibration", QColor(31, 119, 180), {}, true};
  int clipped = 0;
  for (const SweepPoint& p : result.sweep) {
    // A clipped point goes into neither series, so the two series always have the same x values.
    if (p.clipped) {  // nothing can recover a clipped reading
      ++clipped;
      continue;
    }
    before.points.emplace_back(p.volts, p.RawError());
    after.points.emplace_back(p.volts, p.Error());
  }
  if (clipped > 0)
    chart.xLabel +=
        QString(", %1 clipped reading%2 left out").arg(clipped).arg(clipped > 1 ? "s" : "");
  chart.series = {before, after};
  const double residue = PredictedOffsetResidue(result);
  // The marker sits at the offset point's applied volts, at the height of the predicted residue.
  chart.markers.push_back({QPointF(result.offsetPoint.appliedVolts, residue), QColor(44, 160, 44),
                           QString("predicted offset-point residue r0 x (CalGain - 1) = %1 counts")
                               .arg(residue, 0, 'f', 2)});
  return tools::DrawChart(chart, size);
}

}  // namespace walkthrough
