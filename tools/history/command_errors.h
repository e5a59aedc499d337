#pragma once
// The two ways a command of systemcal-history stops: Run turns each into its exit status and
// message, as it does the history's and the lab's own errors.

#include <string>

namespace history_cli::detail {

inline constexpr char kProgram[] = "systemcal-history: ";

// A usage mistake: exit status 2, the usage after the message.
struct UsageError {
  std::string problem;
};

// Anything else that stops a command: exit status 1.
struct Failure {
  std::string message;
};

}  // namespace history_cli::detail
