#include <cstdint>

#include "simulator/bench.h"

namespace korvex_sim {

namespace {

// A second build of the library serves another default bench, to show that the board library
// is chosen at load time (see the CMakeLists).
#ifdef KORVEX_SIM_ALT_DEFAULT_BENCH
constexpr std::uint32_t kDefaultProductId = 0x8041;
constexpr char kDefaultName[] = "ALT-BOARD";
#else
constexpr std::uint32_t kDefaultProductId = 0x8040;
constexpr char kDefaultName[] = "TR-340";
#endif

}  // namespace

BenchConfig DefaultBench() {
  BenchConfig bench;
  BoardConfig& board = bench.boards[0];
  board.present = true;
  board.productId = kDefaultProductId;
  board.name = kDefaultName;
  board.calSupport = true;
  // About what a board of this class shows before calibration: a quarter of a percent of gain,
  // a few tens of counts of offset, under a count of noise.
  board.gainError = 0.0025;
  board.offsetError = 38.0;
  board.offsetErrorDiff = -21.0;
  board.noise = 0.7;
  return bench;
}

}  // namespace korvex_sim
