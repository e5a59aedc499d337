#pragma once
// The state behind the six operations: the bench, and for each board its loaded calibration,
// its configuration, its noise generator and its call log. One per process; every operation
// holds its lock, and first follows the bench file when one is in use.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "device/korvex_protocol.h"
#include "simulator/bench.h"
#include "simulator/bench_source.h"
#include "simulator/cal_table.h"
#include "simulator/call_log.h"

namespace korvex_sim {

class SimulatedLibrary {
 public:
  static SimulatedLibrary& Instance();

  std::uint32_t GetDevices();
  std::uint32_t QueryDeviceInfo(std::int32_t index, std::uint32_t* productId,
                                std::uint32_t* nameSize, char* name);
  std::uint32_t QueryCal(std::int32_t index);
  std::uint32_t SetCal(std::int32_t index, const char* text);
  std::uint32_t SetConfig(std::int32_t index, const std::uint8_t* block, const std::uint32_t* size);
  std::uint32_t GetScan(std::int32_t index, std::uint16_t* buffer);

  void SetBench(const BenchConfig& bench);
  BenchConfig GetBench();
  void ReloadBenchFile();
  void SetInputVolts(double volts);
  void InjectFault(int board, Operation op, std::uint32_t status, int calls);
  void ClearFaults(int board);
  CallLog Calls(int board);
  void ResetCalls();
  std::string LoadedCalibration(int board);

 private:
  enum class CalKind { Factory, Identity, File };

  struct BoardState {
    CalKind cal = CalKind::Factory;
    std::string calPath;
    std::shared_ptr<const CalTable> calTable;
    device::ConfigBlockBytes config{};  ///< all zero at power-up: range 0, single-ended
    std::mt19937_64 rng;
    bool seeded = false;  ///< rng is seeded from the bench's seed (Noise)
    std::normal_distribution<double> normal{0.0, 1.0};
    CallLog log;
  };

  SimulatedLibrary();
  void FollowBenchFile();
  void TakeFromFile(BenchConfig bench);
  // Every board as at power-up, and the reserved index naming none yet.
  void ResetAllBoards();
  void ResetBoard(int board);
  void Reseed(int board);
  std::mt19937_64& Noise(int board);
  std::optional<int> Resolve(std::int32_t index);
  std::uint16_t Scan(int board);

  std::mutex mutex_;
  BenchConfig bench_;
  BenchConfig fileBench_;  ///< the bench as the file last stated it, faults not counted down
  std::array<BoardState, kBoards> boards_;
  std::optional<int> reservedBoard_;  ///< the board the reserved index named first
  bool followsFile_ = true;
  BenchSource source_;
};

}  // namespace korvex_sim
