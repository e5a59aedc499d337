/*
 * Judges the two measurement points and words each finding. Judge parses the typed text, and the
 * shown reading only when a raw count stands behind it. JudgePoint runs the per-point checks in a
 * fixed order and appends each finding to one vector. PointWarnings runs JudgePoint for offset,
 * then gain, and adds the one check of both points. PointWarningsSummary turns the codes into
 * short phrases through Phrase.
 */
#include "calib/point_warnings.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "calib/number_text.h"

namespace calib {
namespace {

// snprintf always ends the text within the 64 bytes; the formats used here print a single double.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Volts(double value) {
  return Format("%g", value) + " V";
}

// Holds a reference to the PointTaken, so a Judged must not outlive the point it was made from.
// typed and read are empty when their text does not parse.
struct Judged {
  const char* name;  ///< "offset", "gain"
  const PointTaken& point;
  std::optional<long double> typed;
  std::optional<long double> read;  ///< none when the reading failed
};

Judged Judge(const char* name, const PointTaken& point) {
  Judged j{name, point, ParseNumber(point.typed), std::nullopt};
  // A page that showed the board's error has no raw count. Its shown text is then not parsed, so
  // read stays empty and every check that needs it is skipped.
  if (point.raw) j.read = ParseNumber(point.shown);
  return j;
}

void JudgePoint(const RangeParams& range, const Judged& j, std::vector<PointWarning>& out) {
  // The full span in volts, 20 V for a ±10 V range. Volt differences become counts through cpv,
  // which is 3276.8 for that range.
  const double span = range.VoltsPerCount * 65536.0;
  const double cpv = range.CountsPerVolt;
  const auto add = [&](const char* code, std::string text) {
    out.push_back({code, j.name, std::move(text)});
  };
  const std::string you =
      "You typed " + j.point.typed + " V where the board read " + j.point.shown + " V";

  // Counts 0 and 65535 are the two ends of the 16-bit scale.
  if (j.point.raw && (*j.point.raw == 0 || *j.point.raw == 65535)) {
    const bool top = *j.point.raw == 65535;
    add("clipped", "The " + std::string(j.name) + " reading was at the " +
                       (top ? "top" : "bottom") + " of the scale (count " +
                       std::to_string(*j.point.raw) +
                       "): the input lies beyond the range, or the board clips. This point "
                       "cannot be used.");
  }
  if (j.typed) {
    // Bipolar ranges run from -span/2 to span/2, unipolar ones from 0 to span. The excess is
    // compared in counts against the slack, so a value typed exactly at a limit passes.
    const double low = range.Bipolar ? -span / 2 : 0.0;
    const double high = range.Bipolar ? span / 2 : span;
    const double typed = static_cast<double>(*j.typed);
    if ((typed - high) * cpv > kLimitSlackCounts || (low - typed) * cpv > kLimitSlackCounts)
      add("outsideRange", "You typed " + j.point.typed + " V for the " + j.name +
                              " point, outside the range (" + Volts(low) + " to " + Volts(high) +
                              "): was the range chosen for this input?");
  }
  if (j.typed && j.read) {
    // On a 20 V span, 9.05 typed against 9.57593 read is 0.52593 V × 3276.8 ≈ 1,723 counts. That
    // is above the limit of 0.02 × 65536 = 1,310.72.
    const double apart = std::fabs(static_cast<double>(*j.typed - *j.read)) * cpv;
    const double limit = kFarFromReadingShare * 65536.0;
    if (apart > limit + kLimitSlackCounts)
      add("farFromReading", you + ": " + FormatGrouped(std::llround(apart)) +
                                " counts apart, more than " +
                                Format("%g", kFarFromReadingShare * 100) + " % of the span (" +
                                FormatGrouped(std::llround(limit)) +
                                " counts). Was a digit slipped, or another input applied?");
  }
  // The prefilled text still serves as the typed value for the other checks; this only reports
  // that it was never edited.
  if (!j.point.typedByUser) {
    std::string text = "The " + std::string(j.name) +
                       " value was never typed: the field's "
                       "prefilled \"" +
                       j.point.typed + "\" was taken as the applied input";
    if (!j.point.target.empty()) text += " (about " + j.point.target + " V suggested)";
    add("untyped", text + ".");
  }
  if (range.Bipolar && j.typed && j.read) {
    // On a 20 V span the threshold is 0.10 × 10 V × 3276.8 = 3,276.8 counts, that is 1 V either
    // side of zero. A negative product means opposite signs, and both values must lie beyond the
    // threshold.
    const double beyond = kReversedShareOfHalfSpan * span / 2 * cpv + kLimitSlackCounts;
    const double typed = static_cast<double>(*j.typed) * cpv;
    const double read = static_cast<double>(*j.read) * cpv;
    if (typed * read < 0 && std::fabs(typed) > beyond && std::fabs(read) > beyond)
      add("reversed", you + ": opposite signs. Are the leads reversed?");
  }
  // Only summaries of at least kUnsteadyMinReadings readings are judged.
  if (const auto& r = j.point.readings;
      r && r->n >= kUnsteadyMinReadings && r->sd > kUnsteadySdCounts)
    add("unsteady", "The " + std::string(j.name) + " readings varied: s " + Format("%.1f", r->sd) +
                        " counts over " + std::to_string(r->n) + " readings (" +
                        FormatGrouped(r->min) + " to " + FormatGrouped(r->max) + "), above the " +
                        Format("%g", kUnsteadySdCounts) +
                        " counts of a steady input. Had the input settled?");
}

// An unknown code comes back as itself, as a pointer into the caller's string, so the result lives
// only as long as that string.
const char* Phrase(const std::string& code) {
  if (code == "clipped") return "reading clipped";
  if (code == "outsideRange") return "typed outside the range";
  if (code == "farFromReading") return "typed far from the reading";
  if (code == "untyped") return "value not typed";
  if (code == "reversed") return "reading reversed";
  if (code == "unsteady") return "reading unsteady";
  if (code == "pointsTooClose") return "points too close";
  return code.c_str();
}

}  // namespace

// The first pass gives n, min, max and the mean. The second sums squared deviations from that
// finished mean and divides by n - 1. With one count the second pass is skipped and sd stays 0.
std::optional<ReadingStats> SummariseReadings(std::span<const std::uint16_t> counts) {
  if (counts.empty()) return std::nullopt;
  ReadingStats s;
  s.n = static_cast<int>(counts.size());
  s.min = s.max = counts.front();
  double sum = 0;
  for (const std::uint16_t c : counts) {
    sum += c;
    if (c < s.min) s.min = c;
    if (c > s.max) s.max = c;
  }
  s.mean = sum / s.n;
  if (s.n > 1) {
    double squares = 0;
    for (const std::uint16_t c : counts) squares += (c - s.mean) * (c - s.mean);
    s.sd = std::sqrt(squares / (s.n - 1));
  }
  return s;
}

std::vector<PointWarning> PointWarnings(const RangeParams& range, const PointTaken& offset,
                                        const PointTaken& gain) {
  std::vector<PointWarning> out;
  const Judged o = Judge("offset", offset);
  const Judged g = Judge("gain", gain);
  JudgePoint(range, o, out);
  JudgePoint(range, g, out);
  // Runs only when both typed values parse. On a 20 V span the limit is 32,768 counts (10 V):
  // -9.50 and 9.50 (19 V apart) pass, while 0 and 5 draw the warning.
  if (o.typed && g.typed) {
    const double span = range.VoltsPerCount * 65536.0;
    const double apart = std::fabs(static_cast<double>(*g.typed - *o.typed));
    if (apart * range.CountsPerVolt < kPointsApartShare * 65536.0 - kLimitSlackCounts) {
      std::string text = "The two values typed, " + offset.typed + " V and " + gain.typed +
                         " V, lie " + Volts(apart) + " apart, less than half the span (" +
                         Volts(span * kPointsApartShare) + "): the gain is poorly determined.";
      // The advice is added only when both suggested targets are known.
      if (!offset.target.empty() && !gain.target.empty())
        text += " Take the points near the suggested " + offset.target + " V and " + gain.target +
                " V.";
      out.push_back({"pointsTooClose", "both", text});
    }
  }
  return out;
}

std::string PointWarningsSummary(const std::vector<PointWarning>& warnings) {
  if (warnings.empty()) return {};
  // The count comes first, in the singular for one: "1 warning: offset value not typed".
  std::string text =
      std::to_string(warnings.size()) + (warnings.size() == 1 ? " warning: " : " warnings: ");
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) text += "; ";
    // The pair warning is named by its phrase alone, without "both".
    if (warnings[i].point != "both") text += warnings[i].point + " ";
    text += Phrase(warnings[i].code);
  }
  return text;
}

}  // namespace calib
