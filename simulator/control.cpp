/*
 * Forwards each control call to the one process-wide simulated library, so tests and tools change
 * its bench and read its logs without naming the class. The library takes its own lock, so these
 * functions need none.
 */
#include "simulator/control.h"

#include "simulator/simulated_library.h"

namespace korvex_sim {

namespace {

// This is the same instance the C operations use.
SimulatedLibrary& Library() {
  return SimulatedLibrary::Instance();
}

}  // namespace

void SetBench(const BenchConfig& bench) {
  Library().SetBench(bench);
}

BenchConfig GetBench() {
  return Library().GetBench();
}

void ReloadBenchFile() {
  Library().ReloadBenchFile();
}

void SetInputVolts(double volts) {
  Library().SetInputVolts(volts);
}

void InjectFault(int board, Operation op, std::uint32_t status, int calls) {
  Library().InjectFault(board, op, status, calls);
}

void ClearFaults(int board) {
  Library().ClearFaults(board);
}

CallLog Calls(int board) {
  return Library().Calls(board);
}

void ResetCalls() {
  Library().ResetCalls();
}

std::string LoadedCalibration(int board) {
  return Library().LoadedCalibration(board);
}

}  // namespace korvex_sim
