#pragma once
// In-process control of the simulated board library, for the tests, tools and benchmarks that
// link it. A real board library has none of this, and the utility cannot reach it: neither
// device/ nor ui/ may include this header (the build enforces it).

#include <cstdint>
#include <string>

#include "device/korvex_protocol.h"
#include "simulator/bench.h"
#include "simulator/call_log.h"

namespace korvex_sim {

// Replaces the bench and resets every board's state (factory calibration, configuration,
// noise generator, call log, the board the reserved index names). Detaches from a bench file
// until ReloadBenchFile().
void SetBench(const BenchConfig& bench);
BenchConfig GetBench();
// Re-reads KORVEX_BENCH (or the built-in default when unset), as at load.
void ReloadBenchFile();

// The calls taking a board index raise std::out_of_range for one outside 0 to 7.
void SetInputVolts(double volts);
void InjectFault(int board, Operation op, std::uint32_t status, int calls = -1);
void ClearFaults(int board);

// What the library was asked, per board (index 0 to 7, after resolving -3).
CallLog Calls(int board);
void ResetCalls();

// Which calibration the board applies now: "identity", "factory" or the file path loaded.
std::string LoadedCalibration(int board);

}  // namespace korvex_sim
