// One live-reading tick's worth of device work: ReadChannel0 through the simulated board
// library, on the built-in bench and while following a bench file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device/board.h"
#include "simulator/control.h"

namespace {

device::Board ReadyBoard() {
  device::Board board;
  board.ProbeReservedIndex();
  board.InitConfigBlock();
  board.LoadIdentityCal();
  board.ApplyInputMode(1, false);
  return board;
}

void BM_ReadChannel0(benchmark::State& state) {
  korvex_sim::SetBench(korvex_sim::DefaultBench());  // noise on: one normal draw per reading
  const device::Board board = ReadyBoard();
  for (auto _ : state) benchmark::DoNotOptimize(board.ReadChannel0());
}
BENCHMARK(BM_ReadChannel0);

// Every call looks at the bench file (getenv and stat) to notice a change.
void BM_ReadChannel0FollowingBenchFile(benchmark::State& state) {
  char pattern[] = "/tmp/korvex-device-bench-XXXXXX";
  if (!::mkdtemp(pattern)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::filesystem::path dir = pattern;
  const std::string path = (dir / "bench.json").string();
  std::ofstream(path) << R"({"boards": [{"present": true, "noise": 0.7}]})";
  // Past the window in which a just-replaced file is compared by its text.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ::setenv("KORVEX_BENCH", path.c_str(), 1);
  korvex_sim::ReloadBenchFile();
  const device::Board board = ReadyBoard();
  for (auto _ : state) benchmark::DoNotOptimize(board.ReadChannel0());
  ::unsetenv("KORVEX_BENCH");
  korvex_sim::SetBench(korvex_sim::DefaultBench());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadChannel0FollowingBenchFile);

}  // namespace
