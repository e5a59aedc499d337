// The reference's uncertainty and the tolerance as typed: what is read, what is refused with a
// message naming the part, what the stored text reads back as, and what each is worth in volts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calib/number_text.h"
#include "calib/reference_uncertainty.h"
#include "calib/tolerance.h"

namespace calib {
namespace {

using Terms = std::vector<SpecTerm>;
// Short names for the units. Percent of span and counts appear only in tolerances; the reference's
// uncertainty refuses them.
constexpr SpecUnit kReading = SpecUnit::PercentOfReading;
constexpr SpecUnit kPpm = SpecUnit::PpmOfReading;
constexpr SpecUnit kSpan = SpecUnit::PercentOfSpan;
constexpr SpecUnit kCounts = SpecUnit::Counts;
constexpr SpecUnit kV = SpecUnit::Volts;
constexpr SpecUnit kMv = SpecUnit::Millivolts;
constexpr SpecUnit kUv = SpecUnit::Microvolts;

TEST(ReferenceUncertaintySpec, GoodTextsAndTheirStoredForm) {
  struct Case {
    const char* text;
    Terms terms;
    double k;
    const char* stored;
  };
  // The coverage factor becomes 2 when left out, and spacing is free. µ and Greek mu both read as
  // uV, "K" reads as k, a ± before parentheses or a "+/-" prefix is dropped, and exponents are
  // read. Every stored form here ends in ", k=".
  const Case cases[] = {
      {"0.002 % of reading + 20 uV, k=2",
       {{0.002, kReading}, {20, kUv}},
       2,
       "0.002 % of reading + 20 uV, k=2"},
      {"0.002 % of reading + 20 uV",
       {{0.002, kReading}, {20, kUv}},
       2,
       "0.002 % of reading + 20 uV, k=2"},
      {"0.002% of reading+20uV,k=2",
       {{0.002, kReading}, {20, kUv}},
       2,
       "0.002 % of reading + 20 uV, k=2"},
      {"  5 ppm  of reading +1.5 \u00B5V , k = 2.58 ",
       {{5, kPpm}, {1.5, kUv}},
       2.58,
       "5 ppm of reading + 1.5 uV, k=2.58"},
      {"10 \u03BCV, K=1", {{10, kUv}}, 1, "10 uV, k=1"},  // Greek mu for the micro sign
      {"1e-3 V + 2E+1 mV", {{0.001, kV}, {20, kMv}}, 2, "0.001 V + 20 mV, k=2"},
      {".5 mV + 0 uV", {{0.5, kMv}, {0, kUv}}, 2, "0.5 mV + 0 uV, k=2"},
      {"\u00B1(0.002 % of reading + 20 uV), k=2",
       {{0.002, kReading}, {20, kUv}},
       2,
       "0.002 % of reading + 20 uV, k=2"},
      {"+/- 3 uV", {{3, kUv}}, 2, "3 uV, k=2"},
      {"0.0000125 V", {{0.0000125, kV}}, 2, "0.0000125 V, k=2"},
  };
  for (const Case& c : cases) {
    // Parsed carries either a value or an error text; the assertion prints the error when a good
    // text is refused.
    const Parsed<ReferenceUncertainty> p = ParseReferenceUncertainty(c.text);
    ASSERT_TRUE(p.value) << c.text << ": " << p.error;
    EXPECT_EQ(p.value->terms, c.terms) << c.text;
    EXPECT_EQ(p.value->k, c.k) << c.text;
    EXPECT_EQ(p.value->Text(), c.stored) << c.text;
    // The stored text reads back to the same terms.
    const Parsed<ReferenceUncertainty> again = ParseReferenceUncertainty(p.value->Text());
    ASSERT_TRUE(again.value) << again.error;
    EXPECT_EQ(*again.value, *p.value) << c.text;
  }
}

TEST(ReferenceUncertaintySpec, BadTextsAreRefusedNamingThePart) {
  // The closing clause most unit errors share; some cases below check only the prefix before it.
  const std::string units = "the unit is one of % of reading, ppm of reading, V, mV, uV or \u00B5V";
  struct Case {
    const char* text;
    std::string error;
  };
  // A term fault quotes the term, and a fault after the terms quotes from ", k" on. A bad number
  // is named alone, while a stray "+" quotes the whole text. Everything after "k=" is read as one
  // number, so a second k or a minus sign makes it no number.
  const Case cases[] = {
      {"",
       "cannot read \"\": a reference's uncertainty is one or more terms joined by \"+\", "
       "each a non-negative number and one of % of reading, ppm of reading, V, mV, uV or "
       "\u00B5V"},
      {"   , k=2", "cannot read \"\": a reference's uncertainty is one or more terms"},
      {"20", "cannot read \"20\": the number has no unit; " + units},
      {"0.002 % of reading + 20 uVolts, k=2", "cannot read \"20 uVolts\": unknown unit; " + units},
      {"20 uV + 3 % of span", "cannot read \"3 % of span\": unknown unit; " + units},
      {"5 counts", "cannot read \"5 counts\": unknown unit"},
      {"20 UV", "cannot read \"20 UV\": unknown unit"},
      {"20 uV k=2", "cannot read \"20 uV k=2\": unknown unit"},
      {"-5 uV", "cannot read \"-5 uV\": a term's number cannot be negative"},
      {"20 uV + -5 uV", "cannot read \"-5 uV\": a term's number cannot be negative"},
      {"0,002 % of reading + 20 uV", "cannot read \"0,002\": numbers are written with \".\""},
      {"20 uV +", "cannot read \"20 uV +\": a \"+\" must stand between two terms"},
      {"+ 20 uV", "cannot read \"+ 20 uV\": a \"+\" must stand between two terms"},
      {"20 uV + + 1 mV", "cannot read \"20 uV + + 1 mV\": a \"+\" must stand between two terms"},
      {"uV", "cannot read \"uV\": a term starts with its number"},
      {"nan uV", "cannot read \"nan uV\": a term starts with its number"},
      {"1.2.3 uV", "cannot read \"1.2.3 uV\": \"1.2.3\" is not a number"},
      {"1e999 uV", "cannot read \"1e999 uV\": \"1e999\" is not a number"},
      {"(20 uV", "cannot read \"(20 uV\": the \"(\" is not closed"},
      {"20 uV, k=0.5", "cannot read \", k=0.5\": k is at least 1"},
      {"20 uV, k=0", "cannot read \", k=0\": k is at least 1"},
      {"20 uV, k=", "cannot read \", k=\": \"\" is not a number"},
      {"20 uV, k=-2", "cannot read \", k=-2\": \"-2\" is not a number"},
      {"20 uV, k=2, k=3", "cannot read \", k=2, k=3\": \"2, k=3\" is not a number"},
      {"20 uV, k2", "cannot read \", k2\": the coverage factor is written \"k=NUMBER\""},
      {"20 uV, 2", "cannot read \", 2\": only \", k=NUMBER\" may follow the terms"},
      // The terms are read before the coverage factor: the first fault is named.
      {"20 uVolt, k=0", "cannot read \"20 uVolt\": unknown unit"},
  };
  for (const Case& c : cases) {
    const Parsed<ReferenceUncertainty> p = ParseReferenceUncertainty(c.text);
    EXPECT_FALSE(p.value) << c.text;
    // Only the start is fixed, so the message may go on to give the grammar or the units.
    EXPECT_TRUE(p.error.starts_with(c.error)) << c.text << "\n  gave: " << p.error;
  }
}

TEST(ReferenceUncertaintySpec, NumbersUseThePointWhateverTheUsersSeparator) {
  SetDecimalSeparator(',');
  const Parsed<ReferenceUncertainty> p = ParseReferenceUncertainty("1.5 uV, k=2");
  // The separator goes back before the assertions, since a failing ASSERT returns and would leave
  // ',' for the tests after it.
  SetDecimalSeparator('.');
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(p.value->terms, (Terms{{1.5, kUv}}));
  EXPECT_EQ(p.value->Text(), "1.5 uV, k=2");
}

TEST(ReferenceUncertaintySpec, ExpandedAndStandardAtAReferenceValue) {
  // Expanded works out each term at the reference value's magnitude and adds them; Standard
  // divides that by k.
  const ReferenceUncertainty spec =
      *ParseReferenceUncertainty("0.002 % of reading + 20 uV, k=2").value;
  // 0.002 % of 9 V is 180 uV, plus 20 uV: 200 uV expanded, 100 uV standard. The sign of the
  // reference value does not matter.
  EXPECT_DOUBLE_EQ(spec.Expanded(-9.0), 200e-6);
  // 200 uV expanded / k = 2.
  EXPECT_DOUBLE_EQ(spec.Standard(-9.0), 100e-6);
  EXPECT_DOUBLE_EQ(spec.Expanded(9.0), 200e-6);
  // At zero only the fixed term is left.
  EXPECT_DOUBLE_EQ(spec.Expanded(0.0), 20e-6);
  // 5 ppm of 2 V is 10 uV, plus 1 mV, at k = 2.5: 1.01 mV expanded, 0.404 mV standard.
  const ReferenceUncertainty other =
      *ParseReferenceUncertainty("5 ppm of reading + 1 mV, k=2.5").value;
  EXPECT_DOUBLE_EQ(other.Expanded(2.0), 1.01e-3);
  EXPECT_DOUBLE_EQ(other.Standard(2.0), 0.404e-3);
}

// Text drops the ± and writes µ as u. CertificateText puts the ± back, with parentheses only
// around more than one term, and prints the micro sign; "count" stays singular for 1.
TEST(ToleranceSpec, GoodTextsAndTheirStoredForm) {
  struct Case {
    const char* text;
    Terms terms;
    const char* stored;
    const char* printed;
  };
  const Case cases[] = {
      {"0.02 % of reading + 0.07 % of span",
       {{0.02, kReading}, {0.07, kSpan}},
       "0.02 % of reading + 0.07 % of span",
       "\u00B1(0.02 % of reading + 0.07 % of span)"},
      {"\u00B1(0.02 % of reading + 0.05 % of span)",
       {{0.02, kReading}, {0.05, kSpan}},
       "0.02 % of reading + 0.05 % of span",
       "\u00B1(0.02 % of reading + 0.05 % of span)"},
      {"2 counts + 1 mV", {{2, kCounts}, {1, kMv}}, "2 counts + 1 mV", "\u00B1(2 counts + 1 mV)"},
      {"1 count", {{1, kCounts}}, "1 count", "\u00B11 count"},
      {"20 \u00B5V + 0.5 V", {{20, kUv}, {0.5, kV}}, "20 uV + 0.5 V", "\u00B1(20 \u00B5V + 0.5 V)"},
  };
  for (const Case& c : cases) {
    // The stored form must parse back equal, so Text has to stay a text ParseTolerance accepts.
    const Parsed<Tolerance> p = ParseTolerance(c.text);
    ASSERT_TRUE(p.value) << c.text << ": " << p.error;
    EXPECT_EQ(p.value->terms, c.terms) << c.text;
    EXPECT_EQ(p.value->Text(), c.stored) << c.text;
    EXPECT_EQ(p.value->CertificateText(), c.printed) << c.text;
    const Parsed<Tolerance> again = ParseTolerance(p.value->Text());
    ASSERT_TRUE(again.value) << again.error;
    EXPECT_EQ(*again.value, *p.value) << c.text;
  }
}

TEST(ToleranceSpec, BadTextsAreRefusedNamingThePart) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A tolerance takes % of span and counts but no coverage factor and no ppm. A bare % without "of
  // reading" or "of span" is an unknown unit.
  const Case cases[] = {
      {"",
       "cannot read \"\": a tolerance is one or more terms joined by \"+\", each a "
       "non-negative number and one of % of reading, % of span, counts, V, mV, uV or \u00B5V"},
      {"0.02 % of reading, k=2",
       "cannot read \", k=2\": a tolerance is terms joined by \"+\", and nothing after"},
      {"5 ppm of reading", "cannot read \"5 ppm of reading\": unknown unit"},
      {"0.05 % of range", "cannot read \"0.05 % of range\": unknown unit"},
      {"0.05 %", "cannot read \"0.05 %\": unknown unit"},
      {"0,05 % of span", "cannot read \"0,05\": numbers are written with \".\""},
      {"-1 counts", "cannot read \"-1 counts\": a term's number cannot be negative"},
      {"1 mV +", "cannot read \"1 mV +\": a \"+\" must stand between two terms"},
  };
  for (const Case& c : cases) {
    const Parsed<Tolerance> p = ParseTolerance(c.text);
    EXPECT_FALSE(p.value) << c.text;
    EXPECT_TRUE(p.error.starts_with(c.error)) << c.text << "\n  gave: " << p.error;
  }
}

TEST(ToleranceSpec, VoltsForARangeAndAReferenceValue) {
  const RangeParams bipolar10 = RangeParamsFor(1);  // ±10 V, 20 V of span
  const RangeParams unipolar1 = RangeParamsFor(6);  // 0-1 V
  // 0.02 % of 9 V (1.8 mV) + 0.07 % of 20 V (14 mV).
  EXPECT_DOUBLE_EQ(DefaultTolerance().Volts(bipolar10, -9.0), 0.0158);
  // 0.02 % of 0.05 V (10 uV) + 0.07 % of 1 V (700 uV).
  EXPECT_DOUBLE_EQ(DefaultTolerance().Volts(unipolar1, 0.05), 710e-6);
  // A count is 20 V / 65,536 in ±10 V and 1 V / 65,536 in 0-1 V: exact in binary.
  const Tolerance counts = *ParseTolerance("4 counts").value;
  EXPECT_EQ(counts.Volts(bipolar10, 3.0), 4 * 20.0 / 65536);
  EXPECT_EQ(counts.Volts(unipolar1, 0.5), 4 * 1.0 / 65536);
  // Fixed terms add up whatever the reference value, here 0: 1 + 0.002 + 0.000003 V.
  EXPECT_DOUBLE_EQ(ParseTolerance("1 V + 2 mV + 3 uV").value->Volts(bipolar10, 0), 1.002003);
  // The default tolerance is the first good text above, so its Volts depend on both the reference
  // value and the range span.
  EXPECT_EQ(DefaultTolerance().Text(), "0.02 % of reading + 0.07 % of span");
}

}  // namespace
}  // namespace calib
