// systemcal-history: the calibration history; see --help.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/history/history_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The lambda is the sink for output that is streamed while Run works. Anything Run returns in
  // `out` and `err` is written after that.
  const history_cli::Output result = history_cli::Run(
      args, [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  std::fwrite(result.out.data(), 1, result.out.size(), stdout);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  // If flushing stdout fails, the exit status is 1 whatever status Run returned.
  return std::fflush(stdout) == 0 ? result.status : 1;
}
