#pragma once
// In-process control of the simulated board library, for tests and tools that link it. A real
// board library has none of this; the utility itself never includes this header.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvex_sim {

inline constexpr int kBoards = 8;
inline constexpr int kRanges = 8;

enum class Operation { GetScan, QueryDeviceInfo, SetConfig, SetCal };

struct Fault {
  std::uint32_t status = 0;  ///< returned instead of success; 0 = no fault
  int remaining = 0;         ///< calls still to fail; -1 = every call
  bool operator==(const Fault&) const = default;
};

struct BoardConfig {
  bool present = false;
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
  Fault getScanFault, queryInfoFault, setConfigFault, setCalFault;
  std::optional<std::int64_t> nameSizeOverride;  ///< name size reported back, may be absurd
  std::optional<std::uint16_t> stuckCount;       ///< every reading returns this count
  bool operator==(const BoardConfig&) const = default;
};

struct BenchConfig {
  std::array<BoardConfig, kBoards> boards{};
  double inputVolts = 0.0;      ///< applied to channel 0 of every board
  std::uint64_t seed = 1;       ///< noise seed; runs with the same seed repeat
  bool reservedAnswers = true;  ///< the reserved index -3 resolves to the first family board
  // Further bits GetDevices reports, as a library serving more indexes would; an index set
  // here without a present board does not answer queries.
  std::uint32_t extraDeviceBits = 0;
  bool operator==(const BenchConfig&) const = default;
};

// One TR-340 (0x8040) at index 0 answering the reserved index, with small plausible errors.
BenchConfig DefaultBench();

// Replaces the bench and resets every board's state (factory calibration, configuration,
// noise generator, call log). Detaches from a bench file until ReloadBenchFile().
void SetBench(const BenchConfig& bench);
BenchConfig GetBench();
// Re-reads KORVEX_BENCH (or the built-in default when unset), as at load.
void ReloadBenchFile();

// The calls taking a board index raise std::out_of_range for one outside 0 to 7.
void SetInputVolts(double volts);
void InjectFault(int board, Operation op, std::uint32_t status, int calls = -1);
void ClearFaults(int board);

// What the library was asked, per board (index 0 to 7, after resolving -3).
struct CallLog {
  int getScanCalls = 0;
  int queryInfoCalls = 0;
  int setConfigCalls = 0;
  int setCalCalls = 0;
  std::string lastSetCalText;
  std::array<std::uint8_t, 21> lastConfig{};  ///< last block ADC_SetConfig accepted
};
CallLog Calls(int board);
void ResetCalls();

// Which calibration the board applies now: "identity", "factory" or the file path loaded.
std::string LoadedCalibration(int board);

}  // namespace korvex_sim
