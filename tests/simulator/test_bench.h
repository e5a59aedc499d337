#pragma once
// Benches the tests start from: a board with known errors and no noise, placed where a test
// needs it, on a bench that is otherwise empty.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "device/korvex.h"
#include "device/korvex_protocol.h"
#include "simulator/control.h"

namespace test_bench {

inline constexpr double kGainError = 0.001;
inline constexpr double kOffsetError = 20.0;
inline constexpr double kOffsetErrorDiff = -15.0;

inline korvex_sim::BoardConfig KnownBoard(std::uint32_t productId = 0x8040,
                                          std::string name = "TR-340") {
  korvex_sim::BoardConfig board;
  board.present = true;
  board.productId = productId;
  board.name = std::move(name);
  board.gainError = kGainError;
  board.offsetError = kOffsetError;
  board.offsetErrorDiff = kOffsetErrorDiff;
  board.noise = 0.0;
  return board;
}

inline korvex_sim::BenchConfig BenchWith(int index, const korvex_sim::BoardConfig& board) {
  korvex_sim::BenchConfig bench;
  bench.boards.at(index) = board;
  return bench;
}

// Straight through the library's operations, as a program of the user's would call them.
inline std::uint32_t Configure(std::int32_t index, int range, bool differential) {
  device::ConfigBlockBytes block{};
  block[0] = static_cast<std::uint8_t>(range | (differential ? 8 : 0));
  block[19] = device::kConfigByte19Value;
  std::uint32_t size = block.size();
  return ADC_SetConfig(index, block.data(), &size);
}

// Channel 0's count; a failed scan fails the test.
inline std::uint16_t Scan(std::int32_t index = 0) {
  std::array<std::uint16_t, device::kScanWords> buffer{};
  const std::uint32_t status = ADC_GetScan(index, buffer.data());
  EXPECT_EQ(status, 0u) << "scan of index " << index;
  return buffer[0];
}

// A fresh directory under /tmp for one test; the test removes it.
inline std::filesystem::path MakeScratchDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  return pattern;
}

}  // namespace test_bench
