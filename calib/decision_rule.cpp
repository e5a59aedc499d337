/*
 * Judges a measurement error against a tolerance by simple or guarded acceptance, and turns rules
 * and verdicts into the words stored in JSON and printed on certificates. Decide records both the
 * rule asked for and the rule applied, so a caller can tell when guarded acceptance fell back for
 * lack of an uncertainty. OverallVerdict relies on Verdict being declared from best to worst. Each
 * FromWord function finds its value by running the matching Word function over a listed set of
 * values, so a new enumerator needs both the switch and that list.
 */
#include "calib/decision_rule.h"

#include <algorithm>
#include <cmath>

namespace calib {

namespace {

bool Judgeable(double error, std::optional<double> expanded, double tolerance) {
  // Infinite or NaN inputs fail isfinite here. An absent expanded uncertainty is acceptable,
  // because Decide then falls back to simple acceptance.
  return std::isfinite(error) && std::isfinite(tolerance) && tolerance >= 0 &&
         (!expanded || (std::isfinite(*expanded) && *expanded >= 0));
}

}  // namespace

Decision Decide(DecisionRule rule, double error, std::optional<double> expanded, double tolerance) {
  const DecisionRule applied = expanded ? rule : DecisionRule::Simple;
  // Starts as Fail, so input that cannot be judged is returned as a failure with no further steps.
  Decision d{Verdict::Fail, rule, applied};
  if (!Judgeable(error, expanded, tolerance)) return d;
  // Only the size of the error counts, so -0.7 and 0.7 are judged alike.
  const double e = std::fabs(error);
  if (applied == DecisionRule::Simple) {
    d.verdict = e <= tolerance ? Verdict::Pass : Verdict::Fail;
  } else if (e + *expanded <= tolerance) {
    d.verdict = Verdict::Pass;
  } else if (e - *expanded > tolerance) {
    d.verdict = Verdict::Fail;
  } else {
    d.verdict = e <= tolerance ? Verdict::ConditionalPass : Verdict::ConditionalFail;
  }
  return d;
}

std::optional<Verdict> OverallVerdict(std::span<const Verdict> verdicts) {
  if (verdicts.empty()) return std::nullopt;
  // The highest enumerator is the worst verdict, so {Pass, ConditionalFail} gives ConditionalFail.
  return *std::max_element(verdicts.begin(), verdicts.end());
}

bool IsPassing(Verdict verdict) {
  return verdict == Verdict::Pass || verdict == Verdict::ConditionalPass;
}

std::string_view RuleWord(DecisionRule rule) {
  // Any value other than Simple reads as "guarded".
  return rule == DecisionRule::Simple ? "simple" : "guarded";
}

std::optional<DecisionRule> RuleFromWord(std::string_view word) {
  for (DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded})
    if (RuleWord(rule) == word) return rule;
  return std::nullopt;
}

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "pass";
    case Verdict::ConditionalPass:
      return "conditionalPass";
    case Verdict::ConditionalFail:
      return "conditionalFail";
    case Verdict::Fail:
      break;
  }
  // Reached for Fail and for any value outside the enumeration.
  return "fail";
}

std::optional<Verdict> VerdictFromWord(std::string_view word) {
  for (Verdict v :
       {Verdict::Pass, Verdict::ConditionalPass, Verdict::ConditionalFail, Verdict::Fail})
    if (VerdictWord(v) == word) return v;
  return std::nullopt;
}

std::string_view VerdictCertificateText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "Pass";
    case Verdict::ConditionalPass:
      return "Conditional pass";
    case Verdict::ConditionalFail:
      return "Conditional fail";
    case Verdict::Fail:
      break;
  }
  return "Fail";
}

std::string_view RuleCertificateText(DecisionRule rule) {
  if (rule == DecisionRule::Simple)
    return "Simple acceptance (ILAC-G8:09/2019, guard band w = 0): a result passes when its "
           "error lies within the tolerance and fails otherwise. The expanded uncertainty is "
           "stated but not taken into account.";
  return "Guarded acceptance (ILAC-G8:09/2019, guard band w = U): a result passes when its "
         "error with its expanded uncertainty U added lies within the tolerance, and fails "
         "when its error less U lies beyond it. Between the two the result is a conditional "
         "pass when the error itself lies within the tolerance, and a conditional fail when it "
         "does not. A result whose uncertainty was not evaluated is judged by simple "
         "acceptance.";
}

}  // namespace calib
