#include "simulator/simulated_library.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "device/korvex_protocol.h"
#include "simulator/board_model.h"
#include "simulator/fault.h"
#include "simulator/status.h"

namespace korvex_sim {

SimulatedLibrary& SimulatedLibrary::Instance() {
  // Never destroyed: a call during another object's destruction at exit still finds it.
  static SimulatedLibrary* const library = new SimulatedLibrary();
  return *library;
}

SimulatedLibrary::SimulatedLibrary() : bench_(DefaultBench()), fileBench_(bench_) {
  ResetAllBoards();
}

void SimulatedLibrary::FollowBenchFile() {
  if (!followsFile_) return;
  if (std::optional<BenchConfig> bench = source_.Poll()) TakeFromFile(std::move(*bench));
}

// A change of the file leaves the boards as they are (their calibration, configuration and
// noise), so that a person applying a voltage does not reset the board under the utility. A
// board plugged in or out starts afresh, and so does one whose plug count changed: it was
// unplugged and plugged in again between two calls, which the present flag alone cannot show.
// A fault the file states as before keeps counting down.
void SimulatedLibrary::TakeFromFile(BenchConfig bench) {
  const BenchConfig asFiled = bench;
  const bool reseed = bench.seed != bench_.seed;
  std::array<bool, kBoards> replugged{};
  for (int i = 0; i < kBoards; ++i) {
    const BoardConfig& before = bench_.boards[i];
    BoardConfig& after = bench.boards[i];
    replugged[i] = before.present != after.present || before.plugs != after.plugs;
    if (replugged[i]) continue;
    for (Operation op : kOperations) {
      if (after.faults[op] == fileBench_.boards[i].faults[op]) after.faults[op] = before.faults[op];
    }
  }
  bench_ = std::move(bench);
  fileBench_ = asFiled;
  for (int i = 0; i < kBoards; ++i) {
    if (replugged[i]) {
      ResetBoard(i);
    } else if (reseed) {
      Reseed(i);
    }
  }
}

void SimulatedLibrary::ResetAllBoards() {
  for (int i = 0; i < kBoards; ++i) ResetBoard(i);
  reservedBoard_.reset();
}

void SimulatedLibrary::ResetBoard(int board) {
  boards_[board] = BoardState{};
  Reseed(board);
}

// Seeded at the first reading that needs noise, from the bench's seed as it is then, which is
// the seed of the last Reseed: seeding every board's generator at start-up costs the wizard a
// fiftieth of its start.
void SimulatedLibrary::Reseed(int board) {
  boards_[board].seeded = false;
  boards_[board].normal.reset();
}

std::mt19937_64& SimulatedLibrary::Noise(int board) {
  BoardState& state = boards_[board];
  if (!state.seeded) {
    std::seed_seq seed{static_cast<std::uint32_t>(bench_.seed),
                       static_cast<std::uint32_t>(bench_.seed >> 32),
                       static_cast<std::uint32_t>(board)};
    state.rng.seed(seed);
    state.seeded = true;
  }
  return state.rng;
}

std::optional<int> SimulatedLibrary::Resolve(std::int32_t index) {
  if (index == device::kReservedIndex) {
    if (!bench_.reservedAnswers) return std::nullopt;
    // The reserved index keeps the board it first named: once that board is gone it names
    // none, rather than another board the caller never chose.
    if (!reservedBoard_) {
      for (int i = 0; i < kBoards && !reservedBoard_; ++i) {
        if (bench_.boards[i].present && device::IsFamilyProductId(bench_.boards[i].productId)) {
          reservedBoard_ = i;
        }
      }
    }
    if (reservedBoard_ && bench_.boards[*reservedBoard_].present) return reservedBoard_;
    return std::nullopt;
  }
  if (index < 0 || index >= kBoards || !bench_.boards[index].present) return std::nullopt;
  return index;
}

std::uint32_t SimulatedLibrary::GetDevices() {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  std::uint32_t mask = bench_.extraDeviceBits;
  for (int i = 0; i < kBoards; ++i) {
    if (bench_.boards[i].present) mask |= 1u << i;
  }
  return mask;
}

std::uint32_t SimulatedLibrary::QueryDeviceInfo(std::int32_t index, std::uint32_t* productId,
                                                std::uint32_t* nameSize, char* name) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  const std::optional<int> board = Resolve(index);
  if (!board) return kStatusNoDevice;
  BoardConfig& config = bench_.boards[*board];
  ++boards_[*board].log.queryInfoCalls;
  if (!productId || (nameSize && !name)) return kStatusBadArgument;
  if (const std::uint32_t status = TakeFault(config.faults[Operation::QueryDeviceInfo])) {
    return status;
  }

  *productId = config.productId;
  if (nameSize) {
    // Never more than the capacity; terminated when there is room.
    const std::size_t capacity = *nameSize;
    const std::size_t length = std::min(config.name.size(), capacity);
    std::memcpy(name, config.name.data(), length);
    if (length < capacity) name[length] = '\0';
    *nameSize = config.nameSizeOverride ? static_cast<std::uint32_t>(*config.nameSizeOverride)
                                        : static_cast<std::uint32_t>(length);
  }
  return kStatusOk;
}

std::uint32_t SimulatedLibrary::QueryCal(std::int32_t index) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  const std::optional<int> board = Resolve(index);
  if (!board) return kStatusNoDevice;
  return bench_.boards[*board].calSupport ? kStatusOk : kStatusCalNotSupported;
}

std::uint32_t SimulatedLibrary::SetCal(std::int32_t index, const char* text) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  const std::optional<int> board = Resolve(index);
  if (!board) return kStatusNoDevice;
  BoardConfig& config = bench_.boards[*board];
  BoardState& state = boards_[*board];
  ++state.log.setCalCalls;
  if (!text) return kStatusBadArgument;
  state.log.lastSetCalText = text;
  if (const std::uint32_t status = TakeFault(config.faults[Operation::SetCal])) return status;
  if (!config.calSupport) return kStatusCalNotSupported;

  if (std::strcmp(text, device::kIdentityCal) == 0) {
    state.cal = CalKind::Identity;
    state.calPath.clear();
    state.calTable.reset();
    return kStatusOk;
  }
  // Read into a new table, so that a file that cannot serve leaves the loaded one in place.
  auto table = std::make_shared<CalTable>();
  if (const std::uint32_t status = LoadCalFile(text, *table)) return status;
  state.cal = CalKind::File;
  state.calPath = text;
  state.calTable = std::move(table);
  return kStatusOk;
}

std::uint32_t SimulatedLibrary::SetConfig(std::int32_t index, const std::uint8_t* block,
                                          const std::uint32_t* size) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  const std::optional<int> board = Resolve(index);
  if (!board) return kStatusNoDevice;
  BoardState& state = boards_[*board];
  ++state.log.setConfigCalls;
  if (!block || !size || *size != device::kConfigBlockSize) return kStatusBadArgument;
  if (const std::uint32_t status = TakeFault(bench_.boards[*board].faults[Operation::SetConfig])) {
    return status;
  }
  std::copy_n(block, device::kConfigBlockSize, state.config.begin());
  state.log.lastConfig = state.config;
  return kStatusOk;
}

std::uint32_t SimulatedLibrary::GetScan(std::int32_t index, std::uint16_t* buffer) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  const std::optional<int> board = Resolve(index);
  if (!board) return kStatusNoDevice;
  ++boards_[*board].log.getScanCalls;
  if (!buffer) return kStatusBadArgument;
  if (const std::uint32_t status = TakeFault(bench_.boards[*board].faults[Operation::GetScan])) {
    return status;
  }
  // Only channel 0 is modelled; the rest of the buffer is left as the caller gave it.
  buffer[0] = Scan(*board);
  return kStatusOk;
}

std::uint16_t SimulatedLibrary::Scan(int board) {
  const BoardConfig& config = bench_.boards[board];
  BoardState& state = boards_[board];
  if (config.stuckCount) return *config.stuckCount;
  const double noise = config.noise > 0.0 ? config.noise * state.normal(Noise(board)) : 0.0;
  const std::uint16_t raw =
      RawCount(config, bench_.inputVolts, DecodeRangeCode(state.config[0]), noise);
  switch (state.cal) {
    case CalKind::Identity:
      return raw;
    case CalKind::File:
      return (*state.calTable)[raw];
    case CalKind::Factory:
      break;
  }
  return FactoryCorrected(config, raw);
}

void SimulatedLibrary::SetBench(const BenchConfig& bench) {
  std::lock_guard lock(mutex_);
  followsFile_ = false;
  bench_ = bench;
  fileBench_ = bench;
  ResetAllBoards();
}

BenchConfig SimulatedLibrary::GetBench() {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  return bench_;
}

void SimulatedLibrary::ReloadBenchFile() {
  std::lock_guard lock(mutex_);
  followsFile_ = true;
  source_.Forget();
  if (std::optional<BenchConfig> bench = source_.Poll()) {
    bench_ = *bench;
    fileBench_ = std::move(*bench);
  }
  ResetAllBoards();
}

void SimulatedLibrary::SetInputVolts(double volts) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  bench_.inputVolts = volts;
}

void SimulatedLibrary::InjectFault(int board, Operation op, std::uint32_t status, int calls) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  bench_.boards.at(board).faults[op] = Fault{status, calls};
}

void SimulatedLibrary::ClearFaults(int board) {
  std::lock_guard lock(mutex_);
  FollowBenchFile();
  bench_.boards.at(board).faults = Faults{};
}

CallLog SimulatedLibrary::Calls(int board) {
  std::lock_guard lock(mutex_);
  return boards_.at(board).log;
}

void SimulatedLibrary::ResetCalls() {
  std::lock_guard lock(mutex_);
  for (BoardState& state : boards_) state.log = CallLog{};
}

std::string SimulatedLibrary::LoadedCalibration(int board) {
  std::lock_guard lock(mutex_);
  const BoardState& state = boards_.at(board);
  switch (state.cal) {
    case CalKind::Identity:
      return "identity";
    case CalKind::File:
      return state.calPath;
    case CalKind::Factory:
      break;
  }
  return "factory";
}

}  // namespace korvex_sim
