#pragma once
// What korvex-bench does to a bench: the verbs, their arguments and the printed bench.

#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/bench.h"

namespace korvex_sim {

// Bad input on the command line; the message says what and how to put it right.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

extern const char kBenchToolHelp[];

// True for the verbs that only look (show): they need no bench file and write nothing.
bool IsReadOnlyVerb(const std::string& verb);

// Applies `words` (the verb and its arguments) to `bench` and says what changed. On bad input
// UsageError is raised and `bench` is left as it was.
std::string ApplyBenchCommand(BenchConfig& bench, const std::vector<std::string>& words);

// The bench as a person reads it, a few lines per board.
std::string DescribeBench(const BenchConfig& bench);

}  // namespace korvex_sim
