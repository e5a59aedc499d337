// Every verdict of both decision rules at its edges and just either side of them. The numbers
// are exact in binary, and so are their sums and differences, so that an edge is the edge and
// not a rounding of it: T = 0.5, U = 0.125, and a step of 2^-20 beside each edge.
#include "calib/decision_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace calib {
namespace {

// The tolerance every case is judged against.
constexpr double kT = 0.5;
constexpr double kU = 0.125;
// 1 << 20 is the int 1048576, so this is 2^-20. It is small enough that 0.375 and 0.625 plus or
// minus the step, and those values plus or minus U, are still exact doubles.
constexpr double kStep = 1.0 / (1 << 20);

// One row of expectations. An empty `expanded` means no uncertainty is known, and the rule is then
// expected to act as the simple one.
struct Case {
  const char* what;
  double error;  // its magnitude; each case is judged with both signs
  std::optional<double> expanded;
  Verdict verdict;
};

// Runs Decide on each case with the error and with its negation, so every verdict is shown to
// depend on |error| only. It also checks that the requested rule is echoed back unchanged in
// d.rule.
void ExpectVerdicts(DecisionRule rule, const std::vector<Case>& cases, DecisionRule applied) {
  for (const Case& c : cases) {
    for (double sign : {1.0, -1.0}) {
      const Decision d = Decide(rule, sign * c.error, c.expanded, kT);
      EXPECT_EQ(d.verdict, c.verdict) << c.what << ", error " << sign * c.error;
      EXPECT_EQ(d.rule, rule) << c.what;
      // The rule actually applied is `applied` only when an uncertainty is given; without one it
      // is Simple, whichever rule was requested.
      EXPECT_EQ(d.applied, c.expanded ? applied : DecisionRule::Simple) << c.what;
    }
  }
}

// Trace for "just beyond it": (0.375 + step) + 0.125 = 0.5 + step exceeds T, so it cannot pass
// outright. (0.375 + step) - 0.125 = 0.25 + step is within T, so it cannot fail outright. |error|
// itself is within T, so the verdict is ConditionalPass.
TEST(GuardedAcceptance, EachVerdictAtAndAroundItsEdges) {
  ExpectVerdicts(DecisionRule::Guarded,
                 {
                     {"no error", 0, kU, Verdict::Pass},
                     // |error| + U <= T up to |error| = T - U = 0.375.
                     {"just inside the guard band", 0.375 - kStep, kU, Verdict::Pass},
                     {"on the guard band's inner edge", 0.375, kU, Verdict::Pass},
                     {"just beyond it", 0.375 + kStep, kU, Verdict::ConditionalPass},
                     // Between the edges the error itself decides.
                     {"error just within T", kT - kStep, kU, Verdict::ConditionalPass},
                     {"error at T", kT, kU, Verdict::ConditionalPass},
                     {"error just beyond T", kT + kStep, kU, Verdict::ConditionalFail},
                     // |error| - U > T from |error| = T + U = 0.625 on.
                     {"on the outer edge", 0.625, kU, Verdict::ConditionalFail},
                     {"just beyond the outer edge", 0.625 + kStep, kU, Verdict::Fail},
                     {"far out", 3, kU, Verdict::Fail},
                     // With no uncertainty the band closes: no conditional verdicts.
                     {"U = 0, error at T", kT, 0.0, Verdict::Pass},
                     {"U = 0, error just beyond T", kT + kStep, 0.0, Verdict::Fail},
                     // An uncertainty larger than the tolerance leaves no pass at all.
                     {"U > T, no error", 0, 0.75, Verdict::ConditionalPass},
                     {"U > T, error beyond T", 1.0, 0.75, Verdict::ConditionalFail},
                 },
                 DecisionRule::Guarded);
}

// Guarded without an uncertainty judges by |error| <= T alone and reports Simple as applied.
// FellBack is true only for that case: a requested Simple rule never counts as falling back.
TEST(GuardedAcceptance, WithoutUncertaintyFallsBackToSimpleAndSaysSo) {
  ExpectVerdicts(DecisionRule::Guarded,
                 {
                     {"error at T", kT, std::nullopt, Verdict::Pass},
                     {"error just beyond T", kT + kStep, std::nullopt, Verdict::Fail},
                 },
                 DecisionRule::Guarded);
  EXPECT_TRUE(Decide(DecisionRule::Guarded, 0, std::nullopt, kT).FellBack());
  EXPECT_FALSE(Decide(DecisionRule::Guarded, 0, kU, kT).FellBack());
  EXPECT_FALSE(Decide(DecisionRule::Simple, 0, std::nullopt, kT).FellBack());
}

// Under the simple rule the uncertainty never moves the edge, even when U is eight times T.
TEST(SimpleAcceptance, PassUpToTheToleranceWhateverTheUncertainty) {
  ExpectVerdicts(DecisionRule::Simple,
                 {
                     {"just within T", kT - kStep, kU, Verdict::Pass},
                     {"at T", kT, kU, Verdict::Pass},
                     {"at T, U larger than T", kT, 4.0, Verdict::Pass},
                     {"just beyond T", kT + kStep, kU, Verdict::Fail},
                     {"just beyond T, U unknown", kT + kStep, std::nullopt, Verdict::Fail},
                     {"at T, U unknown", kT, std::nullopt, Verdict::Pass},
                 },
                 DecisionRule::Simple);
}

// A NaN or infinite error, a NaN or negative tolerance, and a NaN or negative uncertainty each
// give Fail under both rules, never a pass.
TEST(DecisionRules, AResultThatCannotBeJudgedFails) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded}) {
    EXPECT_EQ(Decide(rule, nan, kU, kT).verdict, Verdict::Fail);
    EXPECT_EQ(Decide(rule, nan, std::nullopt, kT).verdict, Verdict::Fail);
    EXPECT_EQ(Decide(rule, inf, kU, kT).verdict, Verdict::Fail);
    EXPECT_EQ(Decide(rule, 0, kU, nan).verdict, Verdict::Fail);
    EXPECT_EQ(Decide(rule, 0, kU, -kT).verdict, Verdict::Fail);
    EXPECT_EQ(Decide(rule, 0, nan, kT).verdict, Verdict::Fail);
    EXPECT_EQ(Decide(rule, 0, -kU, kT).verdict, Verdict::Fail);
  }
}

// The cases order the verdicts Pass < ConditionalPass < ConditionalFail < Fail, with the overall
// verdict being the highest point. IsPassing holds for Pass and ConditionalPass only.
TEST(OverallVerdict, TheWorstOfItsPoints) {
  using V = Verdict;
  struct Case {
    std::vector<V> points;
    std::optional<V> overall;
    bool passing;
  };
  const Case cases[] = {
      {{V::Pass, V::Pass, V::Pass}, V::Pass, true},
      {{V::Pass, V::ConditionalPass, V::Pass}, V::ConditionalPass, true},
      {{V::ConditionalPass, V::ConditionalFail}, V::ConditionalFail, false},
      {{V::ConditionalFail, V::Pass, V::Fail, V::ConditionalPass}, V::Fail, false},
      {{V::Fail}, V::Fail, false},
  };
  for (const Case& c : cases) {
    const std::optional<V> overall = OverallVerdict(c.points);
    // ASSERT rather than EXPECT, so the next line never dereferences an empty optional.
    ASSERT_EQ(overall, c.overall);
    EXPECT_EQ(IsPassing(*overall), c.passing) << VerdictWord(*overall);
  }
  // An empty list gives no verdict rather than Pass.
  EXPECT_EQ(OverallVerdict({}), std::nullopt);  // nothing measured is no verdict
}

// VerdictWord is the stored form and VerdictCertificateText the printed one. Each stored word must
// parse back to its own verdict.
TEST(DecisionRules, WordsStoredAndPrinted) {
  struct Case {
    Verdict verdict;
    const char* word;
    const char* printed;
  };
  const Case cases[] = {
      {Verdict::Pass, "pass", "Pass"},
      {Verdict::ConditionalPass, "conditionalPass", "Conditional pass"},
      {Verdict::ConditionalFail, "conditionalFail", "Conditional fail"},
      {Verdict::Fail, "fail", "Fail"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerdictWord(c.verdict), c.word);
    EXPECT_EQ(VerdictFromWord(c.word), c.verdict);
    EXPECT_EQ(VerdictCertificateText(c.verdict), c.printed);
  }
  EXPECT_EQ(RuleWord(DecisionRule::Simple), "simple");
  EXPECT_EQ(RuleWord(DecisionRule::Guarded), "guarded");
  EXPECT_EQ(RuleFromWord("simple"), DecisionRule::Simple);
  EXPECT_EQ(RuleFromWord("guarded"), DecisionRule::Guarded);
  // Parsing wants the exact stored word: the printed capitalised form, a spaced form, the empty
  // string and a near word are all rejected.
  for (const char* unknown : {"Pass", "conditional pass", "", "passed"})
    EXPECT_EQ(VerdictFromWord(unknown), std::nullopt) << unknown;
  EXPECT_EQ(RuleFromWord("Guarded"), std::nullopt);
  // Guarded is the rule used when none is chosen.
  EXPECT_EQ(kDefaultDecisionRule, DecisionRule::Guarded);
}

}  // namespace
}  // namespace calib
