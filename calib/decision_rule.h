#pragma once
// The decision rules a statement of conformity names (ISO/IEC 17025 7.8.6, ILAC G8:09/2019)
// and the verdicts they give a result: its error against the tolerance T, with the expanded
// uncertainty U where the rule takes it into account.

#include <optional>
#include <span>
#include <string_view>

namespace calib {

enum class DecisionRule {
  Simple,   ///< simple acceptance, ILAC G8's w = 0: Pass when |error| <= T
  Guarded,  ///< ILAC G8's guard band w = U: Pass when |error| + U <= T, Fail when |error| - U > T
};

// Guarded: a pass then says that the error lies within the tolerance even allowing for the
// uncertainty of its measurement, which is what a user of the chain relies on.
inline constexpr DecisionRule kDefaultDecisionRule = DecisionRule::Guarded;

// From the best to the worst; a pass and a conditional pass are passing.
enum class Verdict { Pass, ConditionalPass, ConditionalFail, Fail };

struct Decision {
  Verdict verdict = Verdict::Fail;
  DecisionRule rule = kDefaultDecisionRule;     ///< the rule asked for
  DecisionRule applied = kDefaultDecisionRule;  ///< simple when guarded had no U to guard with
  bool FellBack() const { return rule != applied; }
  bool operator==(const Decision&) const = default;
};

// The guarded rule, between its two edges, gives a conditional pass or a conditional fail as
// |error| <= T or not. Without U (the uncertainty not evaluated) guarded falls back to simple
// acceptance. A result that cannot be judged (an error or a tolerance that is not a number, a
// negative tolerance or U) fails.
Decision Decide(DecisionRule rule, double error, std::optional<double> expanded, double tolerance);

// The worst of the verdicts; none for no verdict at all.
std::optional<Verdict> OverallVerdict(std::span<const Verdict> verdicts);
bool IsPassing(Verdict verdict);

// The words stored and written to JSON: "simple", "guarded"; "pass", "conditionalPass",
// "conditionalFail", "fail". Reading any other word gives nullopt.
std::string_view RuleWord(DecisionRule rule);
std::optional<DecisionRule> RuleFromWord(std::string_view word);
std::string_view VerdictWord(Verdict verdict);
std::optional<Verdict> VerdictFromWord(std::string_view word);

// The words a certificate prints: "Pass", "Conditional pass", "Conditional fail", "Fail".
std::string_view VerdictCertificateText(Verdict verdict);
// The rule as a certificate states it, in sentences.
std::string_view RuleCertificateText(DecisionRule rule);
// What a certificate says beside a result judged by simple acceptance because its
// uncertainty was not evaluated.
inline constexpr std::string_view kFellBackText =
    "Uncertainty not evaluated: judged by simple acceptance.";

}  // namespace calib
