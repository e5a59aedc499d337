#pragma once
// How a fault of the bench counts down.

#include <cstdint>

#include "simulator/bench.h"

namespace korvex_sim {

// The status this call fails with, 0 when it does not fail. A fault for N calls counts down
// and is gone after the last of them.
inline std::uint32_t TakeFault(Fault& fault) {
  if (fault.status == 0 || fault.remaining == 0) return 0;
  const std::uint32_t status = fault.status;
  if (fault.remaining > 0 && --fault.remaining == 0) fault = Fault{};
  return status;
}

}  // namespace korvex_sim
