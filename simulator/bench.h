#pragma once
// The bench of simulated boards: what each board is, what errors it has and which operations
// fail on it. The bench file holds one as JSON (bench_json.h), korvex-bench edits it, and the
// library serves it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvex_sim {

inline constexpr int kBoards = 8;
inline constexpr int kRanges = 8;

// The operations a bench can make fail.
enum class Operation { GetScan, QueryDeviceInfo, SetConfig, SetCal };
inline constexpr std::array<Operation, 4> kOperations = {
    Operation::GetScan, Operation::QueryDeviceInfo, Operation::SetConfig, Operation::SetCal};

struct Fault {
  std::uint32_t status = 0;  ///< returned instead of success; 0 = no fault
  int remaining = 0;         ///< calls still to fail; -1 = every call
  bool operator==(const Fault&) const = default;
};

// One fault per operation, indexed by it.
struct Faults {
  std::array<Fault, kOperations.size()> byOperation{};
  Fault& operator[](Operation op) { return byOperation[static_cast<std::size_t>(op)]; }
  const Fault& operator[](Operation op) const { return byOperation[static_cast<std::size_t>(op)]; }
  bool operator==(const Faults&) const = default;
};

struct BoardConfig {
  bool present = false;
  // Raised by every plug (korvex-bench plug): a board whose count changed was plugged in anew
  // and starts afresh, even when the library never saw it absent in between.
  std::uint32_t plugs = 0;
  std::uint32_t productId = 0x8040;
  std::string name = "TR-340";
  bool calSupport = true;
  double gainError = 0.0;        ///< ratio: raw = ideal x (1 + gainError) + offset
  double offsetError = 0.0;      ///< counts, single-ended input
  double offsetErrorDiff = 0.0;  ///< counts, differential input
  double noise = 0.0;            ///< standard deviation in counts
  // Per-range overrides of the errors above, by range index; an offset override holds for
  // both input modes of its range.
  std::array<std::optional<double>, kRanges> gainErrorByRange{};
  std::array<std::optional<double>, kRanges> offsetErrorByRange{};
  Faults faults;
  std::optional<std::int64_t> nameSizeOverride;  ///< name size reported back, may be absurd
  std::optional<std::uint16_t> stuckCount;       ///< every reading returns this count
  bool operator==(const BoardConfig&) const = default;
};

struct BenchConfig {
  std::array<BoardConfig, kBoards> boards{};
  double inputVolts = 0.0;      ///< applied to channel 0 of every board
  std::uint64_t seed = 1;       ///< noise seed; runs with the same seed repeat
  bool reservedAnswers = true;  ///< the reserved index -3 resolves to a family board
  // Further bits GetDevices reports, as a library serving more indexes would; an index set
  // here without a present board does not answer queries.
  std::uint32_t extraDeviceBits = 0;
  bool operator==(const BenchConfig&) const = default;
};

// One TR-340 (0x8040) at index 0 answering the reserved index, with small plausible errors.
BenchConfig DefaultBench();

}  // namespace korvex_sim
