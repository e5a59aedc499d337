#include "calib/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace calib {
namespace {

// Every test states the separator it depends on; the fixture puts "." back afterwards.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator('.'); }
  void TearDown() override { SetDecimalSeparator('.'); }
};

struct ParseCase {
  const char* text;
  std::optional<long double> expected;
};

class ParseNumberCases : public NumberText, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseNumberCases, ReadsExactlyTheGrammar) {
  const ParseCase& c = GetParam();
  const std::optional<long double> got = ParseNumber(c.text);
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
  if (got) {
    EXPECT_EQ(*got, *c.expected) << '"' << c.text << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumberCases,
    ::testing::Values(
        ParseCase{"1.5", 1.5L}, ParseCase{" 1.5 ", 1.5L}, ParseCase{"   -2.25", -2.25L},
        ParseCase{"+7", 7.0L}, ParseCase{".", 0.0L}, ParseCase{"-.", 0.0L}, ParseCase{".5", 0.5L},
        ParseCase{"5.", 5.0L}, ParseCase{"2e3", 2000.0L}, ParseCase{"2E+3", 2000.0L},
        ParseCase{"25e-1", 2.5L}, ParseCase{"1E", 1.0L}, ParseCase{"1e-", 1.0L},
        ParseCase{"1E0005", 100000.0L}, ParseCase{"0.24000", 0.24L}, ParseCase{"-9.50", -9.5L},
        ParseCase{"0e4999", 0.0L},
        // exponent digits stop once the exponent reaches 500: a digit left over fails
        ParseCase{"1E12345", std::nullopt}, ParseCase{"1E499", 1e499L},
        // beyond the long double range fails; below it becomes 0
        ParseCase{"1E1234", 1e1234L}, ParseCase{"1E4999", std::nullopt}, ParseCase{"1E-4999", 0.0L},
        // everything else fails
        ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt},
        ParseCase{"1.5\t", std::nullopt}, ParseCase{"\t1.5", std::nullopt},
        ParseCase{"-", std::nullopt}, ParseCase{"+", std::nullopt}, ParseCase{"E5", std::nullopt},
        ParseCase{"1,000", std::nullopt}, ParseCase{"1.2.3", std::nullopt},
        ParseCase{"1 000", std::nullopt}, ParseCase{"--1", std::nullopt},
        ParseCase{"abc", std::nullopt}, ParseCase{"Error 5", std::nullopt},
        ParseCase{"NAN", std::nullopt}, ParseCase{"INF", std::nullopt},
        ParseCase{"0x10", std::nullopt}, ParseCase{"1e5.5", std::nullopt}));

TEST_F(NumberText, CommaSeparatorRefusesThePoint) {
  SetDecimalSeparator(',');
  EXPECT_EQ(ParseNumber("0,5"), 0.5L);
  EXPECT_EQ(ParseNumber(","), 0.0L);
  EXPECT_FALSE(ParseNumber("0.0").has_value());  // the expected fields' initial text
  EXPECT_EQ(FormatFixed(0.125L, 2), "0,13");
}

TEST_F(NumberText, SeparatorThatCouldBePartOfANumberIsRefused) {
  for (char bad : {'1', '-', '+', 'e', 'E', ' ', '\t', '\0'}) {
    SetDecimalSeparator(',');
    SetDecimalSeparator(bad);
    EXPECT_EQ(DecimalSeparator(), '.') << int(bad);
  }
}

// Every power of ten long double holds reads as the nearest long double, as the C library's
// own decimal reader (strtold, correctly rounded on both systems) gives it: the reading does
// not lean on powl, whose last bit differs between the systems' libraries from 1E28 up.
TEST_F(NumberText, EveryPowerOfTenIsTheNearestLongDouble) {
  int wrong = 0;
  for (int n = 0; n <= std::numeric_limits<long double>::max_exponent10; ++n) {
    const std::string text = "1E" + std::to_string(n);
    const long double expected = std::strtold(("1e" + std::to_string(n)).c_str(), nullptr);
    const std::optional<long double> got = ParseNumber(text);
    if (!got || *got != expected) {
      ADD_FAILURE() << text << " reads as " << (got ? *got : -1.0L);
      if (++wrong == 10) break;
    }
  }
  EXPECT_FALSE(
      ParseNumber("1E" + std::to_string(std::numeric_limits<long double>::max_exponent10 + 1)));
  // The same powers scaled down: a quotient of the exactly rounded power, the same on both.
  for (const int n : {28, 29, 100, 499, 1234, 4000, 4931}) {
    const long double power = std::strtold(("1e" + std::to_string(n)).c_str(), nullptr);
    EXPECT_EQ(ParseNumber("3E-" + std::to_string(n)), 3.0L / power) << n;
  }
}

TEST_F(NumberText, ScalesShortFractionsWithOneRounding) {
  // The reading texts the calibration reads back must come out as the nearest long double.
  EXPECT_EQ(*ParseNumber("-9.49951"), -9.49951L);
  EXPECT_EQ(*ParseNumber("0.16259"), 0.16259L);
  EXPECT_EQ(*ParseNumber("123456789012345678"), 123456789012345678.0L);
}

struct FixedCase {
  long double value;
  int decimals;
  const char* expected;
};

class FormatFixedCases : public NumberText, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FormatFixedCases, RoundsLikeTheDisplay) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FormatFixed(c.value, c.decimals), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatFixedCases,
    ::testing::Values(
        // half up on the first dropped digit of the 18-digit form
        FixedCase{0.125, 2, "0.13"}, FixedCase{4.875, 2, "4.88"}, FixedCase{0.078125, 5, "0.07813"},
        FixedCase{0.97499999999999998, 2, "0.97"}, FixedCase{0.05, 2, "0.05"},
        // the double nearest 1.000135 lies below it, but its 18-digit form 1.00013500000000000
        // is the tie that rounds up
        FixedCase{1.000135, 5, "1.00014"},
        // the double nearest 0.975 has 18 significant digits 0.974999999999999978
        FixedCase{static_cast<double>(63897.6 * (1.0 / 65536.0)), 2, "0.97"},
        FixedCase{-9.5, 2, "-9.50"}, FixedCase{9.99984741210937500, 5, "9.99985"},
        FixedCase{0.16259, 5, "0.16259"}, FixedCase{-10.0, 5, "-10.00000"},
        FixedCase{999.995, 2, "1000.00"}, FixedCase{9.9999999, 5, "10.00000"},
        FixedCase{123456.0, 0, "123456"}, FixedCase{1e20L, 1, "100000000000000000000.0"},
        // no minus on a zero result
        FixedCase{-0.000004, 5, "0.00000"}, FixedCase{-0.000005, 5, "-0.00001"},
        FixedCase{-0.0L, 5, "0.00000"}, FixedCase{0.0L, 2, "0.00"}, FixedCase{1e-30L, 5, "0.00000"},
        // not numbers
        FixedCase{std::numeric_limits<long double>::quiet_NaN(), 5, "NAN"},
        FixedCase{std::numeric_limits<long double>::infinity(), 5, "INF"},
        FixedCase{-std::numeric_limits<long double>::infinity(), 2, "-INF"}));

TEST_F(NumberText, FiveDecimalTextParsesBackWithinHalfAUnit) {
  // The observed value of a measurement point is its reading text read back.
  for (long double v = -10.0L; v <= 10.0L; v += 0.0123456789L) {
    const std::optional<long double> back = ParseNumber(FormatFixed(v, 5));
    ASSERT_TRUE(back.has_value());
    EXPECT_LE(std::fabs(*back - v), 0.000005L + 1e-15L) << static_cast<double>(v);
  }
}

TEST_F(NumberText, IntegerHexAndStatusDisplays) {
  struct {
    long long value;
    int width;
    const char* expected;
  } ints[] = {{2004, 4, "2004"},   {7, 2, "07"},   {0, 2, "00"},
              {12345, 4, "12345"}, {5, 4, "0005"}, {-5, 4, "-0005"}};
  for (const auto& c : ints) EXPECT_EQ(FormatInt(c.value, c.width), c.expected);

  EXPECT_EQ(FormatHex4(10), "000A");
  EXPECT_EQ(FormatHex4(0), "0000");
  EXPECT_EQ(FormatHex4(0x0102), "0102");
  EXPECT_EQ(FormatHex4(0xFFFF), "FFFF");
  EXPECT_EQ(FormatHex4(0xBEEF), "BEEF");

  EXPECT_EQ(FormatStatus(0), "Error 0");
  EXPECT_EQ(FormatStatus(static_cast<std::uint32_t>(-1)), "Error 4294967295");
}

TEST_F(NumberText, GroupedThousandsWhateverTheSeparator) {
  SetDecimalSeparator(',');
  const struct {
    long long value;
    const char* expected;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {131073, "131,073"},
               {-3277, "-3,277"},
               {-100, "-100"},
               {LLONG_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace calib
