// The simulated board library's reading of the bench file, with the input as the file's text.
// Any text either gives a bench or fails with BenchFileError, whose message the library shows;
// any other exception escapes to the fuzzer as a finding. A bench that reads keeps the factory
// correction's divisor, 1 + gain error, well away from 0. A bench read and written back reads
// again to the same bench, and writing that gives the same text. Inputs reach the reader's
// bound of 1 MiB (scripts/fuzz.sh), and the build adds seeds that long and that deep.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "simulator/bench_json.h"

namespace {

[[noreturn]] void Die(const char* property, const std::string& detail) {
  std::fprintf(stderr, "fuzz_bench_file: %s\n%s\n", property, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  korvex_sim::BenchConfig bench;
  try {
    bench = korvex_sim::BenchFromJson(text);
  } catch (const korvex_sim::BenchFileError&) {
    return 0;
  }

  for (const korvex_sim::BoardConfig& board : bench.boards) {
    double least = board.gainError;
    for (const std::optional<double>& gain : board.gainErrorByRange) {
      if (gain) least = std::min(least, *gain);
    }
    if (!(1.0 + least >= 0.5)) Die("a gain error near -1 is taken", std::to_string(least));
  }

  const std::string written = korvex_sim::BenchToJson(bench);
  korvex_sim::BenchConfig reread;
  try {
    reread = korvex_sim::BenchFromJson(written);
  } catch (const korvex_sim::BenchFileError& error) {
    Die("a bench as written does not read back", std::string(error.what()) + "\n" + written);
  }
  if (!(reread == bench)) Die("a bench written and read back differs", written);
  const std::string rewritten = korvex_sim::BenchToJson(reread);
  if (rewritten != written) Die("writing a bench read back gives another text", rewritten);
  return 0;
}
