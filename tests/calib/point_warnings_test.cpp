// What looks wrong about the two points: each limit at its edge and just inside it, in a
// unipolar and a bipolar range, and the sentences people read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calib/number_text.h"
#include "calib/point_warnings.h"

namespace calib {
namespace {

// Sound points as the suggested inputs give them: 0-10 V and +-10 V.
PointTaken Point(std::string typed, std::string shown, std::uint16_t raw) {
  // Only typed, shown, raw and typedByUser are set here; readings and target keep PointTaken's
  // defaults. typedByUser starts true, so the untyped warning appears only where a test clears it.
  PointTaken p;
  p.typed = std::move(typed);
  p.shown = std::move(shown);
  p.raw = raw;
  p.typedByUser = true;
  return p;
}

// A range index, turned into parameters by RangeParamsFor, with the two points taken in that
// range.
struct Points {
  int range;
  PointTaken offset;
  PointTaken gain;
};

// At 6553.6 counts per volt, 0.25 V is count 1638.4 and 9.75 V is 63897.6, so the raw counts sit
// where the typed values say. The points are 9.5 V apart, above the 5 V half span.
Points Unipolar() {
  return {0, Point("0.25", "0.25000", 1638), Point("9.75", "9.75000", 63898)};
}
// Range 1 puts -10 V at count 0 with 3276.8 counts per volt. So -9.5 V is (-9.5 + 10) × 3276.8 =
// 1638.4 and 9.5 V is 63897.6: the same counts as the unipolar pair, 19 V apart against a 10 V
// half span.
Points Bipolar() {
  return {1, Point("-9.5", "-9.50000", 1638), Point("9.5", "9.50000", 63898)};
}

// Each warning becomes "point code" in the order PointWarnings gives them, so the tables below
// check the order as well as the set.
std::vector<std::string> Codes(const Points& p) {
  std::vector<std::string> codes;
  for (const PointWarning& w : PointWarnings(RangeParamsFor(p.range), p.offset, p.gain))
    codes.push_back(w.point + " " + w.code);
  return codes;
}

// Sets typed and shown together, so the typed value agrees with the reading and only the range and
// spacing checks can react.
Points Typed(Points p, std::string typed) {
  p.gain.typed = typed;
  p.gain.shown = typed;
  return p;
}
// Sets them apart, to put a chosen distance between the value typed and the board's reading.
Points GainRead(Points p, std::string typed, std::string shown) {
  p.gain.typed = std::move(typed);
  p.gain.shown = std::move(shown);
  return p;
}
// Moves only the count, for the clipping checks at either end of the scale.
Points GainRaw(Points p, std::uint16_t raw) {
  p.gain.raw = raw;
  return p;
}
Points OffsetRaw(Points p, std::uint16_t raw) {
  p.offset.raw = raw;
  return p;
}
Points OffsetTyped(Points p, std::string typed) {
  p.offset.typed = typed;
  p.offset.shown = typed;
  return p;
}
// The fields run n, mean, sd, min, max. The mean is the gain point's own raw count, so only n and
// sd vary.
Points GainSd(Points p, int n, double sd) {
  p.gain.readings = ReadingStats{n, 63898, sd, 63880, 63910};
  return p;
}

using Codes_ = std::vector<std::string>;

TEST(PointWarnings, EachLimitAtItsEdge) {
  SetDecimalSeparator('.');
  struct Case {
    const char* what;
    Points points;
    Codes_ codes;
  };
  // Each edge is paired with a case just past it. 9.951 typed against 9.75 shown is 0.201 V, past
  // the 0.2 V limit of 0-10 V. 9.099 against 9.5 is 0.401 V, past 0.4 V in ±10 V.
  const Case cases[] = {
      {"sound, unipolar", Unipolar(), {}},
      {"sound, bipolar", Bipolar(), {}},
      // The ends of the scale, and one count inside them.
      {"gain at 65535", GainRaw(Unipolar(), 65535), {"gain clipped"}},
      {"gain at 65534", GainRaw(Unipolar(), 65534), {}},
      {"offset at 0", OffsetRaw(Bipolar(), 0), {"offset clipped"}},
      {"offset at 1", OffsetRaw(Bipolar(), 1), {}},
      // The range's ends: 0 and 10 V; -10 and +10 V.
      {"typed at the top, unipolar", Typed(Unipolar(), "10"), {}},
      {"typed beyond the top, unipolar", Typed(Unipolar(), "10.001"), {"gain outsideRange"}},
      {"typed at 0, unipolar", OffsetTyped(Unipolar(), "0"), {}},
      {"typed below 0, unipolar", OffsetTyped(Unipolar(), "-0.001"), {"offset outsideRange"}},
      {"typed at +10 V, bipolar", Typed(Bipolar(), "10"), {}},
      {"typed beyond +10 V", Typed(Bipolar(), "10.001"), {"gain outsideRange"}},
      {"typed at -10 V", OffsetTyped(Bipolar(), "-10"), {}},
      {"typed beyond -10 V", OffsetTyped(Bipolar(), "-10.001"), {"offset outsideRange"}},
      // 2 % of the span: 0.2 V in 0-10 V, 0.4 V in +-10 V (1,310.72 counts).
      {"0.2 V off, unipolar", GainRead(Unipolar(), "9.95", "9.75000"), {}},
      {"0.201 V off, unipolar", GainRead(Unipolar(), "9.951", "9.75000"), {"gain farFromReading"}},
      {"0.4 V off, bipolar", GainRead(Bipolar(), "9.1", "9.50000"), {}},
      {"0.401 V off, bipolar", GainRead(Bipolar(), "9.099", "9.50000"), {"gain farFromReading"}},
      // Opposite signs beyond 10 % of the half span, 1 V in +-10 V.
      {"reversed at the limit", GainRead(Bipolar(), "1", "-1.00000"), {"gain farFromReading"}},
      {"reversed beyond it",
       GainRead(Bipolar(), "1.0001", "-1.00010"),
       {"gain farFromReading", "gain reversed"}},
      {"reversed leads",
       GainRead(Bipolar(), "9.5", "-9.10000"),
       {"gain farFromReading", "gain reversed"}},
      // Half the span: 5 V in 0-10 V, 10 V in +-10 V.
      {"5 V apart, unipolar", Typed(Unipolar(), "5.25"), {}},
      {"4.99 V apart, unipolar", Typed(Unipolar(), "5.24"), {"both pointsTooClose"}},
      {"10 V apart, bipolar", Typed(Bipolar(), "0.5"), {}},
      {"9.99 V apart, bipolar", Typed(Bipolar(), "0.49"), {"both pointsTooClose"}},
      // The readings' standard deviation, over enough of them to judge.
      {"s at 5.5 counts", GainSd(Unipolar(), 20, 5.5), {}},
      {"s above it", GainSd(Unipolar(), 20, 5.51), {"gain unsteady"}},
      {"10 readings", GainSd(Bipolar(), 10, 5.51), {"gain unsteady"}},
      {"9 readings say too little", GainSd(Bipolar(), 9, 50), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.points), c.codes) << c.what;
}

TEST(PointWarnings, UntypedAndFailedReadings) {
  Points p = Unipolar();
  // Clearing the flag alone adds only this warning, since the offset's values are still sound.
  p.offset.typedByUser = false;
  EXPECT_EQ(Codes(p), Codes_{"offset untyped"});
  // A reading that failed draws nothing that needs it: not clipped, far or reversed.
  Points failed = Bipolar();
  // The reading text is an error and no count is left, so clipping, distance and reversal have
  // nothing to judge. Typing -9.5 for the gain puts both points at -9.5 V, 0 V apart, which leaves
  // only the spacing warning.
  failed.gain.shown = "Error 7";
  failed.gain.raw.reset();
  failed.gain.typed = "-9.5";
  EXPECT_EQ(Codes(failed), Codes_{"both pointsTooClose"});
  // The unipolar ranges have no reversed leads to find: the Gain page reads below zero there.
  EXPECT_EQ(Codes(GainRead(Unipolar(), "9.75", "-9.75000")), Codes_{"gain farFromReading"});
}

TEST(PointWarnings, SentencesForPeople) {
  SetDecimalSeparator('.');
  // 10.2 V typed against 9.98730 shown is 0.2127 V apart, under the 0.4 V limit. With the count at
  // 65535, exactly two warnings come: clipping first, then the range.
  Points clipped = GainRead(Bipolar(), "10.2", "9.98730");
  clipped.gain.raw = 65535;
  const std::vector<PointWarning> w =
      PointWarnings(RangeParamsFor(1), clipped.offset, clipped.gain);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].text,
            "The gain reading was at the top of the scale (count 65535): the input lies beyond "
            "the range, or the board clips. This point cannot be used.");
  EXPECT_EQ(w[1].text,
            "You typed 10.2 V for the gain point, outside the range (-10 V to 10 V): was the "
            "range chosen for this input?");

  // 9.57593 - 9.05 = 0.52593 V, which at 3276.8 counts per volt is 1723.4, printed as 1,723. The
  // limit, 2 % of 65536, is 1310.72, printed as 1,311.
  const Points typo = GainRead(Bipolar(), "9.05", "9.57593");
  EXPECT_EQ(PointWarnings(RangeParamsFor(1), typo.offset, typo.gain).at(0).text,
            "You typed 9.05 V where the board read 9.57593 V: 1,723 counts apart, more than 2 % "
            "of the span (1,311 counts). Was a digit slipped, or another input applied?");

  Points untyped = Bipolar();
  // Typed and shown are both "0.0", so the offset draws no distance warning. With the gain at 9.5,
  // the pair is 9.5 V apart, under the 10 V half span, and the targets supply the suggested values
  // in both sentences.
  untyped.offset.typed = "0.0";
  untyped.offset.shown = "0.0";
  untyped.offset.typedByUser = false;
  untyped.offset.target = "-9.50";
  untyped.gain.target = "9.50";
  const std::vector<PointWarning> u =
      PointWarnings(RangeParamsFor(1), untyped.offset, untyped.gain);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].text,
            "The offset value was never typed: the field's prefilled \"0.0\" was taken as the "
            "applied input (about -9.50 V suggested).");
  EXPECT_EQ(u[1].text,
            "The two values typed, 0.0 V and 9.5 V, lie 9.5 V apart, less than half the span "
            "(10 V): the gain is poorly determined. Take the points near the suggested -9.50 V "
            "and 9.50 V.");

  // The sd 14.23 is printed to one decimal as 14.2; min and max come from GainSd's fixed 63880 and
  // 63910.
  const Points noisy = GainSd(Unipolar(), 20, 14.23);
  EXPECT_EQ(PointWarnings(RangeParamsFor(0), noisy.offset, noisy.gain).at(0).text,
            "The gain readings varied: s 14.2 counts over 20 readings (63,880 to 63,910), above "
            "the 5.5 counts of a steady input. Had the input settled?");

  // The summary counts the warnings, says "warning" for one, joins the short labels with "; ", and
  // is empty when there are none.
  EXPECT_EQ(PointWarningsSummary(w),
            "2 warnings: gain reading clipped; gain typed outside the range");
  EXPECT_EQ(PointWarningsSummary(u), "2 warnings: offset value not typed; points too close");
  EXPECT_EQ(PointWarningsSummary({w[0]}), "1 warning: gain reading clipped");
  EXPECT_EQ(PointWarningsSummary({}), "");
}

TEST(ReadingStats, OfTheSample) {
  // An empty sample has no statistics at all.
  EXPECT_FALSE(SummariseReadings({}));
  const std::uint16_t one[] = {1637};
  const ReadingStats single = *SummariseReadings(one);
  EXPECT_EQ(single.n, 1);
  // A single reading has sd 0, though n - 1 is zero there.
  EXPECT_EQ(single.sd, 0);
  const std::uint16_t some[] = {1635, 1640, 1637, 1638};
  const ReadingStats s = *SummariseReadings(some);
  EXPECT_EQ(s.n, 4);
  EXPECT_DOUBLE_EQ(s.mean, 1637.5);
  // Squares about the mean 6.25 + 6.25 + 0.25 + 0.25 = 13, over n - 1 = 3.
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(13.0 / 3));
  EXPECT_EQ(s.min, 1635);
  EXPECT_EQ(s.max, 1640);
}

}  // namespace
}  // namespace calib
